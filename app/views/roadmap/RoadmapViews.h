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
#include <QTimer>
#include <QWidget>

#include <array>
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
    QPushButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }

private:
    AppModel& model_;
    std::shared_ptr<const DesignBrief> brief_;
    QPushButton* start_;
    QPushButton* menuButton_;
    QMenu* menu_;
    QAction* forward_;
    QAction* back_;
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
    kit::Tag* verdictTag() const { return verdict_; }
    StageControl* stageControl() const { return stage_; }
    QWidget* suggestion() const { return suggestion_; }
    QLabel* suggestionLabel() const { return suggestionText_; }
    QAbstractButton* yesShippedButton() const { return yesShipped_; }
    QWidget* finishedLine() const { return finished_; }
    QAbstractButton* markShippedButton() const { return markShipped_; }

private:
    void refresh();
    AppModel& model_;
    DesignBrief brief_;
    kit::ProductIcon* icon_;
    QLabel* title_;
    QLabel* status_;
    kit::Tag* verdict_;
    StageControl* stage_;
    QWidget* suggestion_;
    QLabel* suggestionText_;
    QAbstractButton* yesShipped_;
    std::optional<Release> suggested_;
    QWidget* finished_;
    QAbstractButton* markShipped_;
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

// The roadmap screen. A roadmap can hold thousands of briefs, so the screen makes rows only for what the owner
// can see and about a screenful ahead: the first batch, Accepted first and then lane after lane (more than a
// large window shows), with the rows the window can show at once and the rest of the batch on the next turn of
// the event loop; then the next batch each time the scroll position comes within a screenful of the end of the
// rows made. The product filter's pills, one per product with work, likewise come a batch at a time, turn after
// turn until every product has its pill, each next to the one before it in the Tab order. The captions count
// every recommendation and brief. A reload keeps the rows by recommendation and lineage, updates them in place
// and shows the new sections' heads, as many rows as were made. The window keeps the screen; put away behind
// another screen it follows no change and makes no rows or pills, and catches up once when it shows again.
class RoadmapView final : public QWidget {
public:
    RoadmapView(AppModel& model, QWidget* parent = nullptr);
    ~RoadmapView() override;
    // How many rows are made at once when the screen is shown, and then per approach to the end of those made.
    static constexpr std::size_t rowsPerBatch = 30;
    // How many filter pills are made at once, and then on each turn of the event loop until all are made.
    static constexpr std::size_t pillsPerBatch = 40;
    // True while the next batch of rows is due from the event loop (the rest of the first batch, or the owner
    // scrolled near the end of those made) or pills remain to be made; false once they are made, also while more
    // rows remain further down that nobody scrolled to.
    bool isBuilding() const { return building_->isActive() || pillBuilding_->isActive(); }
    kit::ScreenScaffold* scaffold() const { return scaffold_; }
    QWidget* filterRow() const { return filterRow_; }
    QWidget* emptyState() const { return empty_; }
    RoadmapSection* acceptedSection() const { return accepted_; }
    RoadmapSection* lane(WorkStage stage) const;
    // The filter pills, "All products" first.
    std::vector<kit::PillButton*> filterPills() const;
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
    // of the rows made is within a screenful below what the scroll area shows; and the next pills while some
    // products lack theirs.
    void considerNextBatch();
    // True when some remain without a row and the bottom of the rows made is no more than a screenful below
    // the visible part of the screen, on a screen that shows.
    bool nearEndOfRows() const;
    // Adds the next batch of rows after those made, Accepted first, then lane after lane.
    void buildBatch();
    // Shows the pills made, with a batch more, in the products' order and in that Tab order.
    void showPills();
    // True on a screen that shows (neither hidden nor put away behind another).
    bool shows() const;
    AppModel& model_;
    std::optional<Uuid> productFilter_;
    kit::ScreenScaffold* scaffold_;
    AddIdeaButton* addIdea_;
    QWidget* filterRow_;
    QLayout* filterLayout_;
    kit::PillButton* allProducts_;
    QWidget* empty_;
    RoadmapSection* accepted_;
    std::array<RoadmapSection*, 3> lanes_{};
    kit::KeyedRows<kit::PillButton, RoadmapListing::Product> pills_;
    kit::KeyedRows<AcceptedRow, Recommendation> acceptedRows_;
    std::array<std::unique_ptr<kit::KeyedRows<RoadmapRow, DesignBrief>>, 3> laneRows_;
    // What the screen lists as last shown (the model's listing, or its part for the product filtered): the
    // accepted recommendations and the briefs of each lane, and the products with work. Rows exist for the head
    // of Accepted and of each lane, madeRows_ in all; a batch copies its records from the model. The listing is
    // shared with the model, never copied: a roadmap of thousands of briefs makes rows for a screenful.
    std::shared_ptr<const RoadmapListing> listing_ = std::make_shared<const RoadmapListing>();
    std::size_t madeRows_ = 0;
    kit::FrameBatches* building_ = nullptr;
    kit::FrameBatches* pillBuilding_ = nullptr;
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
