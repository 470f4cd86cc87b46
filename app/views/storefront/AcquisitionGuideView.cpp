/*
 * Shows a foldable guide that lists a checklist for the destination picked in a combo box and can
 * copy a worksheet for it. Neither the fold nor the destination has a field of its own: the
 * disclosure button's checked state and the combo box's current item hold them. User clicks and
 * calls from code both go through those widgets, whose signals then update the symbol, the
 * content's visibility and the checklist lines.
 */
#include "app/views/storefront/AcquisitionGuideView.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "core/AcquisitionGuide.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

AcquisitionGuideView::AcquisitionGuideView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("acquisitionGuide"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    disclosure_ = new TextButton(QStringLiteral("ASO and conversion"), QStringLiteral("chevron.right"),
                                 kitFont(13, QFont::Medium), Palette::textPrimary(), this);
    disclosure_->setObjectName(QStringLiteral("disclosure"));
    disclosure_->setCheckable(true);
    stack->addWidget(disclosure_, 0, Qt::AlignLeft);

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("guideContent"));
    auto* content = new QVBoxLayout(content_);
    content->setContentsMargins(0, 8, 0, 0);
    content->setSpacing(10);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(8);
    QLabel* label = plainLabel(QStringLiteral("Destination"), kitFont(13), Palette::textSecondary(), content_);
    destination_ = new QComboBox(content_);
    destination_->setObjectName(QStringLiteral("destination"));
    destination_->setAccessibleName(QStringLiteral("Destination"));
    destination_->setFont(kitFont(13));
    for (AcquisitionChannel channel : allCases<AcquisitionChannel>) {
        // The enum value travels as the item's data, so channel() doesn't depend on the order or
        // wording of the list.
        destination_->addItem(qs(title(channel)), static_cast<int>(channel));
    }
    label->setBuddy(destination_);
    picker->addWidget(label);
    picker->addWidget(destination_);
    picker->addStretch(1);
    content->addLayout(picker);
    lines_ = new QVBoxLayout;
    lines_->setSpacing(10);
    content->addLayout(lines_);
    auto* copy = new TextButton(QStringLiteral("Copy Experiment Worksheet"), QStringLiteral("doc.on.doc"),
                                kitFont(13, QFont::Medium), Palette::accentLight(), content_);
    copy->setObjectName(QStringLiteral("copyWorksheet"));
    content->addWidget(copy, 0, Qt::AlignLeft);
    stack->addWidget(content_);

    connect(disclosure_, &QAbstractButton::toggled, this, &AcquisitionGuideView::setExpanded);
    // Connected only after the list is filled: the first addItem moves the index from -1 to 0,
    // which would otherwise run showLines before lines_ exists.
    connect(destination_, &QComboBox::currentIndexChanged, this, &AcquisitionGuideView::showLines);
    connect(copy, &QAbstractButton::clicked, this, &AcquisitionGuideView::copyExperimentWorksheet);
    // The index change during filling went unheard, so the first lines are built here.
    showLines();
    // The button starts unchecked, so no toggled signal comes; this direct call hides the content
    // and sets the collapsed description.
    setExpanded(false);
}

AcquisitionChannel AcquisitionGuideView::channel() const {
    return static_cast<AcquisitionChannel>(destination_->currentData().toInt());
}

void AcquisitionGuideView::setChannel(AcquisitionChannel channel) {
    // Choosing the destination already shown emits no index change, so its lines stay as they are.
    destination_->setCurrentIndex(destination_->findData(static_cast<int>(channel)));
}

bool AcquisitionGuideView::isExpanded() const { return disclosure_->isChecked(); }

void AcquisitionGuideView::setExpanded(bool expanded) {
    // setChecked emits toggled, which calls this method again. From collapsed, setExpanded(true)
    // runs a nested call that finds the button already checked and skips this line, so the
    // recursion ends after one level; the outer call then harmlessly repeats the same settings.
    if (disclosure_->isChecked() != expanded) disclosure_->setChecked(expanded);
    disclosure_->setSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    disclosure_->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    content_->setVisible(expanded);
}

void AcquisitionGuideView::showLines() {
    // takeAt hands over the layout item, and deleting that item leaves its label alive under
    // content_, so both are deleted. An empty layout gives null and ends the loop.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& line : AcquisitionGuide::checklist(channel())) {
        QLabel* text = plainLabel(qs(line), kitFont(13), Palette::textSecondary(), content_);
        text->setObjectName(QStringLiteral("guideLine"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines_->addWidget(text);
    }
}

void AcquisitionGuideView::copyExperimentWorksheet() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The copied text comes from channelGuide, not from the checklist lines on screen, and follows
    // the destination selected at the click.
    clipboard->setText(qs(AcquisitionGuide::channelGuide(channel())));
}

} // namespace bw
