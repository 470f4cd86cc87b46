/*
 * Draws the dimmed layer and the panel over the window, and turns grip drags into sizes. The grip
 * never resizes anything itself: it reports through onChange and onEnd, the main window answers
 * with place(), and place() hands the new size and limit back to the grip. Sizes must therefore be
 * placed before a drag can start from them.
 */
#include "app/views/shell/InspectorOverlay.h"

#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/views/shell/InspectorGeometry.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace bw {

using namespace kit;

namespace {
constexpr int gripFrame = 22;
constexpr int gripPadding = 4;
constexpr double dragMinimum = 10;

// The panel keeps every press inside it, so none reaches the scrim behind it.
class InspectorPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};
} // namespace

SheetResizeGrip::SheetResizeGrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inspectorGrip"));
    setFixedSize(gripFrame + 2 * gripPadding, gripFrame + 2 * gripPadding);
    setToolTip(QStringLiteral("Drag to resize"));
    setCursor(Qt::SizeFDiagCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SheetResizeGrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    constexpr int side = 10;
    const QPixmap symbol = symbolPixmap(QStringLiteral("arrow.up.left.and.arrow.down.right"), side,
                                        Palette::textTertiary(), devicePixelRatioF());
    painter.drawPixmap(QRect(gripPadding + (gripFrame - side) / 2, gripPadding + (gripFrame - side) / 2, side, side),
                       symbol);
}

void SheetResizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Global coordinates, because the grip moves with the panel's corner during the drag and local
    // ones would shift under the pointer.
    pressedAt_ = event->globalPosition();
    start_.reset();
    event->accept();
}

void SheetResizeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) return;
    const QPointF translation = event->globalPosition() - *pressedAt_;
    // The threshold counts only until the drag has begun; moving back near the press point
    // afterwards still reports sizes.
    if (!start_ && std::hypot(translation.x(), translation.y()) < dragMinimum) return;
    // Frozen for the whole drag, since place() updates size_ after each report while the
    // translation is still measured from the press. From 1100, moves of 10 and then 20 give 1120
    // and 1140; adding to size_ would give 1160.
    if (!start_) start_ = size_;
    const QSizeF next = inspector::dragged(*start_, translation, limit_);
    if (onChange) onChange(next);
    event->accept();
}

void SheetResizeGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressedAt_ || event->button() != Qt::LeftButton) return;
    const QPointF translation = event->globalPosition() - *pressedAt_;
    // The release itself may be the first event past the threshold, so the distance is tested
    // again here. A plain click reports nothing.
    const bool moved = start_ || std::hypot(translation.x(), translation.y()) >= dragMinimum;
    const QSizeF from = start_ ? *start_ : size_;
    pressedAt_.reset();
    start_.reset();
    if (moved && onEnd) onEnd(inspector::dragged(from, translation, limit_));
    event->accept();
}

InspectorOverlay::InspectorOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("inspectorOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    panel_ = new InspectorPanel(this);
    panel_->setObjectName(QStringLiteral("inspector"));
    panel_->setAutoFillBackground(true);
    QPalette colours = panel_->palette();
    colours.setColor(QPalette::Window, Palette::surface());
    panel_->setPalette(colours);
    panelLayout_ = new QVBoxLayout(panel_);
    panelLayout_->setContentsMargins(0, 0, 0, 0);
    grip_ = new SheetResizeGrip(panel_);
    hide();
}

// Null leaves the panel empty. The old content is deleted only when control returns to the event
// loop, so one of its own handlers may still be running.
void InspectorOverlay::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (content) {
        panelLayout_->addWidget(content);
        grip_->raise();
    }
}

void InspectorOverlay::place(QSizeF size, QSizeF limit) {
    const QWidget* window = parentWidget();
    setGeometry(window->rect());
    const QSize panelSize = size.toSize();
    // A panel taller than the window keeps its top edge at 0: 420 in a height of 400 would
    // otherwise start at -10. A panel that is too wide spills over both sides equally.
    panel_->setGeometry((width() - panelSize.width()) / 2, std::max(0, (height() - panelSize.height()) / 2),
                        panelSize.width(), panelSize.height());
    grip_->setSizes(size, limit);
    grip_->move(panel_->width() - grip_->width(), panel_->height() - grip_->height());
    grip_->raise();
    raise();
}

void InspectorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::backgroundDeep(), 0.55));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::border(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half pixel puts the line just outside the panel, which would paint over anything drawn
    // beneath it.
    painter.drawRect(QRectF(panel_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
}

void InspectorOverlay::mousePressEvent(QMouseEvent* event) {
    // Only presses that reach the scrim arrive here: those inside the panel stop at its children. Either
    // button closes the inspector, and the press goes no further.
    event->accept();
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && onClickOutside) onClickOutside();
}

void InspectorOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && onClickOutside) {
        event->accept();
        onClickOutside();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace bw
