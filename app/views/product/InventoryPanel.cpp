#include "app/views/product/InventoryPanel.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/shell/ScreenRegistry.h"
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

#include <functional>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

namespace inventory_panel_detail {

QLabel* wrapping(const QString& text, double size, const QColor& colour, QWidget* parent,
                 QFont::Weight weight = QFont::Normal) {
    QLabel* label = plainLabel(text, kitFont(size, weight), colour, parent);
    label->setWordWrap(true);
    return label;
}

// Shows `text` in the label, hidden when there is none.
void showText(QLabel* label, const std::optional<std::string>& text) {
    if (text) label->setText(qs(*text));
    label->setVisible(text.has_value());
}

// One line of monospaced text shortened in the middle when it does not fit.
class MiddleElidedLabel final : public QLabel {
public:
    MiddleElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
        : QLabel(parent) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setLabelColour(this, colour);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFullText(text);
    }
    void setFullText(const QString& text) {
        if (text == full_ && !text.isEmpty()) return;
        full_ = text;
        setToolTip(text);
        elide();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        const QString shown = width() > 0 ? fontMetrics().elidedText(full_, Qt::ElideMiddle, width()) : full_;
        if (shown != text()) setText(shown);
    }
    QString full_;
};

// A small coloured label: text on a rounded plate.
QLabel* tag(const QString& text, const QColor& colour, const QColor& fill, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(11, QFont::Medium), colour, parent);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 2px 6px; }")
                             .arg(fill.name(QColor::HexArgb)));
    return label;
}

std::string plural(std::int64_t count, const std::string& word) {
    return std::to_string(count) + word + (count == 1 ? "" : "s");
}

// A code location without PRODUCT.md: its path and "Add Setup File", or the confirmation once the file was
// added to it from here.
class SetupLocationRow final : public QWidget {
public:
    SetupLocationRow(std::function<void(const CodeLocation&)> add, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        path_ = new MiddleElidedLabel(QString(), kitFont(11.5, QFont::Normal, FontStyle::mono),
                                      Palette::textTertiary(), this);
        row->addWidget(path_, 1);
        row->addSpacing(8);
        added_ = plainLabel(QStringLiteral("Added. Prompt copied, so paste it into this project's chat."),
                            kitFont(12), Palette::positive(), this);
        added_->setObjectName(QStringLiteral("setupFileAdded"));
        row->addWidget(added_);
        button_ = new KitButton(QStringLiteral("Add Setup File"), KitButton::Style::accent, this);
        button_->setObjectName(QStringLiteral("addSetupFile"));
        row->addWidget(button_);
        connect(button_, &QPushButton::clicked, this, [this, add = std::move(add)] { add(location_); });
    }
    void setLocation(const CodeLocation& location, bool added) {
        location_ = location;
        path_->setFullText(qs(location.path));
        added_->setVisible(added);
        button_->setVisible(!added);
    }

private:
    CodeLocation location_;
    MiddleElidedLabel* path_;
    QLabel* added_;
    KitButton* button_;
};

// One capability: its title, tags and platforms, how it works, where it was seen, and "Remove".
class CapabilityRow final : public QWidget {
public:
    CapabilityRow(std::function<void(const ProductCapability&)> remove, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setSpacing(10);
        row->setContentsMargins(0, 3, 0, 3);
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        title_ = wrapping(QString(), 13.5, Palette::textPrimary(), this, QFont::DemiBold);
        title_->setObjectName(QStringLiteral("capabilityTitle"));
        column->addWidget(title_);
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
        auto* button = new QPushButton(QStringLiteral("Remove"), this);
        button->setObjectName(QStringLiteral("removeCapability"));
        button->setFlat(true);
        button->setFont(kitFont(12, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                  .arg(Palette::textTertiary().name()));
        button->setToolTip(QStringLiteral("Says this isn't really there. It won't be added back by later updates."));
        connect(button, &QPushButton::clicked, this, [this, remove = std::move(remove)] { remove(capability_); });
        row->addWidget(button, 0, Qt::AlignTop);
    }
    void setCapability(const ProductCapability& capability) {
        capability_ = capability;
        title_->setText(qs(capability.title));
        const bool partial = capability.status == CapabilityStatus::partial;
        const bool owner = capability.source == CapabilitySource::owner;
        partial_->setVisible(partial);
        owner_->setVisible(owner);
        // The tags come first in the flow, then a chip per platform.
        platforms_.show(capability.surfaces, tagFlow_, 2);
        tags_->setVisible(partial || owner || !capability.surfaces.empty());
        detail_->setText(qs(capability.detail));
        QStringList shown;
        for (std::size_t i = 0; i < capability.evidence.size() && i < 3; ++i) shown << qs(capability.evidence[i]);
        evidence_->setFullText(shown.join(QStringLiteral(", ")));
        evidence_->setVisible(!shown.isEmpty());
    }

private:
    ProductCapability capability_;
    QLabel* title_;
    QWidget* tags_;
    FlowLayout* tagFlow_;
    QLabel* partial_;
    QLabel* owner_;
    QLabel* detail_;
    MiddleElidedLabel* evidence_;
    KeyedRows<PlatformChip, SurfaceKind, SurfaceKind> platforms_{
        [](SurfaceKind kind) { return kind; }, [this](SurfaceKind kind) { return new PlatformChip(kind, tags_); },
        [](PlatformChip&, SurfaceKind) {}};
};

// A titled list of lines ("Known gaps", "Recent improvements"), hidden while it has none.
class TextListSection final : public QWidget {
public:
    TextListSection(const QString& title, QWidget* parent) : QWidget(parent) {
        list_ = new QVBoxLayout(this);
        list_->setContentsMargins(0, 0, 0, 0);
        list_->setSpacing(3);
        list_->addWidget(new MonoLabel(title, this));
    }
    void setLines(const std::vector<std::string>& lines) {
        lines_.show(lines, list_, 1);
        setVisible(!lines.empty());
    }

private:
    QVBoxLayout* list_;
    KeyedRows<QLabel, std::string, std::string> lines_{
        [](const std::string& line) { return line; },
        [this](const std::string& line) { return wrapping(qs(line), 12.5, Palette::textSecondary(), this); },
        [](QLabel&, const std::string&) {}};
};

} // namespace inventory_panel_detail

using namespace inventory_panel_detail;

std::string inventorySummaryLine(std::size_t capabilityCount, const std::string& fileUpdated) {
    std::string line = std::to_string(capabilityCount) + " capabilities from PRODUCT.md";
    if (!fileUpdated.empty()) line += ", last updated " + fileUpdated;
    return line + ". Research uses this, and your code isn't sent anywhere.";
}

std::optional<std::string> staleFileWarning(std::int64_t newerSourceFiles) {
    if (newerSourceFiles < 1) return std::nullopt;
    return plural(newerSourceFiles, " code file") +
           " changed after PRODUCT.md was last saved, so it may be out of date. Ask this project's coding agent to "
           "update it.";
}

std::optional<std::string> skippedLinesWarning(std::int64_t skippedLines) {
    if (skippedLines < 1) return std::nullopt;
    return plural(skippedLines, " line") + " in PRODUCT.md didn't match the format and were skipped.";
}

InventoryPanel::InventoryPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("inventoryPanel"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 14, 14, 14);
    layout_->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new MonoLabel(QStringLiteral("What this product does"), this), 1);
    auto* add = new KitButton(QStringLiteral("Add"), KitButton::Style::quiet, this);
    add->setObjectName(QStringLiteral("addCapability"));
    connect(add, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::addCapability(entry_)); });
    auto* refresh = new KitButton(QStringLiteral("Refresh"), KitButton::Style::quiet, this);
    refresh->setObjectName(QStringLiteral("refreshKnowledge"));
    refresh->setToolTip(QStringLiteral("Reads PRODUCT.md again. This happens on your computer, and your code isn't "
                                       "sent anywhere."));
    connect(refresh, &QPushButton::clicked, this,
            [this] { kit::startOperation(this, model_.refreshKnowledge(entry_)); });
    header->addWidget(add);
    header->addWidget(refresh);
    layout_->addLayout(header);

    summaryLine_ = wrapping(QString(), 12.5, Palette::textSecondary(), this);
    summaryLine_->setObjectName(QStringLiteral("inventorySummary"));
    fileSummary_ = wrapping(QString(), 13.5, Palette::textPrimary(), this);
    staleWarning_ = wrapping(QString(), 12.5, Palette::attention(), this);
    skippedWarning_ = wrapping(QString(), 12.5, Palette::attention(), this);
    unknown_ = wrapping(QString(), 12.5, Palette::textSecondary(), this);
    for (QLabel* label : {summaryLine_, fileSummary_, staleWarning_, skippedWarning_, unknown_}) {
        label->hide();
        layout_->addWidget(label);
    }
    locationList_ = new QVBoxLayout;
    locationList_->setSpacing(10);
    layout_->addLayout(locationList_);
    capabilityList_ = new QVBoxLayout;
    capabilityList_->setSpacing(10);
    layout_->addLayout(capabilityList_);
    gaps_ = new TextListSection(QStringLiteral("Known gaps"), this);
    improvements_ = new TextListSection(QStringLiteral("Recent improvements"), this);
    gaps_->hide();
    improvements_->hide();
    layout_->addWidget(gaps_);
    layout_->addWidget(improvements_);

    locations_ = std::make_unique<LocationRows>(
        [](const CodeLocation& location) { return location.id; },
        [this](const CodeLocation&) {
            return new SetupLocationRow(
                [this](const CodeLocation& target) {
                    if (!model_.addSetupFile(target)) return;
                    addedTo_ = target.id;
                    showEntry();
                },
                this);
        },
        [this](SetupLocationRow& row, const CodeLocation& location) { row.setLocation(location, addedTo_ == location.id); });
    capabilities_ = std::make_unique<CapabilityRows>(
        [](const ProductCapability& capability) { return capability.id; },
        [this](const ProductCapability&) {
            return new CapabilityRow(
                [this](const ProductCapability& target) {
                    kit::startOperation(this, model_.removeCapability(target));
                },
                this);
        },
        [](CapabilityRow& row, const ProductCapability& capability) { row.setCapability(capability); });
}

InventoryPanel::~InventoryPanel() = default;

void InventoryPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, Palette::surface());
    painter.setPen(QPen(Palette::hairline(), 1));
    painter.drawPath(shape);
}

void InventoryPanel::setEntry(const PortfolioEntry& entry) {
    const bool same = shown_ && entry.knowledge == entry_.knowledge && entry.capabilities == entry_.capabilities &&
                      entry.locations == entry_.locations && entry.product == entry_.product;
    entry_ = entry;
    if (!same) showEntry();
}

void InventoryPanel::showEntry() {
    shown_ = true;
    const PortfolioEntry& entry = entry_;
    const InventoryState* knowledge = entry.knowledge ? &*entry.knowledge : nullptr;
    const bool hasFiles = knowledge && knowledge->hasFiles();
    showText(summaryLine_, hasFiles ? std::optional(inventorySummaryLine(entry.capabilities.size(),
                                                                         knowledge->fileUpdated))
                                    : std::nullopt);
    showText(fileSummary_, hasFiles && !knowledge->summary.empty() ? std::optional(knowledge->summary) : std::nullopt);
    showText(staleWarning_, hasFiles ? staleFileWarning(knowledge->newerSourceFiles) : std::nullopt);
    showText(skippedWarning_, hasFiles ? skippedLinesWarning(knowledge->skippedLines) : std::nullopt);
    std::optional<std::string> unknown;
    if (!hasFiles) {
        unknown = entry.locations.empty()
                      ? "Brackenwright doesn't know what this product already does. Add a code location above, then "
                        "add the setup file."
                      : "Brackenwright doesn't know what this product already does. Add the setup file to the "
                        "project, then ask that project's coding agent to follow it.";
    }
    showText(unknown_, unknown);
    locations_->show(hasFiles ? std::vector<CodeLocation>{} : entry.locations, locationList_);
    capabilities_->show(entry.capabilities, capabilityList_);
    static const std::vector<std::string> none;
    gaps_->setLines(knowledge ? knowledge->knownGaps : none);
    std::vector<std::string> improvements;
    if (knowledge) {
        for (std::size_t i = 0; i < knowledge->improvements.size() && i < 5; ++i)
            improvements.push_back(knowledge->improvements[i]);
    }
    improvements_->setLines(improvements);
}

// ---------------------------------------------------------------------------------------------------------
// Add capability

AddCapabilitySheet::AddCapabilitySheet(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QDialog(parent), model_(model), entry_(std::move(entry)) {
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
    cancel->setAutoDefault(false);
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("confirm"));
    add_->setDefault(true);
    add_->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddCapabilitySheet::add);
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        add_->setEnabled(!text::trimWhitespaceAndNewlines(text.toStdString()).empty());
    });
}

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
    capability.source = CapabilitySource::owner;
    capability.createdAt = model_.now();
    kit::startOperation(this, model_.addCapability(std::move(capability)), [this] { accept(); });
}

void registerInventorySheets(ScreenRegistry& screens) {
    screens.addSheet(Editor::Kind::addCapability,
                     [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
                         const auto* entry = editor.payloadAs<PortfolioEntry>();
                         return entry ? new AddCapabilitySheet(model, *entry, window) : nullptr;
                     });
}

} // namespace bw
