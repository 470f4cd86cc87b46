/*
 * Shows what is known about one product's capabilities, with the sheet that adds one by hand.
 * setEntry stores a copy of the entry and, when a relevant part differs, has showEntry derive the
 * whole panel from it: texts are set or hidden, and rows are matched by id and updated in place.
 * The buttons hand their work to the model, and the panel changes when setEntry brings a changed
 * entry. The one exception is the confirmation after adding a setup file, which lives in the
 * panel's own addedTo_. AddCapabilitySheet is opened through the screen registry with a copy of
 * the entry as its payload.
 */
#include "app/views/product/InventoryPanel.h"

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Forms.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/product/ProductText.h"
#include "app/views/Screens.h"
#include "base/Text.h"
#include "core/CodeLocation.h"
#include "core/ProductCapability.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

// Named after this file: a unity build compiles it with other views that have helpers of their own.
namespace inventory_panel_detail {

using product_text::wrapping;

// One line of monospaced text shortened in the middle when it does not fit.
class MiddleElidedLabel final : public QLabel {
public:
    // The font has to be set before the text, because setFullText measures with it. Plain text
    // format keeps a path with angle brackets from being read as markup.
    MiddleElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
        : QLabel(parent) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setLabelColour(this, colour);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFullText(text);
    }
    // A minimum width of zero, together with the ignored width policy, lets a long path be
    // squeezed and shortened instead of widening the panel. The height still comes from QLabel, so
    // the line isn't cut.
    QSize minimumSizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    const QString& fullText() const { return full_; }
    // text() holds the shortened form, so the comparison is with full_. An unchanged text is
    // elided again only if the label is blank at the moment.
    void setFullText(const QString& text) {
        if (text == full_ && !this->text().isEmpty()) return;
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        // Without a width there is nothing to shorten to, so the full text goes in and the next
        // resize shortens it.
        const QString shown = width() > 0 ? fontMetrics().elidedText(full_, Qt::ElideMiddle, width()) : full_;
        if (shown != text()) setText(shown);
    }
    QString full_;
};

// A small coloured label: text on a rounded plate.
QLabel* tag(const QString& text, const QColor& colour, const QColor& fill, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(11, QFont::Medium), colour, parent);
    // The fill is written with its alpha because a plate may be translucent, as the 0.16 one of
    // "Partly built" is; the plain colour name would make it opaque.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 2px 6px; }")
                             .arg(fill.name(QColor::HexArgb)));
    return label;
}

void showIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// The word brings its own leading space and must be one that takes a plain "s": 1 and " code file"
// give "1 code file", 3 give "3 code files".
std::string plural(std::int64_t count, const std::string& word) {
    return std::to_string(count) + word + (count == 1 ? "" : "s");
}

} // namespace inventory_panel_detail

using namespace inventory_panel_detail;

// An empty fileUpdated drops the whole clause: 12 and "" start with "12 capabilities from
// PRODUCT.md. Research uses this". The full stop is added at the end, so both forms close the
// sentence properly.
std::string inventorySummaryLine(std::size_t capabilityCount, const std::string& fileUpdated) {
    std::string line = std::to_string(capabilityCount) + " capabilities from PRODUCT.md";
    if (!fileUpdated.empty()) line += ", last updated " + fileUpdated;
    return line + ". Research uses this, and your code isn't sent anywhere.";
}

// No value means no warning, and showEntry hides the label then. A count of zero or below gives
// none; 2 starts with "2 code files changed after PRODUCT.md was last saved".
std::optional<std::string> staleFileWarning(std::int64_t newerSourceFiles) {
    if (newerSourceFiles < 1) return std::nullopt;
    return plural(newerSourceFiles, " code file") +
           " changed after PRODUCT.md was last saved, so it may be out of date. Ask this project's coding agent to "
           "update it.";
}

// Follows the same rule as staleFileWarning: nothing below one, otherwise a sentence that starts
// with the count, such as "3 lines in PRODUCT.md".
std::optional<std::string> skippedLinesWarning(std::int64_t skippedLines) {
    if (skippedLines < 1) return std::nullopt;
    return plural(skippedLines, " line") + " in PRODUCT.md didn't match the format and were skipped.";
}

// Short texts under a caption, their labels kept by position.
class InventoryPanel::TextList final : public QWidget {
public:
    TextList(const QString& caption, QWidget* parent) : QWidget(parent) {
        stack_ = new QVBoxLayout(this);
        stack_->setContentsMargins(0, 0, 0, 0);
        stack_->setSpacing(3);
        stack_->addWidget(new MonoLabel(caption, this));
    }
    // Shows the first `limit` of `texts`; the list hides when there is none.
    void setTexts(const std::vector<std::string>& texts, std::size_t limit) {
        std::vector<std::pair<std::size_t, std::string>> shown;
        // The position is the key, so two equal texts remain separate rows. If "A", "B" becomes
        // "B", the label at position 0 is rewritten to "B" and position 1 is no longer listed.
        for (std::size_t index = 0; index < texts.size() && index < limit; ++index) shown.emplace_back(index, texts[index]);
        rows_.show(shown, stack_, 1);
        setVisible(!shown.empty());
    }

private:
    using Line = std::pair<std::size_t, std::string>;
    QVBoxLayout* stack_;
    // The three functions give a line's key, make its label and fill it. The label is made blank
    // because the third function sets the text, for a new label as for a reused one.
    kit::KeyedRows<QLabel, Line, std::size_t> rows_{
        [](const Line& line) { return line.first; },
        [this](const Line&) { return wrapping(QString(), 12.5, Palette::textSecondary(), this); },
        [](QLabel& label, const Line& line) { showIfChanged(&label, qs(line.second)); }};
};

// One code location of a product without PRODUCT.md: its path and the button that adds the setup file, or
// the confirmation once it was added there.
class InventoryPanel::LocationRow final : public QWidget {
public:
    // The row starts without a location; setLocation has to follow before its path and button mean
    // anything.
    LocationRow(InventoryPanel& panel, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        path_ = new MiddleElidedLabel(QString(), kitFont(11.5, QFont::Normal, FontStyle::mono), Palette::textTertiary(),
                                      this);
        row->addWidget(path_, 1);
        row->addSpacing(8);
        added_ = plainLabel(QStringLiteral("Added. Prompt copied, so paste it into this project's chat."), kitFont(12),
                            Palette::positive(), this);
        added_->setObjectName(QStringLiteral("setupFileAdded"));
        row->addWidget(added_);
        add_ = new KitButton(QStringLiteral("Add Setup File"), KitButton::Style::accent, this);
        add_->setObjectName(QStringLiteral("addSetupFile"));
        // Reads location_ at the time of the click, so a row that was updated since acts on its
        // present location.
        connect(add_, &QPushButton::clicked, this, [this, &panel] { panel.addSetupFile(location_); });
        row->addWidget(add_);
    }
    // Both widgets stay in the row and exactly one of them is visible, so switching to the
    // confirmation needs no new widgets.
    void setLocation(const CodeLocation& location, bool added) {
        location_ = location;
        path_->setFullText(qs(location.path));
        added_->setVisible(added);
        add_->setVisible(!added);
    }

private:
    CodeLocation location_;
    MiddleElidedLabel* path_;
    QLabel* added_;
    KitButton* add_;
};

// One capability: its title, tags, detail and evidence, and the button that removes it.
class InventoryPanel::CapabilityRow final : public QWidget {
public:
    CapabilityRow(InventoryPanel& panel, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("capabilityRow"));
        auto* row = new QHBoxLayout(this);
        row->setSpacing(10);
        row->setContentsMargins(0, 3, 0, 3);
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        title_ = wrapping(QString(), 13.5, Palette::textPrimary(), this, QFont::DemiBold);
        title_->setObjectName(QStringLiteral("capabilityTitle"));
        column->addWidget(title_);
        // The tags sit in a widget of their own so that the whole line can be hidden when a
        // capability has none.
        tags_ = new QWidget(this);
        tagFlow_ = new FlowLayout(6, 4, tags_);
        tagFlow_->setContentsMargins(0, 0, 0, 0);
        partial_ = tag(QStringLiteral("Partly built"), Palette::attention(),
                       Palette::withOpacity(Palette::attention(), 0.16), tags_);
        owner_ = tag(QStringLiteral("Added by you"), Palette::textSecondary(), Palette::surfaceRaised(), tags_);
        tagFlow_->addWidget(partial_);
        tagFlow_->addWidget(owner_);
        column->addWidget(tags_);
        detail_ = wrapping(QString(), 12.5, Palette::textSecondary(), this);
        column->addWidget(detail_);
        evidence_ = new MiddleElidedLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono),
                                          Palette::textTertiary(), this);
        column->addWidget(evidence_);
        row->addLayout(column, 1);
        row->addSpacing(8);
        auto* remove = new QPushButton(QStringLiteral("Remove"), this);
        remove->setObjectName(QStringLiteral("removeCapability"));
        remove->setFlat(true);
        remove->setFont(kitFont(12, QFont::Medium));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                  .arg(Palette::textTertiary().name()));
        remove->setToolTip(QStringLiteral("Says this isn't really there. It won't be added back by later updates."));
        // The operation is started on the panel and not on this row, because removing the
        // capability is what makes the row go away. capability_ is read at the click, so it is the
        // one last set.
        connect(remove, &QPushButton::clicked, this, [this, &panel] {
            kit::startOperation(&panel, panel.model_.removeCapability(capability_));
        });
        // Keeps the button beside the title when the detail wraps over several lines.
        row->addWidget(remove, 0, Qt::AlignTop);
    }
    void setCapability(const ProductCapability& capability) {
        // The remove button passes this copy to the model, so it must change together with what
        // the row shows.
        capability_ = capability;
        showIfChanged(title_, qs(capability.title));
        const bool partial = capability.status == CapabilityStatus::partial;
        const bool owner = capability.source == CapabilitySource::owner;
        partial_->setVisible(partial);
        owner_->setVisible(owner);
        // Collects the visible tags in their order: a partial capability from the owner with two
        // surfaces gives "Partly built", "Added by you" and then the two chips. The two fixed tags
        // exist for the row's whole life, so one that doesn't apply is hidden and left out here.
        std::vector<QWidget*> shown;
        if (partial) shown.push_back(partial_);
        if (owner) shown.push_back(owner_);
        chips_.update(capability.surfaces);
        shown.insert(shown.end(), chips_.widgets().begin(), chips_.widgets().end());
        placeInOrder(tagFlow_, shown);
        tags_->setVisible(!shown.empty());
        showIfChanged(detail_, qs(capability.detail));
        QStringList evidence;
        // Of five pieces of evidence the first three are joined. The label's tooltip holds the
        // same three, as it shows the text before shortening.
        for (std::size_t i = 0; i < capability.evidence.size() && i < 3; ++i) evidence << qs(capability.evidence[i]);
        evidence_->setFullText(evidence.join(QStringLiteral(", ")));
        evidence_->setVisible(!evidence.isEmpty());
    }

private:
    ProductCapability capability_;
    QLabel* title_;
    QWidget* tags_;
    FlowLayout* tagFlow_;
    QLabel* partial_;
    QLabel* owner_;
    // A chip depends on its surface kind alone, which is also its key, so the function that
    // updates an existing chip has nothing to do.
    kit::KeyedRows<PlatformChip, SurfaceKind, SurfaceKind> chips_{
        [](SurfaceKind kind) { return kind; }, [this](SurfaceKind kind) { return new PlatformChip(kind, tags_); },
        [](PlatformChip&, SurfaceKind) {}};
    QLabel* detail_;
    MiddleElidedLabel* evidence_;
};

// The functions given to the keyed rows read locationList_ and capabilityList_ when a row is made,
// not here. Both lists must therefore exist before the first showEntry, which is why that call
// ends the constructor.
InventoryPanel::InventoryPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      locationRows_([](const CodeLocation& location) { return location.id; },
                    [this](const CodeLocation&) { return new LocationRow(*this, locationList_); },
                    [this](LocationRow& row, const CodeLocation& location) {
                        // addedTo_ holds a single id, so the confirmation stands at the location
                        // added last; an earlier one gets its button back.
                        row.setLocation(location, addedTo_ == location.id);
                    }),
      capabilityRows_([](const ProductCapability& capability) { return capability.id; },
                      [this](const ProductCapability&) { return new CapabilityRow(*this, capabilityList_); },
                      [](CapabilityRow& row, const ProductCapability& capability) { row.setCapability(capability); }) {
    setObjectName(QStringLiteral("inventoryPanel"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 14, 14, 14);
    layout_->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new MonoLabel(QStringLiteral("What this product does"), this), 1);
    auto* add = new KitButton(QStringLiteral("Add"), KitButton::Style::quiet, this);
    add->setObjectName(QStringLiteral("addCapability"));
    // Takes entry_ at the time of the click, so the sheet opens with the entry most recently given
    // to setEntry.
    connect(add, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::addCapability(entry_)); });
    refresh_ = new KitButton(QStringLiteral("Refresh"), KitButton::Style::quiet, this);
    refresh_->setObjectName(QStringLiteral("refreshKnowledge"));
    refresh_->setToolTip(QStringLiteral("Reads PRODUCT.md again. This happens on your computer, and your code isn't "
                                        "sent anywhere."));
    connect(refresh_, &QPushButton::clicked, this,
            [this] { kit::startOperation(this, model_.refreshKnowledge(entry_)); });
    header->addWidget(add);
    header->addWidget(refresh_);
    layout_->addLayout(header);

    summary_ = wrapping(QString(), 12.5, Palette::textSecondary(), this);
    summary_->setObjectName(QStringLiteral("inventorySummary"));
    layout_->addWidget(summary_);
    fileSummary_ = wrapping(QString(), 13.5, Palette::textPrimary(), this);
    layout_->addWidget(fileSummary_);
    staleWarning_ = wrapping(QString(), 12.5, Palette::attention(), this);
    layout_->addWidget(staleWarning_);
    skippedWarning_ = wrapping(QString(), 12.5, Palette::attention(), this);
    layout_->addWidget(skippedWarning_);
    unknown_ = wrapping(QString(), 12.5, Palette::textSecondary(), this);
    unknown_->setObjectName(QStringLiteral("inventoryUnknown"));
    layout_->addWidget(unknown_);

    // Makes an empty container at the present end of the panel's layout, so the order of the calls
    // is the order on screen.
    const auto list = [this] {
        auto* widget = new QWidget(this);
        auto* stack = new QVBoxLayout(widget);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        layout_->addWidget(widget);
        return widget;
    };
    locationList_ = list();
    capabilityList_ = list();
    gaps_ = new TextList(QStringLiteral("Known gaps"), this);
    layout_->addWidget(gaps_);
    improvements_ = new TextList(QStringLiteral("Recent improvements"), this);
    layout_->addWidget(improvements_);
    // Puts the labels and lists into the state of an empty entry. setEntry redraws only on a
    // difference, so a first entry equal to the empty one would otherwise leave the panel as it
    // was built.
    showEntry();
}

// Defined here because the nested row classes are complete in this file, while elsewhere they are
// known only by name.
InventoryPanel::~InventoryPanel() = default;

void InventoryPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset lets the one-pixel outline fall on whole pixels, and fill and outline
    // share one path so that their corners agree.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, Palette::surface());
    painter.setPen(QPen(Palette::hairline(), 1));
    painter.drawPath(shape);
}

void InventoryPanel::setEntry(const PortfolioEntry& entry) {
    // Covers what showEntry reads, and the product besides. The comparison has to come before the
    // assignment, which would make both sides equal.
    const bool same = entry.knowledge == entry_.knowledge && entry.capabilities == entry_.capabilities &&
                      entry.locations == entry_.locations && entry.product == entry_.product;
    // Stored even when nothing visible differs, because the buttons pass entry_ on and should pass
    // the latest one.
    entry_ = entry;
    if (!same) showEntry();
}

// When the model reports failure, the row keeps its button. On success entry_ itself is unchanged,
// so setEntry would see no difference; the direct showEntry is what brings up the confirmation.
// `location` belongs to the row that was clicked and is rewritten during that call, so its id is
// taken first.
void InventoryPanel::addSetupFile(const CodeLocation& location) {
    if (!model_.addSetupFile(location)) return;
    addedTo_ = location.id;
    showEntry();
}

// Everything follows from entry_ and addedTo_, so the method can be run again at will. There are
// two main states: with files, the summary and its warnings may show and the setup rows are gone;
// without files, the unknown text and the setup rows take their place.
void InventoryPanel::showEntry() {
    const PortfolioEntry& entry = entry_;
    const InventoryState* knowledge = entry.knowledge ? &*entry.knowledge : nullptr;
    // True only with knowledge present, so the branches below that test hasFiles may follow the
    // pointer without testing it again.
    const bool hasFiles = knowledge && knowledge->hasFiles();
    // Without a text the label is just hidden and keeps its old words, which are replaced before
    // it is shown again if they differ.
    const auto showText = [](QLabel* label, const std::optional<std::string>& text) {
        if (text) showIfChanged(label, qs(*text));
        label->setVisible(text.has_value());
    };
    showText(summary_, hasFiles ? std::optional(inventorySummaryLine(entry.capabilities.size(), knowledge->fileUpdated))
                                : std::nullopt);
    showText(fileSummary_, hasFiles && !knowledge->summary.empty() ? std::optional(knowledge->summary) : std::nullopt);
    showText(staleWarning_, hasFiles ? staleFileWarning(knowledge->newerSourceFiles) : std::nullopt);
    showText(skippedWarning_, hasFiles ? skippedLinesWarning(knowledge->skippedLines) : std::nullopt);
    std::optional<std::string> unknown;
    // Two independent choices make four messages. With no capabilities and no location it reads
    // "Brackenwright doesn't know what this product already does. Add a code location above, then
    // add the setup file."
    if (!hasFiles) {
        // With capabilities the owner added, it knows those (listed below) and nothing from the project.
        const std::string known = entry.capabilities.empty()
                                      ? "Brackenwright doesn't know what this product already does. "
                                      : "Brackenwright knows only what you added below. ";
        unknown = known + (entry.locations.empty() ? "Add a code location above, then add the setup file."
                                                   : "Add the setup file to the project, then ask that project's "
                                                     "coding agent to follow it.");
    }
    showText(unknown_, unknown);
    // There is nothing to read again until the product has a folder to read from.
    refresh_->setVisible(!entry.locations.empty());

    // Once there are files the rows get an empty list, which clears the offers to add a setup
    // file. The container is hidden as well, since an empty one would still cost a layout gap of
    // 10.
    locationRows_.show(hasFiles ? std::vector<CodeLocation>{} : entry.locations, locationList_->layout());
    locationList_->setVisible(!locationRows_.widgets().empty());
    // Shown with or without files, because capabilities the owner added don't depend on
    // PRODUCT.md.
    capabilityRows_.show(entry.capabilities, capabilityList_->layout());
    capabilityList_->setVisible(!capabilityRows_.widgets().empty());
    // Stands in for both lists when there is no knowledge; an empty list hides its caption too.
    // Gaps are shown without a limit, improvements up to the first five.
    const std::vector<std::string> none;
    gaps_->setTexts(knowledge ? knowledge->knownGaps : none, std::numeric_limits<std::size_t>::max());
    improvements_->setTexts(knowledge ? knowledge->improvements : none, 5);
}

// ---------------------------------------------------------------------------------------------------------
// Add capability

AddCapabilitySheet::AddCapabilitySheet(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QDialog(parent), model_(model), entry_(std::move(entry)) {
    // The sheet works on its own copy of the entry, so the product it names and adds to stays the
    // same while it is open.
    setObjectName(QStringLiteral("addCapabilitySheet"));
    setWindowTitle(QStringLiteral("Add Capability"));
    setFixedSize(480, 260);
    setStyleSheet(formStyleSheet());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* formArea = new QWidget(this);
    auto* form = new QVBoxLayout(formArea);
    form->setContentsMargins(20, 20, 20, 0);
    auto* section = new FormSection(QStringLiteral("Something ") + qs(entry_.product.name) +
                                        QStringLiteral(" already does"),
                                    formArea);
    title_ = new QLineEdit(section);
    title_->setObjectName(QStringLiteral("capabilityName"));
    title_->setPlaceholderText(QStringLiteral("Works without cell service"));
    section->addRow(QStringLiteral("Name"), title_);
    detail_ = new GrowingTextEdit(2, 4, section);
    detail_->setObjectName(QStringLiteral("capabilityDetail"));
    section->addRow(QStringLiteral("How it works today"), detail_);
    partial_ = new QCheckBox(QStringLiteral("Only partly built"), section);
    partial_->setObjectName(QStringLiteral("partlyBuilt"));
    section->addWidget(partial_);
    form->addWidget(section);
    form->addStretch(1);
    stack->addWidget(formArea, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a dialog take over the Enter key when they have the focus. Turning that off for
    // Cancel leaves Enter to the default button, Add.
    cancel->setAutoDefault(false);
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("confirm"));
    add_->setDefault(true);
    // The name starts empty and textChanged hasn't fired yet, so the button has to be switched off
    // by hand.
    add_->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddCapabilitySheet::add);
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Uses the same trimming as add(), so a name of blanks alone leaves the button off and the
        // two tests agree.
        add_->setEnabled(!text::trimWhitespaceAndNewlines(text.toStdString()).empty());
    });
}

// Tests the trimmed name again instead of relying on the button's state. adding_ is set before the
// operation starts, so a second click while it runs returns here and can't add the capability
// twice.
void AddCapabilitySheet::add() {
    const std::string title = text::trimWhitespaceAndNewlines(title_->text().toStdString());
    if (adding_ || title.empty()) return;
    adding_ = true;
    ProductCapability capability;
    capability.id = Uuid::random();
    capability.productID = entry_.id();
    capability.title = title;
    capability.detail = text::trimWhitespaceAndNewlines(detail_->toPlainText().toStdString());
    capability.status = partial_->isChecked() ? CapabilityStatus::partial : CapabilityStatus::built;
    // Marks the capability as the owner's, which gives its row the "Added by you" tag.
    capability.source = CapabilitySource::owner;
    capability.createdAt = model_.now();
    // The sheet closes in the callback of the operation and not at the click, so it stays open
    // while the model is working.
    kit::startOperation(this, model_.addCapability(std::move(capability)), [this] { accept(); });
}

// Links the editor kind that the panel's Add button sets to the sheet. The payload has to be a
// PortfolioEntry; with another payload the function returns null and no sheet is made. The sheet
// copies the entry, so it doesn't depend on the editor's payload afterwards.
void registerInventorySheets(ScreenRegistry& screens) {
    screens.addSheet(Editor::Kind::addCapability,
                     [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
                         const auto* entry = editor.payloadAs<PortfolioEntry>();
                         return entry ? new AddCapabilitySheet(model, *entry, window) : nullptr;
                     });
}

} // namespace bw
