#include "app/views/portfolio/PortfolioView.h"

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/portfolio/WeekAhead.h"
#include "app/views/research/RunControls.h"
#include "app/views/sidebar/SidebarView.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw {

using namespace kit;

std::string portfolioSubtitle(const std::vector<PortfolioEntry>& entries) {
    const std::size_t n = entries.size();
    if (n == 0) return "Every app and site you own, in one place.";
    std::string text = std::to_string(n) + " product" + (n == 1 ? "" : "s");
    const auto k =
        static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const PortfolioEntry& entry) {
            return entry.entryStatus() == AttentionState::needsYou;
        }));
    if (k > 0) return text + ". " + std::to_string(k) + " need" + (k == 1 ? "s" : "") + " your attention.";
    return text + ". Nothing needs you right now.";
}

// ---------------------------------------------------------------------------------------------------------

namespace {

constexpr int chipGap = 4;
constexpr int cardPadding = 14;
constexpr int iconSize = 36;

// Measured once for each platform: every card shows the same few chips.
QSizeF chipSize(SurfaceKind kind) {
    static std::map<SurfaceKind, QSize> known;
    auto found = known.find(kind);
    if (found == known.end()) found = known.emplace(kind, platformChipSize(kind)).first;
    return found->second;
}

int chipsHeight(const std::vector<QSizeF>& sizes, int width) {
    if (sizes.empty()) return 0;
    return static_cast<int>(std::ceil(flowSize(flowLines(sizes, width, chipGap), width, chipGap).height()));
}

// The card's fonts and the heights of its one-line texts.
struct CardFonts {
    QFont name = kitFont(14, QFont::DemiBold);
    QFont sample = kitFont(10, QFont::Normal, FontStyle::mono);
    QFont summary = kitFont(12.5);
    QFont step = kitFont(13);
};
const CardFonts& cardFonts() {
    static const CardFonts fonts;
    return fonts;
}

// The next steps come from a few sentences ("Set this product's goal", "3 recommendations waiting for your
// decision"), and the cards of a grid or a column are all as wide: the cards showing the same step share its
// text, measured once and its lines shaped once for their width.
std::shared_ptr<CardText> sharedStepText(const QString& step) {
    static std::map<QString, std::weak_ptr<CardText>> known;
    auto found = known.find(step);
    if (found != known.end()) {
        if (std::shared_ptr<CardText> text = found->second.lock()) return text;
    }
    // Steps no card shows any more go when the list has grown.
    if (known.size() > 64) std::erase_if(known, [](const auto& entry) { return entry.second.expired(); });
    auto text = std::make_shared<CardText>();
    text->set(step, cardFonts().step);
    known[step] = text;
    return text;
}

// `text` in `font` on one line `room` wide: shaped once when it fits, cut with "…" and the cut shaped when not.
ShapedLine lineCutTo(const QString& text, const QFont& font, int room) {
    ShapedLine whole(text, font);
    if (whole.width() <= room) return whole;
    return ShapedLine(QFontMetrics(font).elidedText(text, Qt::ElideRight, room), font);
}

} // namespace

// The texts and their measures: the one-line texts shaped once for the width they are cut to, the next step
// measured once and broken into lines per width by arithmetic.
struct ProductCard::Texts {
    QString name;
    QString summary;
    QString step;
    int nameHeight = 0;
    int summaryHeight = 0;
    int sampleHeight = 0;
    int sampleWidth = 0;
    ShapedLine sample;
    std::shared_ptr<CardText> stepText;
    // As cut for the width last drawn.
    int cutFor = -1;
    ShapedLine shownName;
    ShapedLine shownSummary;
    QString ownTip;
};

ProductCard::ProductCard(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), productID_(entry.product.id), texts_(std::make_unique<Texts>()) {
    setObjectName(QStringLiteral("card-") + qs(entry.product.id.text()));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const CardFonts& fonts = cardFonts();
    texts_->nameHeight = QFontMetrics(fonts.name).height();
    texts_->summaryHeight = QFontMetrics(fonts.summary).height();
    const QFontMetrics sampleMetrics(fonts.sample);
    texts_->sampleHeight = sampleMetrics.height();
    texts_->sampleWidth = sampleMetrics.horizontalAdvance(QStringLiteral("Sample"));
    runBar_ = new RunProgressBar(this);
    runBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    runBar_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setEntry(entry);
}

ProductCard::~ProductCard() = default;

const QString& ProductCard::nameText() const { return texts_->name; }
const QString& ProductCard::summaryText() const { return texts_->summary; }
const QString& ProductCard::nextStepText() const { return texts_->step; }

QString ProductCard::platformsText() const {
    QStringList names;
    for (SurfaceKind kind : kinds_) names.append(platformTitle(kind));
    return names.join(QStringLiteral(", "));
}

void ProductCard::setEntry(const PortfolioEntry& entry) {
    bool reshaped = false;
    const auto found = model_.icons().find(entry.product.id);
    const QImage image = found == model_.icons().end() ? QImage() : found->second;
    const QString initials = productInitials(entry.product.name);
    if (initials != initials_ || image.cacheKey() != image_.cacheKey()) {
        initials_ = initials;
        image_ = image;
        placeholder_ = QPixmap();
    }
    const QString nameText = qs(entry.product.name);
    const QString summaryText =
        entry.product.summary.empty() ? QStringLiteral("No description yet") : qs(entry.product.summary);
    if (nameText != texts_->name || summaryText != texts_->summary || entry.product.isSample != sample_) {
        texts_->name = nameText;
        texts_->summary = summaryText;
        texts_->cutFor = -1;
        reshaped = reshaped || entry.product.isSample != sample_;
        sample_ = entry.product.isSample;
        if (sample_ && texts_->sample.text().isEmpty()) texts_->sample = ShapedLine(QStringLiteral("Sample"), cardFonts().sample);
    }
    state_ = entry.entryStatus();
    const QString step = qs(entry.nextStepText());
    if (step != texts_->step) {
        texts_->step = step;
        texts_->stepText = sharedStepText(step);
        reshaped = true;
    }
    if (entry.activeRun.has_value() != runBar_->isVisibleTo(this)) {
        runBar_->setVisible(entry.activeRun.has_value());
        reshaped = true;
    }
    if (entry.activeRun) runBar_->setRun(*entry.activeRun);
    std::vector<SurfaceKind> kinds;
    for (const Surface& surface : entry.surfaces) kinds.push_back(surface.kind);
    if (kinds != kinds_) {
        kinds_ = std::move(kinds);
        chipSizes_.clear();
        for (SurfaceKind kind : kinds_) chipSizes_.push_back(chipSize(kind));
        reshaped = true;
    }
    setAccessibleName(nameText);
    QString description = attentionTitle(state_) + QStringLiteral(". ") + step;
    if (!kinds_.empty()) description += QStringLiteral(". ") + platformsText();
    setAccessibleDescription(summaryText + QStringLiteral(". ") + description);
    if (reshaped) invalidateGeometry();
    update();
}

void ProductCard::invalidateGeometry() {
    for (Geometry& geometry : geometries_) geometry.width = -1;
    updateGeometry();
    placeBar();
}

const ProductCard::Geometry& ProductCard::geometryFor(int width) const {
    for (const Geometry& geometry : geometries_) {
        if (geometry.width == width) return geometry;
    }
    Geometry& geometry = geometries_[nextGeometry_];
    nextGeometry_ = (nextGeometry_ + 1) % geometries_.size();
    geometry = Geometry{};
    geometry.width = width;
    // The rows stacked 12 apart inside a margin of 14, and the pixel the card rises by below them.
    const int inner = std::max(0, width - 2 * cardPadding);
    const int left = cardPadding;
    int y = cardPadding + 1;
    // The identity row: the icon beside the name (and "Sample") over the summary, centred on each other.
    const int nameRow = std::max(texts_->nameHeight, sample_ ? texts_->sampleHeight : 0);
    const int names = nameRow + 1 + texts_->summaryHeight;
    const int identity = std::max(iconSize, names);
    geometry.icon = QRect(left, y + (identity - iconSize) / 2, iconSize, iconSize);
    const int namesLeft = left + iconSize + 11;
    const int namesWidth = std::max(0, inner - iconSize - 11);
    const int namesTop = y + (identity - names) / 2;
    const int sampleRoom = sample_ ? texts_->sampleWidth + 6 : 0;
    geometry.name = QRect(namesLeft, namesTop, std::max(0, namesWidth - sampleRoom), nameRow);
    if (sample_) geometry.sample = QRect(namesLeft + namesWidth - texts_->sampleWidth, namesTop, texts_->sampleWidth, nameRow);
    geometry.summary = QRect(namesLeft, namesTop + nameRow + 1, namesWidth, texts_->summaryHeight);
    y += identity + 12;
    // The status row: the dot beside the next step, which wraps.
    const int stepWidth = std::max(1, inner - 7 - 8);
    const int stepHeight = texts_->stepText->heightForWidth(stepWidth);
    const int status = std::max(7, stepHeight);
    geometry.dot = QRect(left, y + (status - 7) / 2, 7, 7);
    geometry.step = QRect(left + 15, y, stepWidth, stepHeight);
    y += status + 12;
    if (runBar_->isVisibleTo(this)) {
        geometry.bar = QRect(left, y, inner, runBar_->height());
        y += runBar_->height() + 12;
    }
    geometry.chips = QRect(left, y, inner, chipsHeight(chipSizes_, inner));
    y += geometry.chips.height() + cardPadding;
    geometry.height = y;
    return geometry;
}

int ProductCard::heightForWidth(int width) const { return geometryFor(width).height; }

QSize ProductCard::sizeHint() const { return {300, heightForWidth(300)}; }

QRect ProductCard::platformsRect() const { return geometryFor(width()).chips; }

void ProductCard::cutTexts() const {
    Texts& texts = *texts_;
    if (texts.cutFor == width()) return;
    texts.cutFor = width();
    const Geometry& geometry = geometryFor(width());
    const CardFonts& fonts = cardFonts();
    // A whole text that still fits stays as shaped; any other is cut again for the new width.
    const auto cut = [](ShapedLine& shown, const QString& whole, const QFont& font, int room) {
        if (shown.text() != whole || shown.width() > room) shown = lineCutTo(whole, font, room);
    };
    cut(texts.shownName, texts.name, fonts.name, geometry.name.width());
    cut(texts.shownSummary, texts.summary, fonts.summary, geometry.summary.width());
    const QString& name = texts.shownName.text();
    const QString& summary = texts.shownSummary.text();
    // While cut, the tool tip shows the texts whole; a tool tip given otherwise stays.
    auto* card = const_cast<ProductCard*>(this);
    if (!toolTip().isEmpty() && toolTip() != texts.ownTip) return;
    QStringList whole;
    if (name != texts.name) whole.append(texts.name);
    if (summary != texts.summary) whole.append(texts.summary);
    const QString tip = whole.isEmpty() ? QString() : plainToolTip(whole.join(QLatin1Char('\n')));
    texts.ownTip = tip;
    if (toolTip() != tip) card->setToolTip(tip);
}

QString ProductCard::shownName() const {
    cutTexts();
    return texts_->shownName.text();
}

QString ProductCard::shownSummary() const {
    cutTexts();
    return texts_->shownSummary.text();
}

void ProductCard::placeBar() {
    if (!runBar_->isVisibleTo(this)) return;
    const QRect bar = geometryFor(width()).bar;
    runBar_->setGeometry(bar.translated(0, hovered_ ? -1 : 0));
}

void ProductCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
    cutTexts();
}

void ProductCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lift = hovered_ ? 0 : 1;
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5 + lift, -0.5, -0.5 - (1 - lift));
    paintCardPlate(painter, QRectF(rect()).adjusted(0, lift, 0, -(1 - lift)), 10,
                   hovered_ ? Palette::surfaceRaised() : Palette::surface(),
                   hovered_ ? Palette::borderStrong() : Palette::hairline());
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::accentLight(), 1.5));
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    cutTexts();
    const Geometry& geometry = geometryFor(width());
    painter.translate(0, hovered_ ? -1 : 0);
    // The icon, or its placeholder.
    if (image_.isNull()) {
        const double ratio = devicePixelRatioF();
        if (placeholder_.isNull() || placeholder_.devicePixelRatio() != ratio) {
            placeholder_ = productPlaceholder(productID_, initials_, iconSize, ratio);
        }
        painter.drawPixmap(geometry.icon.topLeft(), placeholder_);
    } else {
        paintProductImage(painter, geometry.icon, image_);
    }
    painter.setPen(Palette::textPrimary());
    texts_->shownName.drawIn(painter, geometry.name, Qt::AlignLeft);
    painter.setPen(Palette::textTertiary());
    if (sample_) texts_->sample.drawIn(painter, geometry.sample, Qt::AlignLeft);
    texts_->shownSummary.drawIn(painter, geometry.summary, Qt::AlignLeft);
    painter.setPen(Qt::NoPen);
    painter.setBrush(attentionColour(state_));
    painter.drawEllipse(QRectF(geometry.dot));
    painter.setPen(Palette::textPrimary());
    texts_->stepText->draw(painter, geometry.step.topLeft(), geometry.step.width());
    // The platforms' chips, flowed into lines.
    double y = geometry.chips.top();
    for (const FlowLine& line : flowLines(chipSizes_, geometry.chips.width(), chipGap)) {
        double x = geometry.chips.left();
        for (int index : line.items) {
            const QSizeF size = chipSizes_[static_cast<std::size_t>(index)];
            paintPlatformChip(painter, QPointF(x, y + (line.height - size.height()) / 2).toPoint(),
                              kinds_[static_cast<std::size_t>(index)], devicePixelRatioF());
            x += size.width() + chipGap;
        }
        y += line.height + chipGap;
    }
}

void ProductCard::open() { model_.setRoute(Route::product(productID_)); }

void ProductCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

void ProductCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProductCard::enterEvent(QEnterEvent*) {
    hovered_ = true;
    placeBar();
    update();
}

void ProductCard::leaveEvent(QEvent*) {
    hovered_ = false;
    placeBar();
    update();
}

void ProductCard::contextMenuEvent(QContextMenuEvent* event) {
    if (const auto entry = model_.entry(productID_)) makeProductMenu(model_, *entry, this)->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------------------------

namespace {

// The first-run panel's plate.
class Plate final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Palette::surface());
        painter.setPen(QPen(Palette::hairline(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// The board's lanes, side by side: each between 210 and 290 wide, sharing the width; when even the narrowest
// lanes do not fit, they scroll sideways over a scroll bar below them. The board is as tall as its tallest
// lane at the lanes' present width, so no card is cut at the bottom.
class BoardArea final : public QScrollArea {
public:
    static constexpr int laneMinimum = 210;
    static constexpr int laneMaximum = 290;

    explicit BoardArea(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("board"));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // While lanes lie past the right edge, the edge fades out, so the board visibly goes on, and a round
        // button beside the lane titles brings the next lane in (another brings the earlier ones back): the
        // sideways scroll bar sits below the lanes, often out of sight.
        fade_ = new EdgeFade(this);
        fade_->setObjectName(QStringLiteral("boardMoreToTheRight"));
        later_ = new LaneStepButton(QStringLiteral("chevron.right"), QStringLiteral("Show the next lane"), this);
        later_->setObjectName(QStringLiteral("boardNextLane"));
        earlier_ = new LaneStepButton(QStringLiteral("chevron.left"), QStringLiteral("Show the previous lane"), this);
        earlier_->setObjectName(QStringLiteral("boardPreviousLane"));
        connect(later_, &QAbstractButton::clicked, this, [this] { stepLanes(1); });
        connect(earlier_, &QAbstractButton::clicked, this, [this] { stepLanes(-1); });
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &BoardArea::placeFade);
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &BoardArea::placeFade);
        placeFade();
    }
    void addLane(QWidget* lane) {
        lane->setMinimumWidth(laneMinimum);
        lane->setMaximumWidth(laneMaximum);
        lane->installEventFilter(this);
        lanes_.push_back(lane);
    }
    void fitHeight() {
        int tallest = 220;
        for (QWidget* lane : lanes_) {
            // A lane without text that wraps has no height for a width: its smallest height is what it needs.
            const int width = lane->width() > 0 ? lane->width() : laneMaximum;
            tallest = std::max({tallest, lane->layout()->totalHeightForWidth(width), lane->minimumSizeHint().height()});
        }
        // Room for the lanes and, below them, the sideways scroll bar.
        const int height = tallest + horizontalScrollBar()->sizeHint().height() + 2;
        if (this->height() != height || minimumHeight() != height) setFixedHeight(height);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) fitHeight();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        placeFade();
    }

private:
    // A round button at one edge of the board, with a chevron, over the lane titles.
    class LaneStepButton final : public QAbstractButton {
    public:
        LaneStepButton(const QString& symbol, const QString& name, QWidget* parent)
            : QAbstractButton(parent), symbol_(symbol) {
            setAccessibleName(name);
            setToolTip(name);
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::TabFocus);
            setFixedSize(30, 30);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(hasFocus() ? Palette::accent() : Palette::borderStrong(), 1));
            painter.setBrush(underMouse() || isDown() ? Palette::surfaceHigh() : Palette::surfaceRaised());
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            constexpr int side = 14;
            painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                               symbolPixmap(symbol_, side, Palette::textPrimary(), devicePixelRatioF()));
        }
        void enterEvent(QEnterEvent* event) override {
            QAbstractButton::enterEvent(event);
            update();
        }
        void leaveEvent(QEvent* event) override {
            QAbstractButton::leaveEvent(event);
            update();
        }

    private:
        QString symbol_;
    };
    class EdgeFade final : public QWidget {
    public:
        explicit EdgeFade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            QLinearGradient gradient(0, 0, width(), 0);
            gradient.setColorAt(0, Palette::withOpacity(Palette::background(), 0));
            gradient.setColorAt(1, Palette::background());
            painter.fillRect(rect(), gradient);
        }
    };
    void placeFade() {
        const QRect shown = viewport()->geometry();
        const QScrollBar* bar = horizontalScrollBar();
        fade_->setGeometry(shown.right() - 39, shown.top(), 40, shown.height());
        fade_->setVisible(bar->value() < bar->maximum());
        fade_->raise();
        // Level with the lane titles, just inside the board's edges.
        later_->move(shown.right() - later_->width() - 5, shown.top() + 9);
        later_->setVisible(bar->value() < bar->maximum());
        later_->raise();
        earlier_->move(shown.left() + 5, shown.top() + 9);
        earlier_->setVisible(bar->value() > bar->minimum());
        earlier_->raise();
    }
    // Scrolls sideways by one lane and the gap after it.
    void stepLanes(int lanes) {
        if (lanes_.empty()) return;
        const int gap = widget() && widget()->layout() ? widget()->layout()->spacing() : 0;
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + lanes * (lanes_.front()->width() + std::max(gap, 0)));
    }
    std::vector<QWidget*> lanes_;
    EdgeFade* fade_;
    LaneStepButton* later_;
    LaneStepButton* earlier_;
};

} // namespace

PortfolioView::PortfolioView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      cards_([](const PortfolioEntry& entry) { return entry.id(); },
             [this](const PortfolioEntry& entry) { return new ProductCard(model_, entry, parking_); },
             [](ProductCard& card, const PortfolioEntry& entry) { card.setEntry(entry); }) {
    setObjectName(QStringLiteral("portfolioView"));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new ScreenScaffold(this);
    fill->addWidget(scaffold_);
    QVBoxLayout* content = scaffold_->contentLayout();

    title_ = new ScreenTitle(QStringLiteral("Your portfolio"), QString(), this);
    content->addWidget(title_);


    strip_ = new NextSevenDaysStrip(model_, this);
    content->addWidget(strip_);
    filterBar_ = buildFilterBar();
    content->addWidget(filterBar_);

    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("productArea"));
    areaLayout_ = new QVBoxLayout(area_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    areaLayout_->setSpacing(22);
    content->addWidget(area_);
    parking_ = new QWidget(this);
    parking_->hide();

    building_ = new kit::FrameBatches(*this, [this] { buildBatch(); });
    // The next batch comes when the owner nears the end of the cards made: by scrolling, by a taller window, or
    // when the cards made turn out to end within a screenful.
    QScrollArea* scroll = scaffold_->scrollArea();
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { considerNextBatch(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { considerNextBatch(); });
    scroll->viewport()->installEventFilter(this);
    area_->installEventFilter(this);

    // Kept behind another screen, the view catches up when it shows again.
    shownRefresh_ = new ShownRefresh(*this, [this] { refresh(); });
    connect(&model_, &AppModel::entriesChangedIn, this, &PortfolioView::followEntries);
    for (auto signal : {&AppModel::hasLoadedChanged, &AppModel::platformFilterChanged, &AppModel::layoutChanged,
                        &AppModel::iconsChanged}) {
        connect(&model_, signal, shownRefresh_, &ShownRefresh::request);
    }
    refresh();
}

void PortfolioView::buildEmptyPanel() {
    emptyPanel_ = new Plate(this);
    emptyPanel_->setObjectName(QStringLiteral("emptyPortfolio"));
    auto* panelStack = new QVBoxLayout(emptyPanel_);
    panelStack->setSpacing(4);
    panelStack->setContentsMargins(0, 0, 0, 32);
    panelStack->addWidget(new EmptyStateView(
        QStringLiteral("square.stack.3d.up"), QStringLiteral("Add your first product"),
        QStringLiteral("Add an iPhone app, Android app, Mac app, web app or website. Brackenwright keeps track of "
                       "what each one is for."),
        emptyPanel_));
    auto* panelButtons = new QHBoxLayout;
    panelButtons->setSpacing(8);
    panelButtons->addStretch(1);
    auto* add = new KitButton(QStringLiteral("Add Product"), KitButton::Style::accent, emptyPanel_);
    add->setObjectName(QStringLiteral("addProduct"));
    connect(add, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::newProduct()); });
    auto* samples = new KitButton(QStringLiteral("Explore Sample Products"), KitButton::Style::quiet, emptyPanel_);
    samples->setObjectName(QStringLiteral("exploreSamples"));
    connect(samples, &QPushButton::clicked, this, [this] { kit::startOperation(this, model_.addSampleProducts()); });
    panelButtons->addWidget(add);
    panelButtons->addWidget(samples);
    panelButtons->addStretch(1);
    panelStack->addLayout(panelButtons);
    QVBoxLayout* content = scaffold_->contentLayout();
    content->insertWidget(content->indexOf(title_) + 1, emptyPanel_);
}

QWidget* PortfolioView::buildFilterBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The pills wrap when the window is too narrow for them beside the layout picker.
    auto* pillHolder = new QWidget(bar);
    auto* pillRow = new FlowLayout(6, 6, pillHolder);
    pillHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* all = new PillButton(QStringLiteral("All"), pillHolder);
    all->setObjectName(QStringLiteral("pill-All"));
    connect(all, &QAbstractButton::clicked, this, [this] { model_.setPlatformFilter(std::nullopt); });
    pillRow->addWidget(all);
    pills_.push_back(all);
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        auto* pill = new PillButton(platformTitle(kind), pillHolder);
        pill->setObjectName(QStringLiteral("pill-") + platformTitle(kind));
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { model_.setPlatformFilter(kind); });
        pillRow->addWidget(pill);
        pills_.push_back(pill);
    }
    row->addWidget(pillHolder, 1, Qt::AlignVCenter);
    auto* remove =
        new TextButton(QStringLiteral("Remove Sample Products"), QString(), kitFont(12), Palette::textTertiary(), bar);
    remove->setObjectName(QStringLiteral("removeSamples"));
    connect(remove, &QAbstractButton::clicked, this, [this] { kit::startOperation(this, model_.removeSampleProducts()); });
    row->addWidget(remove);
    row->addSpacing(8);
    removeSamples_ = remove;

    // The layout picker: two segments.
    auto* picker = new QWidget(bar);
    picker->setObjectName(QStringLiteral("layoutPicker"));
    picker->setAccessibleName(QStringLiteral("Layout"));
    picker->setFixedWidth(130);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(4);
    for (PortfolioLayout layout : allPortfolioLayouts) {
        auto* segment = new PillButton(qs(std::string(rawValue(layout))), picker);
        segment->setObjectName(QStringLiteral("layout-") + qs(std::string(rawValue(layout))));
        connect(segment, &QAbstractButton::clicked, this, [this, layout] { model_.setLayout(layout); });
        segments->addWidget(segment, 1);
        pills_.push_back(segment);
    }
    row->addWidget(picker);
    return bar;
}

QWidget* PortfolioView::attentionHeader(int state, std::size_t count, QWidget* parent) {
    const auto attention = static_cast<AttentionState>(state);
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new StatusDot(attention, header));
    auto* caption = new MonoLabel(attentionTitle(attention), header);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(caption);
    auto* number = plainLabel(QString::number(count), kitFont(11, QFont::Medium, FontStyle::mono),
                              Palette::textTertiary(), header);
    number->setObjectName(QStringLiteral("headerCount"));
    row->addWidget(number);
    row->addStretch(1);
    header->setObjectName(QStringLiteral("header-") + attentionTitle(attention));
    return header;
}

void PortfolioView::refresh() {
    title_->setSubtitle(qs(portfolioSubtitle(model_.entries())));
    const bool empty = model_.entries().empty();
    // The first-run panel is made only for a portfolio that has none.
    const bool firstRun = empty && model_.hasLoaded();
    if (firstRun && !emptyPanel_) buildEmptyPanel();
    if (emptyPanel_) emptyPanel_->setVisible(firstRun);
    strip_->setVisible(false);
    if (!empty) strip_->refresh();
    filterBar_->setVisible(!empty);
    area_->setVisible(!empty);
    removeSamples_->setVisible(model_.hasSampleProducts());
    pills_[0]->setSelected(!model_.platformFilter());
    for (std::size_t index = 0; index < allCases<SurfaceKind>.size(); ++index) {
        pills_[index + 1]->setSelected(model_.platformFilter() == allCases<SurfaceKind>[index]);
    }
    for (std::size_t index = 0; index < allPortfolioLayouts.size(); ++index) {
        pills_[index + 1 + allCases<SurfaceKind>.size()]->setSelected(model_.layout() == allPortfolioLayouts[index]);
    }
    placeCards();
    if (moreToMake_) {
        considerNextBatch();
    } else {
        building_->stop();
    }
}

void PortfolioView::followEntries(const EntriesChange& change) {
    const std::vector<PortfolioEntry>& entries = model_.entries();
    if (change.wholeList || isPutAway(*this) || placedAs_.size() != entries.size()) {
        shownRefresh_->request();
        return;
    }
    const std::optional<SurfaceKind>& filter = model_.platformFilter();
    for (const Uuid& id : change.changed) {
        const PortfolioEntry* entry = model_.findEntry(id);
        if (!entry || placedAs_[static_cast<std::size_t>(entry - entries.data())] !=
                          std::pair(entry->entryStatus(), !filter || entry->hasSurface(*filter))) {
            shownRefresh_->request();
            return;
        }
    }
    // The groups, their counts and the subtitle stay; so does the list's head.
    removeSamples_->setVisible(model_.hasSampleProducts());
    for (const Uuid& id : change.changed) {
        if (ProductCard* card = cards_.find(id)) card->setEntry(*model_.findEntry(id));
    }
}

void PortfolioView::clearGroups() {
    // The cards wait in the parking widget; the sections or columns go.
    for (ProductCard* card : cards_.widgets()) {
        if (card && card->parentWidget() != parking_) card->setParent(parking_);
    }
    if (!board_) {
        for (const auto& entry : groups_) delete entry.second.holder;
    }
    groups_.clear();
    delete board_;
    board_ = nullptr;
    builtLayout_.reset();
}

PortfolioView::Group& PortfolioView::gridSection(AttentionState state, int position) {
    Group& group = groups_[state];
    if (group.holder) return group;
    auto* section = new QWidget(area_);
    section->setObjectName(QStringLiteral("section-") + attentionTitle(state));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    QWidget* header = attentionHeader(static_cast<int>(state), 0, section);
    stack->addWidget(header);
    auto* grid = new QWidget(section);
    grid->setObjectName(QStringLiteral("grid"));
    auto* gridLayout = new AdaptiveGridLayout(300, 10, false, grid);
    stack->addWidget(grid);
    areaLayout_->insertWidget(position, section);
    // Shown at once rather than by the layout's queued call, so the product area's height counts it when the
    // screen decides whether the owner nears the end of the cards made.
    section->show();
    group = Group{section, header->findChild<QLabel*>(QStringLiteral("headerCount")), gridLayout, 0, nullptr};
    return group;
}

void PortfolioView::buildBoard() {
    auto* board = new BoardArea(area_);
    board_ = board;
    auto* row = new QWidget(board_);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(10);
    columns->setAlignment(Qt::AlignTop);
    for (AttentionState state : allCases<AttentionState>) {
        QWidget* header = attentionHeader(static_cast<int>(state), 0, row);
        auto* column = new BoardColumn(header, 220, 10, row);
        column->setObjectName(QStringLiteral("column-") + attentionTitle(state));
        board->addLane(column);
        columns->addWidget(column, 1);
        groups_[state] =
            Group{column, header->findChild<QLabel*>(QStringLiteral("headerCount")), column->contentLayout(), 0, nullptr};
    }
    board_->setWidget(row);
    row->setAutoFillBackground(false);
    areaLayout_->addWidget(board_);
    board_->show();
}

void PortfolioView::placeCards() {
    // The products listed, by group, in the model's order: read in place, as only the head of the list gets
    // cards and a copy of every product would cost a reload at hundreds of products more than its cards.
    const std::optional<SurfaceKind>& filter = model_.platformFilter();
    std::map<AttentionState, std::vector<const PortfolioEntry*>> groupsListed;
    std::map<AttentionState, std::size_t> counts;
    placedAs_.clear();
    for (const PortfolioEntry& entry : model_.entries()) {
        const AttentionState state = entry.entryStatus();
        const bool listed = !filter || entry.hasSurface(*filter);
        placedAs_.emplace_back(state, listed);
        if (!listed) continue;
        groupsListed[state].push_back(&entry);
        ++counts[state];
    }
    std::size_t listed = 0;
    for (const auto& group : groupsListed) listed += group.second.size();
    // The head of the list in the order the screen shows it: the grid's sections one after another, or the
    // board's columns side by side, each as deep as the cards reach.
    const bool board = model_.layout() == PortfolioLayout::board;
    if (builtLayout_ && builtLayout_ != model_.layout()) reach_ = cardsPerBatch;
    std::vector<PortfolioEntry> shown;
    std::size_t deepest = 0;
    for (AttentionState state : allCases<AttentionState>) {
        const std::vector<const PortfolioEntry*>& group = groupsListed[state];
        const std::size_t room = board ? reach_ : reach_ - std::min(reach_, shown.size());
        const std::size_t take = std::min(group.size(), room);
        for (std::size_t index = 0; index < take; ++index) shown.push_back(*group[index]);
        deepest = std::max(deepest, take);
    }
    // The cards reach as far as they were made, and at least a batch.
    reach_ = std::max(cardsPerBatch, board ? deepest : shown.size());
    moreToMake_ = shown.size() < listed;
    const std::vector<ProductCard*> cards = cards_.update(shown);
    // Tab follows the order the cards show, also for cards made later or moved by a reload.
    for (std::size_t index = 1; index < cards.size(); ++index) QWidget::setTabOrder(cards[index - 1], cards[index]);

    placeGroups(counts, shown, cards);
}

void PortfolioView::placeGroups(const std::map<AttentionState, std::size_t>& counts,
                                const std::vector<PortfolioEntry>& shown, const std::vector<ProductCard*>& cards) {
    if (shown.empty()) {
        clearGroups();
        if (!model_.entries().empty() && !noneOnPlatform_) {
            noneOnPlatform_ = new EmptyStateView(QStringLiteral("line.3.horizontal.decrease.circle"),
                                                 QStringLiteral("No products on this platform"),
                                                 QStringLiteral("Choose another platform or show all products."), area_);
            noneOnPlatform_->setObjectName(QStringLiteral("noProductsOnPlatform"));
            areaLayout_->addWidget(noneOnPlatform_);
        }
        return;
    }
    delete noneOnPlatform_;
    noneOnPlatform_ = nullptr;
    if (builtLayout_ != model_.layout()) {
        clearGroups();
        builtLayout_ = model_.layout();
        if (model_.layout() == PortfolioLayout::board) buildBoard();
    }

    std::map<AttentionState, std::vector<QWidget*>> grouped;
    for (std::size_t index = 0; index < shown.size(); ++index)
        grouped[shown[index].entryStatus()].push_back(cards[index]);

    // Grid sections left empty go first (their cards, all bound elsewhere, wait in the parking widget), so
    // new sections find their place among those that stay. Then every card goes to its group, and board
    // columns left empty gain "Nothing here".
    for (AttentionState state : allCases<AttentionState>) {
        const auto found = groups_.find(state);
        if (board_ || !grouped[state].empty() || found == groups_.end()) continue;
        for (ProductCard* card : kit::childrenOfClass<ProductCard>(*found->second.holder)) card->setParent(parking_);
        delete found->second.holder;
        groups_.erase(found);
    }
    int position = 0;
    for (AttentionState state : allCases<AttentionState>) {
        const std::vector<QWidget*>& members = grouped[state];
        if (!board_ && members.empty()) continue;
        Group& group = board_ ? groups_.at(state) : gridSection(state, position);
        ++position;
        // The headers count every product listed, also those whose cards are still to come.
        const auto counted = counts.find(state);
        const QString count = QString::number(counted == counts.end() ? 0 : counted->second);
        if (group.count && group.count->text() != count) group.count->setText(count);
        placeInOrder(group.cards, members, group.first);
    }
    for (AttentionState state : allCases<AttentionState>) {
        if (!grouped[state].empty()) {
            if (board_ && groups_.at(state).nothing) {
                Group& group = groups_.at(state);
                delete group.nothing;
                group.nothing = nullptr;
                group.first = 0;
            }
            continue;
        }
        if (!board_) continue;
        Group& group = groups_.at(state);
        if (group.nothing) continue;
        auto* nothing = plainLabel(QStringLiteral("Nothing here"), kitFont(12.5), Palette::textTertiary(), group.holder);
        nothing->setObjectName(QStringLiteral("nothingHere"));
        nothing->setContentsMargins(6, 6, 6, 6);
        static_cast<QBoxLayout*>(group.cards)->insertWidget(0, nothing);
        group.nothing = nothing;
        group.first = 1;
    }
    if (!board_) return;
    static_cast<BoardArea*>(board_)->fitHeight();
}

void PortfolioView::considerNextBatch() {
    if (!building_->isActive() && nearEndOfCards()) building_->start();
}

bool PortfolioView::nearEndOfCards() const {
    if (!moreToMake_ || !isVisible() || isPutAway(*this)) return false;
    const QWidget* viewport = scaffold_->scrollArea()->viewport();
    return area_->mapTo(viewport, QPoint(0, area_->height())).y() <= 2 * viewport->height();
}

void PortfolioView::buildBatch() {
    // Asked for before the cards were laid out, or put away meanwhile: the batch waits until the owner nears the
    // end of the cards as they are laid out now, on a screen that shows.
    if (!nearEndOfCards()) return;
    reach_ += cardsPerBatch;
    placeCards();
    // Once the product area is laid out with the new cards, its resize considers the batch after this one.
}

bool PortfolioView::event(QEvent* event) {
    // Shown again: a refresh asked for while the screen was away has run by now; the owner may be at the end of
    // the cards made.
    if (event->type() == QEvent::Show) {
        const bool handled = QWidget::event(event);
        considerNextBatch();
        return handled;
    }
    return QWidget::event(event);
}

bool PortfolioView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) considerNextBatch();
    return QWidget::eventFilter(watched, event);
}

} // namespace bw
