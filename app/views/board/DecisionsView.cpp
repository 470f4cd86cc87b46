#include "app/views/board/DecisionsView.h"

#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/model/AppModel.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/ImpactMap.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/shell/ScreenRegistry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

DecisionsView::DecisionsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      cards_([](const Recommendation& item) { return item.id; },
             [this](const Recommendation& item) { return new ReorderableCard(model_, item, true, grid_); },
             [](ReorderableCard& card, const Recommendation& item) { card.setRecommendation(item); }) {
    setObjectName(QStringLiteral("decisionsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new ScreenScaffold(this);
    outer->addWidget(scaffold_);
    QVBoxLayout* content = scaffold_->contentLayout();
    content->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->addWidget(new ScreenTitle(QStringLiteral("Decisions"),
                                      QStringLiteral("Drag to set your own order. Tick several from one product to "
                                                     "accept them or combine them into one brief."),
                                      this),
                      1, Qt::AlignTop);
    addIdea_ = addOwnIdeaButton(model_, std::nullopt, RecommendationStatus::proposed, this);
    header->addWidget(addIdea_, 0, Qt::AlignTop);
    content->addLayout(header);

    empty_ = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Nothing to decide"),
                                QStringLiteral("New recommendations from your products will wait here."), this);
    content->addWidget(empty_);

    picker_ = new QWidget(this);
    picker_->setObjectName(QStringLiteral("decisionsViewPicker"));
    auto* pickerRow = new QHBoxLayout(picker_);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addStretch(1);
    const ViewPicker segments = makeViewPicker({QStringLiteral("Cards"), QStringLiteral("Impact map")}, picker_);
    cardsChoice_ = segments.choices[0];
    mapChoice_ = segments.choices[1];
    connect(cardsChoice_, &QAbstractButton::clicked, this, [this] { setShowsMap(false); });
    connect(mapChoice_, &QAbstractButton::clicked, this, [this] { setShowsMap(true); });
    pickerRow->addWidget(segments.box);
    content->addWidget(picker_);

    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("decisionCards"));
    // The cards of a row are as tall as its tallest, so their edges and footers line up.
    gridLayout_ = new AdaptiveGridLayout(300, 10, true, grid_);
    content->addWidget(grid_);
    content->addStretch(1);

    building_.setSingleShot(true);
    building_.setInterval(0);
    connect(&building_, &QTimer::timeout, this, &DecisionsView::buildBatch);

    // Kept behind another screen, the view catches up when it shows again.
    shownRefresh_ = new ShownRefresh(*this, [this] { refresh(); });
    connect(&model_, &AppModel::recommendationsChanged, shownRefresh_, &ShownRefresh::request);
    refresh();
}

DecisionsView::~DecisionsView() = default;

void DecisionsView::setShowsMap(bool showsMap) {
    if (showsMap == showsMap_) return;
    showsMap_ = showsMap;
    refresh();
}

std::vector<ReorderableCard*> DecisionsView::cards() const {
    if (!grid_->isVisibleTo(this)) return {};
    return cards_.widgets();
}

ReorderableCard* DecisionsView::card(const Uuid& id) const { return cards_.find(id); }

void DecisionsView::refresh() {
    std::vector<Recommendation> awaiting = model_.proposedRecommendations();
    const bool empty = awaiting.empty();
    empty_->setVisible(empty);
    picker_->setVisible(!empty);
    cardsChoice_->setSelected(!showsMap_);
    mapChoice_->setSelected(showsMap_);
    grid_->setVisible(!empty && !showsMap_);
    if (!empty && showsMap_) {
        if (!map_) {
            map_ = new ImpactMap(model_, awaiting, true, this);
            QVBoxLayout* content = scaffold_->contentLayout();
            content->insertWidget(content->indexOf(grid_), map_);
        } else {
            map_->setItems(awaiting);
        }
    }
    if (map_) map_->setVisible(!empty && showsMap_);
    if (!empty && !showsMap_) {
        // The list is moved, not copied: with thousands awaiting a copy costs the GUI thread a frame or more.
        awaiting_ = std::move(awaiting);
        builtHead_.reset();
        buildBatch();
    } else {
        building_.stop();
    }
}

void DecisionsView::buildBatch() {
    // Put away behind another screen, the building waits: it goes on when the screen shows again.
    if (isPutAway(*this)) {
        building_.stop();
        buildingPaused_ = true;
        return;
    }
    buildingPaused_ = false;
    // The list is unchanged and its head is shown: the batch only adds the next cards at the end.
    if (builtHead_ && *builtHead_ <= awaiting_.size()) {
        const auto from = awaiting_.begin() + static_cast<std::ptrdiff_t>(*builtHead_);
        const auto to = awaiting_.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(awaiting_.size(), *builtHead_ + cardsPerBatch));
        const bool allNew = std::none_of(from, to, [this](const Recommendation& item) { return cards_.find(item.id); });
        if (allNew) {
            cards_.append(std::vector<Recommendation>(from, to), gridLayout_);
            *builtHead_ += static_cast<std::size_t>(to - from);
            if (*builtHead_ < awaiting_.size()) {
                building_.start();
            } else {
                building_.stop();
                awaiting_.clear();
                builtHead_.reset();
            }
            return;
        }
        builtHead_.reset();
    }
    std::vector<Recommendation> shown;
    shown.reserve(awaiting_.size());
    std::size_t made = 0;
    bool missing = false;
    for (const Recommendation& item : awaiting_) {
        if (cards_.find(item.id)) {
            shown.push_back(item);
        } else if (made < cardsPerBatch) {
            shown.push_back(item);
            ++made;
        } else {
            missing = true;
        }
    }
    cards_.show(shown, gridLayout_);
    if (missing) {
        // The cards shown are the head of the list when every one missing comes after them.
        std::size_t head = 0;
        while (head < awaiting_.size() && head < shown.size() && awaiting_[head].id == shown[head].id) ++head;
        if (head == shown.size()) builtHead_ = head;
        building_.start();
    } else {
        building_.stop();
        awaiting_.clear();
    }
}

bool DecisionsView::event(QEvent* event) {
    // A refresh the recommendations asked for while the screen was away has run by now (its filter sees the
    // event first) and re-aimed the building; otherwise the paused building goes on with the list it had.
    if (buildingPaused_ && (event->type() == QEvent::Show || event->type() == QEvent::ShowToParent) &&
        !isPutAway(*this)) {
        buildingPaused_ = false;
        if (!awaiting_.empty() && !showsMap_) building_.start();
    }
    return QWidget::event(event);
}

void registerDecisionScreens(ScreenRegistry& screens) {
    screens.addScreen(
        Route::Kind::decisions,
        [](AppModel& model, const Route&, QWidget* parent) { return new DecisionsView(model, parent); },
        // Coming back shows the cards again; the cards themselves are kept.
        [](QWidget& screen, AppModel&, const Route&) {
            if (auto* view = dynamic_cast<DecisionsView*>(&screen)) view->setShowsMap(false);
        });
}

} // namespace bw
