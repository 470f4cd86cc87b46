// The concept brief of an opportunity: its versions, the reading layout with evidence and markets, and the
// revision with AI and the edit by hand, each stored as the next version.

#include "app/views/explorer/ExplorerViews.h"

#include "app/model/Choosers.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/brief/EvidenceViews.h"
#include "base/Text.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

namespace opportunity_brief_detail {

// Installs the layout on the widget, so call it once for a widget that has no layout yet. Margins
// are zero because the callers nest these columns inside containers that set their own.
QVBoxLayout* briefColumn(QWidget* widget, int spacing) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Turns a list into the one-item-per-line text of the edit form; trimmedLines is the way back. An
// item that itself holds a line break comes back as two items, and an empty list gives an empty
// text.
QString joined(const std::vector<std::string>& items) {
    QStringList lines;
    for (const std::string& item : items) lines << qs(item);
    return lines.join(QLatin1Char('\n'));
}

// The way back from the form's text to a list. BriefEdit::lines drops empty lines, and the trim
// here also drops those that hold only whitespace: " a ", "", "   ", "b" on four lines give the
// two items "a" and "b".
std::vector<std::string> trimmedLines(const std::string& text) {
    std::vector<std::string> items;
    for (const std::string& line : BriefEdit::lines(text)) {
        std::string trimmed = text::trimWhitespaceAndNewlines(line);
        if (!trimmed.empty()) items.push_back(std::move(trimmed));
    }
    return items;
}

// The bullet of a list row.
class Bullet final : public QWidget {
public:
    // The fixed square is what makes the ellipse drawn over rect() a round dot.
    explicit Bullet(QWidget* parent) : QWidget(parent) { setFixedSize(4, 4); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::accentLight());
        painter.drawEllipse(rect());
    }
};

// A captioned text of the brief; hidden while the text is empty.
class TextSection final : public QWidget {
public:
    // Starts hidden because the label starts empty; the first setText with content shows the
    // section. Its caption is fixed, so a section is reused for each version and only its body
    // changes.
    TextSection(const QString& caption, QWidget* parent) : QWidget(parent) {
        auto* column = briefColumn(this, 5);
        column->addWidget(new MonoLabel(caption, this));
        body_ = wrappedLabel(QString(), kitFont(14), Palette::textSecondary(), this);
        body_->setObjectName(QStringLiteral("sectionText"));
        body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(body_);
        hide();
    }
    // Both steps act only on a real change. Rewriting a label with the same text would drop what
    // the user has selected in it, and refreshes come often.
    void setText(const std::string& text) {
        const QString shown = qs(text);
        if (body_->text() != shown) body_->setText(shown);
        // isHidden() reads the widget's own flag, while isVisible() would also be false as long as
        // a parent isn't shown. The two sides are equal just when the state is wrong: hidden with
        // text to show, or shown with nothing to show.
        if (isHidden() == !text.empty()) setVisible(!text.empty());
    }

private:
    QLabel* body_;
};

// One item of a list section: the bullet before the text.
class ListItem final : public QWidget {
public:
    explicit ListItem(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* bulletHolder = new QWidget(this);
        auto* holder = new QVBoxLayout(bulletHolder);
        // The top margin of 8 pushes the small bullet down towards the middle of the first text
        // line, and the stretch below keeps it there when the text wraps over more lines.
        holder->setContentsMargins(0, 8, 0, 0);
        holder->addWidget(new Bullet(bulletHolder));
        holder->addStretch(1);
        row->addWidget(bulletHolder);
        text_ = wrappedLabel(QString(), kitFont(14), Palette::textSecondary(), this);
        text_->setObjectName(QStringLiteral("sectionItem"));
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text_, 1);
    }
    // Called again on the same row when the item at its place changes, so an unchanged text is
    // left alone and keeps its selection.
    void setText(const std::string& text) {
        const QString shown = qs(text);
        if (text_->text() != shown) text_->setText(shown);
    }

private:
    QLabel* text_;
};

using PlacedItem = std::pair<std::size_t, std::string>;

// A captioned list of the brief, its items kept by their place; hidden while the list is empty.
class ListSection final : public QWidget {
public:
    // KeyedRows gets three functions: the key of an item, the making of a row and the filling of a
    // row. The second captures this, so the section must not be copied or moved, which QWidget
    // already forbids. column_ is assigned in the body, after items_ is built, and is only handed
    // over in setItems.
    ListSection(const QString& caption, QWidget* parent)
        : QWidget(parent), items_([](const PlacedItem& item) { return item.first; },
                                  [this](const PlacedItem&) { return new ListItem(this); },
                                  [](ListItem& row, const PlacedItem& item) { row.setText(item.second); }) {
        column_ = briefColumn(this, 5);
        column_->addWidget(new MonoLabel(caption, this));
        hide();
    }
    // The key is the place in the list, not the text, so two equal items can stand side by side.
    // Changing item 2 of 3 updates the second row's text and leaves its neighbours as they are.
    void setItems(const std::vector<std::string>& items) {
        std::vector<PlacedItem> placed;
        for (std::size_t index = 0; index < items.size(); ++index) placed.emplace_back(index, items[index]);
        // The caption holds place 0 of the column, hence the 1 for the rows.
        items_.show(placed, column_, 1);
        if (isHidden() == !items.empty()) setVisible(!items.empty());
    }

private:
    QVBoxLayout* column_;
    KeyedRows<ListItem, PlacedItem, std::size_t> items_;
};

QWidget* disclaimer(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(symbolPixmap(QStringLiteral("scale.3d"), 11, Palette::textTertiary(), row->devicePixelRatioF()));
    line->addWidget(symbol, 0, Qt::AlignTop);
    // The text is passed with its length, so it needn't end in a null character.
    auto* text = wrappedLabel(QString::fromUtf8(EUCompliancePack::disclaimer.data(), static_cast<int>(EUCompliancePack::disclaimer.size())),
                         kitFont(11.5), Palette::textTertiary(), row);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(text, 1);
    return row;
}

} // namespace opportunity_brief_detail

using opportunity_brief_detail::briefColumn;

// ---------------------------------------------------------------------------------------------------------
// The hand edit

BriefEdit BriefEdit::fromBrief(const OpportunityBrief& brief, const std::string& title) {
    using opportunity_brief_detail::joined;
    // Fills the form from a stored brief. Lists become one text with a line per item, and the
    // title comes from the caller, since startEdit uses the opportunity's display title rather
    // than a field of the brief.
    BriefEdit edit;
    edit.title = title;
    edit.summary = brief.summary;
    edit.audience = brief.audience;
    edit.positioning = brief.positioning;
    edit.differentiator = brief.differentiator;
    edit.firstVersion = joined(brief.firstVersion).toStdString();
    edit.notInFirstVersion = joined(brief.notInFirstVersion).toStdString();
    edit.businessModel = brief.businessModel;
    edit.validationPlan = joined(brief.validationPlan).toStdString();
    edit.risks = joined(brief.risks).toStdString();
    // A brief without EU considerations and one with an empty list both give an empty text here.
    // The difference is lost in the edit, so saveVersion takes it from the stored brief again and
    // passes it to makeBrief.
    edit.euConsiderations = joined(brief.euConsiderations.value_or(std::vector<std::string>{})).toStdString();
    return edit;
}

// Drops empty lines but doesn't trim, so a line of spaces stays in the result. trimmedLines builds
// on this and removes those as well.
std::vector<std::string> BriefEdit::lines(const std::string& text) {
    std::vector<std::string> pieces;
    for (const std::string& piece : splitAtLineBreaks(qs(text))) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    return pieces;
}

// Turns the raw form text into a brief: single texts are trimmed at both ends, list texts are
// split into trimmed items. Title, excerpts and labelling aren't set here; saveVersion adds them
// to the result.
OpportunityBrief BriefEdit::makeBrief(bool keepsEU) const {
    using opportunity_brief_detail::trimmedLines;
    using text::trimWhitespaceAndNewlines;
    return OpportunityBrief::make(trimWhitespaceAndNewlines(summary), trimWhitespaceAndNewlines(audience),
                                  trimWhitespaceAndNewlines(positioning), trimWhitespaceAndNewlines(differentiator),
                                  trimmedLines(firstVersion), trimmedLines(notInFirstVersion),
                                  trimWhitespaceAndNewlines(businessModel), trimmedLines(validationPlan),
                                  trimmedLines(risks),
                                  keepsEU ? std::optional<std::vector<std::string>>(trimmedLines(euConsiderations))
                                          : std::nullopt);
}

// The order of the tests decides: a brief edited by hand says so even if it also carries a note. A
// later version with neither mark gets an empty label.
QString briefSourceLabel(const OpportunityBrief& brief) {
    if (brief.editedByOwner.value_or(false)) return QStringLiteral("Edited by you");
    // The mere presence of a note is enough here, while the "You asked for" panel in refresh also
    // wants it non-empty.
    if (brief.ownerNote) return QStringLiteral("Rewritten from your changes");
    if (brief.versionNumber() == 1) return QStringLiteral("Written from the research");
    return {};
}

// A slash in the title would be read as a folder separator in the save panel's file name, so
// "Maps/Routes" becomes "Maps-Routes.md".
QString conceptBriefFileName(const Opportunity& opportunity) {
    QString name = qs(opportunity.displayTitle());
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(".md");
}

// ---------------------------------------------------------------------------------------------------------
// The sheet

namespace opportunity_brief_detail {

// One field of the edit form: its caption, which is also its accessible name, and the line counts
// given to its GrowingTextEdit.
struct FieldSpec {
    const char* caption;
    int minLines;
    int maxLines;
};

// The place in this table ties a field to its text: entry 0 is the summary in editTexts, entry 4
// the first version, and so on. Change both together. The EU considerations must stay last,
// because refresh hides that block through editBlocks_.back().
constexpr std::array<FieldSpec, 10> editSpecs = {{
    {"Summary", 2, 8},
    {"Who it's for", 2, 8},
    {"Positioning", 2, 8},
    {"What makes it different", 2, 8},
    {"First version, one per line", 4, 12},
    {"Not in the first version, one per line", 2, 10},
    {"Business model", 2, 8},
    {"How to validate it, one per line", 2, 10},
    {"Risks, one per line", 2, 10},
    {"EU considerations, one per line", 2, 10},
}};

// The edit's fields in the form's order.
std::array<std::string*, 10> editTexts(BriefEdit& edit) {
    // Returns pointers into the edit passed in, so readEdit can write through them and startEdit
    // can read. They're valid only as long as that edit lives and stays in place.
    return {&edit.summary,       &edit.audience,       &edit.positioning, &edit.differentiator, &edit.firstVersion,
            &edit.notInFirstVersion, &edit.businessModel, &edit.validationPlan, &edit.risks,     &edit.euConsiderations};
}

} // namespace opportunity_brief_detail

// Pointers to the widgets of the reading layout. Their Qt parents own them, so nothing is deleted
// here. The constructor sets each one before its first refresh, which is why showBrief uses them
// without a null test.
struct OpportunityBriefSheet::ReadingParts {
    opportunity_brief_detail::TextSection* summary = nullptr;
    opportunity_brief_detail::TextSection* audience = nullptr;
    opportunity_brief_detail::TextSection* positioning = nullptr;
    opportunity_brief_detail::TextSection* differentiator = nullptr;
    opportunity_brief_detail::ListSection* firstVersion = nullptr;
    opportunity_brief_detail::ListSection* notInFirstVersion = nullptr;
    opportunity_brief_detail::TextSection* businessModel = nullptr;
    opportunity_brief_detail::TextSection* cheapestTest = nullptr;
    opportunity_brief_detail::ListSection* validationPlan = nullptr;
    opportunity_brief_detail::ListSection* risks = nullptr;
    opportunity_brief_detail::ListSection* euConsiderations = nullptr;
    QWidget* disclaimer = nullptr;
    QWidget* evidence = nullptr;
    EvidenceExcerptList* excerpts = nullptr;
    EvidenceLabellingNote* note = nullptr;
};

// Builds the widgets for the three modes once; after that refresh shows, hides and fills them. The
// sheet keeps the opportunity's ID rather than a copy, so each action looks up the current state
// in the model. The refresh at the end must come last, as it touches nearly everything made before
// it.
OpportunityBriefSheet::OpportunityBriefSheet(AppModel& model, const Uuid& opportunityID, QWidget* parent)
    : QDialog(parent), model_(model), opportunityID_(opportunityID), readingParts_(std::make_unique<ReadingParts>()) {
    setObjectName(QStringLiteral("opportunityBriefSheet"));
    setWindowTitle(QStringLiteral("Concept Brief"));
    setFixedSize(680, 740);
    setStyleSheet(explorerSheetStyle());
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Shown in place of the content when the opportunity or its brief is gone, for instance when
    // it's removed while the sheet is open. It has its own Done button because the bottom bar is
    // hidden along with content_.
    missing_ = new QWidget(this);
    missing_->setObjectName(QStringLiteral("missingBrief"));
    auto* missingColumn = new QVBoxLayout(missing_);
    missingColumn->addStretch(1);
    auto* gone = plainLabel(QStringLiteral("This brief is no longer available."), kitFont(14), Palette::textSecondary(), missing_);
    gone->setContentsMargins(30, 30, 30, 30);
    missingColumn->addWidget(gone, 0, Qt::AlignHCenter);
    auto* done = new QPushButton(QStringLiteral("Done"), missing_);
    done->setObjectName(QStringLiteral("missingDone"));
    missingColumn->addWidget(done, 0, Qt::AlignHCenter);
    missingColumn->addSpacing(16);
    missingColumn->addStretch(1);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    stack->addWidget(missing_);

    content_ = new QWidget(this);
    auto* contentColumn = briefColumn(content_, 0);
    stack->addWidget(content_, 1);

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("briefScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always on, the width left for the page doesn't change when a longer version or
    // the edit form makes the page scroll, so wrapped text doesn't jump.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    scroll->setWidget(page);
    // The sheet's own background shows through (a scroll area would fill its page in the base colour).
    page->setAutoFillBackground(false);
    contentColumn->addWidget(scroll, 1);

    // Header: the title, or the "Name" field while editing.
    title_ = wrappedLabel(QString(), kitFont(24, QFont::DemiBold), Palette::textPrimary(), page);
    title_->setObjectName(QStringLiteral("briefTitle"));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title_);
    // Takes the title's place in editing mode. The name sits here in the header and not in
    // editSpecs, so readEdit and startEdit handle it apart from the looped fields.
    nameBlock_ = new QWidget(page);
    auto* nameColumn = briefColumn(nameBlock_, 5);
    nameColumn->addWidget(new MonoLabel(QStringLiteral("Name"), nameBlock_));
    nameField_ = new GrowingTextEdit(1, 3, nameBlock_);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setAccessibleName(QStringLiteral("Name"));
    nameField_->setFont(kitFont(13.5));
    nameColumn->addWidget(nameField_);
    column->addWidget(nameBlock_);

    // The version block.
    auto* versionBlock = new QWidget(page);
    auto* versionColumn = briefColumn(versionBlock, 6);
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(10);
    versions_ = new QComboBox(versionBlock);
    versions_->setObjectName(QStringLiteral("versionPicker"));
    namePicker(versions_, QStringLiteral("Version"));
    versions_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    applyFieldLook(versions_);
    versionRow->addWidget(versions_);
    source_ = plainLabel(QString(), kitFont(12.5), Palette::textTertiary(), versionBlock);
    source_->setObjectName(QStringLiteral("sourceLabel"));
    versionRow->addWidget(source_);
    versionRow->addStretch(1);
    versionColumn->addLayout(versionRow);
    // Shows the note that led to the version on view; refresh hides it when that version has none.
    asked_ = new RoundedPanel(6, Palette::surface(), Qt::transparent, versionBlock);
    asked_->setObjectName(QStringLiteral("youAskedFor"));
    auto* askedColumn = new QVBoxLayout(asked_);
    askedColumn->setContentsMargins(10, 10, 10, 10);
    askedColumn->setSpacing(3);
    askedColumn->addWidget(new MonoLabel(QStringLiteral("You asked for"), asked_));
    askedText_ = wrappedLabel(QString(), kitFont(13), Palette::textSecondary(), asked_);
    askedColumn->addWidget(askedText_);
    versionColumn->addWidget(asked_);
    earlier_ = wrappedLabel(QStringLiteral("This is an earlier version. Changes are made to the current one."), kitFont(12.5),
                       Palette::attention(), versionBlock);
    earlier_->setObjectName(QStringLiteral("earlierNote"));
    versionColumn->addWidget(earlier_);
    column->addWidget(versionBlock);

    // The reading layout (made for the version shown) and the markets row.
    reading_ = new QWidget(page);
    reading_->setObjectName(QStringLiteral("readingLayout"));
    readingColumn_ = briefColumn(reading_, 16);
    column->addWidget(reading_);
    {
        using namespace opportunity_brief_detail;
        auto& parts = *readingParts_;
        // The two helpers append to the reading column as they create, so the order of the calls
        // below is the order on screen. Moving a call moves the section.
        const auto text = [this](const char* caption) {
            auto* section = new TextSection(QString::fromUtf8(caption), reading_);
            readingColumn_->addWidget(section);
            return section;
        };
        const auto list = [this](const char* caption) {
            auto* section = new ListSection(QString::fromUtf8(caption), reading_);
            readingColumn_->addWidget(section);
            return section;
        };
        parts.summary = text("Summary");
        parts.audience = text("Who it's for");
        parts.positioning = text("Positioning");
        parts.differentiator = text("What makes it different");
        parts.firstVersion = list("First version");
        parts.notInFirstVersion = list("Not in the first version");
        parts.businessModel = text("Business model");
        parts.cheapestTest = text("Cheapest test");
        parts.validationPlan = list("How to validate it");
        parts.risks = list("Risks");
        parts.euConsiderations = list("EU considerations");
        // Follows the EU considerations directly because it belongs to them: showBrief shows it
        // only while that list has items.
        parts.disclaimer = disclaimer(reading_);
        readingColumn_->addWidget(parts.disclaimer);
        parts.evidence = new QWidget(reading_);
        parts.evidence->setObjectName(QStringLiteral("evidenceSection"));
        auto* evidenceColumn = briefColumn(parts.evidence, 8);
        evidenceColumn->addWidget(new MonoLabel(QStringLiteral("Evidence"), parts.evidence));
        parts.excerpts = new EvidenceExcerptList(parts.evidence);
        evidenceColumn->addWidget(parts.excerpts);
        readingColumn_->addWidget(parts.evidence);
        parts.note = new EvidenceLabellingNote(reading_);
        readingColumn_->addWidget(parts.note);
    }
    // The markets row is added after the brief's sections and is a child of reading_, so it
    // disappears with the reading layout during an edit.
    auto* markets = new QWidget(reading_);
    markets->setObjectName(QStringLiteral("marketsRow"));
    auto* marketsRow = new QHBoxLayout(markets);
    marketsRow->setContentsMargins(0, 0, 0, 0);
    marketsRow->setSpacing(10);
    marketsRow->addWidget(new MonoLabel(QStringLiteral("Markets"), markets));
    QLabel* marketLabel = plainLabel(QStringLiteral("Offered in the EU"), kitFont(13), Palette::textSecondary(), markets);
    marketsRow->addWidget(marketLabel);
    market_ = new QComboBox(markets);
    namePicker(market_, marketLabel->text(), marketLabel);
    market_->setObjectName(QStringLiteral("marketPicker"));
    market_->setToolTip(QStringLiteral("Carried to the product if you add this concept to your portfolio. Revise the brief to apply a change."));
    // The order of the items is part of the logic. "Not answered" must stay at 0, and the others
    // must follow the order of allCases<EUMarket>, since both the activated handler and refresh
    // translate by index alone.
    market_->addItem(QStringLiteral("Not answered"));
    market_->addItem(QStringLiteral("Yes, in the EU"));
    market_->addItem(QStringLiteral("Not decided yet"));
    market_->addItem(QStringLiteral("No, not in the EU"));
    market_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    applyFieldLook(market_);
    marketsRow->addWidget(market_);
    marketsRow->addStretch(1);
    readingColumn_->addWidget(markets);

    // The edit form.
    editForm_ = new QWidget(page);
    editForm_->setObjectName(QStringLiteral("editForm"));
    auto* editColumn = briefColumn(editForm_, 16);
    // Creates one block per table entry and stores block and field at the same index as their
    // entry, which readEdit and startEdit rely on.
    for (const auto& spec : opportunity_brief_detail::editSpecs) {
        auto* block = new QWidget(editForm_);
        auto* blockColumn = briefColumn(block, 5);
        const QString caption = QString::fromUtf8(spec.caption);
        blockColumn->addWidget(new MonoLabel(caption, block));
        auto* field = new GrowingTextEdit(spec.minLines, spec.maxLines, block);
        field->setAccessibleName(caption);
        field->setFont(kitFont(13.5));
        blockColumn->addWidget(field);
        editColumn->addWidget(block);
        editBlocks_.push_back(block);
        editFields_.push_back(field);
        // readEdit goes over the whole list of fields, so no text may be set on a field before
        // this loop has finished; the list would still be too short for it.
        connect(field, &QPlainTextEdit::textChanged, this, &OpportunityBriefSheet::readEdit);
    }
    connect(nameField_, &QPlainTextEdit::textChanged, this, &OpportunityBriefSheet::readEdit);
    column->addWidget(editForm_);
    column->addStretch(1);

    // The revise panel.
    revise_ = new QWidget(content_);
    revise_->setObjectName(QStringLiteral("revisePanel"));
    revise_->setAutoFillBackground(true);
    QPalette panelLook = revise_->palette();
    panelLook.setColor(QPalette::Window, Palette::surface());
    revise_->setPalette(panelLook);
    auto* reviseColumn = new QVBoxLayout(revise_);
    reviseColumn->setContentsMargins(16, 14, 16, 0);
    reviseColumn->setSpacing(8);
    reviseColumn->addWidget(new MonoLabel(QStringLiteral("What should change?"), revise_));
    noteField_ = new GrowingTextEdit(3, 6, revise_);
    noteField_->setObjectName(QStringLiteral("noteField"));
    noteField_->setAccessibleName(QStringLiteral("What should change?"));
    noteField_->setPlaceholderText(
        QStringLiteral("It's for walk-in hunters, not clubs. Drop the leaderboard. It must work offline at the blind."));
    reviseColumn->addWidget(noteField_);
    explanation_ = wrappedLabel(QString(), kitFont(12), Palette::textTertiary(), revise_);
    explanation_->setObjectName(QStringLiteral("reviseExplanation"));
    reviseColumn->addWidget(explanation_);
    // Typing has to reach refresh because the write button is enabled only while the note holds
    // more than whitespace.
    connect(noteField_, &QPlainTextEdit::textChanged, this, &OpportunityBriefSheet::refresh);
    contentColumn->addWidget(revise_);

    // The bottom bar.
    bar_ = new QWidget(content_);
    bar_->setObjectName(QStringLiteral("bottomBar"));
    auto* bar = new QHBoxLayout(bar_);
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(8);
    // Registers each button in buttons_ under its object name, which is how refresh finds it again
    // through button().
    auto makeButton = [this](const QString& title, const QString& name, bool accent) -> QPushButton* {
        QPushButton* button = accent ? new KitButton(title, KitButton::Style::accent, bar_) : new QPushButton(title, bar_);
        button->setObjectName(name);
        // In a dialog, push buttons are automatic defaults unless told otherwise, so Enter could
        // trigger whichever has the focus. With this off, the default is left to refresh, which
        // gives it to Done, Write or Save according to the mode.
        button->setAutoDefault(false);
        buttons_.push_back(button);
        return button;
    };
    QPushButton* copy = makeButton(QStringLiteral("Copy"), QStringLiteral("copy"), false);
    QPushButton* exportButton = makeButton(QStringLiteral("Export Markdown…"), QStringLiteral("exportMarkdown"), false);
    bar->addWidget(copy);
    bar->addWidget(exportButton);
    progress_ = new QWidget(bar_);
    progress_->setObjectName(QStringLiteral("writingProgress"));
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    progressRow->addWidget(new Spinner(12, progress_));
    progressText_ = plainLabel(QString(), kitFont(12.5), Palette::textSecondary(), progress_);
    progressRow->addWidget(progressText_);
    bar->addWidget(progress_);
    saveNote_ = plainLabel(QString(), kitFont(12), Palette::textTertiary(), bar_);
    saveNote_->setObjectName(QStringLiteral("saveNote"));
    bar->addWidget(saveNote_);
    bar->addStretch(1);
    QPushButton* editButton = makeButton(QStringLiteral("Edit"), QStringLiteral("edit"), false);
    QPushButton* reviseButton = makeButton(QStringLiteral("Revise with AI…"), QStringLiteral("revise"), false);
    QPushButton* addButton = makeButton(QStringLiteral("Add to Portfolio…"), QStringLiteral("addToPortfolio"), false);
    QPushButton* doneButton = makeButton(QStringLiteral("Done"), QStringLiteral("done"), false);
    QPushButton* cancelButton = makeButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), false);
    QPushButton* writeButton = makeButton(QStringLiteral("Write Version"), QStringLiteral("writeVersion"), true);
    QPushButton* saveButton = makeButton(QStringLiteral("Save Version"), QStringLiteral("saveVersion"), true);
    // The buttons of all modes share the bar, and refresh shows those that fit. Their order here
    // is their order on screen, to the right of the stretch.
    for (QPushButton* button : {editButton, reviseButton, addButton, doneButton, cancelButton, writeButton, saveButton}) {
        bar->addWidget(button);
    }
    contentColumn->addWidget(bar_);

    connect(copy, &QPushButton::clicked, this, &OpportunityBriefSheet::copyMarkdown);
    connect(exportButton, &QPushButton::clicked, this, &OpportunityBriefSheet::startExport);
    connect(editButton, &QPushButton::clicked, this, &OpportunityBriefSheet::startEdit);
    connect(reviseButton, &QPushButton::clicked, this, [this] { setMode(Mode::revising); });
    connect(addButton, &QPushButton::clicked, this, &OpportunityBriefSheet::addToPortfolio);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel serves both revising and editing. A note typed so far stays in its field and is there
    // again when the panel reopens; hand edits are replaced the next time startEdit fills the
    // form.
    connect(cancelButton, &QPushButton::clicked, this, [this] { setMode(Mode::reading); });
    connect(writeButton, &QPushButton::clicked, this, &OpportunityBriefSheet::writeVersion);
    connect(saveButton, &QPushButton::clicked, this, &OpportunityBriefSheet::saveVersion);
    // activated comes only from a choice by the user, not from setCurrentIndex, so refresh can't
    // set off a version change by itself. The number is read from the item's data because the list
    // runs from newest to oldest and the index doesn't match it.
    connect(versions_, &QComboBox::activated, this, [this](int index) {
        chooseVersion(versions_->itemData(index).toLongLong());
    });
    connect(market_, &QComboBox::activated, this, [this](int index) {
        // The first item, "Not answered", stores no market.
        std::optional<EUMarket> chosen;
        // Takes off the 1 that "Not answered" occupies: index 1 is the first case of EUMarket,
        // index 3 the third.
        if (index > 0) chosen = allCases<EUMarket>[static_cast<std::size_t>(index - 1)];
        // The picker follows the stored value afterwards, also when the change failed.
        startOperation(this, model_.setOpportunityEUMarket(chosen, opportunityID_), [this] { refresh(); });
    });

    connect(&model_, &AppModel::opportunitiesChanged, this, &OpportunityBriefSheet::refresh);
    connect(&model_, &AppModel::briefingOpportunitiesChanged, this, &OpportunityBriefSheet::refresh);
    connect(&model_, &AppModel::pendingEvidenceCheckChanged, this, &OpportunityBriefSheet::presentEvidenceCheck);
    refresh();
}

// Defaulted here rather than in the header, because the unique_ptr can only delete ReadingParts
// where that struct is fully defined.
OpportunityBriefSheet::~OpportunityBriefSheet() = default;

// Returns null for an unknown name. refresh uses the result without a test, so the names there
// must match those given to makeButton.
QPushButton* OpportunityBriefSheet::button(const QString& objectName) const {
    for (QPushButton* button : buttons_) {
        if (button->objectName() == objectName) return button;
    }
    return nullptr;
}

// The note as typed, without trimming; writeVersion passes the field's text on in the same
// untrimmed form.
QString OpportunityBriefSheet::note() const { return noteField_->toPlainText(); }

// Brings the whole sheet in line with the model, mode_ and viewedVersion_. It runs after changes
// in the model, after a change of mode and on each keystroke in the note, so it must be cheap to
// repeat. Most texts are therefore compared before they're set, which also keeps a selection in a
// label alive.
void OpportunityBriefSheet::refresh() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    const bool present = opportunity && opportunity->brief;
    missing_->setVisible(!present);
    content_->setVisible(present);
    // Everything below reads the brief, so nothing past this point may run without one.
    if (!present) return;

    const OpportunityBrief& current = *opportunity->brief;
    const std::vector<OpportunityBrief> versions = opportunity->briefVersions();
    // Points either into opportunity or into versions, both local copies, so it must not be kept
    // beyond this call. showBrief stores a copy instead. If the viewed number isn't among the
    // versions, the current brief is shown.
    const OpportunityBrief* shown = &current;
    if (viewedVersion_) {
        for (const OpportunityBrief& version : versions) {
            if (version.versionNumber() == *viewedVersion_) {
                shown = &version;
                break;
            }
        }
    }
    const bool isCurrent = shown->versionNumber() == current.versionNumber();
    // The number announced in the buttons and notes: with version 3 as the current one they read
    // "Write Version 4" and "Saved as version 4". It counts from the current version, not from the
    // one on view.
    const std::int64_t next = current.versionNumber() + 1;
    // True while the model is writing a brief for this opportunity, also when the sheet was closed
    // and opened again in the meantime.
    const bool busy = model_.briefingOpportunities().contains(opportunityID_);

    // Header and version block.
    const QString title = qs(opportunity->titleForBrief(*shown));
    if (title_->text() != title) title_->setText(title);
    title_->setVisible(mode_ != Mode::editing);
    nameBlock_->setVisible(mode_ == Mode::editing);
    {
        // The list is filled again only when the versions change, so an open picker stays as it is.
        const QSignalBlocker quiet(versions_);
        QStringList texts;
        // Goes through the versions backwards and marks the last one as current, so three versions
        // give "Version 3 (current)", "Version 2", "Version 1".
        for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
            const std::int64_t number = version->versionNumber();
            QString text = QStringLiteral("Version %1").arg(number);
            if (number == versions.back().versionNumber()) text += QStringLiteral(" (current)");
            texts << text;
        }
        QStringList listed;
        for (int index = 0; index < versions_->count(); ++index) listed << versions_->itemText(index);
        // Comparing the shown texts is enough to notice a new version, because the "(current)"
        // mark moves too: "Version 2 (current)" at the top becomes "Version 3 (current)".
        if (texts != listed) {
            versions_->clear();
            int index = 0;
            for (auto version = versions.rbegin(); version != versions.rend(); ++version, ++index)
                versions_->addItem(texts[index], QVariant::fromValue<qlonglong>(version->versionNumber()));
        }
        // In this block current is an index in the picker and hides the brief of the same name
        // outside. The number is wrapped as qlonglong, the type used in addItem, so that findData
        // compares like with like.
        const int current = versions_->findData(QVariant::fromValue<qlonglong>(shown->versionNumber()));
        if (versions_->currentIndex() != current) versions_->setCurrentIndex(current);
    }
    // With a single version there's nothing to choose, and the source label stands alone in the
    // row.
    versions_->setVisible(versions.size() >= 2);
    if (const QString source = briefSourceLabel(*shown); source_->text() != source) source_->setText(source);
    const bool asked = shown->ownerNote && !shown->ownerNote->empty();
    asked_->setVisible(asked);
    if (asked && askedText_->text() != qs(*shown->ownerNote)) askedText_->setText(qs(*shown->ownerNote));
    earlier_->setVisible(!isCurrent);

    // The body.
    reading_->setVisible(mode_ != Mode::editing);
    editForm_->setVisible(mode_ == Mode::editing);
    // Fills the body only when the brief on view differs from the one last filled in. The cheapest
    // test is compared on its own because it belongs to the opportunity and can change without a
    // new version.
    if (!builtFor_ || *builtFor_ != *shown || builtCheapestTest_ != opportunity->cheapestTest) showBrief(*opportunity, *shown);
    {
        const QSignalBlocker quiet(market_);
        int index = 0;
        if (opportunity->euMarket) {
            // The reverse of the activated handler: the place in allCases plus 1, so the first
            // case selects item 1. Without a stored market the index stays 0, "Not answered".
            index = 1 + static_cast<int>(std::find(allCases<EUMarket>.begin(), allCases<EUMarket>.end(), *opportunity->euMarket) -
                                         allCases<EUMarket>.begin());
        }
        if (market_->currentIndex() != index) market_->setCurrentIndex(index);
    }
    // The last block is the EU field. It's offered only if the current brief has that part,
    // matching saveVersion, which leaves the part out of the new version otherwise.
    editBlocks_.back()->setVisible(current.euConsiderations.has_value());

    // The revise panel.
    revise_->setVisible(mode_ == Mode::revising);
    // Locked while a version is being written, so the text on screen remains the note that was
    // sent.
    noteField_->setEnabled(!busy);
    const QString explanation =
        (opportunity->ownerNotes().empty()
             ? QStringLiteral("Your notes and this brief are sent to your AI connection, which writes version %1.")
             : QStringLiteral("Your notes, the changes you asked for before and this brief are sent to your AI connection, "
                              "which writes version %1."))
            .arg(next);
    if (explanation_->text() != explanation) explanation_->setText(explanation);

    // The bottom bar.
    const bool reading = mode_ == Mode::reading;
    const bool revising = mode_ == Mode::revising;
    const bool editing = mode_ == Mode::editing;
    // Changes start from the current version only, so an earlier one can be read, copied and
    // exported but offers no Edit or Revise. The opportunity must also be open or dismissed; other
    // states leave the brief readable but fixed.
    const bool changeable = isCurrent && (opportunity->status == OpportunityStatus::open ||
                                          opportunity->status == OpportunityStatus::dismissed);
    button(QStringLiteral("copy"))->setVisible(reading);
    button(QStringLiteral("exportMarkdown"))->setVisible(reading);
    button(QStringLiteral("edit"))->setVisible(reading && changeable);
    button(QStringLiteral("revise"))->setVisible(reading && changeable);
    // Adding to the portfolio has one more condition than editing: the opportunity must be of the
    // complementary kind.
    button(QStringLiteral("addToPortfolio"))->setVisible(reading && changeable && opportunity->kind == OpportunityKind::complementary);
    button(QStringLiteral("done"))->setVisible(reading);
    button(QStringLiteral("done"))->setDefault(reading);
    progress_->setVisible(revising && busy);
    progressText_->setText(QStringLiteral("Writing version %1. This can take a minute or two.").arg(next));
    QPushButton* cancel = button(QStringLiteral("cancel"));
    cancel->setVisible(revising || editing);
    // Can't be pressed while the writing runs, so the panel with its progress stays until
    // revised() returns to reading. Cancelling a hand edit is possible even then.
    cancel->setEnabled(!(revising && busy));
    QPushButton* write = button(QStringLiteral("writeVersion"));
    write->setVisible(revising);
    write->setText(QStringLiteral("Write Version %1").arg(next));
    // Blocks a second request while one is running, and a note that is empty or only whitespace.
    write->setEnabled(!busy && !text::trimWhitespaceAndNewlines(noteField_->toPlainText().toStdString()).empty());
    write->setDefault(revising);
    saveNote_->setVisible(editing);
    saveNote_->setText(QStringLiteral("Saved as version %1. The current one stays in the version list.").arg(next));
    QPushButton* save = button(QStringLiteral("saveVersion"));
    save->setVisible(editing);
    save->setText(QStringLiteral("Save Version %1").arg(next));
    // Needs both a summary and a name with visible characters. readEdit repeats this test on each
    // keystroke, so a change to the rule has to be made in both places.
    save->setEnabled(!text::trimWhitespaceAndNewlines(edit_.summary).empty() &&
                     !text::trimWhitespaceAndNewlines(edit_.title).empty());
    save->setDefault(editing);
    // Texts and visibility of the buttons have just changed, so the bar's layout is told to ask
    // for their sizes again.
    for (QPushButton* shownButton : buttons_) shownButton->updateGeometry();
}

void OpportunityBriefSheet::showBrief(const Opportunity& opportunity, const OpportunityBrief& shown) {
    using namespace opportunity_brief_detail;
    // The sections are made once; they follow the version shown in place and hide while empty.
    const bool anotherVersion = !builtFor_ || builtFor_->versionNumber() != shown.versionNumber();
    builtFor_ = shown;
    builtCheapestTest_ = opportunity.cheapestTest;
    auto& parts = *readingParts_;
    parts.summary->setText(shown.summary);
    parts.audience->setText(shown.audience);
    parts.positioning->setText(shown.positioning);
    parts.differentiator->setText(shown.differentiator);
    parts.firstVersion->setItems(shown.firstVersion);
    parts.notInFirstVersion->setItems(shown.notInFirstVersion);
    parts.businessModel->setText(shown.businessModel);
    parts.cheapestTest->setText(opportunity.cheapestTest);
    parts.validationPlan->setItems(shown.validationPlan);
    parts.risks->setItems(shown.risks);
    const bool hasEU = shown.euConsiderations && !shown.euConsiderations->empty();
    // An absent list and an empty one look the same to the reader: the section and the disclaimer
    // are both hidden.
    parts.euConsiderations->setItems(hasEU ? *shown.euConsiderations : std::vector<std::string>{});
    parts.disclaimer->setVisible(hasEU);
    // Excerpts appear only when labelling is on for this version, even if the brief carries some.
    // When they don't, the list keeps its earlier rows, which is harmless as the whole evidence
    // section is hidden.
    const bool hasEvidence = shown.labelling == EvidenceLabelling::on && shown.excerpts && !shown.excerpts->empty();
    if (hasEvidence) parts.excerpts->setExcerpts(*shown.excerpts, anotherVersion);
    parts.evidence->setVisible(hasEvidence);
    parts.note->setLabelling(shown.labelling);
    // Visibility follows the text, so a labelling state with no note leaves no empty space in the
    // column.
    parts.note->setVisible(!labellingNoteText(shown.labelling).isEmpty());
}

// Copies the whole form into edit_ on each change, which makes edit_ the one source for
// saveVersion. It updates the save button directly instead of running a full refresh per
// keystroke.
void OpportunityBriefSheet::readEdit() {
    auto texts = opportunity_brief_detail::editTexts(edit_);
    for (std::size_t index = 0; index < texts.size(); ++index) *texts[index] = editFields_[index]->toPlainText().toStdString();
    edit_.title = nameField_->toPlainText().toStdString();
    // Outside editing the save button is hidden and refresh sets its state on the way in, so
    // there's nothing to do.
    if (mode_ == Mode::editing) {
        button(QStringLiteral("saveVersion"))
            ->setEnabled(!text::trimWhitespaceAndNewlines(edit_.summary).empty() &&
                         !text::trimWhitespaceAndNewlines(edit_.title).empty());
    }
}

// Choosing a version returns to reading, since the edit and revise actions apply to the current
// version. The choice holds until another is made or a new version is stored.
void OpportunityBriefSheet::chooseVersion(std::int64_t number) {
    viewedVersion_ = number;
    mode_ = Mode::reading;
    refresh();
}

void OpportunityBriefSheet::setMode(Mode mode) {
    mode_ = mode;
    refresh();
}

// Reads the opportunity again from the model. If it has no brief to turn into Markdown, the
// clipboard ends up with an empty text rather than its earlier content.
void OpportunityBriefSheet::copyMarkdown() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (!opportunity) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(opportunity->conceptBriefMarkdown().value_or("")));
}

// Returns true only once the file is in place. Failures to open, write or commit are reported
// through the model's error message; a vanished opportunity returns false without one.
bool OpportunityBriefSheet::exportMarkdown(const QString& path) {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (!opportunity) return false;
    // QSaveFile writes to a temporary file and replaces the target in commit(). If a step fails
    // before that, an existing file at the path keeps its content.
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(opportunity->conceptBriefMarkdown().value_or(""));
    // The order matters: each step runs only if the one before succeeded, and a write of fewer
    // bytes than asked counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        model_.setErrorMessage("The brief couldn't be saved. " + file.errorString().toStdString());
        return false;
    }
    return true;
}

void OpportunityBriefSheet::startExport() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (!opportunity) return;
    QFileDialog* panel = makeChooser(this, ChooserKind::save, QStringLiteral("Export"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setNameFilter(QStringLiteral("Markdown (*.md)"));
    panel->setDefaultSuffix(QStringLiteral("md"));
    panel->selectFile(conceptBriefFileName(*opportunity));
    // The panel is opened without blocking, so the answer comes later, and the guarded pointer
    // covers a sheet that has gone by then.
    QPointer<OpportunityBriefSheet> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty()) self->exportMarkdown(path);
    });
    panel->open();
}

// Fills the form from the current brief, whichever version was on view, and replaces what an
// earlier, cancelled edit left in the fields.
void OpportunityBriefSheet::startEdit() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (!opportunity || !opportunity->brief) return;
    BriefEdit filled = BriefEdit::fromBrief(*opportunity->brief, opportunity->displayTitle());
    {
        auto texts = opportunity_brief_detail::editTexts(filled);
        for (std::size_t index = 0; index < texts.size(); ++index) {
            // Signals are held back while filling. Otherwise readEdit would run after each field
            // and copy a mix of new and old texts into edit_.
            const QSignalBlocker quiet(editFields_[index]);
            editFields_[index]->setPlainText(qs(*texts[index]));
        }
        const QSignalBlocker quiet(nameField_);
        nameField_->setPlainText(qs(filled.title));
    }
    // Because the signals were blocked, edit_ has to be set by hand, and before setMode, whose
    // refresh reads it to decide whether saving is possible.
    edit_ = filled;
    setMode(Mode::editing);
}

// Only opens the editor through the model with the concept as its starting point; nothing is
// stored here, and the sheet isn't closed from here.
void OpportunityBriefSheet::addToPortfolio() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (opportunity) model_.setEditor(Editor::addConcept(*opportunity));
}

// The end of a revision. On failure the panel and the note stay, so the user can try again without
// retyping. On success the viewed version is cleared, which makes refresh show the new current
// one.
void OpportunityBriefSheet::revised(bool stored) {
    if (!stored) return;
    noteField_->clear();
    viewedVersion_.reset();
    setMode(Mode::reading);
}

void OpportunityBriefSheet::writeVersion() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (!opportunity) return;
    QPointer<OpportunityBriefSheet> self(this);
    // Handed to the model along with the note, so it may be called when the sheet no longer
    // exists; the guarded pointer turns it into a no-op then. Should both this and the callback
    // below run, the second call finds the note already empty and changes nothing.
    std::function<void()> afterResumed = [self] {
        if (self) self->revised(true);
    };
    startOperation(this,
                   model_.reviseOpportunityBrief(*opportunity, noteField_->toPlainText().toStdString(), std::nullopt,
                                                 std::move(afterResumed)),
                   [this](bool stored) { revised(stored); });
}

// Stores the hand edit as a new version on top of the current brief. It works from edit_, which
// readEdit keeps up to date, and not from the fields.
void OpportunityBriefSheet::saveVersion() {
    const std::optional<Opportunity> opportunity = model_.opportunityWithID(opportunityID_);
    if (!opportunity || !opportunity->brief) return;
    const OpportunityBrief& current = *opportunity->brief;
    OpportunityBrief made = edit_.makeBrief(current.euConsiderations.has_value());
    const std::string name = text::trimWhitespaceAndNewlines(edit_.title);
    // The version gets a title of its own only when the name differs from the opportunity's title;
    // with an equal name made.title stays as makeBrief left it.
    if (!name.empty() && name != opportunity->title) made.title = name;
    // The form has no fields for excerpts and labelling, so they're carried over from the current
    // brief. Without these two lines the new version would lose its evidence section.
    made.excerpts = current.excerpts;
    made.labelling = current.labelling;
    startOperation(this, model_.saveOpportunityBriefVersion(std::move(made), *opportunity), [this](bool saved) {
        // After a failed save the sheet stays in editing mode with the text untouched.
        if (!saved) return;
        viewedVersion_.reset();
        setMode(Mode::reading);
    });
}

// Reacts to each change of the pending check but takes up only those placed on this sheet, and not
// while evidenceSheet_ is set, so one check doesn't open two dialogs.
void OpportunityBriefSheet::presentEvidenceCheck() {
    const std::optional<EvidenceCheck>& check = model_.pendingEvidenceCheck();
    if (!check || check->placement != EvidencePlacement::opportunitySheet || evidenceSheet_) return;
    auto* sheet = new EvidenceCheckSheet(model_, *check, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    evidenceSheet_ = sheet;
    QPointer<OpportunityBriefSheet> self(this);
    // finished comes for accepting and rejecting alike, so closing the dialog in either way clears
    // the check. The pending one is read afresh, because it may have been resolved or replaced
    // meanwhile, and a check meant for another place is left alone.
    connect(sheet, &QDialog::finished, this, [self] {
        if (!self) return;
        const std::optional<EvidenceCheck>& pending = self->model_.pendingEvidenceCheck();
        if (pending && pending->placement == EvidencePlacement::opportunitySheet) self->model_.setPendingEvidenceCheck(std::nullopt);
    });
    sheet->open();
}

} // namespace bw
