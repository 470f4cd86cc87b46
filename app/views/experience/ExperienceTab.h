#pragma once

// The product page's Experience tab: surface by surface which screens the system holds and how their capture
// went, the journey reviewed next, the shown experience review as a journey review card, the list of reviews
// and a strip of the current screens. From it the owner captures screens, adds screenshots, starts the
// review of the next journey and removes screenshots they added.

#include "app/kit/KeyedRows.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "core/PortfolioEntry.h"

#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;
class ReviewCard;
struct ExperienceReview;
struct ScreenCapture;
struct SurfaceCaptureState;

namespace kit {
class KitButton;
class Spinner;
} // namespace kit

class SurfaceScreensRow;
class EarlierReviewRow;
class ScreenThumbnail;

// What a surface's row says, and whether that is a failure.
struct SurfaceNote {
    QString text;
    bool isError = false;
};
// The capture's error while no screen came after it, else the count of its current screens (with when they
// were last captured or added), else a note by its kind and whether a capture was ever tried. `newestScreen` is
// when the newest of those screens was captured or added.
SurfaceNote surfaceNote(const Surface& surface, std::int64_t screenCount, std::optional<Date> newestScreen,
                        const std::optional<SurfaceCaptureState>& state, Date now);
// "Next up: <journey> on <platform>", or empty when no surface has a current screen.
QString nextUpText(const PortfolioEntry& entry, const std::vector<ScreenCapture>& screens,
                   const std::vector<ExperienceReview>& reviews);

class ExperienceTab final : public QWidget {
public:
    ExperienceTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    ~ExperienceTab() override;

    void setEntry(const PortfolioEntry& entry);
    // The review shown: the picked one while it exists, else the newest.
    std::optional<Uuid> shownReviewID() const;
    // Shows this review (a click on its "Earlier reviews" row).
    void pickReview(const Uuid& reviewID);

    ReviewCard* reviewCard() const { return card_; }
    std::vector<ScreenThumbnail*> thumbnails() const { return thumbnailRows_.widgets(); }
    std::vector<SurfaceScreensRow*> surfaceRows() const { return surfaceRows_.widgets(); }

private:
    void refresh();
    void refreshHeader(const std::vector<ScreenCapture>& screens, const std::vector<ExperienceReview>& reviews);
    void refreshReviewArea(const std::vector<ScreenCapture>& screens, const std::vector<ExperienceReview>& reviews);
    void chooseScreenshots(const Uuid& surfaceID);
    bool isBusy() const;
    bool isCapturable() const;

    AppModel& model_;
    PortfolioEntry entry_;
    std::optional<Uuid> pickedReviewID_;

    kit::Spinner* spinner_;
    QLabel* status_;
    kit::KitButton* captureButton_;
    kit::KitButton* addButton_;
    QMenu* addMenu_;
    QStringList addMenuSurfaces_;
    kit::KitButton* reviewButton_;
    QVBoxLayout* surfacesLayout_;
    QLabel* warning_;
    QVBoxLayout* reviewHolder_;
    ReviewCard* card_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QString emptyMessage_;
    QWidget* earlier_;
    QVBoxLayout* earlierLayout_;
    QWidget* current_;
    QWidget* currentSection_;
    QLayout* thumbnailsLayout_;
    kit::KeyedRows<SurfaceScreensRow, Surface> surfaceRows_;
    kit::KeyedRows<EarlierReviewRow, ExperienceReview> reviewRows_;
    kit::KeyedRows<ScreenThumbnail, ScreenCapture> thumbnailRows_;
};

// Makes the product page's Experience tab this view.
void registerExperienceTab();

} // namespace bw
