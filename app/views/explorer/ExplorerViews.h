#pragma once

// The Explorer: the list of explorations with the builder profile line, the sheets that start an exploration
// and describe what the owner can build, an exploration's page (segment map, segment cards with their
// opportunities, research progress) and the concept brief sheet of an opportunity.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "app/model/PendingWork.h"
#include "app/views/editors/EditorSheets.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Exploration.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/SurfaceKind.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenRegistry;

namespace kit {
class GrowingTextEdit;
class MonoLabel;
class ScreenTitle;
class Spinner;
class Toggle;
} // namespace kit

// The sheets' style with a look for disabled buttons (a disabled primary button reads as unavailable).
QString explorerSheetStyle();

// A row of child widgets that is clicked as a whole.
class ExplorerRowButton final : public QAbstractButton {
public:
    explicit ExplorerRowButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override {}
};

// ---------------------------------------------------------------------------------------------------------
// The Explorer screen.

// The fact line of an exploration's card: category, product names (niche explorations), then the date
// (shared) or the segment count, and the count of opportunities not dismissed.
QString explorationFacts(const AppModel& model, const Exploration& exploration);
// The count of the exploration's opportunities, on its segments, that are not dismissed.
std::size_t liveOpportunityCount(const AppModel& model, const Uuid& explorationID);
// Whether the portfolio holds at least two products that are not samples.
bool canLookAcross(const AppModel& model);

class ExplorationCard;

class ExplorerView final : public QWidget {
public:
    explicit ExplorerView(AppModel& model, QWidget* parent = nullptr);
    ~ExplorerView() override;

    QPushButton* lookAcrossButton() const { return lookAcross_; }
    kit::Spinner* lookAcrossSpinner() const { return lookSpinner_; }
    QPushButton* newExplorationButton() const { return newExploration_; }
    QLabel* builderText() const { return builderText_; }
    QAbstractButton* builderButton() const { return builderButton_; }
    QWidget* emptyState() const { return empty_; }
    const std::vector<ExplorationCard*>& cards() const { return cards_.widgets(); }

private:
    void refresh();

    AppModel& model_;
    QPushButton* lookAcross_;
    kit::Spinner* lookSpinner_;
    QPushButton* newExploration_;
    QLabel* builderText_;
    kit::TextButton* builderButton_;
    QWidget* empty_;
    QVBoxLayout* content_;
    kit::KeyedRows<ExplorationCard, Exploration> cards_;
};

// One exploration in the list: its niche over its facts; a click anywhere opens it.
class ExplorationCard final : public kit::Card {
public:
    ExplorationCard(AppModel& model, const Uuid& explorationID, QWidget* parent = nullptr);
    void setTexts(const QString& niche, const QString& facts);
    QLabel* nicheLabel() const { return niche_; }
    QLabel* factsLabel() const { return facts_; }
    void open();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppModel& model_;
    Uuid explorationID_;
    QLabel* niche_;
    QLabel* facts_;
};

// ---------------------------------------------------------------------------------------------------------
// The new exploration sheet.

// What "Next" came to: the placed niche, or the sentence of its failure.
struct PlacedNiche {
    std::optional<NicheDraft> draft;
    std::string failure;
};

class NewExplorationSheet final : public QDialog {
public:
    NewExplorationSheet(AppModel& model, std::optional<Uuid> productID, QWidget* parent = nullptr);

    bool canContinue() const;
    const std::set<Uuid>& selected() const { return selected_; }
    const std::optional<NicheDraft>& draft() const { return draft_; }
    bool isWorking() const { return working_; }

    kit::Toggle* productToggle(const Uuid& productID) const;
    QLabel* noProductsLabel() const { return noProducts_; }
    QLineEdit* categoryField() const { return typed_; }
    QLineEdit* draftCategoryField() const { return category_; }
    QLineEdit* draftNicheField() const { return niche_; }
    kit::GrowingTextEdit* draftDescriptionField() const { return description_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* primaryButton() const { return primary_; }

    void next();
    void goBack();
    void mapSegments();

private:
    void refresh();
    void placed(const PlacedNiche& result);

    AppModel& model_;
    std::set<Uuid> selected_;
    std::optional<NicheDraft> draft_;
    bool working_ = false;
    std::optional<std::string> message_;

    QWidget* stepOne_;
    QWidget* confirm_;
    QLabel* noProducts_;
    std::vector<std::pair<Uuid, kit::Toggle*>> toggles_;
    QLineEdit* typed_;
    QLineEdit* category_;
    QLineEdit* niche_;
    kit::GrowingTextEdit* description_;
    kit::Spinner* spinner_;
    QLabel* status_;
    QPushButton* back_;
    QPushButton* cancel_;
    QPushButton* primary_;
};

// ---------------------------------------------------------------------------------------------------------
// The builder profile sheet.

class BuilderProfileSheet final : public EditorSheet {
public:
    explicit BuilderProfileSheet(AppModel& model, QWidget* parent = nullptr);
    const BuilderProfile& profile() const { return profile_; }
    QComboBox* whoBuilds() const { return who_; }
    kit::Toggle* backendToggle() const { return backend_; }
    kit::Toggle* marketingToggle() const { return marketing_; }
    kit::Toggle* platformToggle(SurfaceKind kind) const;
    kit::GrowingTextEdit* notesField() const { return notes_; }

protected:
    void save() override;

private:
    BuilderProfile profile_;
    QComboBox* who_;
    kit::Toggle* backend_;
    kit::Toggle* marketing_;
    std::vector<std::pair<SurfaceKind, kit::Toggle*>> platforms_;
    kit::GrowingTextEdit* notes_;
};

// ---------------------------------------------------------------------------------------------------------
// Research progress.

// "Researching 1 segment", or "Researching segment N of M".
QString researchProgressTitle(const SegmentResearchProgress& progress);
// "3:07 elapsed · about 5 min left" and its other endings.
QString researchTimeLine(const SegmentResearchProgress& progress, Date now);
// "Reading competitors' App Store reviews" or the searching sentence.
QString researchStageText(SegmentResearchStage stage);

class ResearchProgressPanel final : public QWidget {
public:
    explicit ResearchProgressPanel(AppModel& model, QWidget* parent = nullptr);
    void setProgress(const SegmentResearchProgress& progress);
    // Re-reads the clock; runs every second while shown.
    void tick();
    QLabel* titleLabel() const { return title_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* segmentLabel() const { return segment_; }
    QLabel* stageLabel() const { return stage_; }
    QWidget* segmentBlock() const { return segmentBlock_; }
    int barValue() const; // per mille

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    SegmentResearchProgress progress_;
    QLabel* title_;
    QLabel* time_;
    QProgressBar* bar_;
    QWidget* segmentBlock_;
    QLabel* segment_;
    QLabel* stage_;
    QTimer* timer_;
};

// ---------------------------------------------------------------------------------------------------------
// Evidence links.

// "OFFICIAL", "STORE LISTING", ...
QString evidenceKindLabel(EvidenceKind kind);
// The link's text: the title when not empty, else the host, else the whole address.
QString evidenceDisplayTitle(const EvidenceSource& source, const Url& address);

class EvidenceLinks final : public QWidget {
public:
    explicit EvidenceLinks(QWidget* parent = nullptr);
    // `subject` names what the sources back (the opportunity's title, the segment's name): each link's name
    // says it and where the link leads.
    void setSources(const std::vector<EvidenceSource>& sources, const QString& subject);
    // The rows shown, in order.
    QList<ExplorerRowButton*> rows() const;

private:
    // The linked sources shown, each kept by its place in the list.
    using PlacedSource = std::pair<std::size_t, EvidenceSource>;
    std::vector<EvidenceSource> sources_;
    QString subject_;
    bool set_ = false;
    QVBoxLayout* column_;
    std::unique_ptr<kit::KeyedRows<ExplorerRowButton, PlacedSource, std::size_t>> rows_;
};

// ---------------------------------------------------------------------------------------------------------
// Opportunity card.

QString opportunityKindLabel(const AppModel& model, const Opportunity& opportunity);
QString quoteLine(const ReviewQuote& quote);

class OpportunityCard final : public kit::Card {
public:
    OpportunityCard(AppModel& model, QWidget* parent = nullptr);
    void setOpportunity(const Opportunity& opportunity);
    const Opportunity& opportunity() const { return opportunity_; }

    QLabel* titleLabel() const { return title_; }
    std::vector<kit::Tag*> tags() const { return tags_; }
    QLabel* fieldValue(int index) const { return fieldValues_.at(static_cast<std::size_t>(index)); }
    QWidget* field(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
    QWidget* quotesBlock() const { return quotes_; }
    EvidenceLinks* evidenceLinks() const { return evidence_; }
    QLabel* sentLabel() const { return sent_; }
    QLabel* addedLabel() const { return added_; }
    QPushButton* startBuildingButton() const { return startBuilding_; }
    QPushButton* sendMenuButton() const { return sendMenu_; }
    QMenu* sendMenu() const { return menu_; }
    QPushButton* sendToProductButton() const { return sendToProduct_; }
    QWidget* writingNote() const { return writing_; }
    QPushButton* writeBriefButton() const { return writeBrief_; }
    QPushButton* openBriefButton() const { return openBrief_; }
    QPushButton* addToPortfolioButton() const { return addToPortfolio_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

private:
    void refresh();
    std::vector<PortfolioEntry> sharedProducts() const;

    AppModel& model_;
    Opportunity opportunity_;
    std::vector<kit::Tag*> tags_;
    QLabel* title_;
    std::vector<QWidget*> fields_;
    std::vector<QLabel*> fieldValues_;
    QWidget* quotes_;
    QVBoxLayout* quoteRows_;
    std::unique_ptr<kit::KeyedRows<QWidget, std::pair<std::size_t, ReviewQuote>, std::size_t>> quoteEntries_;
    EvidenceLinks* evidence_;
    QLabel* sent_;
    QLabel* added_;
    QPushButton* startBuilding_;
    QPushButton* sendMenu_;
    QMenu* menu_;
    QPushButton* sendToProduct_;
    QWidget* writing_;
    QPushButton* writeBrief_;
    QPushButton* openBrief_;
    QPushButton* addToPortfolio_;
    kit::TextButton* dismiss_;
};

// ---------------------------------------------------------------------------------------------------------
// Segment map and segment card.

class SegmentMapCell;

class SegmentMap final : public QWidget {
public:
    explicit SegmentMap(AppModel& model, QWidget* parent = nullptr);
    ~SegmentMap() override;
    void setSegments(const std::vector<MarketSegment>& segments);
    // The cell of a demand row and a crowding column.
    SegmentMapCell* cell(RatingLevel demand, RatingLevel crowding) const;

private:
    AppModel& model_;
    std::vector<SegmentMapCell*> cells_; // demand high, medium, low; crowding low, medium, high
};

class SegmentMapCell final : public kit::Card {
public:
    SegmentMapCell(AppModel& model, bool openSpace, QWidget* parent = nullptr);
    ~SegmentMapCell() override;
    void setSegments(const std::vector<MarketSegment>& segments);
    bool isOpenSpace() const { return openSpace_; }
    // The segment buttons in order.
    std::vector<ExplorerRowButton*> buttons() const;
    std::vector<std::string> names() const;

private:
    AppModel& model_;
    bool openSpace_;
    QVBoxLayout* column_;
    std::unique_ptr<kit::KeyedRows<ExplorerRowButton, MarketSegment>> rows_;
    std::map<Uuid, MarketSegment> shownSegments_;
};

// The research line of a researched segment, from the number of opportunities listed.
QString segmentResearchSummary(const MarketSegment& segment, std::size_t listedOpportunities);

class SegmentCard final : public kit::Card {
public:
    SegmentCard(AppModel& model, QWidget* parent = nullptr);
    ~SegmentCard() override;
    void setSegment(const MarketSegment& segment, const Exploration& exploration);
    const MarketSegment& segment() const { return segment_; }

    QAbstractButton* starButton() const { return star_; }
    QLabel* nameLabel() const { return name_; }
    kit::Tag* hereTag() const { return here_; }
    kit::Tag* demandTag() const { return demand_; }
    kit::Tag* crowdingTag() const { return crowding_; }
    QLabel* audienceLabel() const { return audience_; }
    QLabel* servedLabel() const { return served_; }
    EvidenceLinks* evidenceLinks() const { return evidence_; }
    QWidget* researchBlock() const { return research_; }
    QLabel* summaryLabel() const { return summary_; }
    QAbstractButton* researchAgainButton() const { return again_; }
    QLabel* focusLabel() const { return focus_; }
    const std::vector<OpportunityCard*>& opportunityCards() const { return cards_->widgets(); }

    // The "Research this segment again" popover.
    void askDirection();
    QWidget* directionPopover() const { return popover_; }
    kit::GrowingTextEdit* directionField() const { return direction_; }
    void researchAgain();

private:
    AppModel& model_;
    MarketSegment segment_;
    Uuid explorationID_;
    QAbstractButton* star_;
    QLabel* name_;
    kit::Tag* here_;
    kit::Tag* demand_;
    kit::Tag* crowding_;
    QLabel* audience_;
    QLabel* reason_;
    QLabel* served_;
    EvidenceLinks* evidence_;
    QWidget* research_;
    QLabel* summary_;
    kit::TextButton* again_;
    QLabel* focus_;
    QVBoxLayout* opportunities_;
    std::unique_ptr<kit::KeyedRows<OpportunityCard, Opportunity>> cards_;
    QWidget* popover_;
    kit::GrowingTextEdit* direction_;
};

// ---------------------------------------------------------------------------------------------------------
// The exploration's page.

class ExplorationDetailView final : public QWidget {
public:
    ExplorationDetailView(AppModel& model, const Uuid& explorationID, QWidget* parent = nullptr);
    ~ExplorationDetailView() override;

    QWidget* missingState() const { return missing_; }
    QWidget* page() const { return page_; }
    QAbstractButton* breadcrumbButton() const { return crumb_; }
    QLabel* categoryLabel() const { return category_; }
    kit::ScreenTitle* title() const { return title_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* deleteButton() const { return delete_; }
    QWidget* sharedEmptyState() const { return sharedEmpty_; }
    SegmentMap* segmentMap() const { return map_; }
    QWidget* starRow() const { return starRow_; }
    QPushButton* researchButton() const { return research_; }
    ResearchProgressPanel* progressPanel() const { return progress_; }
    QWidget* mappingRow() const { return mapping_; }
    QWidget* notMappedState() const { return notMapped_; }
    QPushButton* mapButton() const { return map_button_; }
    const std::vector<SegmentCard*>& segmentCards() const { return segmentCards_->widgets(); }
    const std::vector<OpportunityCard*>& sharedCards() const { return sharedCards_->widgets(); }

    void copyMarkdown();
    // Writes the exploration's Markdown to the path; false (and the error alert) when it fails.
    bool exportMarkdown(const QString& path);
    void startExport();
    void confirmDelete();

private:
    void refresh();

    AppModel& model_;
    Uuid explorationID_;
    QWidget* missing_;
    QWidget* page_;
    QAbstractButton* crumb_;
    QLabel* category_;
    kit::ScreenTitle* title_;
    QPushButton* copy_;
    QPushButton* export_;
    QPushButton* delete_;
    QWidget* sharedEmpty_;
    QVBoxLayout* sharedList_;
    SegmentMap* map_;
    QWidget* starRow_;
    QPushButton* research_;
    ResearchProgressPanel* progress_;
    QVBoxLayout* segmentList_;
    QWidget* mapping_;
    QWidget* notMapped_;
    QPushButton* map_button_;
    std::unique_ptr<kit::KeyedRows<SegmentCard, MarketSegment>> segmentCards_;
    std::unique_ptr<kit::KeyedRows<OpportunityCard, Opportunity>> sharedCards_;
    int copies_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The opportunity brief sheet.

// The hand edit of a concept brief: the eleven texts, lists one item per line.
struct BriefEdit {
    std::string title;
    std::string summary;
    std::string audience;
    std::string positioning;
    std::string differentiator;
    std::string firstVersion;
    std::string notInFirstVersion;
    std::string businessModel;
    std::string validationPlan;
    std::string risks;
    std::string euConsiderations;

    bool operator==(const BriefEdit&) const = default;

    static BriefEdit fromBrief(const OpportunityBrief& brief, const std::string& title);
    // The new brief; list fields cut into trimmed, non-empty lines; the EU list only when kept.
    OpportunityBrief makeBrief(bool keepsEU) const;
    // The text cut at every line break, empty pieces left out.
    static std::vector<std::string> lines(const std::string& text);
};

// "Edited by you", "Rewritten from your changes", "Written from the research" or nothing.
QString briefSourceLabel(const OpportunityBrief& brief);
// The proposed export name: the display title with "/" made "-", then ".md".
QString conceptBriefFileName(const Opportunity& opportunity);

class OpportunityBriefSheet final : public QDialog {
public:
    enum class Mode { reading, revising, editing };

    OpportunityBriefSheet(AppModel& model, const Uuid& opportunityID, QWidget* parent = nullptr);
    ~OpportunityBriefSheet() override;

    Mode mode() const { return mode_; }
    const std::optional<std::int64_t>& viewedVersion() const { return viewedVersion_; }
    const BriefEdit& edit() const { return edit_; }
    QString note() const;

    QWidget* missingState() const { return missing_; }
    QLabel* titleLabel() const { return title_; }
    QComboBox* versionPicker() const { return versions_; }
    QLabel* sourceLabel() const { return source_; }
    QWidget* askedBox() const { return asked_; }
    QLabel* earlierNote() const { return earlier_; }
    QWidget* readingLayout() const { return reading_; }
    QComboBox* marketPicker() const { return market_; }
    QWidget* revisePanel() const { return revise_; }
    kit::GrowingTextEdit* noteField() const { return noteField_; }
    QLabel* reviseExplanation() const { return explanation_; }
    QWidget* editForm() const { return editForm_; }
    kit::GrowingTextEdit* nameField() const { return nameField_; }
    kit::GrowingTextEdit* editField(int index) const { return editFields_.at(static_cast<std::size_t>(index)); }
    QWidget* editFieldBlock(int index) const { return editBlocks_.at(static_cast<std::size_t>(index)); }
    QPushButton* button(const QString& objectName) const;
    QLabel* progressNote() const { return progressText_; }
    QLabel* saveNote() const { return saveNote_; }

    void chooseVersion(std::int64_t number);
    void copyMarkdown();
    bool exportMarkdown(const QString& path);
    void startExport();
    void startEdit();
    void setMode(Mode mode);
    void addToPortfolio();
    void writeVersion();
    void saveVersion();

private:
    void refresh();
    void showBrief(const Opportunity& opportunity, const OpportunityBrief& shown);
    void readEdit();
    void presentEvidenceCheck();
    void revised(bool stored);

    AppModel& model_;
    Uuid opportunityID_;
    Mode mode_ = Mode::reading;
    std::optional<std::int64_t> viewedVersion_;
    BriefEdit edit_;
    std::optional<OpportunityBrief> builtFor_;
    std::string builtCheapestTest_;

    QWidget* missing_;
    QWidget* content_;
    QLabel* title_;
    QWidget* nameBlock_;
    kit::GrowingTextEdit* nameField_;
    QComboBox* versions_;
    QLabel* source_;
    QWidget* asked_;
    QLabel* askedText_;
    QLabel* earlier_;
    QWidget* reading_;
    QVBoxLayout* readingColumn_;
    QComboBox* market_;
    QWidget* editForm_;
    std::vector<kit::GrowingTextEdit*> editFields_;
    std::vector<QWidget*> editBlocks_;
    QWidget* revise_;
    kit::GrowingTextEdit* noteField_;
    QLabel* explanation_;
    QWidget* bar_;
    QWidget* progress_;
    QLabel* progressText_;
    QLabel* saveNote_;
    std::vector<QPushButton*> buttons_;
    QPointer<QDialog> evidenceSheet_;
    // The sections of the reading layout, made once.
    struct ReadingParts;
    std::unique_ptr<ReadingParts> readingParts_;
};

// The Explorer's routes and sheets.
void registerExplorerScreens(ScreenRegistry& screens);

} // namespace bw
