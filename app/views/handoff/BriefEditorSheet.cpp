/*
 * Shows a form for editing a design brief and hands the result to the model to be saved as a new
 * version. Edits go from the widgets into content_ and experience_ as raw text, and
 * editedContent() cleans a copy of them for saving, so the typed text isn't altered mid-edit.
 * save() checks the title and the evidence markers, then either saves at once or opens an alert
 * that leads to repair() or saveAnyway(). These paths meet in saveContent(), which refuses a
 * second save while one is running.
 */
#include "app/views/handoff/BriefEditorSheet.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "base/Text.h"
#include "core/UntrustedEvidence.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

namespace BriefEditing {

// Blank lines are kept, so the result has at least one element: "" gives {""} and "a\n" gives
// {"a", ""}. Dropping blanks is left to cleanedItems().
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Order and duplicates are kept; {" a ", "", "b"} becomes {"a", "b"}.
std::vector<std::string> cleanedItems(const std::vector<std::string>& items) {
    std::vector<std::string> cleaned;
    for (const std::string& item : items) {
        std::string trimmed = text::trimWhitespaceAndNewlines(item);
        if (!trimmed.empty()) cleaned.push_back(std::move(trimmed));
    }
    return cleaned;
}

// Writes the form that parseExperience() reads back. The round trip holds as long as a platform
// has no colon and neither part has a line break.
std::string experienceText(const std::vector<BriefExperience>& experience) {
    std::string joined;
    for (std::size_t i = 0; i < experience.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += experience[i].platform + ": " + experience[i].description;
    }
    return joined;
}

std::vector<BriefExperience> parseExperience(const std::string& text) {
    std::vector<BriefExperience> entries;
    for (const std::string& line : cleanedItems(splitLines(text))) {
        // The first colon splits the line and later ones belong to the description: "iOS: ratio
        // 2:1" gives "iOS" and "ratio 2:1".
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            entries.push_back({"All platforms", line});
        } else {
            entries.push_back({text::trimWhitespace(line.substr(0, colon)), text::trimWhitespace(line.substr(colon + 1))});
        }
    }
    return entries;
}

// Takes the content by value, so the caller's raw copy is left as typed. The title, problem, goal
// and sequencing pass through untrimmed.
BriefContent editedContent(BriefContent content, const std::string& experience) {
    for (auto list : {&BriefContent::scope, &BriefContent::nonGoals, &BriefContent::requirements,
                      &BriefContent::affectedAreas, &BriefContent::acceptanceCriteria, &BriefContent::afterRelease}) {
        content.*list = cleanedItems(content.*list);
    }
    // An absent list stays absent, while a present one with nothing but blank lines becomes an
    // empty list that is still present.
    for (auto list : {&BriefContent::buildPhases, &BriefContent::testPlan, &BriefContent::openQuestions}) {
        if (content.*list) content.*list = cleanedItems(*(content.*list));
    }
    content.experience = parseExperience(experience);
    return content;
}

} // namespace BriefEditing

// With version 3 edited and 5 the newest, the note first warns about version 5, then says "Saved
// as version 4 or later".
QString briefEditNote(const DesignBrief& edited, std::int64_t newestVersion) {
    QString note;
    if (newestVersion > edited.version) {
        note = QStringLiteral("This edits version ") + QString::number(edited.version) + QStringLiteral("; version ") +
               QString::number(newestVersion) + QStringLiteral(" is newer and its changes aren't included. ");
    }
    return note + QStringLiteral("Saved as version ") + QString::number(edited.version + 1) +
           QStringLiteral(" or later. Earlier versions are kept.");
}

namespace brief_editor_detail {

QString joinedLines(const std::vector<std::string>& items) {
    QStringList lines;
    for (const std::string& item : items) lines << qs(item);
    return lines.join(QLatin1Char('\n'));
}

// The text is set before the caller connects textChanged, so filling the form doesn't count as an
// edit. The absent sections rely on this order.
GrowingTextEdit* multiLine(const QString& label, const QString& text, QWidget* parent) {
    auto* field = new GrowingTextEdit(2, 8, parent);
    field->setObjectName(label);
    field->setAccessibleName(label);
    field->setPlainText(text);
    return field;
}

QLabel* versionNote(const AppModel& model, const DesignBrief& brief) {
    const std::vector<DesignBrief> versions = model.briefVersions(brief.lineageID);
    // Reads the first entry alone, so it counts on the newest version coming first. The maximum
    // keeps the result from falling below the version being edited.
    const std::int64_t newest = versions.empty() ? brief.version : std::max(versions.front().version, brief.version);
    // An edit of an older version is said in the colour that asks for attention.
    QLabel* note = plainLabel(briefEditNote(brief, newest), kitFont(12),
                              newest > brief.version ? Palette::attention() : Palette::textTertiary());
    note->setWordWrap(true);
    // Wide enough that the longer note reads in two lines beside the buttons.
    note->setMinimumWidth(440);
    return note;
}

} // namespace brief_editor_detail

// The base class is built first, so versionNote() reads brief before it is moved into brief_. The
// other two members are filled from brief_, which must therefore be declared ahead of them in the
// class.
BriefEditorSheet::BriefEditorSheet(AppModel& model, DesignBrief brief, QWidget* parent)
    : EditorSheet(model, QSize(680, 720), QStringLiteral("Save"), brief_editor_detail::versionNote(model, brief),
                  parent),
      brief_(std::move(brief)), content_(brief_.content), experience_(BriefEditing::experienceText(brief_.content.experience)) {
    setObjectName(QStringLiteral("briefEditorSheet"));
    setWindowTitle(QStringLiteral("Edit Brief"));
    // The cast is unchecked and relies on the leading widget being the label passed to the base
    // constructor above.
    note_ = static_cast<QLabel*>(footer()->leading());
    note_->setObjectName(QStringLiteral("versionNote"));

    auto* overview = new FormSection(QStringLiteral("Overview"), this);
    auto* title = new QLineEdit(qs(content_.title), overview);
    title->setObjectName(QStringLiteral("Title"));
    title->setAccessibleName(QStringLiteral("Title"));
    connect(title, &QLineEdit::textEdited, this, [this](const QString& text) {
        content_.title = text.toStdString();
        refreshSave();
    });
    overview->addRow(QStringLiteral("Title"), title);
    fields_[QStringLiteral("Title")] = title;
    using Text = std::string BriefContent::*;
    for (const auto& [caption, textMember] : {std::pair{QStringLiteral("Problem"), &BriefContent::problem},
                                      std::pair{QStringLiteral("Goal"), &BriefContent::goal},
                                      std::pair{QStringLiteral("Sequencing"), &BriefContent::sequencing}}) {
        const QString label = caption;
        // A lambda can't capture a structured binding before C++20, so the handler captures this
        // plain copy.
        const Text member = textMember;
        GrowingTextEdit* field = brief_editor_detail::multiLine(label, qs(content_.*member), overview);
        connect(field, &QPlainTextEdit::textChanged, this,
                [this, field, member] { content_.*member = field->toPlainText().toStdString(); });
        overview->addStackedRow(label, field);
        fields_[label] = field;
    }
    form()->addWidget(overview);

    auto* lists = new FormSection(QStringLiteral("One item per line"), this);
    using Plain = std::vector<std::string> BriefContent::*;
    using Optional = std::optional<std::vector<std::string>> BriefContent::*;
    // The inner handler captures by value because it outlives this call and its parameters.
    auto addPlain = [&](const QString& label, Plain member) {
        GrowingTextEdit* field = brief_editor_detail::multiLine(label, brief_editor_detail::joinedLines(content_.*member), lists);
        connect(field, &QPlainTextEdit::textChanged, this, [this, field, member] {
            content_.*member = BriefEditing::splitLines(field->toPlainText().toStdString());
        });
        lists->addStackedRow(label, field);
        fields_[label] = field;
    };
    auto addOptional = [&](const QString& label, Optional member) {
        // Absent and empty lists both show as a blank field. Typing in an absent one and clearing
        // it again stores {""}, which is cleaned to a present, empty list.
        const QString text = content_.*member ? brief_editor_detail::joinedLines(*(content_.*member)) : QString();
        GrowingTextEdit* field = brief_editor_detail::multiLine(label, text, lists);
        // An absent section stays absent until its field is edited.
        connect(field, &QPlainTextEdit::textChanged, this, [this, field, member] {
            content_.*member = BriefEditing::splitLines(field->toPlainText().toStdString());
        });
        lists->addStackedRow(label, field);
        fields_[label] = field;
    };
    addPlain(QStringLiteral("Scope"), &BriefContent::scope);
    addPlain(QStringLiteral("Non-goals"), &BriefContent::nonGoals);
    {
        const QString label = QStringLiteral("Experience (Platform: description)");
        GrowingTextEdit* field = brief_editor_detail::multiLine(label, qs(experience_), lists);
        // Kept as plain text until editedContent() parses it, so a half-typed line isn't yet filed
        // under "All platforms".
        connect(field, &QPlainTextEdit::textChanged, this,
                [this, field] { experience_ = field->toPlainText().toStdString(); });
        lists->addStackedRow(label, field);
        fields_[label] = field;
    }
    addPlain(QStringLiteral("Requirements"), &BriefContent::requirements);
    addPlain(QStringLiteral("Affected areas"), &BriefContent::affectedAreas);
    addPlain(QStringLiteral("Acceptance criteria"), &BriefContent::acceptanceCriteria);
    addOptional(QStringLiteral("Build phases"), &BriefContent::buildPhases);
    addOptional(QStringLiteral("Test plan"), &BriefContent::testPlan);
    addOptional(QStringLiteral("Open questions"), &BriefContent::openQuestions);
    addPlain(QStringLiteral("After release"), &BriefContent::afterRelease);
    form()->addWidget(lists);
    // Sets the button's first state: a brief with a blank title opens with Save disabled.
    refreshSave();
}

// Looks up by the exact caption, such as "Experience (Platform: description)", and returns null
// for an unknown one.
QWidget* BriefEditorSheet::field(const QString& label) const {
    const auto found = fields_.find(label);
    return found == fields_.end() ? nullptr : found->second;
}

BriefContent BriefEditorSheet::editedContent() const { return BriefEditing::editedContent(content_, experience_); }

// Depends on the title and the saving state, so call it after either changes.
void BriefEditorSheet::refreshSave() {
    footer()->confirmButton()->setEnabled(!text::isBlank(content_.title) && !isSaving());
}

void BriefEditorSheet::save() {
    if (text::isBlank(content_.title)) return;
    const BriefContent edited = editedContent();
    // Checks the cleaned text, since that is what would be stored.
    if (UntrustedEvidence::markersAreValid(edited.allText())) {
        saveContent(edited);
        return;
    }
    // An alert that is already open keeps the decision, so a repeated save doesn't stack a second
    // one.
    if (alert_) return;
    alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("An outside-evidence block is incomplete"),
                             QStringLiteral("An outside-evidence block is incomplete"), QMessageBox::NoButton, this);
    alert_->setObjectName(QStringLiteral("markerAlert"));
    alert_->setInformativeText(QStringLiteral("A start or end marker for quoted outside text has no partner. Repair "
                                              "removes the stray marker and keeps your text."));
    QPushButton* repairButton = alert_->addButton(QStringLiteral("Repair"), QMessageBox::AcceptRole);
    repairButton->setObjectName(QStringLiteral("repair"));
    QPushButton* anyway = alert_->addButton(QStringLiteral("Save Anyway"), QMessageBox::DestructiveRole);
    anyway->setObjectName(QStringLiteral("saveAnyway"));
    QPushButton* cancel = alert_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelAlert"));
    alert_->setDefaultButton(repairButton);
    // Escape counts as Cancel, which has no handler here: nothing is saved and the edits stay in
    // the form.
    alert_->setEscapeButton(cancel);
    // The box deletes itself on closing, so the checks of alert_ here and in saveContent() need it
    // to read null afterwards.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    widenMessageText(*alert_);
    connect(repairButton, &QPushButton::clicked, this, &BriefEditorSheet::repair);
    connect(anyway, &QPushButton::clicked, this, &BriefEditorSheet::saveAnyway);
    alert_->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the choice arrives through the clicked connections above.
    alert_->open();
}

// Rebuilds the content from the form and strips markers from that copy; content_ and the fields
// keep what was typed.
void BriefEditorSheet::repair() {
    saveContent(editedContent().mapText(&DesignBrief::strippingBrokenMarkers));
}

void BriefEditorSheet::saveAnyway() { saveContent(editedContent()); }

void BriefEditorSheet::saveContent(BriefContent content) {
    if (isSaving()) return;
    // Closes an alert that is still up, whichever path led here.
    if (alert_) alert_->close();
    beginSave();
    // Must follow beginSave(), because the button's state is worked out from isSaving().
    refreshSave();
    // brief_ is still the brief as opened, since edits went elsewhere, so the model gets both the
    // starting point and the new content.
    startOperation(this, model_.saveEditedBrief(brief_, std::move(content)), [this] { finishSave(true); });
}

} // namespace bw
