#include "app/views/product/InventoryPanel.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/product/ProductText.h"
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

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

namespace {

using product_text::wrapping;

// One line of monospaced text shortened in the middle when it does not fit.
class MiddleElidedLabel final : public QLabel {
public:
    MiddleElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
        : QLabel(parent), full_(text) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setLabelColour(this, colour);
        setText(text);
        setToolTip(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, width());
        if (shown != text()) setText(shown);
    }

private:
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

} // namespace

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
}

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
    if (built_ && entry.knowledge == entry_.knowledge && entry.capabilities == entry_.capabilities &&
        entry.locations == entry_.locations && entry.product == entry_.product) {
        entry_ = entry;
        return;
    }
    entry_ = entry;
    rebuild();
}

void InventoryPanel::rebuild() {
    built_ = true;
    clearLayout(layout_);
    const PortfolioEntry& entry = entry_;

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

    const InventoryState* knowledge = entry.knowledge ? &*entry.knowledge : nullptr;
    if (knowledge && knowledge->hasFiles()) {
        QLabel* summary = wrapping(qs(inventorySummaryLine(entry.capabilities.size(), knowledge->fileUpdated)), 12.5,
                                   Palette::textSecondary(), this);
        summary->setObjectName(QStringLiteral("inventorySummary"));
        layout_->addWidget(summary);
        if (!knowledge->summary.empty())
            layout_->addWidget(wrapping(qs(knowledge->summary), 13.5, Palette::textPrimary(), this));
        for (const auto& warning : {staleFileWarning(knowledge->newerSourceFiles),
                                    skippedLinesWarning(knowledge->skippedLines)}) {
            if (warning) layout_->addWidget(wrapping(qs(*warning), 12.5, Palette::attention(), this));
        }
    } else if (entry.locations.empty()) {
        layout_->addWidget(wrapping(QStringLiteral("Brackenwright doesn't know what this product already does. Add a "
                                                   "code location above, then add the setup file."),
                                    12.5, Palette::textSecondary(), this));
    } else {
        layout_->addWidget(wrapping(QStringLiteral("Brackenwright doesn't know what this product already does. Add "
                                                   "the setup file to the project, then ask that project's coding "
                                                   "agent to follow it."),
                                    12.5, Palette::textSecondary(), this));
        for (const CodeLocation& location : entry.locations) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new MiddleElidedLabel(qs(location.path), kitFont(11.5, QFont::Normal, FontStyle::mono),
                                                 Palette::textTertiary(), this),
                           1);
            row->addSpacing(8);
            if (addedTo_ == location.id) {
                QLabel* added = plainLabel(QStringLiteral("Added. Prompt copied, so paste it into this project's chat."),
                                           kitFont(12), Palette::positive(), this);
                added->setObjectName(QStringLiteral("setupFileAdded"));
                row->addWidget(added);
            } else {
                auto* button = new KitButton(QStringLiteral("Add Setup File"), KitButton::Style::accent, this);
                button->setObjectName(QStringLiteral("addSetupFile"));
                const CodeLocation target = location;
                connect(button, &QPushButton::clicked, this, [this, target] {
                    if (model_.addSetupFile(target)) {
                        addedTo_ = target.id;
                        rebuild();
                    }
                });
                row->addWidget(button);
            }
            layout_->addLayout(row);
        }
    }

    for (const ProductCapability& capability : entry.capabilities) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->setContentsMargins(0, 3, 0, 3);
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        QLabel* title = wrapping(qs(capability.title), 13.5, Palette::textPrimary(), this, QFont::DemiBold);
        title->setObjectName(QStringLiteral("capabilityTitle"));
        column->addWidget(title);
        const bool partial = capability.status == CapabilityStatus::partial;
        const bool owner = capability.source == CapabilitySource::owner;
        if (partial || owner || !capability.surfaces.empty()) {
            auto* tags = new QWidget(this);
            auto* flow = new FlowLayout(6, 4, tags);
            flow->setContentsMargins(0, 0, 0, 0);
            if (partial)
                flow->addWidget(tag(QStringLiteral("Partly built"), Palette::attention(),
                                    Palette::withOpacity(Palette::attention(), 0.16), tags));
            if (owner)
                flow->addWidget(tag(QStringLiteral("Added by you"), Palette::textSecondary(), Palette::surfaceRaised(),
                                    tags));
            for (SurfaceKind kind : capability.surfaces) flow->addWidget(new PlatformChip(kind, tags));
            column->addWidget(tags);
        }
        column->addWidget(wrapping(qs(capability.detail), 12.5, Palette::textSecondary(), this));
        if (!capability.evidence.empty()) {
            QStringList shown;
            for (std::size_t i = 0; i < capability.evidence.size() && i < 3; ++i) shown << qs(capability.evidence[i]);
            column->addWidget(new MiddleElidedLabel(shown.join(QStringLiteral(", ")),
                                                    kitFont(11, QFont::Normal, FontStyle::mono),
                                                    Palette::textTertiary(), this));
        }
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
        const ProductCapability target = capability;
        connect(remove, &QPushButton::clicked, this,
                [this, target] { kit::startOperation(this, model_.removeCapability(target)); });
        row->addWidget(remove, 0, Qt::AlignTop);
        layout_->addLayout(row);
    }

    if (knowledge && !knowledge->knownGaps.empty()) {
        auto* gaps = new QVBoxLayout;
        gaps->setSpacing(3);
        gaps->addWidget(new MonoLabel(QStringLiteral("Known gaps"), this));
        for (const std::string& gap : knowledge->knownGaps)
            gaps->addWidget(wrapping(qs(gap), 12.5, Palette::textSecondary(), this));
        layout_->addLayout(gaps);
    }
    if (knowledge && !knowledge->improvements.empty()) {
        auto* improvements = new QVBoxLayout;
        improvements->setSpacing(3);
        improvements->addWidget(new MonoLabel(QStringLiteral("Recent improvements"), this));
        for (std::size_t i = 0; i < knowledge->improvements.size() && i < 5; ++i)
            improvements->addWidget(wrapping(qs(knowledge->improvements[i]), 12.5, Palette::textSecondary(), this));
        layout_->addLayout(improvements);
    }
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
