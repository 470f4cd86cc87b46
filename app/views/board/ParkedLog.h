#pragma once

// The Parked Log: every recommendation set aside, so nothing is lost. Parked ones stand in groups by the
// priority they were parked with, declined ones (behind the switch) with the reason they were turned down.
// A row opens its recommendation in the inspector; a parked row can be ticked into the selection and
// re-explored, and shows its latest re-exploration; a declined row can be restored to Awaiting. Pills
// filter by product when the list spans two or more. The declined history can be long: the log shows the
// most recently declined ones the model holds, and "Show more" reads the older ones a page at a time.

#include "app/kit/KeyedRows.h"
#include "app/kit/Panels.h"
#include "base/Uuid.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class LatestReExploration;
class ReExploreButton;
class ScreenRegistry;
class SelectionCheckbox;
enum class RatingLevel : std::uint8_t;
struct PortfolioEntry;
struct Recommendation;

namespace kit {
class KitButton;
class PillButton;
class Tag;
} // namespace kit

// What the log lists for a side and a product filter: the side's recommendations of that product (all
// products for none) in the model's order, and the products the filter offers: those of the side's whole
// list that have an entry, by name in plain code-point order.
struct ParkedLogLists {
    std::vector<Recommendation> filtered;
    std::vector<PortfolioEntry> filterProducts;
};
// `moreDeclined` are declined recommendations read beyond those the model holds; they join the declined list.
ParkedLogLists parkedLogLists(const AppModel& model, bool showsDeclined, const std::optional<Uuid>& productFilter,
                              const std::vector<Recommendation>& moreDeclined = {});
// The detail line of a row: the product's name ("Product" when it is gone), then " · " and the note.
QString parkedLogDetail(const AppModel& model, const Uuid& productID, const std::optional<std::string>& note);

class ParkedRow final : public kit::RoundedPanel {
public:
    ParkedRow(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~ParkedRow() override;
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const { return *recommendation_; }
    QString title() const;
    QString detail() const;
    bool showsNewEvidence() const;
    kit::KitButton* viewButton() const { return view_; }
    ReExploreButton* reExploreButton() const { return reExplore_; }
    LatestReExploration* reExploration() const { return reExploration_; }

private:
    void refresh();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    SelectionCheckbox* checkbox_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* newEvidence_;
    kit::KitButton* view_;
    ReExploreButton* reExplore_;
    LatestReExploration* reExploration_;
};

class DeclinedRow final : public kit::RoundedPanel {
public:
    DeclinedRow(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~DeclinedRow() override;
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const { return *recommendation_; }
    QString title() const;
    QString detail() const;
    // The reason's tag text; empty when the row shows none.
    QString tagText() const;
    kit::KitButton* viewButton() const { return view_; }
    kit::KitButton* restoreButton() const { return restore_; }

private:
    void refresh();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    kit::Tag* tag_;
    QLabel* title_;
    QLabel* detail_;
    kit::KitButton* view_;
    kit::KitButton* restore_;
};

// One priority's group of parked rows: the level's tag and count over the rows.
class ParkedGroup final : public QWidget {
public:
    ParkedGroup(AppModel& model, RatingLevel level, QWidget* parent = nullptr);
    void display(const std::vector<Recommendation>& items);
    int count() const;
    std::vector<ParkedRow*> rows() const { return rows_.widgets(); }

private:
    QLabel* count_;
    QWidget* list_;
    kit::KeyedRows<ParkedRow, Recommendation> rows_;
};

class ParkedLogView final : public QWidget {
public:
    explicit ParkedLogView(AppModel& model, QWidget* parent = nullptr);
    ~ParkedLogView() override;

    void setShowsDeclined(bool showsDeclined);
    void setProductFilter(const std::optional<Uuid>& productID);
    bool showsDeclined() const { return showsDeclined_; }
    const std::optional<Uuid>& productFilter() const { return productFilter_; }

    // None while hidden.
    QWidget* sideSwitch() const;
    kit::PillButton* parkedSegment() const { return parkedSegment_; }
    kit::PillButton* declinedSegment() const { return declinedSegment_; }
    QWidget* productFilterRow() const;
    // The filter's pill titles, "All" first; empty while the filter row is hidden.
    QStringList filterTitles() const;
    kit::PillButton* filterPill(const QString& title) const;
    // The empty state shown, or none.
    QWidget* emptyState() const;
    // The parked groups shown, high first.
    std::vector<ParkedGroup*> shownGroups() const;
    std::vector<DeclinedRow*> declinedRows() const;
    ParkedRow* parkedRow(const Uuid& id) const;
    DeclinedRow* declinedRow(const Uuid& id) const { return declined_.find(id); }
    kit::KitButton* addIdeaButton() const { return addIdea_; }
    // Reads the next page of declined recommendations beyond those shown; none while every one is shown.
    kit::KitButton* showMoreButton() const;

    // Declined recommendations read per page beyond those the model holds.
    static constexpr std::int64_t declinedPageSize = 100;

private:
    void refresh();
    void showMoreDeclined();
    // Reads the pages already shown again, so that they follow on from what the model now holds.
    void rereadDeclinedPages();
    void takeDeclinedPage(std::uint64_t request, bool replacing, std::vector<Recommendation> page);

    AppModel& model_;
    bool showsDeclined_ = false;
    std::optional<Uuid> productFilter_;

    kit::KitButton* addIdea_;
    QWidget* switch_;
    kit::PillButton* parkedSegment_;
    kit::PillButton* declinedSegment_;
    QWidget* emptyParked_;
    QWidget* emptyDeclined_;
    QWidget* filterRow_;
    kit::PillButton* allPill_;
    kit::KeyedRows<kit::PillButton, PortfolioEntry> filterPills_;
    std::array<ParkedGroup*, 3> groups_;
    QWidget* declinedList_;
    kit::KeyedRows<DeclinedRow, Recommendation> declined_;
    kit::KitButton* showMore_;
    // The declined recommendations read beyond the model's, in the log's order, and the latest read asked.
    std::vector<Recommendation> moreDeclined_;
    std::uint64_t declinedRequest_ = 0;
};

// The Parked Log's route.
void registerParkedLogScreens(ScreenRegistry& screens);

} // namespace bw
