#pragma once

// The roadmap: accepted recommendations still without a brief, then the briefs in three lanes by the stage
// of their lineage's roadmap item; the stage control that moves work along; the outcome panel that says
// whether shipped work helped; and the sheet that records a ship date and release.

#include "app/kit/FrameBatches.h"
#include "core/DesignBrief.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "app/model/RoadmapListing.h"
#include "app/views/editors/EditorSheets.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AddIdeaButton;
class AppModel;
class ScreenRegistry;
class SelectionCheckbox;
struct PortfolioEntry;

namespace kit {
class ScreenScaffold;
class ShownRefresh;
} // namespace kit

// The roadmap route's screen, the mark-shipped sheet for its editor.
void registerRoadmapScreens(ScreenRegistry& screens);

// A date as the roadmap writes it: the locale's abbreviated month, day and year, no time.
QString roadmapDate(Date date, const AppModel& model);
// The tag of a measured verdict: its words and colour.
kit::TagSpec verdictTagSpec(OutcomeVerdict verdict);
// The line under a brief's title: product name, then where the work stands.
QString roadmapStatusLine(const AppModel& model, const DesignBrief& brief);
// "Version 2.1 came out on Mar 3, 2026. Did this ship in it?"
QString releaseSuggestionText(const Release& release, const AppModel& model);

// A flat button whose whole content area is clickable; its look is its child widgets.
class RowButton final : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override {}
};

// Start Work, or the menu of the stage the lineage is in. It follows the roadmap items itself unless
// `followsModel` is false: then whoever holds it calls refresh when they change.
class StageControl final : public QWidget {
public:
    StageControl(AppModel& model, DesignBrief brief, QWidget* parent = nullptr, bool followsModel = true);
    void setBrief(const DesignBrief& brief);
    // The same brief shared with its holder: a brief may hold megabytes of text.
    void setBrief(std::shared_ptr<const DesignBrief> brief);
    // Shows the stage the lineage is in now.
    void refresh();
    QPushButton* startButton() const { return start_; }
    // The stage's menu and its button, made when the lineage first leaves Planned (null until then): most rows
    // of a roadmap are planned and never show them.
    QPushButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }

private:
    void makeMenu();
    AppModel& model_;
    std::shared_ptr<const DesignBrief> brief_;
    QHBoxLayout* row_;
    QPushButton* start_;
    QPushButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* back_ = nullptr;
};

// Whether shipped work helped: the measured outcome, the day it will be measured, or nothing.
class OutcomePanel final : public QWidget {
public:
    OutcomePanel(AppModel& model, Uuid lineageID, QWidget* parent = nullptr);
    QLabel* waitingLabel() const { return waiting_; }
    QWidget* card() const { return card_; }
    kit::Tag* verdictTag() const { return verdict_; }
    QLabel* summaryLabel() const { return summary_; }
    // The figure columns' titles and values as shown, in order.
    std::vector<std::pair<QString, QString>> figures() const;

private:
    void refresh();
    AppModel& model_;
    Uuid lineageID_;
    QLabel* waiting_;
    QWidget* card_;
    kit::Tag* verdict_;
    QLabel* summary_;
    QHBoxLayout* figuresRow_;
    // Reviews, average rating, reviews about the problem: each column made once, shown while measured.
    std::array<QWidget*, 3> figures_{};
    std::array<QLabel*, 3> figureValues_{};
};

// "Percentage of reviews about the problem": 0.125 → "13%".
QString problemSharePercent(double fraction);

// One accepted recommendation that has no brief yet. It does not follow the model itself: setRecommendation
// shows the recommendation as the model stands now (the screen calls it on every change).
class AcceptedRow final : public kit::Card {
public:
    AcceptedRow(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    void setRecommendation(const Recommendation& recommendation);
    QPushButton* createBriefButton() const { return createBrief_; }
    QLabel* detailLabel() const { return detail_; }

private:
    void refresh();
    AppModel& model_;
    Recommendation recommendation_;
    SelectionCheckbox* checkbox_;
    kit::ProductIcon* icon_;
    QLabel* title_;
    QLabel* detail_;
    QPushButton* createBrief_;
};

// One brief lineage: title and status, verdict, stage control, the release suggestion and the finished line.
// It does not follow the model itself: setBrief shows the brief as the model stands now (the screen calls it on
// every change, so a screen of many rows holds one connection to each of the model's signals).
class RoadmapRow final : public kit::Card {
public:
    RoadmapRow(AppModel& model, const DesignBrief& brief, QWidget* parent = nullptr);
    void setBrief(const DesignBrief& brief);
    const DesignBrief& brief() const { return brief_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    StageControl* stageControl() const { return stage_; }
    // The verdict, the release suggestion and the finished line are made when the row first shows them (null
    // until then): a screenful of rows makes only what it shows.
    kit::Tag* verdictTag() const { return verdict_; }
    QWidget* suggestion() const { return suggestion_; }
    QLabel* suggestionLabel() const { return suggestionText_; }
    QAbstractButton* yesShippedButton() const { return yesShipped_; }
    QWidget* finishedLine() const { return finished_; }
    QAbstractButton* markShippedButton() const { return markShipped_; }

private:
    void refresh();
    void makeVerdict();
    void makeSuggestion();
    void makeFinished();
    AppModel& model_;
    DesignBrief brief_;
    QVBoxLayout* column_;
    QHBoxLayout* top_;
    kit::ProductIcon* icon_;
    QLabel* title_;
    QLabel* status_;
    kit::Tag* verdict_ = nullptr;
    StageControl* stage_;
    QWidget* suggestion_ = nullptr;
    QLabel* suggestionText_ = nullptr;
    QAbstractButton* yesShipped_ = nullptr;
    std::optional<Release> suggested_;
    QWidget* finished_ = nullptr;
    QAbstractButton* markShipped_ = nullptr;
};

// A captioned group of rows: a coloured dot, a caption, the rows under it.
class RoadmapSection final : public QWidget {
public:
    RoadmapSection(const QColor& dot, QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    QString caption() const;
    QVBoxLayout* rows() const { return rows_; }

private:
    kit::MonoLabel* caption_;
    QString text_;
    QVBoxLayout* rows_;
};

// The product filter's pills in rows that wrap as a flow row lays them out ("All products" first, each at its
// ideal size, 6 apart and 6 between lines), in one widget that places and paints every pill itself: a row of
// hundreds of products is one widget, its pills known from the products' names alone. It takes the focus as one
// widget and moves it from pill to pill with Tab and the arrow keys (leaving the row past its first or last
// pill); Space, or a click pressed and released on the same pill, chooses it; the screen reader finds a button
// per pill, checked when selected. It never changes its own selection: the owner does, on `chosen`.
class ProductPills final : public QWidget {
public:
    explicit ProductPills(QWidget* parent = nullptr);
    ~ProductPills() override;
    // Called with a product's id when the owner chooses its pill, without one for "All products".
    std::function<void(const std::optional<Uuid>&)> chosen;
    // The products offered, in order; the pill holding the focus keeps it while its product stays, else
    // "All products" takes it. The same list again changes nothing.
    void setProducts(const std::vector<RoadmapListing::Product>& products);
    const std::vector<RoadmapListing::Product>& products() const { return products_; }
    // Shows the product's pill selected, or "All products" when none.
    void setSelected(const std::optional<Uuid>& productID);

    // The pills, "All products" at 0 and the product at `index` at `index + 1`.
    std::size_t pillCount() const { return sizes_.size(); }
    QString pillTitle(std::size_t pill) const;
    bool isPillSelected(std::size_t pill) const;
    // Where the pill is at the row's width, in the row's coordinates.
    QRect pillRect(std::size_t pill) const;
    // The pill under `point`, if any.
    std::optional<std::size_t> pillAt(const QPoint& point) const;
    // The pill the keyboard is on: it shows the focus ring while the row has the focus.
    std::size_t currentPill() const { return current_; }
    void setCurrentPill(std::size_t pill);
    // Chooses the pill as a click on it does.
    void choose(std::size_t pill);
    // Where the pill of the product at `index` goes at the row's width.
    QRect placeOf(std::size_t index) const { return pillRect(index + 1); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    static constexpr int spacing = 6;
    static constexpr int lineSpacing = 6;
    // The places of "All products" (first) and of every product's pill at `width`, and their height.
    struct Places {
        int width = -1;
        int height = 0;
        std::vector<QRect> rects;
    };
    const Places& placesAt(int width) const;
    // The width of a pill's title as the pill measures it.
    int titleWidth(const QString& title) const;
    // Repaints the pill and tells the screen reader what changed on it; `looksChanged` when it is drawn anew (its
    // selection changed), not only its focus ring.
    void pillChanged(std::size_t pill, bool focusMoved, bool looksChanged);
    // The picture of band `band` of the row: every pill in it drawn on a clear ground, at `ratio`.
    QPixmap drawBand(std::size_t band, double ratio);
    // Draws each pill in `area` as it is, with the focus ring where it is on when `withFocus`.
    void paintPills(QPainter& painter, const QRect& area, bool withFocus);
    // Lets go of the bands a pill in `rect` is drawn in (all of them for a null rect), to be drawn anew.
    void dropBands(const QRect& rect = QRect());
    // Lets go of the bands farthest from `kept` while they hold more than a few screens' worth of pixels.
    void limitBands(const QRect& kept);
    QFont font_;
    QFontMetricsF advanceMetrics_;
    bool fixedPitch_;
    mutable std::array<qreal, 0x250> advances_{};
    std::vector<RoadmapListing::Product> products_;
    // The pills' ideal sizes, "All products" first.
    std::vector<QSizeF> sizes_;
    // Per pill, its title laid out once it is first painted.
    std::vector<std::unique_ptr<kit::LaidOutText>> titles_;
    // The row drawn in bands `bandHeight` tall, each a picture of its pills drawn when first painted (null until
    // then, and again once let go), at the width and pixel ratio they were drawn at: hundreds of pills are painted
    // as a few pictures, not one by one.
    static constexpr int bandHeight = 128;
    std::vector<QPixmap> bands_;
    int bandsWidth_ = -1;
    double bandsRatio_ = 0;
    std::optional<Uuid> selected_;
    std::size_t current_ = 0;
    // The pill a press of the mouse or of Space went down on, until it comes up.
    std::optional<std::size_t> pressed_;
    bool spaceDown_ = false;
    mutable Places places_;
    mutable std::array<std::pair<int, int>, 4> heights_{};
    mutable std::size_t nextHeight_ = 0;
    mutable std::optional<QSize> hint_;
};

// The roadmap screen. A roadmap can hold thousands of briefs, so the screen makes rows only for what the owner
// can see and about a screenful ahead: the first batch, Accepted first and then lane after lane (more than a
// large window shows), with the rows the window can show at once and the rest of the batch on the next turn of
// the event loop; then the next batch each time the scroll position comes within a screenful of the end of the
// rows made. The product filter is one row that draws a pill per product with work. The captions count
// every recommendation and brief. A reload keeps the rows by recommendation and lineage, updates them in place
// and shows the new sections' heads, as many rows as were made. The window keeps the screen; put away behind
// another screen it follows no change and makes no rows, and catches up once when it shows again.
class RoadmapView final : public QWidget {
public:
    RoadmapView(AppModel& model, QWidget* parent = nullptr);
    ~RoadmapView() override;
    // How many rows are made at once when the screen is shown, and then per approach to the end of those made.
    static constexpr std::size_t rowsPerBatch = 30;
    // How many rows one turn of the event loop makes at most: a batch takes a few turns.
    static constexpr std::size_t rowsPerTurn = 5;
    // True while the next batch of rows is due from the event loop (the rest of the first batch, or the owner
    // scrolled near the end of those made); false once they are made, also while more rows remain further down
    // that nobody scrolled to.
    bool isBuilding() const { return building_->isActive(); }
    kit::ScreenScaffold* scaffold() const { return scaffold_; }
    ProductPills* filterRow() const { return filterRow_; }
    QWidget* emptyState() const { return empty_; }
    RoadmapSection* acceptedSection() const { return accepted_; }
    RoadmapSection* lane(WorkStage stage) const;
    const std::vector<AcceptedRow*>& acceptedRows() const { return acceptedRows_.widgets(); }
    const std::vector<RoadmapRow*>& laneRows(WorkStage stage) const;
    void setProductFilter(std::optional<Uuid> productID);
    // "Add Your Own Idea" for the filtered product, into Accepted.
    AddIdeaButton* addIdeaButton() const { return addIdea_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // How many rows the first batch makes at once: as many as the window is tall enough to show.
    std::size_t rowsInSight() const;
    // True while the first batch lacks rows it is to have, on a screen that shows.
    bool firstBatchPending() const;
    // Schedules the next batch when the first batch lacks rows, or when some remain without a row and the end
    // of the rows made is within a screenful below what the scroll area shows.
    void considerNextBatch();
    // True when some remain without a row and the bottom of the rows made is no more than a screenful below
    // the visible part of the screen, on a screen that shows.
    bool nearEndOfRows() const;
    // Adds the next batch of rows after those made, Accepted first, then lane after lane.
    void buildBatch();
    // True on a screen that shows (neither hidden nor put away behind another).
    bool shows() const;
    // Shows or hides a part of the screen (the filter, the empty state, a section) when it is not so already.
    // One shown in a shown window is laid out with the rest of the screen before the frame, not at once.
    void setPartVisible(QWidget* part, bool visible);
    AppModel& model_;
    std::optional<Uuid> productFilter_;
    kit::ScreenScaffold* scaffold_;
    AddIdeaButton* addIdea_;
    QLayout* header_;
    ProductPills* filterRow_;
    QWidget* empty_;
    RoadmapSection* accepted_;
    std::array<RoadmapSection*, 3> lanes_{};
    kit::KeyedRows<AcceptedRow, Recommendation> acceptedRows_;
    std::array<std::unique_ptr<kit::KeyedRows<RoadmapRow, DesignBrief>>, 3> laneRows_;
    // What the screen lists as last shown (the model's listing, or its part for the product filtered): the
    // accepted recommendations and the briefs of each lane, and the products with work. Rows exist for the head
    // of Accepted and of each lane, madeRows_ in all; a batch copies its records from the model. The listing is
    // shared with the model, never copied: a roadmap of thousands of briefs makes rows for a screenful.
    std::shared_ptr<const RoadmapListing> listing_ = std::make_shared<const RoadmapListing>();
    std::size_t madeRows_ = 0;
    kit::FrameBatches* building_ = nullptr;
    kit::ShownRefresh* shownRefresh_;
};

// Records that the lineage's work shipped: on which day and, optionally, in which release.
class MarkShippedSheet final : public EditorSheet {
public:
    MarkShippedSheet(AppModel& model, DesignBrief brief, QWidget* parent = nullptr);
    QComboBox* releasePicker() const { return release_; }
    QDateEdit* datePicker() const { return dateEdit_; }
    std::optional<Uuid> chosenRelease() const { return releaseID_; }
    Date chosenDate() const { return date_; }

protected:
    void save() override;

private:
    void choose(int index);
    DesignBrief brief_;
    std::optional<Uuid> releaseID_;
    Date date_;
    QComboBox* release_ = nullptr;
    QDateEdit* dateEdit_;
};

} // namespace bw
