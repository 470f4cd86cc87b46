/*
 * Shows one product's screens and experience reviews: a header with the actions, a note per
 * surface, the review card or an empty state, the earlier reviews and a strip of current screens.
 * The constructor builds the fixed widgets once, then refresh() fills them from the model and from
 * entry_, the tab's own copy of the product. Model signals, a picked review and setEntry() lead
 * back to refresh(), so it has to be cheap to repeat and leaves unchanged texts and rows alone.
 * The buttons start asynchronous model operations and change nothing on screen themselves; their
 * results arrive through the model's signals.
 */
#include "app/views/experience/ExperienceTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Focus.h"
#include "app/kit/Formats.h"
#include "app/kit/Palette.h"
#include "app/kit/PickRow.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/views/experience/ReviewCard.h"
#include "app/views/experience/ScreenImageView.h"
#include "app/views/Screens.h"
#include "core/ExperienceReview.h"
#include "core/ProductRun.h"
#include "core/ScreenCapture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace bw {

using namespace kit;

// Picks the line under a surface in order of urgency: a capture error that still holds, then the
// screen count, then advice by platform. screenCount and newestScreen must describe the same set
// of screens, since the newest time is what decides whether an error is outdated.
SurfaceNote surfaceNote(const Surface& surface, std::int64_t screenCount, std::optional<Date> newestScreen,
                        const std::optional<SurfaceCaptureState>& state, Date now) {
    // Screens added (or captured) after a failed capture make its error a thing of the past.
    const bool addedSince = screenCount > 0 && newestScreen && state && *newestScreen > state->lastAttemptAt;
    // Example: a capture fails at 10:00. With the newest screen from 9:00 the error is shown; once
    // a screen from 10:05 exists, addedSince is true and the count is shown instead. The
    // comparison is strict, so a screen stamped exactly 10:00 leaves the error standing.
    if (state && state->lastError && !addedSince) return {qs(*state->lastError), true};
    if (screenCount > 0) {
        // Gives "1 screen" or "3 screens", because the second argument is the plural ending and is
        // empty for one.
        QString text = QStringLiteral("%1 screen%2").arg(screenCount).arg(screenCount == 1 ? QString() : QStringLiteral("s"));
        // The time is that of the last attempt unless a screen is newer than it. A surface with
        // screens but no capture state gets the bare count, without "updated".
        if (state) text += QStringLiteral(" · updated ") + relativeTime(addedSince ? *newestScreen : state->lastAttemptAt, now);
        return {text};
    }
    // Used once a capture state exists and there are still no screens; before the first attempt
    // the text says what can be done instead.
    const QString noPublic = QStringLiteral("Apple's listing had no public screenshots for this app. Add your own.");
    switch (surface.kind) {
    case SurfaceKind::iPhone: return {state ? noPublic : QStringLiteral("Not captured yet")};
    case SurfaceKind::mac:
        return {state ? noPublic
                      : QStringLiteral("Add screenshots of this app, or a bundle ID if it's on the Mac App Store.")};
    // Does not look at the state: the advice is the same before and after an attempt.
    case SurfaceKind::android: return {QStringLiteral("Google Play doesn't offer public screenshots to apps. Add your own.")};
    default: return {QStringLiteral("Not captured yet")};
    }
}

// Names the journey and surface that come next in the rotation, for example "Next up: Sign up on"
// followed by the surface's title. An empty result means there is nothing to propose, and
// refreshHeader() then hides the status line.
QString nextUpText(const PortfolioEntry& entry, const std::vector<ScreenCapture>& screens,
                   const std::vector<ExperienceReview>& reviews) {
    // Surfaces without a screen are left out, since there would be no image to review. The list
    // keeps the order of the product's surfaces, and that order is handed to the rotation.
    std::vector<Uuid> candidates;
    for (const Surface& surface : entry.surfaces) {
        const bool hasScreen = std::any_of(screens.begin(), screens.end(),
                                           [&](const ScreenCapture& screen) { return screen.surfaceID == surface.id; });
        if (hasScreen) candidates.push_back(surface.id);
    }
    // A product without a profile counts as one without key journeys.
    const std::vector<std::string> journeys = entry.profile ? entry.profile->keyJourneys : std::vector<std::string>{};
    const auto next = JourneyRotation::nextJourney(journeys, candidates, reviews);
    if (!next) return {};
    // The rotation answers with a surface id, so its kind has to be looked up again for the title.
    for (const Surface& surface : entry.surfaces) {
        if (surface.id == next->second) {
            return QStringLiteral("Next up: ") + qs(next->first) + QStringLiteral(" on ") + qs(title(surface.kind));
        }
    }
    return {};
}

// One surface: its platform chip and what the system holds of it.
class SurfaceScreensRow final : public QWidget {
public:
    SurfaceScreensRow(const Surface& surface, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("surfaceRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        chip_ = new PlatformChip(surface.kind, this);
        row->addWidget(chip_, 0, Qt::AlignTop);
        note_ = plainLabel({}, kitFont(12), Palette::textTertiary(), this);
        note_->setObjectName(QStringLiteral("surfaceNote"));
        note_->setWordWrap(true);
        row->addWidget(note_, 1);
    }
    // Runs on each refresh of the tab, so text and colour are touched just when they change.
    // styled_ makes the first call set the colour even if isError equals the initial false.
    void setNote(const QString& note, bool isError) {
        if (note_->text() != note) note_->setText(note);
        if (isError != isError_ || !styled_) {
            styled_ = true;
            isError_ = isError;
            setLabelColour(note_, isError ? Palette::attention() : Palette::textTertiary());
        }
    }
    QString note() const { return note_->text(); }

private:
    PlatformChip* chip_;
    QLabel* note_;
    bool isError_ = false;
    bool styled_ = false;
};

// One review under "Earlier reviews": its journey, and its findings count and date.
class EarlierReviewRow final : public PickRow {
public:
    EarlierReviewRow(const ExperienceReview& review, std::function<void(const Uuid&)> pick, QWidget* parent)
        : PickRow(review.id, std::move(pick), parent) {
        setObjectName(QStringLiteral("earlierReviewRow"));
        auto* journey = new ElidedLabel(qs(review.journey), kitFont(13), Palette::textSecondary(), this);
        journey->setObjectName(QStringLiteral("earlierReviewJourney"));
        rowLayout()->addWidget(journey, 1);
        setEmphasis(journey);
        const auto count = static_cast<qlonglong>(review.findings.size());
        const QString date = QLocale().toString(kit::localDateTime(review.createdAt, Calendar::local()).date(), QLocale::ShortFormat);
        // The count fills %1 first; the ending and the date then go in together, so neither is
        // scanned for further placeholders. One finding gives "1 finding · " and the date, none
        // gives "0 findings · ".
        rowLayout()->addWidget(plainLabel(QStringLiteral("%1 finding%2 · %3").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"), date),
                                          kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this));
    }
    const Uuid& reviewID() const { return recordID(); }
};

// One current screen: its image 220 high, its caption and, for a screen the owner added, "Remove".
class ScreenThumbnail final : public QWidget {
public:
    ScreenThumbnail(AppModel& model, const ScreenCapture& screen, QWidget* parent) : QWidget(parent), model_(model) {
        setObjectName(QStringLiteral("screenThumbnail"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        image_ = new ScreenImageView(model.library(), screen, displaySize(screen), this);
        image_->setFrame(6, Palette::border());
        column->addWidget(image_);
        auto* captionRow = new QHBoxLayout;
        captionRow->setSpacing(6);
        caption_ = new ElidedLabel({}, kitFont(11), Palette::textTertiary(), this);
        caption_->setObjectName(QStringLiteral("screenCaption"));
        captionRow->addWidget(caption_, 1);
        remove_ = new TextButton(QStringLiteral("Remove"), QString(), kitFont(11, QFont::Medium), Palette::accentLight(), this);
        remove_->setObjectName(QStringLiteral("removeScreenButton"));
        captionRow->addWidget(remove_);
        column->addLayout(captionRow);
        // Reads id_ at the time of the click, so the button removes the screen last passed to
        // setScreen(), not necessarily the one the thumbnail was built with.
        connect(remove_, &QAbstractButton::clicked, this, [this] { startOperation(this, model_.removeScreen(id_)); });
        setScreen(screen);
    }
    // Used by the constructor and again when the tab's row list updates a thumbnail it already
    // has, so whatever depends on the screen must be set here. The fixed width follows the image,
    // which keeps the caption from making the thumbnail wider than its picture.
    void setScreen(const ScreenCapture& screen) {
        id_ = screen.id;
        image_->setScreen(screen);
        const QSize size = displaySize(screen);
        image_->setDisplaySize(size);
        setFixedWidth(size.width());
        const QString caption = qs(screen.caption());
        if (caption_->text() != caption) caption_->setText(caption);
        remove_->setVisible(screen.source == ScreenSource::owner);
    }
    ScreenImageView* imageView() const { return image_; }

private:
    // Width from the aspect ratio at a fixed height of 220: a ratio of 0.5 gives 110, a ratio of
    // 1.6 gives 352. The lower bound of 1 keeps a very small ratio from producing a width of zero.
    static QSize displaySize(const ScreenCapture& screen) {
        return {std::max(1, static_cast<int>(std::lround(220 * screenAspectRatio(screen)))), 220};
    }

    AppModel& model_;
    Uuid id_;
    ScreenImageView* image_;
    ElidedLabel* caption_;
    TextButton* remove_;
};

// The three row lists are set up with a key, a factory and an update step. Their factories read
// earlier_ and current_ when a row is made, not here, so no list may be shown before the body has
// created those widgets. Surface rows have an empty update step because refresh() writes their
// notes itself.
ExperienceTab::ExperienceTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry),
      surfaceRows_([](const Surface& surface) { return surface.id; },
                   [this](const Surface& surface) { return new SurfaceScreensRow(surface, this); },
                   [](SurfaceScreensRow&, const Surface&) {}),
      reviewRows_([](const ExperienceReview& review) { return review.id; },
                  [this](const ExperienceReview& review) {
                      return new EarlierReviewRow(review, [this](const Uuid& id) { pickReview(id); }, earlier_);
                  },
                  [](EarlierReviewRow&, const ExperienceReview&) {}),
      thumbnailRows_([](const ScreenCapture& screen) { return screen.id; },
                     [this](const ScreenCapture& screen) { return new ScreenThumbnail(model_, screen, current_); },
                     [](ScreenThumbnail& thumbnail, const ScreenCapture& screen) { thumbnail.setScreen(screen); }) {
    setObjectName(QStringLiteral("experienceTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    spinner_ = new Spinner(14, this);
    header->addWidget(spinner_);
    status_ = plainLabel({}, kitFont(13), Palette::textSecondary(), this);
    status_->setObjectName(QStringLiteral("experienceStatus"));
    status_->setWordWrap(true);
    // Caps a long status at two lines of text plus 2 pixels, so it cannot push the rest of the tab
    // down without limit.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    header->addWidget(status_, 1);
    // Keeps the buttons together at the end when there is no status line.
    header->addStretch(0);
    captureButton_ = new KitButton(QStringLiteral("Capture Screens"), KitButton::Style::quiet, this);
    captureButton_->setObjectName(QStringLiteral("captureScreensButton"));
    header->addWidget(captureButton_);
    addButton_ = new KitButton(QStringLiteral("Add Screenshots"), KitButton::Style::quiet, this);
    addButton_->setObjectName(QStringLiteral("addScreenshotsButton"));
    addMenu_ = new QMenu(addButton_);
    addMenu_->setObjectName(QStringLiteral("addScreenshotsMenu"));
    header->addWidget(addButton_);
    reviewButton_ = new KitButton(QStringLiteral("Review Next Journey"), KitButton::Style::accent, this);
    reviewButton_->setObjectName(QStringLiteral("reviewNextJourneyButton"));
    header->addWidget(reviewButton_);
    column->addLayout(header);
    connect(captureButton_, &QPushButton::clicked, this,
            [this] { startOperation(this, model_.captureScreens(entry_.product.id)); });
    // Acts for a single surface. With two or more, refreshHeader() attaches a menu to the button,
    // and the menu's actions call chooseScreenshots() instead.
    connect(addButton_, &QPushButton::clicked, this, [this] {
        if (entry_.surfaces.size() == 1) chooseScreenshots(entry_.surfaces.front().id);
    });
    connect(reviewButton_, &QPushButton::clicked, this,
            [this] { startOperation(this, model_.reviewExperience(entry_.product.id)); });

    auto* surfaces = new QWidget(this);
    surfacesLayout_ = new QVBoxLayout(surfaces);
    surfacesLayout_->setContentsMargins(0, 0, 0, 0);
    surfacesLayout_->setSpacing(8);
    column->addWidget(surfaces);

    warning_ = plainLabel({}, kitFont(12), Palette::attention(), this);
    warning_->setObjectName(QStringLiteral("experienceRunWarning"));
    warning_->setWordWrap(true);
    column->addWidget(warning_);

    auto* reviewArea = new QWidget(this);
    reviewHolder_ = new QVBoxLayout(reviewArea);
    reviewHolder_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(reviewArea);

    earlier_ = new QWidget(this);
    earlier_->setObjectName(QStringLiteral("earlierReviews"));
    earlierLayout_ = new QVBoxLayout(earlier_);
    earlierLayout_->setContentsMargins(0, 0, 0, 0);
    earlierLayout_->setSpacing(6);
    // The heading takes index 0 of this layout; refresh() passes 1 when it shows the review rows
    // so that they come after it.
    earlierLayout_->addWidget(new MonoLabel(QStringLiteral("Earlier reviews"), earlier_));
    column->addWidget(earlier_);

    auto* currentSection = new QWidget(this);
    currentSection->setObjectName(QStringLiteral("currentScreens"));
    auto* currentColumn = new QVBoxLayout(currentSection);
    currentColumn->setContentsMargins(0, 0, 0, 0);
    currentColumn->setSpacing(8);
    currentColumn->addWidget(new MonoLabel(QStringLiteral("Current screens"), currentSection));
    auto* scroll = new QScrollArea(currentSection);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    current_ = new QWidget(scroll);
    current_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QHBoxLayout(current_);
    strip->setContentsMargins(0, 0, 0, 8);
    strip->setSpacing(10);
    strip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    thumbnailsLayout_ = strip;
    scroll->setWidget(current_);
    // 220 is the image, 5 the spacing above the caption and 8 the strip's bottom margin; the
    // remaining 30 leave room for the caption and the horizontal scroll bar. The sum is 263 and
    // has to follow if the thumbnail's layout changes, because the vertical bar is switched off
    // and taller content would be cut.
    scroll->setFixedHeight(220 + 5 + 16 + 8 + 14);
    currentColumn->addWidget(scroll);
    column->addWidget(currentSection);
    currentSection_ = currentSection;
    column->addStretch(1);

    // When the model no longer has the product, the last known entry stays on show.
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        if (auto fresh = model_.entry(entry_.product.id)) setEntry(*fresh);
    });
    // The signals share one initializer list, so they must have the same member pointer type; one
    // with other parameters needs its own connect.
    for (auto signal : {&AppModel::screensChanged, &AppModel::captureStatesChanged, &AppModel::reviewsChanged,
                        &AppModel::capturingProductsChanged, &AppModel::reviewingProductsChanged}) {
        connect(&model_, signal, this, &ExperienceTab::refresh);
    }
    // Has to come last: it uses the widgets and layouts created above.
    refresh();
}

// Defined here because the row classes are complete types in this file alone, and destroying the
// lists that hold them needs the full types.
ExperienceTab::~ExperienceTab() = default;

// Replaces the tab's copy before refreshing, since the buttons, the busy state and the surface
// rows read entry_ rather than the model.
void ExperienceTab::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    refresh();
}

// The picked review wins as long as the product still has it; otherwise the first one in the
// model's order is shown. The pick is not cleared when its review is gone, so this check is what
// keeps a stale id from being returned. Empty means the product has no reviews.
std::optional<Uuid> ExperienceTab::shownReviewID() const {
    const auto reviews = model_.experienceReviewsForProduct(entry_.product.id);
    if (reviews.empty()) return std::nullopt;
    if (pickedReviewID_) {
        for (const ExperienceReview& review : reviews) {
            if (review.id == *pickedReviewID_) return review.id;
        }
    }
    return reviews.front().id;
}

void ExperienceTab::pickReview(const Uuid& reviewID) {
    pickedReviewID_ = reviewID;
    refresh();
}

// Capturing and reviewing are read live from the model, while the active run comes from entry_ and
// is as recent as the last setEntry().
bool ExperienceTab::isBusy() const {
    const Uuid& id = entry_.product.id;
    return model_.capturingProducts().contains(id) || model_.reviewingProducts().contains(id) ||
           entry_.activeRun.has_value();
}

// One surface that can be captured is enough to offer the capture button and to choose the empty
// state's wording.
bool ExperienceTab::isCapturable() const {
    return std::any_of(entry_.surfaces.begin(), entry_.surfaces.end(),
                       [](const Surface& surface) { return surface.canCaptureScreens(); });
}

// Reads screens and reviews once and hands the same lists to the helpers, so the header and the
// review area agree with each other within a pass.
void ExperienceTab::refresh() {
    const auto screens = model_.screensForProduct(entry_.product.id);
    const auto reviews = model_.experienceReviewsForProduct(entry_.product.id);
    refreshHeader(screens, reviews);

    // Taken once, so the relative times of the surface rows are measured from the same moment.
    const Date now = model_.now();
    // Must run before the loop below, which looks up the rows this call creates.
    surfaceRows_.show(entry_.surfaces, surfacesLayout_);
    for (const Surface& surface : entry_.surfaces) {
        // Counts this surface's screens and finds the latest capture time. Screens from 9:00,
        // 11:00 and 10:00 give a count of 3 and 11:00; with no match, newest stays empty, as
        // surfaceNote() expects.
        std::int64_t count = 0;
        std::optional<Date> newest;
        for (const ScreenCapture& screen : screens) {
            if (screen.surfaceID != surface.id) continue;
            ++count;
            if (!newest || screen.capturedAt > *newest) newest = screen.capturedAt;
        }
        const auto state = model_.captureStateForSurface(surface.id);
        if (auto* row = surfaceRows_.find(surface.id)) {
            const SurfaceNote note = surfaceNote(surface, count, newest, state, now);
            row->setNote(note.text, note.isError);
        }
    }

    // A last run without a warning gives an empty text, which hides the label and so clears an
    // earlier warning.
    const QString warning = entry_.lastRun && entry_.lastRun->warning ? qs(*entry_.lastRun->warning) : QString();
    if (warning_->text() != warning) warning_->setText(warning);
    warning_->setVisible(!warning.isEmpty());

    refreshReviewArea(screens, reviews);

    const std::optional<Uuid> shown = shownReviewID();
    earlier_->setVisible(reviews.size() >= 2);
    // A single review is already on the card, so the list starts at two. Below that an empty list
    // is passed, which leaves no rows behind in the hidden section. The review on the card stays
    // in the list and is marked as shown.
    for (EarlierReviewRow* row : reviewRows_.show(reviews.size() >= 2 ? reviews : std::vector<ExperienceReview>{}, earlierLayout_, 1)) {
        row->setShown(row->reviewID() == shown);
    }

    currentSection_->setVisible(!screens.empty());
    thumbnailRows_.show(screens, thumbnailsLayout_);
}

void ExperienceTab::refreshHeader(const std::vector<ScreenCapture>& screens, const std::vector<ExperienceReview>& reviews) {
    const bool busy = isBusy();
    QString status;
    // While busy, the status tells what is going on and the next journey is withheld. Capturing is
    // checked first, so its text wins when a run is active at the same time.
    if (busy) {
        status = model_.capturingProducts().contains(entry_.product.id)
                     ? QStringLiteral("Capturing screens. This takes about a minute.")
                     : QStringLiteral("Working on this product.");
    } else {
        status = nextUpText(entry_, screens, reviews);
    }
    spinner_->setVisible(busy);
    if (status_->text() != status) status_->setText(status);
    status_->setVisible(!status.isEmpty());

    captureButton_->setVisible(isCapturable());
    // The button just pressed keeps the page where it is as it turns disabled.
    setEnabledInPlace(captureButton_, !busy);

    addButton_->setVisible(!entry_.surfaces.empty());
    setEnabledInPlace(addButton_, !busy);
    // One surface: the button adds to it. Two or more: the button pulls down a menu of them.
    if (entry_.surfaces.size() >= 2) {
        // The menu is rebuilt only when the surfaces or their kinds change.
        QStringList wanted;
        // The key joins id and kind per surface, so a changed kind, a changed order or an added or
        // removed surface gives a different list. Comparing it keeps an unrelated refresh from
        // clearing a menu the user has open.
        for (const Surface& surface : entry_.surfaces) wanted << qs(surface.id.text()) + QString::number(static_cast<int>(surface.kind));
        if (addMenuSurfaces_ != wanted) {
            addMenu_->clear();
            for (const Surface& surface : entry_.surfaces) {
                // A copy, because the action outlives this loop and entry_ may be replaced before
                // it is triggered.
                const Uuid chosen = surface.id;
                addMenu_->addAction(qs(title(surface.kind)), this, [this, chosen] { chooseScreenshots(chosen); });
            }
            addMenuSurfaces_ = wanted;
        }
        if (addButton_->menu() != addMenu_) addButton_->setMenu(addMenu_);
    } else if (addButton_->menu()) {
        // Back to at most one surface: without a menu, a press reaches the clicked handler again.
        // The menu belongs to the button as its child and is not deleted here, so it can be
        // attached again later.
        addButton_->setMenu(nullptr);
    }

    const bool confirmed = entry_.isGoalConfirmed();
    // A review needs an idle product, at least one screen and a confirmed goal. With two screens
    // and an unconfirmed goal the button stays disabled, and the tooltip names the missing
    // confirmation.
    setEnabledInPlace(reviewButton_, !busy && !screens.empty() && confirmed);
    reviewButton_->setToolTip(plainToolTip(confirmed ? QStringLiteral("Sends these screens to your AI connection")
                                                     : QStringLiteral("Confirm this product's goal first")));
}

// Leaves the area in one of three states: the card of the shown review, nothing when there are
// screens but no reviews, or the empty state when there are neither. Each branch hides or deletes
// what the others may have left in the shared holder.
void ExperienceTab::refreshReviewArea(const std::vector<ScreenCapture>& screens,
                                      const std::vector<ExperienceReview>& reviews) {
    const std::optional<Uuid> shown = shownReviewID();
    if (shown) {
        if (emptyState_) emptyState_->hide();
        // The card is replaced just when another review is to be shown. For the same review the
        // existing widget is kept and merely gets the current entry and screens.
        if (card_ && card_->reviewID() != *shown) {
            delete card_;
            card_ = nullptr;
        }
        if (!card_) {
            // The id comes from shownReviewID(), which picks from the model's reviews for this
            // same product, so the search is expected to find it in the list refresh() has just
            // read.
            const auto found = std::find_if(reviews.begin(), reviews.end(), [&](const auto& r) { return r.id == *shown; });
            card_ = new ReviewCard(model_, entry_, *found, this);
            reviewHolder_->addWidget(card_);
        } else {
            card_->setEntry(entry_);
            card_->refreshScreens();
        }
        return;
    }
    // Reached when the last review is gone. Deleting a null pointer does nothing, and resetting
    // the member keeps the next pass from using a deleted card.
    delete card_;
    card_ = nullptr;
    if (!screens.empty()) {
        if (emptyState_) emptyState_->hide();
        return;
    }
    const QString message = isCapturable() ? QStringLiteral("Click Capture Screens, or wait for this product's next run. "
                                                            "You can also add your own screenshots.")
                                           : QStringLiteral("Add screenshots of this app to have its key journeys reviewed.");
    // The message is fixed when the view is built, so a new wording, for example after the first
    // capturable surface is added, needs a new view. Otherwise the old one is simply shown again.
    if (!emptyState_ || message != emptyMessage_) {
        delete emptyState_;
        emptyMessage_ = message;
        emptyState_ = new EmptyStateView(QStringLiteral("rectangle.on.rectangle"), QStringLiteral("No screens yet"), message, this);
        emptyState_->setObjectName(QStringLiteral("experienceEmptyState"));
        emptyState_->setProperty("message", message);
        reviewHolder_->addWidget(emptyState_);
    }
    emptyState_->show();
}

// The id is captured by value because the caller's reference may be gone by the time the chooser
// answers. The surface is then searched in the current entry_, and if it has been removed
// meanwhile, nothing is imported.
void ExperienceTab::chooseScreenshots(const Uuid& surfaceID) {
    // The application's one screenshot chooser; the files go to the surface the owner picked, as the
    // product holds it when they were chosen.
    startOperation(this, AIServices::chooseScreenshots(window()), [this, surfaceID](std::vector<std::filesystem::path> files) {
        // No files chosen, so no import is started.
        if (files.empty()) return;
        for (const Surface& surface : entry_.surfaces) {
            if (surface.id == surfaceID) {
                startOperation(this, model_.importScreenshots(surface, std::move(files)));
                return;
            }
        }
    });
}

// Has to run before a product page asks for this tab. The factory passes the parent on, and
// through Qt's ownership the parent deletes the tab.
void registerExperienceTab() {
    registerProductTab(ProductTab::experience, [](AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
        return new ExperienceTab(model, entry, parent);
    });
}

} // namespace bw
