#pragma once

// The Decisions screen: every recommendation of the portfolio that awaits a decision, in priority order, as
// cards the owner drags into an order of their own, or on the impact map. A click opens a card in the
// inspector; the tick boxes feed the window's selection bar.
//
// A portfolio can hold thousands of awaiting recommendations, so the screen makes the first cards (more than
// a window shows) at once and the rest a batch at a time from the event loop, each batch well under a frame:
// the screen opens at once and stays responsive while the rest arrive. Cards already made are kept by id
// whatever a reload does meanwhile, and a reload only re-aims the building at the new list. Put away behind
// another screen, the building pauses and goes on with the same list when the screen shows again: the list is
// read and sorted again only when the recommendations changed meanwhile.

#include "app/kit/KeyedRows.h"
#include "core/Recommendation.h"

#include <QTimer>
#include <QWidget>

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
    // True while cards of the current list remain to be made.
    bool isBuilding() const { return building_.isActive(); }
    // How many cards are made at once when the list is shown, and then per turn of the event loop.
    static constexpr std::size_t cardsPerBatch = 30;
    // The map once it has been shown.
    ImpactMap* impactMap() const { return map_; }
    QWidget* picker() const { return picker_; }
    QWidget* emptyState() const { return empty_; }
    QAbstractButton* addIdea() const { return addIdea_; }
    kit::ScreenScaffold* scaffold() const { return scaffold_; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    // Shows the cards made so far in the list's order, plus up to one batch of new ones; schedules the next
    // batch while some are missing.
    void buildBatch();

    AppModel& model_;
    bool showsMap_ = false;
    kit::ScreenScaffold* scaffold_;
    QAbstractButton* addIdea_;
    QWidget* empty_;
    QWidget* picker_;
    kit::PillButton* cardsChoice_;
    kit::PillButton* mapChoice_;
    QWidget* grid_;
    kit::AdaptiveGridLayout* gridLayout_;
    ImpactMap* map_ = nullptr;
    kit::KeyedRows<ReorderableCard, Recommendation> cards_;
    // The list the cards are being built for.
    std::vector<Recommendation> awaiting_;
    QTimer building_;
    // True while the building waits for the screen to show again (it was put away with cards still to make).
    bool buildingPaused_ = false;
    // How many of awaiting_ from its head have their cards shown in order, once a batch left them so (the next
    // batch then only adds cards at the end); nullopt while the cards shown are not such a head.
    std::optional<std::size_t> builtHead_;
    kit::ShownRefresh* shownRefresh_; // follows the recommendations while the screen shows
};

// The Decisions screen for its route.
void registerDecisionScreens(ScreenRegistry& screens);

} // namespace bw
