#pragma once

// The product page's recommendations tab: the run controls, the latest run's summary, and the product's
// recommendations as cards (an empty state before the first research). Declined ones are only counted, with
// a way to the parked log.

#include "core/PortfolioEntry.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class RecommendationCard;

class RecommendationsTab final : public QWidget {
public:
    RecommendationsTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    // The cards shown, in the model's order.
    std::vector<RecommendationCard*> cards() const;

private:
    void refresh();

    AppModel& model_;
    PortfolioEntry entry_;
    QWidget* latestRun_;
    QLabel* summary_;
    QWidget* empty_;
    QWidget* grid_;
    QWidget* declined_;
};

// Puts the recommendations tab on every product page.
void registerRecommendationTabs();

} // namespace bw
