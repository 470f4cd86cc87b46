/*
 * Shows what the users of one product say: the average rating, the state of each review source,
 * and the themes with some of their reviews. The tab keeps its own copy of the portfolio entry and
 * the set of opened themes; the rest is read from AppModel. The model's signals and header clicks
 * end in UsersTab::refresh, which works out the texts and shares and hands them down to the source
 * rows and theme cards. Three lists, for sources, themes and reviews, match widgets to data by id.
 */
#include "app/views/connections/UsersTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "core/SurfaceKind.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bw {

using namespace kit;

namespace users_tab_detail {

// The most reviews an open theme shows. setTheme takes them from the front of its list, so they
// are the newest only if the model hands reviews over newest first.
constexpr std::size_t newestReviewsShown = 6;

QLabel* usersText(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent,
                  FontStyle style = FontStyle::sans) {
    QLabel* label = plainLabel(text, kitFont(size, weight, style), colour, parent);
    label->setWordWrap(true);
    return label;
}

// Leaves an unchanged label alone, since refresh runs on many signals and setting a text can cost
// a new layout and repaint.
void setUsersText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// The switch has no default, so a compiler can warn when a kind is added and not handled here. The
// last return covers a value outside the named ones.
QColor themeKindColour(ThemeKind kind) {
    switch (kind) {
    case ThemeKind::pain: return Palette::danger();
    case ThemeKind::praise: return Palette::positive();
    case ThemeKind::request: return Palette::accentLight();
    }
    return Palette::textSecondary();
}

QString themeKindWord(ThemeKind kind) {
    switch (kind) {
    case ThemeKind::pain: return QStringLiteral("Pain");
    case ThemeKind::praise: return QStringLiteral("Praise");
    case ThemeKind::request: return QStringLiteral("Request");
    }
    return {};
}

QString themeTrendWord(ThemeTrend trend) {
    switch (trend) {
    case ThemeTrend::growing: return QStringLiteral("Growing");
    case ThemeTrend::steady: return QStringLiteral("Steady");
    case ThemeTrend::shrinking: return QStringLiteral("Shrinking");
    case ThemeTrend::new_: return QStringLiteral("New");
    }
    return {};
}

// Up-right, right and down-right arrows for the three directions, and a middle dot for a new
// theme.
QString themeTrendSymbol(ThemeTrend trend) {
    switch (trend) {
    case ThemeTrend::growing: return QStringLiteral("\u2197");
    case ThemeTrend::steady: return QStringLiteral("\u2192");
    case ThemeTrend::shrinking: return QStringLiteral("\u2198");
    case ThemeTrend::new_: return QStringLiteral("\u00B7");
    }
    return {};
}

// An absent source and a value outside the named ones both give the general word, so the status
// line still reads as a sentence.
QString reviewSourceName(const std::optional<ReviewSource>& source) {
    if (!source) return QStringLiteral("Reviews");
    switch (*source) {
    case ReviewSource::appStoreFeed: return QStringLiteral("App Store (public)");
    case ReviewSource::appStoreConnect: return QStringLiteral("App Store Connect");
    case ReviewSource::googlePlay: return QStringLiteral("Google Play");
    }
    return QStringLiteral("Reviews");
}

// The whole header row is the button: its labels let clicks through to it.
class ThemeHeaderButton final : public QAbstractButton {
public:
    explicit ThemeHeaderButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Reached with the Tab key but not focused by a click, so using the mouse does not bring
        // up the focus ring.
        setFocusPolicy(Qt::TabFocus);
    }
    // The four size functions all ask the layout, which ThemeCard installs after construction.
    // Until then they give an invalid size or -1, Qt's way of stating no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // Lets the header grow taller when a long title wraps in a narrow window.
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(Palette::accentLight(), 1));
        // The half-pixel inset keeps the one-pixel line inside the widget: a header 100 by 20 gets
        // a frame from 0.5 to 99.5 across and 0.5 to 19.5 down.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

} // namespace users_tab_detail

using namespace users_tab_detail;

// Reviews without a rating count neither in the sum nor in the divisor. Ratings of 5, 4 and none
// give 9 / 2, so "4.5 average". With no rated review there is no text, which also avoids dividing
// by zero, and refresh then hides the average and the count.
std::optional<QString> averageRatingText(const std::vector<UserVoiceItem>& items) {
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const UserVoiceItem& item : items) {
        if (!item.rating) continue;
        // Store ratings are 1 to 5; anything else is clamped, so a stray figure cannot swing the sum.
        sum += std::clamp<std::int64_t>(*item.rating, 0, 5);
        ++count;
    }
    if (count == 0) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f average", static_cast<double>(sum) / static_cast<double>(count));
    return QString::fromUtf8(text);
}

// Counts the same reviews that averageRatingText divides by, so the two labels shown side by side
// agree. One rated review gives "1 recent review", two give "2 recent reviews".
QString ratedCountText(const std::vector<UserVoiceItem>& items) {
    const auto rated = std::count_if(items.begin(), items.end(), [](const UserVoiceItem& item) { return item.rating.has_value(); });
    return QStringLiteral("across the ") + QString::number(rated) + QStringLiteral(" recent review") +
           (rated == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" collected here");
}

// A review waits for as long as it has no triagedAt. When none waits, the empty result tells
// refresh to hide the note.
std::optional<QString> waitingText(const std::vector<UserVoiceItem>& items) {
    const auto waiting = std::count_if(items.begin(), items.end(), [](const UserVoiceItem& item) { return !item.triagedAt; });
    if (waiting == 0) return std::nullopt;
    return QString::number(waiting) + QStringLiteral(" review") + (waiting == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" will be grouped into themes on the next research run.");
}

// The share of the bar to fill, relative to the largest theme: 3 of 12 gives 0.25. A largest count
// below 1 is taken as 1 to avoid dividing by zero, and the clamp keeps the result from 0 to 1 for
// a negative count or one above the largest.
double themeBarShare(std::int64_t count, std::int64_t largest) {
    const double whole = static_cast<double>(std::max<std::int64_t>(largest, 1));
    return std::clamp(static_cast<double>(count) / whole, 0.0, 1.0);
}

QString reviewDateLine(const UserVoiceItem& item) {
    QString stars;
    // At most five stars, and none for a missing, zero or negative rating. The check comes first
    // because the number is used as the length of the string.
    if (item.rating && *item.rating > 0) stars = QString(static_cast<qsizetype>(std::min<std::int64_t>(*item.rating, 5)), QChar(0x2605));
    return stars + QLatin1Char(' ') + localDate(localDateTime(item.reviewedAt, Calendar::local()), "yMMMd");
}

// A count of 12 in a growing theme reads "12 ↗ Growing".
QString themeCountText(const UserTheme& theme) {
    return QString::number(theme.itemCount) + QLatin1Char(' ') + themeTrendSymbol(theme.trend) + QLatin1Char(' ') +
           themeTrendWord(theme.trend);
}

// ---------------------------------------------------------------------------------------------------------

ThemeBar::ThemeBar(QWidget* parent) : QWidget(parent) { setFixedSize(130, 6); }

// Expects a share from 0 to 1, as themeBarShare gives; the bar itself does not clamp it. The exact
// comparison is enough to skip a repaint when refresh passes the same value again.
void ThemeBar::setShare(double share) {
    if (share == share_) return;
    share_ = share;
    update();
}

void ThemeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surfaceHigh());
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    // At the fixed width of 130, a share of 0.25 fills 32.5 pixels.
    const double fill = share_ * width();
    if (fill <= 0) return;
    painter.setBrush(Palette::accentLight());
    // The corner radius is held to half the filled width, so a sliver 2 pixels wide gets a radius
    // of 1 and keeps rounded ends.
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), std::min(3.0, fill / 2), 3);
}

ReviewRow::ReviewRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    date_ = usersText(QString(), 11, QFont::Normal, Palette::textTertiary(), this, FontStyle::mono);
    date_->setObjectName(QStringLiteral("reviewDate"));
    column->addWidget(date_);
    text_ = usersText(QString(), 13, QFont::Normal, Palette::textSecondary(), this);
    text_->setObjectName(QStringLiteral("reviewText"));
    // Lets the user select and copy the wording of a review.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);
}

void ReviewRow::setItem(const UserVoiceItem& item) {
    setUsersText(date_, reviewDateLine(item));
    setUsersText(text_, qs(item.text));
}

void ReviewRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::background());
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// The second function reads details_ through this when a row is made, not here, where details_
// does not exist yet. The list must therefore not be shown before the constructor body has run.
ThemeCard::ThemeCard(QWidget* parent)
    : Card(parent), reviews_([](const UserVoiceItem& item) { return item.id; },
                             [this](const UserVoiceItem&) { return new ReviewRow(details_); },
                             [](ReviewRow& row, const UserVoiceItem& item) { row.setItem(item); }) {
    setObjectName(QStringLiteral("themeCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 11, 14, 11);
    column->setSpacing(10);

    header_ = new ThemeHeaderButton(this);
    header_->setObjectName(QStringLiteral("themeHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    kind_ = new Tag({}, header_);
    auto* kindSlot = new QWidget(header_);
    // The tag sits in a slot with a minimum width, so titles start at the same place in each card
    // whose tag fits, whether it says Pain or Request.
    kindSlot->setMinimumWidth(66);
    auto* kindSlotLayout = new QHBoxLayout(kindSlot);
    kindSlotLayout->setContentsMargins(0, 0, 0, 0);
    kindSlotLayout->addWidget(kind_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(kindSlot);
    title_ = usersText(QString(), 14, QFont::DemiBold, Palette::textPrimary(), header_);
    title_->setObjectName(QStringLiteral("themeTitle"));
    row->addWidget(title_, 1);
    bar_ = new ThemeBar(header_);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    count_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), header_);
    count_->setObjectName(QStringLiteral("themeCount"));
    // A fixed column keeps the bars lined up from card to card. setTheme measures the count
    // against this width.
    count_->setFixedWidth(104);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(count_);
    column->addWidget(header_);

    details_ = new QWidget(this);
    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    summary_ = usersText(QString(), 13, QFont::Normal, Palette::textSecondary(), details_);
    summary_->setObjectName(QStringLiteral("themeSummary"));
    details->addWidget(summary_);
    // The review rows get a widget and layout of their own, so the list can manage them without
    // touching the summary above.
    auto* reviews = new QWidget(details_);
    reviewLayout_ = new QVBoxLayout(reviews);
    reviewLayout_->setContentsMargins(0, 0, 0, 0);
    reviewLayout_->setSpacing(10);
    details->addWidget(reviews);
    column->addWidget(details_);
    details_->hide();
}

// Runs on each refresh of the tab, so most steps compare before they change anything. The items
// must be this theme's reviews alone, and largest must be the same for all cards, or their bars
// could not be compared.
void ThemeCard::setTheme(const UserTheme& theme, const std::vector<UserVoiceItem>& items, std::int64_t largest,
                         bool open) {
    const QColor colour = themeKindColour(theme.kind);
    const TagSpec spec{themeKindWord(theme.kind), colour, Palette::withOpacity(colour, 0.16)};
    if (kind_->spec() != spec) kind_->setSpec(spec);
    setUsersText(title_, qs(theme.title));
    bar_->setShare(themeBarShare(theme.itemCount, largest));
    const QString count = themeCountText(theme);
    setUsersText(count_, count);
    // The count shrinks to fit its column rather than being cut.
    QFont font = kitFont(11, QFont::Normal, FontStyle::mono);
    // Measured afresh at the normal size each time, so a count that gets shorter returns from the
    // small font to the normal one.
    if (QFontMetrics(font).horizontalAdvance(count) > count_->width()) font.setPixelSize(9);
    if (count_->font() != font) count_->setFont(font);
    header_->setAccessibleName(qs(theme.title));
    // The bar and the arrow say nothing to a screen reader, so the count and trend are put in
    // words, such as "12 reviews, Growing".
    header_->setAccessibleDescription(QString::number(theme.itemCount) + QStringLiteral(" reviews, ") +
                                      themeTrendWord(theme.trend));
    setUsersText(summary_, qs(theme.summary));
    // The smaller of the two lengths keeps the end iterator in range: 4 reviews give 4 and 20 give
    // 6.
    std::vector<UserVoiceItem> newest(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), newestReviewsShown)));
    // A closed card does no work on review rows. When it opens, the rows are brought up to date
    // before the details appear.
    if (open) reviews_.show(newest, reviewLayout_);
    // isVisibleTo asks whether the details would show if the card did. isVisible would be false
    // whenever the card itself is not on screen, and the comparison would then be wrong.
    if (details_->isVisibleTo(this) != open) details_->setVisible(open);
}

// ---------------------------------------------------------------------------------------------------------

ReviewSourceRow::ReviewSourceRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("reviewSource"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // An empty place for the platform chip, because the kind of surface is not known until
    // setSurface.
    chipSlot_ = new QWidget(this);
    auto* chipLayout = new QHBoxLayout(chipSlot_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chipSlot_, 0, Qt::AlignVCenter);
    status_ = usersText(QString(), 12, QFont::Normal, Palette::textTertiary(), this);
    status_->setObjectName(QStringLiteral("sourceStatus"));
    row->addWidget(status_, 1);
    connections_ = new TextButton(QStringLiteral("Connections"), QString(), kitFont(12), Palette::accentLight(), this);
    connections_->setObjectName(QStringLiteral("openConnections"));
    row->addWidget(connections_, 0, Qt::AlignVCenter);
    connect(connections_, &QAbstractButton::clicked, this, [this] { model_.setRoute(Route::connections()); });
}

// Chooses between three states: never fetched, failed, and fetched. An error comes before the
// fetch time, so a source that worked earlier still shows its latest failure.
void ReviewSourceRow::setSurface(const Surface& surface, const std::optional<SurfaceSyncState>& state) {
    if (kind_ != surface.kind) {
        kind_ = surface.kind;
        // Deleted at once rather than later, so the old chip has left the layout before the new
        // one is added. The loop runs over a list of its own, which the deletions do not disturb.
        for (QWidget* chip : chipSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete chip;
        chipSlot_->layout()->addWidget(new PlatformChip(surface.kind, chipSlot_));
    }
    QString text;
    QColor colour = Palette::textTertiary();
    bool offerConnections = false;
    if (!state) {
        // A Mac app without an identifier gets a hint to add one in place of the plain "Not
        // fetched yet".
        text = surface.kind == SurfaceKind::mac && surface.identifier.empty()
                   ? QStringLiteral("Reviews come from the Mac App Store. Add a bundle ID if this app is listed there.")
                   : QStringLiteral("Not fetched yet");
    } else if (state->lastError) {
        text = qs(*state->lastError);
        // A Mac error keeps the quiet colour; on the other platforms it is marked for attention.
        if (surface.kind != SurfaceKind::mac) colour = Palette::attention();
        // The button to the connections is offered when the state names no source, and for any
        // Android error. An iPhone error with a known source shows just its message.
        offerConnections = !state->source || surface.kind == SurfaceKind::android;
    } else {
        text = reviewSourceName(state->source) + QStringLiteral(" · updated ") +
               namedRelativeTime(state->lastSyncAt, model_.now());
    }
    setUsersText(status_, text);
    setLabelColour(status_, colour);
    connections_->setVisible(offerConnections);
    // Several rows can show the same button, so the platform is added to its spoken name to tell
    // them apart.
    connections_->setAccessibleName(rowControlName(connections_->text() + QStringLiteral(" for"), qs(title(surface.kind))));
}

// ---------------------------------------------------------------------------------------------------------

UsersTab::UsersTab(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry)),
      sources_([](const Surface& surface) { return surface.id; },
               [this](const Surface&) { return new ReviewSourceRow(model_, content_); },
               [this](ReviewSourceRow& row, const Surface& surface) {
                   row.setSurface(surface, model_.syncStateForSurface(surface.id));
               }),
      themes_([](const UserTheme& theme) { return theme.id; },
              [this](const UserTheme& theme) {
                  auto* card = new ThemeCard(content_);
                  // The id is copied because the click comes long after this theme reference has
                  // ended.
                  const Uuid id = theme.id;
                  connect(card->header(), &QAbstractButton::clicked, this, [this, id] { toggleTheme(id); });
                  return card;
              },
              [](ThemeCard&, const UserTheme&) {}) {
    setObjectName(QStringLiteral("usersTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    noSources_ = new EmptyStateView(QStringLiteral("person.2"), QStringLiteral("No review sources for this product"),
                                    QStringLiteral("Reviews come from iPhone, Mac and Android apps. Add one of them "
                                                   "to this product to read what its users say."),
                                    this);
    noSources_->setObjectName(QStringLiteral("noReviewSources"));
    column->addWidget(noSources_);

    content_ = new QWidget(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto* summary = new QHBoxLayout;
    summary->setSpacing(12);
    average_ = plainLabel(QString(), kitFont(14, QFont::DemiBold), Palette::textPrimary(), content_);
    average_->setObjectName(QStringLiteral("ratingAverage"));
    summary->addWidget(average_);
    count_ = plainLabel(QString(), kitFont(12), Palette::textTertiary(), content_);
    count_->setObjectName(QStringLiteral("ratingCount"));
    summary->addWidget(count_);
    summary->addStretch(1);
    spinner_ = new Spinner(14, content_);
    spinner_->setObjectName(QStringLiteral("fetchingReviews"));
    summary->addWidget(spinner_);
    fetch_ = new KitButton(QStringLiteral("Fetch Reviews"), KitButton::Style::quiet, content_);
    fetch_->setObjectName(QStringLiteral("fetchReviews"));
    summary->addWidget(fetch_);
    stack->addLayout(summary);

    auto* sourceList = new QWidget(content_);
    sourceLayout_ = new QVBoxLayout(sourceList);
    sourceLayout_->setContentsMargins(0, 0, 0, 0);
    sourceLayout_->setSpacing(6);
    stack->addWidget(sourceList);

    waiting_ = usersText(QString(), 12, QFont::Normal, Palette::textTertiary(), content_);
    waiting_->setObjectName(QStringLiteral("waitingNote"));
    stack->addWidget(waiting_);
    noReviews_ = new EmptyStateView(QStringLiteral("text.bubble"), QStringLiteral("No reviews yet"),
                                    QStringLiteral("Click Fetch Reviews, or wait for this product's next run."), content_);
    noReviews_->setObjectName(QStringLiteral("noReviews"));
    stack->addWidget(noReviews_);
    auto* themeList = new QWidget(content_);
    themeLayout_ = new QVBoxLayout(themeList);
    themeLayout_->setContentsMargins(0, 0, 0, 0);
    themeLayout_->setSpacing(10);
    stack->addWidget(themeList);
    column->addWidget(content_);
    column->addStretch(1);

    // entry_ is read at the moment of the click, so the fetch uses the latest copy of the product.
    connect(fetch_, &QPushButton::clicked, this,
            [this] { startOperation(this, model_.syncReviews(entry_)); });
    // The four signals must have the same signature, or the type of this list could not be
    // deduced.
    for (auto signal : {&AppModel::voiceItemsChanged, &AppModel::themesChanged, &AppModel::syncStatesChanged,
                        &AppModel::syncingProductsChanged}) {
        connect(&model_, signal, this, &UsersTab::refresh);
    }
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        // entry_ is a copy and does not follow the model, so it is replaced before refresh reads
        // its surfaces. If the model no longer has the product, the last copy stays.
        if (const auto updated = model_.entry(entry_.product.id)) entry_ = *updated;
        refresh();
    });
    // Comes last because refresh touches nearly all the widgets and layouts made above.
    refresh();
}

UsersTab::~UsersTab() = default;

// Web surfaces are left out and the rest keep their order. An empty result makes the tab show the
// note about missing review sources instead of its content.
std::vector<Surface> UsersTab::reviewSurfaces(const PortfolioEntry& entry) {
    std::vector<Surface> surfaces;
    for (const Surface& surface : entry.surfaces) {
        if (!isWeb(surface.kind)) surfaces.push_back(surface);
    }
    return surfaces;
}

void UsersTab::toggleTheme(const Uuid& themeID) {
    // erase returns how many ids it removed, so a theme that was open is closed, and one that was
    // not is added. The set lives in the tab, and the cards are told their state by refresh.
    if (!expanded_.erase(themeID)) expanded_.insert(themeID);
    refresh();
}

void UsersTab::refresh() {
    const std::vector<Surface> surfaces = reviewSurfaces(entry_);
    noSources_->setVisible(surfaces.empty());
    content_->setVisible(!surfaces.empty());
    // The hidden content may keep old values; they are worked out again once the product has a
    // surface with reviews.
    if (surfaces.empty()) return;

    const Uuid& productID = entry_.product.id;
    const std::vector<UserVoiceItem> items = model_.voiceItemsForProduct(productID);
    const std::vector<UserTheme> themes = model_.themesForProduct(productID);

    const std::optional<QString> average = averageRatingText(items);
    average_->setVisible(average.has_value());
    count_->setVisible(average.has_value());
    if (average) {
        setUsersText(average_, *average);
        setUsersText(count_, ratedCountText(items));
    }
    const bool fetching = model_.syncingProducts().contains(productID);
    spinner_->setVisible(fetching);
    // The spinner takes the button's place during a fetch, so a second fetch of this product
    // cannot be started from here.
    fetch_->setVisible(!fetching);

    sources_.show(surfaces, sourceLayout_);

    const std::optional<QString> waiting = waitingText(items);
    waiting_->setVisible(waiting.has_value());
    if (waiting) setUsersText(waiting_, *waiting);
    // Themes without reviews still count as content, so the note needs both lists to be empty.
    noReviews_->setVisible(themes.empty() && items.empty());

    std::int64_t largest = 1;
    // max_element on an empty list gives the end, which must not be read. Counts of 4, 12 and 6
    // give 12, and the bars then fill to a third, the whole and a half.
    if (!themes.empty()) {
        largest = std::max_element(themes.begin(), themes.end(), [](const UserTheme& a, const UserTheme& b) {
                      return a.itemCount < b.itemCount;
                  })->itemCount;
    }
    // Must come before the loop, which looks up the cards made here. The list's own update
    // function does nothing, because a card also needs its reviews, the largest count and its open
    // state.
    themes_.show(themes, themeLayout_);
    for (const UserTheme& theme : themes) {
        ThemeCard* card = themes_.find(theme.id);
        if (!card) continue;
        std::vector<UserVoiceItem> ofTheme;
        for (const UserVoiceItem& item : items) {
            // Keeps the model's order, on which the choice of newest reviews in setTheme depends.
            // A review whose theme is not listed appears in no card.
            if (item.themeID == theme.id) ofTheme.push_back(item);
        }
        card->setTheme(theme, ofTheme, largest, expanded_.contains(theme.id));
    }
}

} // namespace bw
