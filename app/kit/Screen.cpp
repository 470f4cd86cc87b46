#include "app/kit/Screen.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace bw::kit {

double boardHeaderOffset(double columnTop, double columnHeight, double headerHeight, double inset) {
    return std::max(0.0, std::min(6 - columnTop, columnHeight - headerHeight - 2 * inset));
}

ScreenScaffold::ScreenScaffold(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto* page = new QWidget(scroll_);
    page->setAutoFillBackground(false);
    // The content keeps to the top; the space below a short page stays empty.
    auto* pageStack = new QVBoxLayout(page);
    pageStack->setContentsMargins(0, 0, 0, 0);
    pageStack->setSpacing(0);
    auto* row = new QHBoxLayout;
    pageStack->addLayout(row);
    pageStack->addStretch(1);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(page);
    column->setMaximumWidth(1180 + 2 * 28);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(28, 22, 28, 64);
    content_->setSpacing(22);
    content_->setAlignment(Qt::AlignTop);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    scroll_->setWidget(page);
    page->setAutoFillBackground(false); // the scroll area turns it on; the dots show through
}

void ScreenScaffold::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::background());
    // The dot grid: one dot per 11 px cell over the top 190 px, fading out downwards.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double height = 190;
    for (int row = 0; 11.0 * row <= height; ++row) {
        const double y = 11.0 * row;
        const double fade = 1.0 - y / height;
        painter.setBrush(Palette::withOpacity(Palette::accentLight(), 0.32 * fade));
        for (int column = 0; 11.0 * column <= width(); ++column) {
            painter.drawEllipse(QRectF(11.0 * column, y, 1.6, 1.6));
        }
    }
}

ScreenTitle::ScreenTitle(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QFont titleFont = kitFont(34, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    title_ = plainLabel(title, titleFont, Palette::textPrimary(), this);
    title_->setObjectName(QStringLiteral("screenTitle"));
    title_->setWordWrap(true);
    subtitle_ = plainLabel(subtitle, kitFont(14), Palette::textSecondary(), this);
    subtitle_->setObjectName(QStringLiteral("screenSubtitle"));
    subtitle_->setWordWrap(true);
    stack->addWidget(title_);
    stack->addWidget(subtitle_);
}

void ScreenTitle::setSubtitle(const QString& subtitle) {
    if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
}

BoardColumn::BoardColumn(QWidget* header, int minHeight, int inset, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(minHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(8);
    header->setParent(this);
    header->setContentsMargins(4, 4, 4, 4);
    stack->addWidget(header);
    content_ = new QVBoxLayout;
    content_->setSpacing(10);
    content_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(content_);
    stack->addStretch(1);
}

void BoardColumn::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void BoardColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(Palette::surface(), 0.65));
    painter.drawRoundedRect(shape, 14, 14);
    const double line = highlighted_ ? 2 : 1;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(highlighted_ ? Palette::accentLight() : Palette::hairline(), line));
    painter.drawRoundedRect(shape.adjusted(line / 2, line / 2, -line / 2, -line / 2), 14 - line / 2, 14 - line / 2);
}

} // namespace bw::kit
