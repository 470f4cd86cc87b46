#include "app/views/board/RecommendationsTab.h"

#include "app/kit/Controls.h"
#include "app/kit/FrameBatches.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/ShownRefresh.h"
#include "app/model/AppModel.h"
#include "app/model/Route.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/Screens.h"
#include "app/views/research/RunControls.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

RecommendationsTab::RecommendationsTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry) {
    setObjectName(QStringLiteral("recommendationsTab"));
    // It paints nothing of its own: grown by the board's batches, only what is newly in sight is painted.
    setAttribute(Qt::WA_StaticContents);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(new RunControls(model_, entry_, this));
    controls->addStretch(1);
    controls->addWidget(addOwnIdeaButton(model_, entry_.id(), RecommendationStatus::proposed, this));
    stack->addLayout(controls);

    latestRun_ = new QWidget(this);
    auto* latest = new QVBoxLayout(latestRun_);
    latest->setContentsMargins(0, 0, 0, 0);
    latest->setSpacing(5);
    latest->addWidget(new MonoLabel(QStringLiteral("Latest run"), latestRun_));
    summary_ = plainLabel(QString(), kitFont(14), Palette::textPrimary(), latestRun_);
    summary_->setObjectName(QStringLiteral("latestRunSummary"));
    summary_->setWordWrap(true);
    latest->addWidget(summary_);
    stack->addWidget(latestRun_);

    auto* declined = new QPushButton(this);
    declined->setObjectName(QStringLiteral("declinedLink"));
    declined->setFlat(true);
    declined->setCursor(Qt::PointingHandCursor);
    declined->setFont(kitFont(12, QFont::Medium));
    declined->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                                .arg(Palette::textTertiary().name()));
    declined->setToolTip(QStringLiteral("Open the Parked Log to see or restore these"));
    connect(declined, &QPushButton::clicked, this, [this] { model_.setRoute(Route::parked()); });
    declined_ = declined;
    stack->addWidget(declined_, 0, Qt::AlignLeft);
    stack->addStretch(1);

    // One change refreshes what it changes once: the board follows the recommendations, the latest run's
    // summary the product's entry.
    connect(&model_, &AppModel::recommendationsChanged, this, &RecommendationsTab::showRecommendations);
    connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
        if (!change.concerns(entry_.id())) return;
        if (const PortfolioEntry* fresh = model_.findEntry(entry_.id())) entry_ = *fresh;
        showLatestRun();
    });
    holding_.setSingleShot(true);
    holding_.setInterval(FrameBatches::frameWait);
    connect(&holding_, &QTimer::timeout, this, [this] {
        if (!board_ || !isPutAway(*this)) return;
        held_ = true;
        showBoardAndLink();
    });
    showLatestRun();
    showRecommendations();
}

bool RecommendationsTab::isBuilding() const {
    return (boardLater_ && boardLater_->isActive()) || holding_.isActive();
}

bool RecommendationsTab::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Hide:
        // Hidden with its page (the event comes while the page hides): the board goes after that frame.
        if (board_ && !held_) holding_.start();
        break;
    case QEvent::Show:
        holding_.stop();
        if (held_) startBoardLater();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void RecommendationsTab::showLatestRun() {
    const bool hasSummary = entry_.lastRun && !entry_.lastRun->summary.empty();
    setShown(*latestRun_, hasSummary);
    if (hasSummary) summary_->setText(QString::fromStdString(entry_.lastRun->summary));
}

void RecommendationsTab::showRecommendations() {
    // The model holds only the most recently declined recommendations: the declined count is the store's.
    const std::int64_t declinedCount = model_.declinedRecommendationCount(entry_.id());
    // Not read yet: no board and no empty state, which would read as the product having none.
    const bool reading = !model_.hasReadRecommendations();
    // A change of other products' recommendations leaves the tab as it is.
    const std::uint64_t revision = model_.productRecommendationsRevision(entry_.id());
    const Shown shown{revision, declinedCount, reading};
    if (shown_ == shown) return;
    shown_ = shown;
    const bool none = model_.productRecommendationCount(entry_.id()) == 0 && declinedCount == 0;
    // What shows in place of the board (at most one of them at a time) goes before the declined link, made the
    // first time it shows. While the tab is being made, what it shows is left to show with it: an explicit show
    // would lay it out then, at the size the tab has before it is placed.
    const auto place = [this](QWidget* widget) {
        auto* stack = static_cast<QVBoxLayout*>(layout());
        stack->insertWidget(stack->indexOf(declined_), widget);
    };
    if (reading && !reading_) {
        reading_ = new EmptyStateView(QStringLiteral("lightbulb"), QStringLiteral("Reading recommendations\u2026"),
                                      QStringLiteral("They show here in a moment."), this);
        reading_->setObjectName(QStringLiteral("readingRecommendations"));
        place(reading_);
    }
    if (reading_) setShown(*reading_, reading);
    if (none && !reading && !empty_) {
        empty_ = new EmptyStateView(QStringLiteral("lightbulb"), QStringLiteral("No recommendations yet"),
                                    QStringLiteral("Run research to get improvements and new ideas for this product."),
                                    this);
        place(empty_);
    }
    if (empty_) setShown(*empty_, none && !reading);
    // A tab made with its page, on a page that scrolls, makes its board after the page's first frame: the board
    // starts at the fold or below it, and that frame would show at most its lanes' headers. The link under the
    // board waits for it, so as not to stand in its place for a frame.
    if (!none && !board_ && !isVisible() && onScrollingPage(*this) && !boardNow_) {
        startBoardLater();
        setShown(*declined_, false);
        return;
    }
    if (!none && !board_) {
        board_ = new RecommendationBoard(model_, model_.recommendationsForProduct(entry_.id()), entry_.id(), this);
        place(board_);
    } else if (board_) {
        board_->setItems(model_.recommendationsForProduct(entry_.id()));
    }
    none_ = none;
    declinedCount_ = declinedCount;
    showBoardAndLink();
    static_cast<QPushButton*>(declined_)->setText(QString::number(declinedCount) + QStringLiteral(" declined"));
}

void RecommendationsTab::showBoardAndLink() {
    if (board_) setShown(*board_, !none_ && !held_);
    setShown(*declined_, declinedCount_ > 0 && !held_);
}

void RecommendationsTab::startBoardLater() {
    // The board made, or held back, comes in the batch after the frame.
    if (!boardLater_) {
        boardLater_ = new FrameBatches(*this, [this] {
            boardNow_ = true;
            if (!board_) {
                shown_.reset();
                showRecommendations();
            } else if (held_) {
                held_ = false;
                showBoardAndLink();
            }
        });
    }
    boardLater_->start();
}

void registerRecommendationTabs() {
    registerProductTab(ProductTab::recommendations, [](AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
        return new RecommendationsTab(model, entry, parent);
    });
}

} // namespace bw
