/*
 * Shows a scrolling column of portfolio rows and product rows over a footer of buttons, and keeps
 * it in step with the model. A click sets the model's route, and the model's change signals come
 * back to set badges, highlights and row contents. Product rows are made in batches: a head of the
 * list first, then more as the end of the head comes near the visible area. A selected product
 * further down gets its row early, after a spacer as tall as the rows still to come. placeProducts
 * lays out that state anew, extendHead grows it, and both depend on headMade_, beyond_ and the row
 * order agreeing.
 */
#include "app/views/sidebar/SidebarView.h"

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/sidebar/UpdateAvailableButton.h"
#include "core/PortfolioEntry.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

// Maps a page without a row of its own to the row that stands for it: an exploration highlights
// Explorer and a brief highlights Roadmap. Other routes stand for themselves, so a product's route
// matches its product row.
Route sidebarSelection(const Route& route) {
    switch (route.kind()) {
    case Route::Kind::exploration: return Route::explorer();
    case Route::Kind::brief: return Route::roadmap();
    default: return route;
    }
}

// The caller pops the menu up, and it deletes itself on closing. Each action holds its own copy of
// the entry, so it works on the product as it was when the menu opened, even if the model's list
// changes meanwhile.
QMenu* makeProductMenu(AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AppModel* target = &model;
    menu->addAction(QStringLiteral("Edit Product…"), [target, entry] { target->setEditor(Editor::product(entry)); });
    menu->addAction(QStringLiteral("Edit Goal…"), [target, entry] { target->setEditor(Editor::goal(entry)); });
    menu->addAction(QStringLiteral("Edit Profile…"), [target, entry] { target->setEditor(Editor::profile(entry)); });
    menu->addSeparator();
    // This sets a pending deletion on the model; the menu itself removes nothing.
    QAction* remove =
        menu->addAction(QStringLiteral("Delete Product…"), [target, entry] { target->setPendingDeletion(entry); });
    remove->setObjectName(QStringLiteral("deleteProduct"));
    return menu;
}

// ---------------------------------------------------------------------------------------------------------

SidebarRow::SidebarRow(Route route, QWidget* parent) : QAbstractButton(parent), route_(route) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(kitFont(13));
}

void SidebarRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void SidebarRow::setBadge(std::int64_t count) {
    if (count == badge_) return;
    badge_ = count;
    update();
}

// Paints back to front: plate, focus ring, symbol, badge, name. A product row is given neither
// symbol nor text, so here it gets its plate and ring while its child ProductRow shows the rest.
void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect()).adjusted(8, 1, -8, -1);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::surfaceHigh());
        painter.drawRoundedRect(plate, 6, 6);
    } else if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::surface());
        painter.drawRoundedRect(plate, 6, 6);
    }
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::accentLight(), 1.5));
        // The inset is half the 1.5 pen width, which keeps the whole stroke inside the plate.
        painter.drawRoundedRect(plate.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
    double x = plate.left() + 10;
    if (!symbol_.isEmpty()) {
        painter.drawPixmap(QPointF(x, (height() - 15) / 2.0),
                           symbolPixmap(symbol_, 15, selected_ ? Palette::accentLight() : Palette::textSecondary(),
                                        devicePixelRatioF()));
        x += 15 + 9;
    }
    // Badge and name share the space from the right. In a row 240 wide this starts at 240 - 8 - 10
    // = 222; a badge 14 wide moves it to 200, and a name after a symbol, starting at 42, has 158
    // left.
    double right = plate.right() - 10;
    if (badge_ > 0) {
        const QString count = QString::number(badge_);
        const QFont badgeFont = kitFont(11, QFont::Medium, FontStyle::mono);
        const double badgeWidth = QFontMetrics(badgeFont, this).horizontalAdvance(count);
        painter.setPen(Palette::textSecondary());
        drawnBadge_.draw(painter, QRectF(right - badgeWidth, 0, badgeWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                         count, badgeFont);
        right -= badgeWidth + 8;
    }
    painter.setPen(Palette::textPrimary());
    drawnName_.draw(painter, QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                    shownName(static_cast<int>(right - x)), font());
}

const QString& SidebarRow::shownName(int width) { return cutName_.cut(text(), font(), width); }

// ---------------------------------------------------------------------------------------------------------

namespace {

struct PortfolioRow {
    const char* title;
    const char* symbol;
    Route route;
};

// The order here is the order on screen. A title also becomes part of the row's object name, so
// rewording one changes the name the row is found by.
const PortfolioRow portfolioRowTable[] = {
    {"Get Started", "checklist", Route::setup()},  {"Overview", "square.grid.2x2", Route::overview()},
    {"Explorer", "binoculars", Route::explorer()}, {"Digest", "newspaper", Route::digest()},
    {"Decisions", "tray", Route::decisions()},     {"Roadmap", "flag", Route::roadmap()},
    {"Parked Log", "bookmark", Route::parked()},   {"Build Standards", "list.bullet.clipboard", Route::standards()},
    {"AI Usage", "sparkle", Route::ai()},          {"Connections", "link", Route::connections()},
};

// A product row: icon, name and status dot, with the product's menu.
class ProductRow final : public QWidget {
public:
    // The side margins of 18 equal the plate's inset of 8 plus the 10 that SidebarRow leaves
    // inside it, so product icons line up with the portfolio symbols.
    explicit ProductRow(SidebarRow* row) : QWidget(row) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(18, 0, 18, 0);
        line->setSpacing(9);
        icon_ = new ProductIcon(20, this);
        name_ = new ElidedLabel(QString(), kitFont(13), Palette::textPrimary(), this);
        // The label's own width is ignored and the stretch gives it what is left, so a long name
        // cannot widen the row or push out the status dot.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        dot_ = new StatusDot(AttentionState::quiet, this);
        line->addWidget(icon_);
        line->addWidget(name_, 1);
        line->addSpacing(4);
        line->addWidget(dot_);
        // Mouse input passes through to the SidebarRow underneath, which handles the click, the
        // hover plate and the context menu.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void display(const PortfolioEntry& entry, const QImage& icon) {
        icon_->setProduct(entry.product, icon);
        const QString name = qs(entry.product.name);
        if (name_->text() != name) name_->setText(name);
        dot_->setState(entry.entryStatus());
    }

private:
    ProductIcon* icon_;
    QLabel* name_;
    StatusDot* dot_;
};

} // namespace

// Product rows are matched to entries by product id, made by makeProductRow and filled by
// showProduct. The first refreshProducts comes last because it uses the scroll area, the products
// layout, the spacer and the setup row.
SidebarView::SidebarView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      productRows_([](const PortfolioEntry& entry) { return entry.id(); },
                   [this](const PortfolioEntry& entry) { return makeProductRow(entry.id()); },
                   [this](SidebarRow& row, const PortfolioEntry& entry) { showProduct(row, entry); }) {
    setObjectName(QStringLiteral("sidebar"));
    // It fills all of itself with its own background: the window's is not painted under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its viewport stay unfilled so that the background painted by the sidebar
    // shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 12, 0, 12);
    rows->setSpacing(0);

    auto addHeader = [&](const QString& text) {
        auto* header = new MonoLabel(text, list);
        header->setContentsMargins(18, 10, 18, 6);
        rows->addWidget(header);
    };

    addHeader(QStringLiteral("Portfolio"));
    for (const PortfolioRow& entry : portfolioRowTable) {
        auto* row = new SidebarRow(entry.route, list);
        row->setText(QString::fromUtf8(entry.title));
        row->setSymbol(QString::fromUtf8(entry.symbol));
        row->setObjectName(QStringLiteral("route-") + QString::fromUtf8(entry.title));
        row->setAccessibleName(QString::fromUtf8(entry.title));
        const Route route = entry.route;
        connect(row, &QAbstractButton::clicked, this, [this, route] { choose(route); });
        rows->addWidget(row);
        portfolioRows_.push_back(row);
        // refreshSelection uses this pointer without a check, so the table has to keep its setup
        // row.
        if (route == Route::setup()) setupRow_ = row;
    }
    rows->addSpacing(8);
    addHeader(QStringLiteral("Products"));
    productsLayout_ = new QVBoxLayout;
    productsLayout_->setSpacing(0);
    // Stands in for the rows between the head and a selected product further down, so that
    // product's row already sits at about its final height in the list.
    notYetMade_ = new QWidget(list);
    notYetMade_->setObjectName(QStringLiteral("productsNotYetMade"));
    notYetMade_->hide();
    productsLayout_->addWidget(notYetMade_);
    rows->addLayout(productsLayout_);
    rows->addStretch(1);
    scroll->setWidget(list);
    // This has to follow setWidget, which turns the widget's background filling on.
    list->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto* footer = new QWidget(this);
    auto* footerStack = new QVBoxLayout(footer);
    footerStack->setContentsMargins(12, 12, 12, 12);
    footerStack->setSpacing(8);
    auto* feedback = new TextButton(QStringLiteral("Send Feedback"), QStringLiteral("bubble.left"),
                                    kitFont(12.5, QFont::Medium), Palette::textSecondary(), footer);
    feedback->setObjectName(QStringLiteral("sendFeedback"));
    feedback->setToolTip(QStringLiteral("Request a feature, report a problem or tell us what you think"));
    connect(feedback, &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::feedback()); });
    footerStack->addWidget(feedback, 0, Qt::AlignLeft);
    footerStack->addWidget(new UpdateAvailableButton(footer), 0, Qt::AlignLeft);
    outer->addWidget(footer);

    // With a zero interval the batch runs once control is back in the event loop, so the window
    // stays responsive between batches.
    building_.setSingleShot(true);
    building_.setInterval(0);
    connect(&building_, &QTimer::timeout, this, &SidebarView::buildBatch);
    // The next batch comes when the owner nears the end of the rows made: by scrolling or by a taller window.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { considerNextBatch(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { considerNextBatch(); });
    scroll->viewport()->installEventFilter(this);

    connect(&model_, &AppModel::routeChanged, this, &SidebarView::refreshSelection);
    // These changes affect badges or the setup row but no product row, so they take the cheaper
    // refresh without placing products again.
    for (auto signal :
         {&AppModel::recommendationsChanged, &AppModel::briefsChanged,
          &AppModel::buildStandardsChanged, &AppModel::standardsChecksChanged, &AppModel::hasLoadedChanged,
          &AppModel::setupHiddenChanged, &AppModel::setupAcknowledgedChanged, &AppModel::availabilityChanged}) {
        connect(&model_, signal, this, &SidebarView::refresh);
    }
    connect(&model_, &AppModel::entriesChangedIn, this, &SidebarView::refreshEntries);
    connect(&model_, &AppModel::iconsChanged, this, &SidebarView::refreshProducts);
    refreshProducts();
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole rectangle must be filled, since an opaque widget gets no background painted
    // beneath it.
    painter.fillRect(rect(), Palette::backgroundDeep());
}

// Batches are not started while the sidebar is hidden, so showing it has to ask again. The base
// class handles the event first.
bool SidebarView::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        const bool handled = QWidget::event(event);
        considerNextBatch();
        return handled;
    }
    return QWidget::event(event);
}

// Watches the scroll area's viewport: a taller one can bring the end of the rows near without any
// scrolling. The event is not consumed.
bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) considerNextBatch();
    return QWidget::eventFilter(watched, event);
}

void SidebarView::choose(const Route& route) {
    // Clicking the highlighted row of an exploration's or a brief's page goes back to its list.
    if (model_.route() != route) model_.setRoute(route);
}

// Searches what rows() lists, so a hidden setup row or a product whose row is not made yet gives
// nullptr.
SidebarRow* SidebarView::row(const Route& route) const {
    for (SidebarRow* candidate : rows()) {
        if (candidate->route() == route) return candidate;
    }
    return nullptr;
}

// Products follow the model's order, and those without a row are left out. isHidden tells a row
// hidden on purpose from one whose window is simply not shown yet.
std::vector<SidebarRow*> SidebarView::rows() const {
    std::vector<SidebarRow*> result;
    for (SidebarRow* candidate : portfolioRows_) {
        if (!candidate->isHidden()) result.push_back(candidate);
    }
    for (const PortfolioEntry& entry : model_.entries()) {
        if (SidebarRow* candidate = productRows_.find(entry.product.id)) result.push_back(candidate);
    }
    return result;
}

// Badges are worked out anew for every portfolio row; kinds without a count get 0, which draws
// nothing. Roadmap adds two counts: 3 latest briefs and 2 accepted recommendations without a brief
// show 5.
void SidebarView::refresh() {
    const auto count = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
    for (SidebarRow* candidate : portfolioRows_) {
        std::int64_t badge = 0;
        switch (candidate->route().kind()) {
        case Route::Kind::decisions: badge = model_.proposedRecommendationCount(); break;
        case Route::Kind::roadmap:
            badge = static_cast<std::int64_t>(model_.latestBriefCount() + model_.acceptedWithoutBriefCount());
            break;
        case Route::Kind::parked: badge = model_.parkedRecommendationCount(); break;
        case Route::Kind::standards: badge = count(model_.productsFailingStandards()); break;
        default: break;
        }
        candidate->setBadge(badge);
    }
    refreshSelection();
}

void SidebarView::refreshSelection() {
    // The setup guide's row also shows while its route does.
    setupRow_->setVisible(model_.showsSetupGuide());
    const Route selected = sidebarSelection(model_.route());
    // A product chosen elsewhere (a card of the overview) gets its row, however far down.
    if (selected.kind() == Route::Kind::product && !productRows_.find(*selected.id()) && model_.findEntry(*selected.id()))
        placeProducts();
    // Highlighting comes after placeProducts so that a row made just above is included. Moving the
    // selection away from a row beyond the head leaves that row in place until products are placed
    // again.
    for (SidebarRow* candidate : portfolioRows_) candidate->setSelected(candidate->route() == selected);
    for (SidebarRow* candidate : productRows_.widgets()) candidate->setSelected(candidate->route() == selected);
}

void SidebarView::refreshProducts() {
    placeProducts();
    refresh();
}

// Takes the cheap path when the list kept its products and order. refresh still runs at the end,
// as the badges may have changed with the entries.
void SidebarView::refreshEntries(const EntriesChange& change) {
    if (change.wholeList) {
        refreshProducts();
        return;
    }
    // The list kept its products in their order: only the rows of the products that changed are shown anew.
    for (const Uuid& id : change.changed) {
        SidebarRow* candidate = productRows_.find(id);
        // A product whose row is not made yet needs nothing here: its row is filled from the
        // model's entries when its batch comes.
        if (!candidate) continue;
        if (const PortfolioEntry* entry = model_.findEntry(id)) showProduct(*candidate, *entry);
    }
    refresh();
}

// Sets the rows to match the model's list, up to reach_ entries plus the selected product if it
// lies further down. With reach_ at 20, 50 products and the selected one at index 34, made holds
// 21 entries, headMade_ is 20, beyond_ is 34 and the spacer stands for 14 rows.
void SidebarView::placeProducts() {
    const std::vector<PortfolioEntry>& entries = model_.entries();
    const std::size_t head = std::min(reach_, entries.size());
    std::vector<PortfolioEntry> made(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(head));
    // The selected product beyond the head, and how many rows are still to come before it.
    const Route selected = sidebarSelection(model_.route());
    beyond_.reset();
    if (selected.kind() == Route::Kind::product) {
        for (std::size_t index = head; index < entries.size(); ++index) {
            if (entries[index].id() != *selected.id()) continue;
            made.push_back(entries[index]);
            beyond_ = index;
            break;
        }
    }
    headMade_ = head;
    moreToMake_ = head < entries.size();
    // The rows are taken to come back in the order of made: the first head of them form the head,
    // and the last is the selected row when beyond_ is set.
    const std::vector<SidebarRow*>& rows = productRows_.update(made);
    std::vector<QWidget*> placed(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(head));
    if (beyond_) {
        placed.push_back(notYetMade_);
        placed.push_back(rows.back());
    }
    // Showing a widget lays out its parent at once: the list is laid out once for the whole batch instead of
    // once for each row shown, which would take time in proportion to the rows made for every new one.
    QLayout* list = scroll_->widget()->layout();
    list->setEnabled(false);
    placeInOrder(productsLayout_, placed);
    showNotYetMade();
    list->setEnabled(true);
    list->activate();
    // Tab follows the order the rows show, also for rows made later.
    for (std::size_t index = 1; index < rows.size(); ++index) QWidget::setTabOrder(rows[index - 1], rows[index]);
    considerNextBatch();
}

// Adds the next batch after the head without placing the existing rows again. reach_ keeps its
// growth, so a later placeProducts makes at least as many rows. If a batch were 20, a head of 20
// would grow to 40, and a selected row at index 34 would join it.
void SidebarView::extendHead() {
    const std::vector<PortfolioEntry>& entries = model_.entries();
    const std::size_t from = headMade_;
    reach_ += rowsPerBatch;
    const std::size_t to = std::min(reach_, entries.size());
    if (to <= from) return;
    std::vector<PortfolioEntry> added(entries.begin() + static_cast<std::ptrdiff_t>(from),
                                      entries.begin() + static_cast<std::ptrdiff_t>(to));
    // The selected product's row beyond the head joins the head when the head reaches it.
    SidebarRow* joining = beyond_ && *beyond_ < to ? productRows_.widgets().back() : nullptr;
    // The batch also contains the joining product, whose row exists already. That row was looked
    // up before this call because afterwards it need not be the last one.
    const std::vector<SidebarRow*>& rows = productRows_.insert(added, from);
    headMade_ = to;
    moreToMake_ = to < entries.size();
    if (joining) beyond_.reset();

    QLayout* list = scroll_->widget()->layout();
    list->setEnabled(false);
    // Its item behind the spacer goes first, so the loop can put the row at the layout position
    // equal to its list index.
    if (joining) productsLayout_->removeWidget(joining);
    // The head's rows stand first in the layout, one item each: the new ones go right after those made.
    for (std::size_t index = from; index < to; ++index) {
        SidebarRow* row = rows[index];
        productsLayout_->insertWidget(static_cast<int>(index), row);
        // A widget added to a parent already on screen stays hidden until it is shown.
        if (row->isHidden()) row->show();
    }
    showNotYetMade();
    list->setEnabled(true);
    list->activate();
    // Tab goes on from the last row made before to the new ones, and from them to the selected row beyond.
    const std::size_t chainEnd = std::min(rows.size(), to + 1);
    // Starting at 1 or later keeps index - 1 in range for an empty head. With from 20, to 40 and
    // one row beyond, the links run from 19-20 up to 39-40, the last one reaching the selected
    // row.
    for (std::size_t index = std::max<std::size_t>(from, 1); index < chainEnd; ++index)
        QWidget::setTabOrder(rows[index - 1], rows[index]);
    considerNextBatch();
}

// Call this after headMade_, beyond_ and the rows are up to date. beyond_ must not be below
// headMade_, as the unsigned subtraction would wrap.
void SidebarView::showNotYetMade() {
    if (!beyond_) {
        notYetMade_->hide();
        return;
    }
    const std::size_t before = *beyond_ - headMade_;
    // One row's height serves for all: 14 rows to come at a height of 28 give 392. A selected
    // product directly after the head gives 0, and the spacer is hidden.
    notYetMade_->setFixedHeight(static_cast<int>(before) * productRows_.widgets().back()->sizeHint().height());
    notYetMade_->setVisible(before > 0);
}

// Many scroll, range and resize signals may arrive before the timer fires; the active check folds
// them into one batch.
void SidebarView::considerNextBatch() {
    if (!building_.isActive() && nearEndOfRows()) building_.start();
}

// Measures the last row of the head, not the selected row beyond it. The check for an empty head
// also protects the index below.
bool SidebarView::nearEndOfRows() const {
    if (!moreToMake_ || headMade_ == 0 || !isVisible()) return false;
    const SidebarRow* last = productRows_.widgets()[headMade_ - 1];
    const QWidget* viewport = scroll_->viewport();
    // The limit is one viewport height below the visible bottom. With a viewport of 600, a row
    // ending at 1100 calls for more and one ending at 1300 does not; a row scrolled off the top
    // has a negative position and also counts as near.
    return last->mapTo(viewport, QPoint(0, last->height())).y() <= 2 * viewport->height();
}

void SidebarView::buildBatch() {
    // The rows made since the last layout get their places first, so that the end of the rows is where it shows.
    if (QLayout* layout = scroll_->widget()->layout()) layout->activate();
    // The answer may have changed since the timer started, through layout, scrolling or hiding, so
    // it is asked again.
    if (!nearEndOfRows()) return;
    extendHead();
}

// The sidebar is a parent for the moment; adding the row to the products layout moves it under the
// list widget. The handlers keep the id rather than the entry, so the menu is built from the
// model's current entry, and no menu opens if the product is gone.
SidebarRow* SidebarView::makeProductRow(const Uuid& id) {
    auto* row = new SidebarRow(Route::product(id), this);
    row->setObjectName(QStringLiteral("product-") + qs(id.text()));
    auto* fill = new QHBoxLayout(row);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new ProductRow(row));
    connect(row, &QAbstractButton::clicked, this, [this, id] { choose(Route::product(id)); });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& point) {
        if (const auto entry = model_.entry(id)) makeProductMenu(model_, *entry, row)->popup(row->mapToGlobal(point));
    });
    return row;
}

// Expects a row from makeProductRow, whose ProductRow child it looks up and uses unchecked. A
// product without an icon passes an empty image. The accessible name and description are set here
// because the row has no text of its own and the status is otherwise just a dot.
void SidebarView::showProduct(SidebarRow& row, const PortfolioEntry& entry) {
    auto* content = kit::childOfClass<ProductRow>(row);
    const auto icon = model_.icons().find(entry.product.id);
    content->display(entry, icon == model_.icons().end() ? QImage() : icon->second);
    row.setAccessibleName(qs(entry.product.name));
    row.setAccessibleDescription(attentionTitle(entry.entryStatus()));
}

} // namespace bw
