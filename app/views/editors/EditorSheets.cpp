/*
 * Builds the modal sheets for editing a product, a goal and a profile, and carries what was typed
 * to the model. A shared base supplies the scrolling form, the footer and the confirm keys; a
 * subclass fills the form and implements save(). Control runs from confirm() to save(), which
 * calls beginSave(), starts an asynchronous model operation and must end in finishSave() whatever
 * the outcome, because that call clears the flag confirm() tests. A successful save closes the
 * sheet, and a failed one leaves it open with its input. The product sheet also keeps a draft that
 * its fields write to as the user types, while the other two read their fields at save time.
 */
#include "app/views/editors/EditorSheets.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/Screens.h"
#include "core/ProductProfile.h"
#include "core/SurfaceKind.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

namespace {

// The counterpart of splitAtLineBreaks: "a" and "b" become two lines and split back into the same
// two items. An item that itself contains a line break would come back as two. An empty list gives
// empty text.
QString joinedLines(const std::vector<std::string>& items) {
    QStringList lines;
    for (const std::string& item : items) lines << qs(item);
    return lines.join(QLatin1Char('\n'));
}

// What the product sheet's save sequence came to: the link lookup's message, or the draft as resolved and
// whether it was stored.
struct ProductSaveOutcome {
    // When this is set the save was never tried, so saved is still false.
    std::optional<std::string> message;
    ProductDraft resolved;
    bool saved = false;
};

// Resolves App Store links to bundle IDs, then stores the product (or the product made from the concept).
QCoro::Task<ProductSaveOutcome> resolveAndSave(AppModel* model, ProductDraft draft, std::optional<Uuid> productID,
                                               std::optional<Opportunity> fromConcept) {
    ProductSaveOutcome outcome;
    // The draft is a parameter held by value in the coroutine's frame, so it stays valid across
    // the suspension even if the sheet changes its own copy meanwhile.
    outcome.message = co_await model->resolveAppStoreLinks(draft);
    // The copy has to be taken at this point: after the lookup, to include what it changed in the
    // draft, and before the moves below, which hand the draft's contents to the model.
    outcome.resolved = draft;
    if (outcome.message) co_return outcome;
    // A concept takes precedence over the product id. Without a concept, an empty id stands for a
    // new product and a set one for the product being edited.
    if (fromConcept) {
        outcome.saved = co_await model->addConcept(std::move(*fromConcept), std::move(draft));
    } else {
        outcome.saved = co_await model->saveProduct(std::move(draft), productID);
    }
    co_return outcome;
}

} // namespace

// Text with n breaks gives n + 1 items, neither trimmed nor filtered: "a", break, break, "b"
// yields "a", "" and "b", and empty text yields one empty string. Callers get the blank lines as
// they were typed.
std::vector<std::string> splitAtLineBreaks(const QString& text) {
    std::vector<std::string> items;
    QString current;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The range covers line feed, vertical tab, form feed and carriage return; the others are
        // next line, line separator and paragraph separator. A carriage return followed by a line
        // feed counts as two breaks, with an empty item between them. Surrogate halves lie outside
        // these values, so characters beyond the basic plane stay whole.
        if ((u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029) {
            items.push_back(current.toStdString());
            current.clear();
        } else {
            current.append(c);
        }
    }
    // Whatever follows the last break is the final item, added even when empty, so the result
    // never has zero items.
    items.push_back(current.toStdString());
    return items;
}

// ---------------------------------------------------------------------------------------------------------
// Footer

SheetFooter::SheetFooter(const QString& confirmTitle, QWidget* leading, QWidget* parent)
    : QWidget(parent), leading_(leading) {
    setObjectName(QStringLiteral("sheetFooter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    // Adding it to the row also makes the footer its parent, so the caller may create it without
    // one. It can be null, and leading() then returns null too.
    if (leading) row->addWidget(leading);
    message_ = plainLabel(QString(), kitFont(12), Palette::danger(), this);
    message_->setObjectName(QStringLiteral("footerMessage"));
    message_->setWordWrap(true);
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    message_->hide();
    row->addWidget(message_, 1);
    // While the message is hidden this spacer takes the free width and keeps the buttons at the
    // trailing edge. Once visible, the message has the only stretch factor and takes that width
    // for its text.
    row->addStretch(0);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one takes
    // over the Return key. Switching that off leaves Return with the confirm button.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(confirmTitle, this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(confirm_);
}

void SheetFooter::setMessage(const std::optional<std::string>& message) {
    // Text and visibility change together, because the product sheet reads the label's hidden flag
    // to know whether a message is up.
    message_->setText(message ? qs(*message) : QString());
    message_->setVisible(message.has_value());
}

// ---------------------------------------------------------------------------------------------------------
// The shared sheet

EditorSheet::EditorSheet(AppModel& model, QSize size, const QString& confirmTitle, QWidget* leading,
                         QWidget* parent)
    : QDialog(parent), model_(model) {
    // The size is fixed, so a form taller than the sheet scrolls while the footer stays in place
    // below it.
    setFixedSize(size);
    setStyleSheet(formStyleSheet());
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("form"));
    // The content follows the viewport's width, which is what allows the horizontal scroll bar to
    // be turned off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Subclasses add their sections to this layout after the base constructor has run; at this
    // point the form is empty.
    form_ = new QVBoxLayout(content);
    form_->setContentsMargins(20, 20, 20, 8);
    form_->setSpacing(18);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    footer_ = new SheetFooter(confirmTitle, leading, this);
    stack->addWidget(footer_);
    connect(footer_->cancelButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(footer_->confirmButton(), &QPushButton::clicked, this, &EditorSheet::confirm);
    // In a multi-line field Return is a new line; Ctrl+Return confirms from anywhere in the sheet.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate key codes in Qt, so each needs a shortcut of
        // its own.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(shortcut, &QShortcut::activated, this, &EditorSheet::confirm);
    }
}

// The multi-line fields would take Ctrl+Return as a line break; the sheet takes it first.
void EditorSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // This waits for the show event because the fields are created by the subclass constructors,
    // which run after the base one. Removing the filter before installing it keeps the sheet
    // registered once per field, however often it is shown.
    for (QPlainTextEdit* field : findChildren<QPlainTextEdit*>()) {
        field->removeEventFilter(this);
        field->installEventFilter(this);
    }
}

bool EditorSheet::eventFilter(QObject* watched, QEvent* event) {
    // Qt first offers a key to the focused widget as ShortcutOverride. Accepting that keeps the
    // QShortcut from firing and makes Qt deliver the key as an ordinary KeyPress, which is where
    // confirm() is called. One keystroke therefore confirms once, and returning true keeps the
    // field from inserting a line break.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifier is tested as a bit, not for equality, because the keypad's Enter also
        // carries the keypad modifier.
        const bool confirming = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                (key->modifiers() & Qt::ControlModifier);
        if (confirming) {
            if (event->type() == QEvent::KeyPress) confirm();
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void EditorSheet::confirm() {
    // The button, the shortcuts and the event filter all lead here, so this one test stops a
    // second save while the first is still running.
    if (saving_) return;
    save();
}

void EditorSheet::finishSave(bool saved) {
    // Cleared on failure as well, otherwise the sheet would stay open but refuse to save again.
    saving_ = false;
    if (saved) accept();
}

// ---------------------------------------------------------------------------------------------------------
// Product editor

ProductEditorSheet::ProductEditorSheet(AppModel& model, std::optional<PortfolioEntry> entry,
                                       std::optional<Opportunity> fromConcept, QWidget* parent)
    : EditorSheet(model, QSize(520, 520), entry ? QStringLiteral("Save") : QStringLiteral("Add Product"),
                  entry ? new QPushButton(QStringLiteral("Delete…")) : nullptr, parent),
      entry_(std::move(entry)), concept_(std::move(fromConcept)) {
    // There are three uses: an entry edits that product, a concept prefills a new one, and neither
    // starts from an empty draft. From here on the members are used, because the constructor's
    // parameters have been moved into them.
    setObjectName(QStringLiteral("productEditor"));
    setWindowTitle(entry_ ? QStringLiteral("Edit Product") : QStringLiteral("New Product"));
    if (entry_) {
        draft_ = ProductDraft::fromEntry(*entry_);
    } else if (concept_) {
        draft_ = ProductDraft::fromConcept(*concept_);
    }

    auto* names = new FormSection(QString(), this);
    name_ = new QLineEdit(names);
    name_->setObjectName(QStringLiteral("name"));
    name_->setPlaceholderText(QStringLiteral("Trailmark"));
    summary_ = new QLineEdit(names);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setPlaceholderText(QStringLiteral("What it is, in a few words"));
    names->addRow(QStringLiteral("Name"), name_);
    names->addRow(QStringLiteral("Description"), summary_);
    form()->addWidget(names);
    // What the owner types is the owner's, even where a concept filled the field first.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.typeName(text.toStdString()); });
    // textEdited reports typing but not setText, so filling the fields from the draft in showDraft
    // does not mark the text as the owner's.
    connect(summary_, &QLineEdit::textEdited, this,
            [this](const QString& text) { draft_.typeSummary(text.toStdString()); });

    auto* platforms = new FormSection(QStringLiteral("Platforms"), this);
    // A row is made for each surface kind, chosen or not. The lookups with at() elsewhere in this
    // class rely on that and would throw for a kind without a row.
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        auto* toggle = new QCheckBox(platformTitle(kind), platforms);
        toggle->setObjectName(QStringLiteral("platform-") + QString::fromUtf8(storedValue(kind)));
        toggle->setIcon(symbolIcon(platformSymbol(kind), Palette::textSecondary()));
        platforms->addWidget(toggle);
        auto* fieldRow = new QWidget(platforms);
        auto* fieldLayout = new QVBoxLayout(fieldRow);
        fieldLayout->setContentsMargins(26, 0, 0, 4);
        fieldLayout->setSpacing(4);
        fieldLayout->addWidget(plainLabel(qs(identifierPrompt(kind)), kitFont(12), Palette::textSecondary(), fieldRow));
        auto* field = new QLineEdit(fieldRow);
        field->setObjectName(QStringLiteral("identifier-") + QString::fromUtf8(storedValue(kind)));
        field->setPlaceholderText(qs(identifierPlaceholder(kind)));
        // The prompt above the field is its name for a screen reader (a placeholder is gone once there is text).
        field->setAccessibleName(qs(identifierPrompt(kind)));
        fieldLayout->addWidget(field);
        // The prompt and the field share this one widget, so a platform's identifier part is shown
        // or hidden with a single call.
        platforms->addWidget(fieldRow);
        platforms_[kind] = PlatformRow{toggle, fieldRow, field};
        // Unlike textEdited, toggled also fires when code changes the box, which is why showDraft
        // blocks the signal.
        connect(toggle, &QCheckBox::toggled, this, [this, kind](bool on) { setPlatform(kind, on); });
        connect(field, &QLineEdit::textEdited, this, [this, kind](const QString& text) {
            // Having a key in this map is what makes a platform chosen. The field is visible only
            // while its platform is on, so typing updates a key that already exists.
            draft_.identifiers[kind] = text.toStdString();
            reviseMessage();
        });
    }
    form()->addWidget(platforms);
    form()->addStretch(1);

    // The button exists only when an existing product is edited; for a new one leading() is null,
    // the cast gives null and delete_ is not set here.
    if (auto* remove = qobject_cast<QPushButton*>(footer()->leading())) {
        delete_ = remove;
        delete_->setObjectName(QStringLiteral("delete"));
        delete_->setAutoDefault(false);
        delete_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Palette::danger().name()));
        connect(delete_, &QPushButton::clicked, this, [this] {
            // The model reference and the entry are put into locals because reject() closes the
            // sheet; the last line then needs nothing from it. Reading entry_ is fine here, since
            // the button is created only when there is an entry.
            AppModel& model = model_;
            const PortfolioEntry entry = *entry_;
            reject(); // the sheet goes first; the window then asks
            model.setPendingDeletion(entry);
        });
    }
    // This has to come after the platform rows exist, because it walks the platforms_ map to set
    // their boxes and fields.
    showDraft();
}

QCheckBox* ProductEditorSheet::platformToggle(SurfaceKind kind) const { return platforms_.at(kind).toggle; }
QLineEdit* ProductEditorSheet::identifierField(SurfaceKind kind) const { return platforms_.at(kind).field; }

void ProductEditorSheet::setPlatform(SurfaceKind kind, bool chosen) {
    if (chosen) {
        // try_emplace leaves an identifier that is already there untouched. A newly chosen
        // platform starts with an empty string, which means chosen but not yet filled in.
        draft_.identifiers.try_emplace(kind, std::string());
    } else {
        // Unticking drops the identifier from the draft, so ticking the platform again shows an
        // empty field and not the earlier text.
        draft_.identifiers.erase(kind);
    }
    PlatformRow& row = platforms_.at(kind);
    const auto found = draft_.identifiers.find(kind);
    row.field->setText(found != draft_.identifiers.end() ? qs(found->second) : QString());
    row.fieldRow->setVisible(chosen);
    reviseMessage();
}

void ProductEditorSheet::reviseMessage() {
    // A message about platforms as they were (a link the App Store lookup refused, a missing identifier) goes
    // once they change; what the draft still lacks stays said, and the next save checks the rest again.
    if (footer()->messageLabel()->isHidden()) return;
    // With nothing left to report this is empty and hides the label.
    footer()->setMessage(draft_.validationMessage());
}

// The fields as the draft holds them (when the sheet opens, and after App Store links were resolved).
void ProductEditorSheet::showDraft() {
    // A filled-in field shows the start of its text (a concept's long proposal), not its end.
    for (auto [field, text] : {std::pair{name_, qs(draft_.name)}, std::pair{summary_, qs(draft_.summary)}}) {
        // Setting equal text would still move the cursor, so a field that already matches the
        // draft is left alone.
        if (field->text() == text) continue;
        field->setText(text);
        field->setCursorPosition(0);
    }
    for (auto& [kind, row] : platforms_) {
        const auto found = draft_.identifiers.find(kind);
        const bool chosen = found != draft_.identifiers.end();
        // Without the blocker, setChecked would call setPlatform, which edits the draft this loop
        // is reading and may replace the footer's message. The row's visibility is therefore set
        // directly below.
        const QSignalBlocker quiet(row.toggle);
        row.toggle->setChecked(chosen);
        row.fieldRow->setVisible(chosen);
        const QString text = chosen ? qs(found->second) : QString();
        if (row.field->text() != text) row.field->setText(text);
    }
}

void ProductEditorSheet::save() {
    const std::optional<std::string> problem = draft_.validationMessage();
    // Passing the result on even when it is empty clears a message left from an earlier attempt.
    footer()->setMessage(problem);
    if (problem) return;
    // Called only once the draft is valid: an early return after it would leave no operation
    // running to call finishSave.
    beginSave();
    const std::optional<Uuid> productID = entry_ ? std::optional<Uuid>(entry_->id()) : std::nullopt;
    // The operation gets copies of the draft and the concept, so a failed attempt does not use up
    // the concept and the user can confirm again.
    kit::startOperation(this, resolveAndSave(&model_, draft_, productID, concept_), [this](ProductSaveOutcome outcome) {
        // The lookup failed before anything was stored. draft_ is left as typed, so the link in
        // question is still in its field to be corrected.
        if (outcome.message) {
            footer()->setMessage(outcome.message);
            finishSave(false);
            return;
        }
        // The resolved draft is adopted even when storing failed. The fields then show the bundle
        // IDs that were found, and a retry starts from those instead of the links.
        draft_ = std::move(outcome.resolved);
        showDraft();
        finishSave(outcome.saved);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Goal editor

GoalEditorSheet::GoalEditorSheet(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : EditorSheet(model, QSize(520, 430), QStringLiteral("Confirm Goal"), nullptr, parent), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("goalEditor"));
    setWindowTitle(QStringLiteral("Goal"));
    auto* section = new FormSection(QStringLiteral("Goal for ") + qs(entry_.product.name), this);
    struct FieldSpec {
        const char* label;
        const char* name;
        const char* placeholder;
        int minLines;
        int maxLines;
    };
    // The order of this table is a contract: seeds below and draft() further down match it by
    // position. A new or moved field has to change in all three, or text would be loaded from or
    // saved to the wrong part of the goal.
    const FieldSpec specs[] = {
        {"Purpose", "purpose", "What is this product trying to achieve?", 2, 4},
        {"Who it's for", "targetUsers", "", 1, 0},
        {"Success looks like", "successLooksLike", "", 1, 0},
        {"Long-term direction", "longTermDirection", "", 1, 0},
        {"Constraints", "constraints", "Anything recommendations should respect", 1, 0},
    };
    // A product without a goal gives null here, so the five fields start empty and only the
    // placeholders guide the user.
    const ProductGoal* goal = entry_.goal ? &*entry_.goal : nullptr;
    const std::string seeds[] = {goal ? goal->purpose : std::string(), goal ? goal->targetUsers : std::string(),
                                 goal ? goal->successLooksLike : std::string(),
                                 goal ? goal->longTermDirection : std::string(),
                                 goal ? goal->constraints : std::string()};
    for (std::size_t i = 0; i < std::size(specs); ++i) {
        auto* field = new GrowingTextEdit(specs[i].minLines, specs[i].maxLines, section);
        field->setObjectName(QString::fromUtf8(specs[i].name));
        field->setPlaceholderText(QString::fromUtf8(specs[i].placeholder));
        field->setPlainText(qs(seeds[i]));
        section->addStackedRow(QString::fromUtf8(specs[i].label), field);
        // draft() reads the fields back by index, so they must be added in the order of the table.
        fields_.push_back(field);
    }
    form()->addWidget(section);
    form()->addStretch(1);
}

// Built afresh from the fields at each call. The sheet keeps no draft of its own, so nothing has
// to be kept in step while the user types.
GoalDraft GoalEditorSheet::draft() const {
    return GoalDraft{fields_[0]->toPlainText().toStdString(), fields_[1]->toPlainText().toStdString(),
                     fields_[2]->toPlainText().toStdString(), fields_[3]->toPlainText().toStdString(),
                     fields_[4]->toPlainText().toStdString()};
}

void GoalEditorSheet::save() {
    const GoalDraft current = draft();
    const std::optional<std::string> problem = current.validationMessage();
    // Shows the problem, or clears the previous one when the goal has become valid.
    footer()->setMessage(problem);
    if (problem) return;
    beginSave();
    // The entry's id is enough for the model to place the goal; the entry copy held by the sheet
    // is not updated.
    kit::startOperation(this, model_.saveGoal(entry_.id(), current), [this](bool saved) { finishSave(saved); });
}

// ---------------------------------------------------------------------------------------------------------
// Profile editor

ProfileEditorSheet::ProfileEditorSheet(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : EditorSheet(model, QSize(520, 520), QStringLiteral("Save Profile"), nullptr, parent), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("profileEditor"));
    setWindowTitle(QStringLiteral("Profile"));
    // Null for a product that has no profile yet, which leaves the three fields empty.
    const ProductProfile* profile = entry_.profile ? &*entry_.profile : nullptr;

    auto* about = new FormSection(QStringLiteral("Profile for ") + qs(entry_.product.name), this);
    positioning_ = new GrowingTextEdit(2, 4, about);
    positioning_->setObjectName(QStringLiteral("positioning"));
    positioning_->setPlainText(profile ? qs(profile->positioning) : QString());
    about->addStackedRow(QStringLiteral("Positioning"), positioning_);
    form()->addWidget(about);

    auto* features = new FormSection(QStringLiteral("Features, one per line"), this);
    features_ = new QPlainTextEdit(features);
    features_->setObjectName(QStringLiteral("features"));
    features_->setMinimumHeight(90);
    // A plain text field normally inserts a tab character. With this the Tab key moves on, so the
    // form can be walked through by keyboard.
    features_->setTabChangesFocus(true);
    // One item per line here, split at line breaks again in save(), so the order of the lines is
    // the order of the list.
    features_->setPlainText(profile ? joinedLines(profile->features) : QString());
    features->addStackedRow(QString(), features_);
    form()->addWidget(features);

    auto* journeys = new FormSection(QStringLiteral("Key journeys, one per line"), this);
    journeys_ = new QPlainTextEdit(journeys);
    journeys_->setObjectName(QStringLiteral("journeys"));
    journeys_->setMinimumHeight(70);
    journeys_->setTabChangesFocus(true);
    journeys_->setPlainText(profile ? joinedLines(profile->keyJourneys) : QString());
    journeys->addStackedRow(QString(), journeys_);
    form()->addWidget(journeys);
    form()->addStretch(1);
}

void ProfileEditorSheet::save() {
    // There is no validation step: the texts go to the model as typed, blank lines included. A
    // cleared list field is passed as one empty string, not as an empty list.
    beginSave();
    kit::startOperation(this,
                        model_.saveProfile(entry_.id(), positioning_->toPlainText().toStdString(),
                                           splitAtLineBreaks(features_->toPlainText()),
                                           splitAtLineBreaks(journeys_->toPlainText())),
                        [this](bool saved) { finishSave(saved); });
}

// ---------------------------------------------------------------------------------------------------------

void registerEditorSheets(ScreenRegistry& screens) {
    // payloadAs gives null when the editor does not carry the expected type, and the factory then
    // returns no sheet. Otherwise the sheet takes its own copy of the entry, so it does not depend
    // on the editor object afterwards.
    screens.addSheet(Editor::Kind::product, [](AppModel& model, const Editor& editor, QWidget* w) {
        const auto* entry = editor.payloadAs<PortfolioEntry>();
        return entry ? new ProductEditorSheet(model, *entry, std::nullopt, w) : nullptr;
    });
    // No payload is read for this kind: with neither an entry nor a concept the sheet opens on an
    // empty draft and has no Delete button.
    screens.addSheet(Editor::Kind::newProduct, [](AppModel& model, const Editor&, QWidget* w) {
        return new ProductEditorSheet(model, std::nullopt, std::nullopt, w);
    });
    screens.addSheet(Editor::Kind::addConcept, [](AppModel& model, const Editor& editor, QWidget* w) -> QDialog* {
        const auto* fromConcept = editor.payloadAs<Opportunity>();
        // The concept goes in the third argument and the entry stays empty, so the sheet is titled
        // as a new product but starts with the concept's texts.
        return fromConcept ? new ProductEditorSheet(model, std::nullopt, *fromConcept, w) : nullptr;
    });
    screens.addSheet(Editor::Kind::goal, [](AppModel& model, const Editor& editor, QWidget* w) {
        const auto* entry = editor.payloadAs<PortfolioEntry>();
        return entry ? new GoalEditorSheet(model, *entry, w) : nullptr;
    });
    screens.addSheet(Editor::Kind::profile, [](AppModel& model, const Editor& editor, QWidget* w) {
        const auto* entry = editor.payloadAs<PortfolioEntry>();
        return entry ? new ProfileEditorSheet(model, *entry, w) : nullptr;
    });
}

} // namespace bw
