#include "app/kit/Screen.h"

#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/ScrollAnchor.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace bw::kit {

double boardHeaderOffset(double columnTop, double columnHeight, double headerHeight, double inset) {
    return std::max(0.0, std::min(6 - columnTop, columnHeight - headerHeight - 2 * inset));
}

ScreenScaffold::ScreenScaffold(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    // The page paints every pixel of its own (the background, then the dots), so nothing under it is painted
    // first: neither the window's background nor the screen holding it.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    content_ = new TallColumnLayout(column);
    content_->setContentsMargins(28, 22, 28, 64);
    content_->setSpacing(22);
    content_->setAlignment(Qt::AlignTop);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    scroll_->setWidget(page);
    page->setAutoFillBackground(false); // the scroll area turns it on; the dots show through
    // Neither paints anything of its own: grown (a list whose batches come below the fold), only the part newly
    // in sight is painted, not all of the page the window shows. What moves in them repaints itself.
    page->setAttribute(Qt::WA_StaticContents);
    column->setAttribute(Qt::WA_StaticContents);
    // Scrolled, the page keeps what the owner reads where it stands while panels above it come, go or grow.
    new ScrollAnchor(*scroll_);
}

namespace {

constexpr double dotCell = 11.0;
constexpr double dotGridHeight = 190.0;

// One column of the dot grid (a cell wide, the grid's height), drawn once for a colour and pixel ratio and
// tiled across the screen: thousands of small antialiased dots per paint cost a frame on their own.
QPixmap dotColumn(const QColor& colour, qreal ratio) {
    const QString key = QStringLiteral("bw-dot-column-%1-%2").arg(colour.rgba()).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const QSize logical(static_cast<int>(dotCell), static_cast<int>(dotGridHeight) + 2);
    QPixmap column(logical * ratio);
    column.setDevicePixelRatio(ratio);
    column.fill(Qt::transparent);
    QPainter painter(&column);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int row = 0; dotCell * row <= dotGridHeight; ++row) {
        const double y = dotCell * row;
        const double fade = 1.0 - y / dotGridHeight;
        painter.setBrush(Palette::withOpacity(colour, 0.32 * fade));
        painter.drawEllipse(QRectF(0, y, 1.6, 1.6));
    }
    painter.end();
    QPixmapCache::insert(key, column);
    return column;
}

} // namespace

void ScreenScaffold::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::background());
    // The dot grid: one dot per 11 px cell over the top 190 px, fading out downwards.
    const QPixmap column = dotColumn(Palette::accentLight(), devicePixelRatioF());
    painter.drawTiledPixmap(QRect(0, 0, width(), static_cast<int>(dotGridHeight) + 2), column);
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

namespace {

// The raised plate behind a pinned header: rounded 10, raised surface, a hairline inside, a soft shadow.
// Drawn only while the header is moved.
class HeaderPlate final : public QWidget {
public:
    explicit HeaderPlate(QWidget* parent) : QWidget(parent) {}
    void setRaised(bool raised) {
        if (raised == raised_) return;
        raised_ = raised;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!raised_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The shadow: black at 0.35, spread over 8 px and 3 px down, as a few widening translucent rings.
        const QRectF plate = QRectF(rect()).adjusted(shadowRoom, shadowRoom - 3, -shadowRoom, -shadowRoom - 3);
        for (int ring = 8; ring >= 1; --ring) {
            painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.35 / 8 * (9 - ring) / 4.5)));
            painter.drawRoundedRect(plate.translated(0, 3).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                                    10 + ring / 2.0, 10 + ring / 2.0);
        }
        painter.setBrush(Palette::surfaceRaised());
        painter.drawRoundedRect(plate, 10, 10);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::border(), 1));
        painter.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
    }

public:
    // Room around the plate for its shadow.
    static constexpr int shadowRoom = 8;

private:
    bool raised_ = false;
};

// The scroll area of the screen page a widget is on (a board's own sideways scrolling does not count).
QScrollArea* pageScrollArea(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* page = dynamic_cast<ScreenScaffold*>(up)) return page->scrollArea();
    }
    return nullptr;
}

} // namespace

namespace {
// The rounded corners and border of a column's bottom edge: the rows painted again when its height changes.
constexpr int bottomEdge = 16;
} // namespace

BoardColumn::BoardColumn(QWidget* header, int minHeight, int inset, QWidget* parent)
    : QWidget(parent), minHeight_(minHeight), inset_(inset) {
    // A column that grows taller repaints its bottom edge, not all of itself (resizeEvent).
    setAttribute(Qt::WA_StaticContents);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(8);
    // The header lives on its plate, placed by hand above the content; the slot keeps its room in the stack.
    plate_ = new HeaderPlate(this);
    plate_->setObjectName(QStringLiteral("boardHeaderPlate"));
    ScrollAnchor::neverHold(*plate_);
    auto* plateLayout = new QVBoxLayout(plate_);
    const int room = HeaderPlate::shadowRoom + 4 + 4; // the shadow, the plate's overhang, the header's padding
    plateLayout->setContentsMargins(room, room, room, room);
    header->setParent(plate_);
    plateLayout->addWidget(header);
    slot_ = new QWidget(this);
    slot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slot_->setFixedHeight(header->sizeHint().height() + 8);
    stack->addWidget(slot_);
    // Cards keep their heights when the column is laid out before its new height comes: a box layout would
    // squeeze every card into the old height and then stretch each back, each batch of new cards moving all.
    content_ = new ColumnLayout;
    content_->setSpacing(10);
    content_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(content_);
    stack->addStretch(1);
    header->installEventFilter(this);
    plate_->raise();
}

QSize BoardColumn::minimumSizeHint() const {
    const QSize content = layout()->minimumSize();
    return {content.width(), std::max(content.height(), minHeight_)};
}

QSize BoardColumn::sizeHint() const {
    const QSize content = layout()->sizeHint();
    return {content.width(), std::max(content.height(), minHeight_)};
}

void BoardColumn::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void BoardColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only its rounded bottom edge moves with its height (the part newly in sight is painted anyway).
    if (event->oldSize().width() != width()) {
        update();
    } else {
        const int edge = std::min(event->oldSize().height(), height()) - bottomEdge;
        update(0, edge, width(), height() - edge);
    }
    placeHeader();
}

void BoardColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeHeader();
}

void BoardColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Follow the page's scrolling once the column is inside one.
    if (!watching_) {
        if (QScrollArea* scroll = pageScrollArea(this)) {
            connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &BoardColumn::placeHeader);
            watching_ = true;
        }
    }
    placeHeader();
}

bool BoardColumn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        auto* header = static_cast<QWidget*>(watched);
        const int height = header->sizeHint().height() + 8;
        if (slot_->height() != height) slot_->setFixedHeight(height);
        placeHeader();
    }
    return QWidget::eventFilter(watched, event);
}

void BoardColumn::placeHeader() {
    // The column's top within the visible part of the page it scrolls in.
    double top = 0;
    if (QScrollArea* scroll = pageScrollArea(this)) top = mapTo(scroll->viewport(), QPoint(0, 0)).y();
    const double headerHeight = slot_->height();
    offset_ = boardHeaderOffset(top, height(), headerHeight, inset_);
    const int room = HeaderPlate::shadowRoom + 4;
    plate_->setGeometry(inset_ - room, inset_ - room + static_cast<int>(offset_), width() - 2 * inset_ + 2 * room,
                        static_cast<int>(headerHeight) + 2 * room);
    static_cast<HeaderPlate*>(plate_)->setRaised(offset_ > 0);
    plate_->raise();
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

namespace bw::kit {

AdaptiveHeader::AdaptiveHeader(QWidget* lead, double leadWidth, const std::vector<QWidget*>& actions, int spacing,
                               QWidget* parent)
    : QWidget(parent), lead_(lead), leadWidth_(leadWidth), spacing_(spacing) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    lead->setParent(this);
    actions_ = new QWidget(this);
    auto* flow = new FlowLayout(spacing, spacing, actions_);
    for (QWidget* action : actions) {
        action->setParent(actions_);
        flow->addWidget(action);
    }
    layout_->addWidget(lead_, 1, Qt::AlignTop);
    layout_->addWidget(actions_, 0, Qt::AlignVCenter);
    arrange(width());
}

void AdaptiveHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width());
}

void AdaptiveHeader::keepOnOneLineBeside(QLabel& title) {
    title_ = &title;
    // A new text lays the lead out again, which the lead asks for with a layout request.
    lead_->installEventFilter(this);
    arrange(width());
}

bool AdaptiveHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lead_ && event->type() == QEvent::LayoutRequest) arrange(width());
    return QWidget::eventFilter(watched, event);
}

double AdaptiveHeader::wantedLeadWidth() const {
    if (!title_ || title_->isHidden()) return leadWidth_;
    const QMargins margins = title_->contentsMargins();
    const int oneLine = QFontMetrics(title_->font()).horizontalAdvance(title_->text()) + 1 + margins.left() +
                        margins.right();
    return std::max(leadWidth_, double(oneLine));
}

void AdaptiveHeader::arrange(int width) {
    // The actions' ideal width is one row of them.
    const int actionsWidth = actions_->layout()->sizeHint().width();
    const bool stacked = wantedLeadWidth() + 12 + actionsWidth > width;
    if (stacked == stacked_ && layout_->direction() == (stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight))
        return;
    stacked_ = stacked;
    layout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked, the lead takes the full width: a horizontal alignment would give it only its hint's width
    // while the column measures its wrapped lines at the full width, and cut them off.
    layout_->setAlignment(lead_, stacked ? Qt::Alignment{} : Qt::AlignTop);
    layout_->setAlignment(actions_, stacked ? Qt::Alignment{} : Qt::AlignVCenter);
    layout_->setStretchFactor(lead_, stacked ? 0 : 1);
}

} // namespace bw::kit
