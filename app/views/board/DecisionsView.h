#pragma once

// The Decisions screen: every recommendation of the portfolio that awaits a decision, in priority order, as
// cards the owner drags into an order of their own, or on the impact map. A click opens a card in the
// inspector; the tick boxes feed the window's selection bar.
//
// A portfolio can hold tens of thousands of awaiting recommendations, so the screen makes cards only for what
// the owner can see and about a screenful ahead: the first batch (more than a large window shows), and the next
// batch each time the scroll position comes within a screenful of the end of the cards made. A batch is made a
// few cards per turn of the event loop, all the cards in sight in the turn the screen shows, so that a click on
// the screen is answered at once with what it shows and the rest follows a frame at a time. Scrolling on reaches every card in turn;
// nothing is made for the part of the list nobody scrolled to. A reload keeps the cards by id, updates them in
// place and shows the new list's head, as many cards as were made. The order is the model's own, kept with the
// recommendations: the screen neither sorts nor copies the list. Put away
// behind another screen, the screen follows no change and makes no cards; it catches up once when it shows
// again. Until the model has read the recommendations (the moment after the start that the read takes), the
// screen says they are being read instead of showing an empty list.

#include "app/kit/FrameBatches.h"
#include "app/kit/KeyedRows.h"
#include "core/Recommendation.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;

namespace bw {

class AppModel;
class ImpactMap;
class ReorderableCard;
class ScreenRegistry;

namespace kit {
class AdaptiveGridLayout;
class PillButton;
class ShownRefresh;
class ScreenScaffold;
class ScreenTitle;
} // namespace kit

class DecisionsView final : public QWidget {
public:
    explicit DecisionsView(AppModel& model, QWidget* parent = nullptr);
    ~DecisionsView() override;

    bool showsMap() const { return showsMap_; }
    void setShowsMap(bool showsMap);
    // The cards shown, in order (none while the map or the empty state shows).
    std::vector<ReorderableCard*> cards() const;
    ReorderableCard* card(const Uuid& id) const;
    // True while cards of the batch due, or the next batch of the map's items, are still to come from the event
    // loop (the list was just shown, or the owner scrolled near the end of those made); false once they are made,
    // also while more remain further down that nobody scrolled to.
    bool isBuilding() const { return building_->isActive(); }
    // How many cards are due when the list is shown, and then per approach to the end of those made. The map
    // shows as many of each cell's items at first, and as many more per approach to its end.
    static constexpr std::size_t cardsPerBatch = 30;
    // How many of the cards due are made per turn of the event loop: no turn is held up by a whole batch. The
    // turn the list is shown in makes at least as many, and all the cards that show at the screen's size.
    static constexpr std::size_t cardsPerTurn = 8;
    // How many recommendations await, with or without a card.
    std::size_t awaitingCount() const { return awaitingCount_; }
    // The map once it has been shown.
    ImpactMap* impactMap() const { return map_; }
    QWidget* picker() const { return picker_; }
    QWidget* emptyState() const { return empty_; }
    // What shows while the recommendations are still being read.
    QWidget* readingState() const { return reading_; }
    QAbstractButton* addIdea() const { return addIdea_; }
    kit::ScreenScaffold* scaffold() const { return scaffold_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Makes the cards of the list's head that the screen shows at its size and are not made yet, all at once:
    // the frame that shows the list shows every card in sight; the rest of the batch due follows a turn at a time.
    void makeCardsInSight();
    // Schedules the next batch when cards remain to be made and the end of those made is within a screenful
    // below what the scroll area shows.
    void considerNextBatch();
    // Adds the next batch of the list's cards at the end of those shown.
    void buildBatch();
    // True when the bottom of `content` (the cards made, or the map) is no more than a screenful below the
    // visible part of the screen.
    bool nearEndOf(const QWidget& content) const;
    // The map's items: the head of each cell's list, up to mapPerCell_ of them, in priority order; notes whether
    // a cell has more (mapCut_). Nullopt when the model's list changed since the last refresh.
    std::optional<std::vector<Recommendation>> mapItems();
    // The records of the list's entries [from, to), as the model holds them now; nullopt when the model's list
    // changed since the last refresh.
    std::optional<std::vector<Recommendation>> awaitingRecords(std::size_t from, std::size_t to) const;

    AppModel& model_;
    bool showsMap_ = false;
    kit::ScreenScaffold* scaffold_;
    kit::ScreenTitle* title_;
    QAbstractButton* addIdea_;
    QWidget* empty_;
    QWidget* reading_;
    QWidget* picker_;
    kit::PillButton* cardsChoice_;
    kit::PillButton* mapChoice_;
    QWidget* grid_;
    kit::AdaptiveGridLayout* gridLayout_;
    ImpactMap* map_ = nullptr;
    kit::KeyedRows<ReorderableCard, Recommendation> cards_;
    // The list shown is the model's proposed order as it stood at the last refresh (the model's revision then):
    // a copy of it, or of tens of thousands of records, would cost the screen a frame and tens of megabytes.
    // Cards exist for its first madeHead_ entries, and are due for its first dueHead_.
    std::uint64_t revision_ = 0;
    std::size_t awaitingCount_ = 0;
    std::size_t madeHead_ = 0;
    std::size_t dueHead_ = 0;
    // A map of tens of thousands of items would make a widget for each: its cells show their heads, and more
    // as the owner scrolls to the end of the map.
    std::size_t mapPerCell_ = cardsPerBatch;
    bool mapCut_ = false;
    kit::FrameBatches* building_ = nullptr;

    kit::ShownRefresh* shownRefresh_; // follows the recommendations while the screen shows
};

// The Decisions screen for its route.
void registerDecisionScreens(ScreenRegistry& screens);

} // namespace bw
