#pragma once

// The product page's recommendations tab: the run controls with the button for an idea of the owner's own,
// the latest run's summary, and the product's decision board (an empty state before the first research; a
// note that they are being read until the model has read them).
// Declined ones are only counted, with a way to the parked log.

#include "core/PortfolioEntry.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class RecommendationBoard;
class RecommendationCard;

namespace kit {
class FrameBatches;
} // namespace kit

class RecommendationsTab final : public QWidget {
public:
    RecommendationsTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    // The board, once the product has recommendations. A tab made with a page that scrolls makes it after the
    // page's first frame; isBuilding is true until then. Put away (its page kept for a later visit), the tab
    // hides the board, cards and all, a frame's time later; shown again, the board follows the page's first
    // frame, as when it was made: that frame does not wait while its hundreds of widgets are shown and painted
    // below the fold. isBuilding is true while the board is still to be hidden or shown.
    RecommendationBoard* board() const { return board_; }
    bool isBuilding() const;
    // What shows while the product has none; null until it first shows.
    QWidget* emptyState() const { return empty_; }
    // What shows while the recommendations are still being read; null until it first shows.
    QWidget* readingState() const { return reading_; }

protected:
    bool event(QEvent* event) override;

private:
    void showLatestRun();
    void showRecommendations();
    // Shows or hides the board and the declined link as the recommendations last shown ask, the board held back
    // while put away.
    void showBoardAndLink();
    // The batch after the frame that makes the board, or shows it again.
    void startBoardLater();

    AppModel& model_;
    PortfolioEntry entry_;
    QWidget* latestRun_;
    QLabel* summary_;
    QWidget* empty_ = nullptr;
    QWidget* reading_ = nullptr;
    RecommendationBoard* board_ = nullptr;
    // The turn that makes the board after the page's first frame; from then on it is made at once.
    QPointer<kit::FrameBatches> boardLater_;
    bool boardNow_ = false;
    // Hides the board a frame's time after the tab was put away; while the board is held back, it and the
    // declined link stay hidden until the batch after the frame that shows the tab again.
    QTimer holding_;
    bool held_ = false;
    QWidget* declined_;
    // What the last refresh found: no recommendations to show, and how many were declined.
    bool none_ = true;
    std::int64_t declinedCount_ = 0;
    // What the recommendations shown were made from: the product's recommendations (by their revision), the
    // declined count and whether they were read.
    struct Shown {
        std::uint64_t revision = 0;
        std::int64_t declined = 0;
        bool reading = false;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown_;
};

// Puts the recommendations tab on every product page.
void registerRecommendationTabs();

} // namespace bw
