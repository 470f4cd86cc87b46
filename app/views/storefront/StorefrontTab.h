#pragma once

// A product's Storefront tab: for each surface the latest storefront review (how the public listing or page
// attracts and persuades a first-time visitor, what to keep, and findings with replacement copy), a button
// that reviews the storefront now, and below them the acquisition guide.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "core/PortfolioEntry.h"
#include "core/StorefrontReview.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AcquisitionGuideView;
class AppModel;
class ScreenRegistry;
namespace kit {
class MonoLabel;
class Spinner;
} // namespace kit

// "Headline", "Call to action", "Trust and proof", ...
QString storefrontAreaTitle(StorefrontArea area);

// One surface's latest review: the surface's kind, the newest of its reviews.
struct SurfaceStorefront {
    Surface surface;
    StorefrontReview review;
};
// For each of the entry's surfaces in order, the first of the reviews (newest first) of that surface; surfaces
// without one are left out, as are reviews of surfaces the entry no longer has.
std::vector<SurfaceStorefront> latestStorefrontReviews(const PortfolioEntry& entry,
                                                       const std::vector<StorefrontReview>& reviews);

// One finding: area and severity, Copy and Add as Idea, the issue, why, the words now and the suggestion.
class StorefrontFindingRow final : public QWidget {
public:
    StorefrontFindingRow(AppModel& model, QWidget* parent = nullptr);
    void setFinding(const Uuid& productID, const StorefrontFinding& finding);
    QAbstractButton* copyButton() const { return copy_; }
    QAbstractButton* ideaButton() const { return idea_; }
    kit::Tag* areaTag() const { return area_; }
    kit::Tag* severityTag() const { return severity_; }
    QWidget* nowBlock() const { return now_; }
    QLabel* suggestedLabel() const { return suggested_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    Uuid productID_;
    StorefrontFinding finding_;
    kit::Tag* area_;
    kit::Tag* severity_;
    QAbstractButton* copy_;
    QAbstractButton* idea_;
    QLabel* issue_;
    QLabel* why_;
    QWidget* now_;
    QLabel* current_;
    QLabel* suggested_;
};

class StorefrontCard final : public kit::Card {
public:
    StorefrontCard(AppModel& model, QWidget* parent = nullptr);
    void setReview(const Uuid& productID, const SurfaceStorefront& shown);
    QLabel* comparedLabel() const { return compared_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* strengthsBlock() const { return strengths_; }
    const std::vector<StorefrontFindingRow*>& findingRows() const { return findings_.widgets(); }
    const StorefrontReview& review() const { return review_; }

private:
    AppModel& model_;
    StorefrontReview review_;
    std::optional<SurfaceKind> kind_;
    QWidget* chipSlot_;
    QLabel* compared_;
    QLabel* date_;
    QLabel* summary_;
    QWidget* strengths_;
    QLabel* strengthText_;
    QVBoxLayout* findingLayout_;
    Uuid productID_;
    kit::KeyedRows<StorefrontFindingRow, StorefrontFinding> findings_;
};

class StorefrontTab final : public QWidget {
public:
    StorefrontTab(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    ~StorefrontTab() override;
    QPushButton* reviewButton() const { return review_; }
    QLabel* description() const { return description_; }
    QWidget* busyLine() const { return busy_; }
    QWidget* emptyState() const { return empty_; }
    const std::vector<StorefrontCard*>& cards() const { return cards_.widgets(); }
    AcquisitionGuideView* guide() const { return guide_; }

private:
    void refresh();
    AppModel& model_;
    PortfolioEntry entry_;
    QWidget* busy_;
    QLabel* description_;
    QPushButton* review_;
    QWidget* empty_;
    QVBoxLayout* cardLayout_;
    AcquisitionGuideView* guide_;
    kit::KeyedRows<StorefrontCard, SurfaceStorefront> cards_;
};

// The storefront and growth tabs and the Search Console sheet.
void registerStorefrontScreens(ScreenRegistry& screens);

} // namespace bw
