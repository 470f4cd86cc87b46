#pragma once

// The sheets in which the owner shapes decisions: adding an idea of their own (written up by hand or
// sharpened by AI, then reviewed and added to a board column), adjusting a recommendation (by hand or revised
// by AI from the owner's notes, with one step of undo) and declining one or several recommendations with a
// reason. Each starts afresh from what its editor carries, writes nothing on Cancel or Escape, and closes
// once its model operation has returned; a second press while that operation runs does nothing. Failures of
// the AI help show in the sheet; failures of the saves show through the model.

#include "base/Uuid.h"
#include "core/EUMarket.h"
#include "core/Recommendation.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;
class IdeaAssessment;
class ScreenRegistry;
struct JobPreview;
struct PortfolioEntry;

namespace kit {
class FormSection;
class GrowingTextEdit;
class PillButton;
class Spinner;
} // namespace kit

// "This overlaps with "<title>", which is already listed."
QString overlapWarning(const std::string& title);
// Where "Revise with AI" would send the notes: the first destination's connection and model, else the
// preview's problem, else that no connection is ready.
std::string revisionDestination(const JobPreview& preview);
// "Decline this recommendation" for one, "Decline <n> recommendations" for any other count.
QString declineTitle(std::size_t count);

// What the idea sheets share: the fixed frame, the scrolling grouped form over a bottom bar, Escape that
// closes without writing, Return on the default button, and Ctrl+Return on it from a multi-line field.
class IdeaSheetFrame : public QDialog {
public:
    // Clicks the default button when it is shown and enabled.
    void confirm();

protected:
    IdeaSheetFrame(AppModel& model, QSize size, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A text field that grows with its text between the given numbers of lines.
    kit::GrowingTextEdit* growingField(const QString& objectName, int minLines, int maxLines,
                                       const QString& placeholder, QWidget* parent);
    QComboBox* picker(const QString& objectName, QWidget* parent);
    // A label and its field side by side, as one widget that can be hidden.
    QWidget* besideRow(const QString& label, QWidget* field, QWidget* parent);

    AppModel& model_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* form_;
    QHBoxLayout* bar_;
};

// The sheets that edit a whole recommendation (adding an idea, adjusting one): the AI's assessment over the
// recommendation's texts and its details, laid out the same way in both.
class RecommendationFormSheet : public IdeaSheetFrame {
public:
    IdeaAssessment* assessment() const { return assessment_; }
    QLabel* overlapLabel() const { return overlap_; }
    QLineEdit* titleField() const { return title_; }
    kit::GrowingTextEdit* problemField() const { return problem_; }
    kit::GrowingTextEdit* goalLinkField() const { return goalLink_; }
    kit::GrowingTextEdit* proposedChangeField() const { return proposedChange_; }
    QComboBox* kindPicker() const { return kind_; }
    QComboBox* horizonPicker() const { return horizon_; }
    QComboBox* impactPicker() const { return impact_; }
    QComboBox* confidencePicker() const { return confidence_; }
    QComboBox* effortPicker() const { return effort_; }

protected:
    using IdeaSheetFrame::IdeaSheetFrame;
    // Makes the assessment, the texts section titled `textsTitle` and the details section under `parent` and
    // adds them to `into`, in that order.
    void buildRecommendationFields(QWidget* parent, QVBoxLayout* into, const QString& textsTitle,
                                   int proposedChangeLines);

    QWidget* assessmentSection_ = nullptr;
    IdeaAssessment* assessment_ = nullptr;
    QLabel* overlap_ = nullptr;
    QLineEdit* title_ = nullptr;
    kit::GrowingTextEdit* problem_ = nullptr;
    kit::GrowingTextEdit* goalLink_ = nullptr;
    kit::GrowingTextEdit* proposedChange_ = nullptr;
    QComboBox* kind_ = nullptr;
    QComboBox* horizon_ = nullptr;
    QComboBox* impact_ = nullptr;
    QComboBox* confidence_ = nullptr;
    QComboBox* effort_ = nullptr;
};

class AddIdeaSheet final : public RecommendationFormSheet {
public:
    AddIdeaSheet(AppModel& model, std::optional<Uuid> productID, RecommendationStatus destination, std::string idea,
                 std::optional<Uuid> opportunityID, QWidget* parent = nullptr);

    bool isReviewing() const { return refined_.has_value(); }
    bool isRefining() const { return isRefining_; }
    const std::optional<RefinedIdea>& refined() const { return refined_; }
    const std::optional<Uuid>& productID() const { return productID_; }
    RecommendationStatus destination() const { return destination_; }
    const std::optional<std::string>& message() const { return message_; }
    // Whether the product's own EU question is asked (a product is chosen and has no answer yet).
    bool needsProductMarket() const;

    // Entry stage.
    QComboBox* productPicker() const { return productPicker_; }
    kit::GrowingTextEdit* ideaField() const { return idea_; }
    kit::GrowingTextEdit* whyField() const { return why_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* writeItMyselfButton() const { return writeMyself_; }
    QPushButton* refineButton() const { return refine_; }
    // Review stage.
    kit::PillButton* columnButton(RecommendationStatus column) const;
    QWidget* parkedPriorityRow() const { return parkedPriorityRow_; }
    QComboBox* parkedPriorityPicker() const { return parkedPriority_; }
    QLabel* productMarketQuestion() const { return productMarketQuestion_; }
    // The product's question: one button per market in case order.
    QRadioButton* productMarketButton(EUMarket market) const;
    QComboBox* marketPicker() const { return market_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* addButton() const { return add_; }
    // Why "Add Idea" is disabled; hidden while it is enabled.
    QLabel* addBlockedLabel() const { return addBlocked_; }

    void writeItMyself();
    void refineWithAI();
    void addIdea();
    void back();

private:
    void buildEntry();
    void buildReview();
    void refreshProducts();
    void refreshEntry();
    void showRefined();
    void refreshReview();
    void refreshMarkets();
    void setStage();
    std::optional<PortfolioEntry> selectedEntry() const;
    // What keeps the reviewed idea from being added: no title, a title one of the product's cards already has
    // (case and surrounding space aside), or the product's EU question unanswered; none when it can be added.
    std::optional<QString> addBlockedReason() const;

    std::optional<Uuid> fixedProduct_;
    std::optional<Uuid> opportunityID_;
    std::optional<Uuid> productID_;
    RecommendationStatus destination_;
    std::optional<RefinedIdea> refined_;
    bool isRefining_ = false;
    std::optional<std::string> message_;
    RatingLevel parkedPriorityValue_ = RatingLevel::medium;
    std::optional<EUMarket> marketValue_;
    std::optional<EUMarket> productMarketValue_;
    bool adding_ = false;

    QWidget* entry_ = nullptr;
    QWidget* review_ = nullptr;
    QWidget* entryBar_ = nullptr;
    QWidget* reviewBar_ = nullptr;
    QComboBox* productPicker_ = nullptr;
    kit::GrowingTextEdit* idea_ = nullptr;
    kit::GrowingTextEdit* why_ = nullptr;
    kit::Spinner* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* entryCancel_ = nullptr;
    QPushButton* writeMyself_ = nullptr;
    QPushButton* refine_ = nullptr;
    std::vector<kit::PillButton*> columns_;
    QWidget* parkedPriorityRow_ = nullptr;
    QComboBox* parkedPriority_ = nullptr;
    QWidget* productMarketGroup_ = nullptr;
    QLabel* productMarketQuestion_ = nullptr;
    QButtonGroup* productMarketButtons_ = nullptr;
    QWidget* marketRow_ = nullptr;
    QComboBox* market_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* addBlocked_ = nullptr;
};

class AdjustRecommendationSheet final : public RecommendationFormSheet {
public:
    AdjustRecommendationSheet(AppModel& model, Recommendation recommendation, QWidget* parent = nullptr);

    const RefinedIdea& draft() const { return draft_; }
    const std::optional<RefinedIdea>& beforeRevision() const { return beforeRevision_; }
    bool isRevising() const { return isRevising_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::string& destinationText() const { return destination_; }
    bool canSave() const;

    kit::GrowingTextEdit* notesField() const { return notes_; }
    QPushButton* reviseButton() const { return revise_; }
    QPushButton* undoButton() const { return undo_; }
    QLabel* revisingLabel() const { return revising_; }
    // The message of a failed revision, else where a revision would go.
    QLabel* lineLabel() const { return line_; }
    QWidget* firstSuggestionSection() const { return firstSuggestion_; }
    QPushButton* cancelButton() const { return cancel_; }
    // "Save" is always there; "Save and Accept" is null for an accepted recommendation.
    QPushButton* saveButton() const { return save_; }
    QPushButton* saveAndAcceptButton() const { return saveAndAccept_; }

    void revise();
    void undoRevision();
    // Saves the adjustment, accepting the recommendation too when asked.
    void save(bool andAccept);

private:
    void showDraft();
    void refresh();

    Recommendation recommendation_;
    RefinedIdea draft_;
    std::optional<RefinedIdea> beforeRevision_;
    bool isRevising_ = false;
    std::optional<std::string> message_;
    std::string destination_;
    bool saving_ = false;

    kit::GrowingTextEdit* notes_;
    QPushButton* revise_;
    QPushButton* undo_;
    kit::Spinner* spinner_;
    QLabel* revising_;
    QLabel* line_;
    QWidget* firstSuggestion_ = nullptr;
    QPushButton* cancel_;
    QPushButton* save_;
    QPushButton* saveAndAccept_ = nullptr;
};

class DeclineSheet final : public IdeaSheetFrame {
public:
    DeclineSheet(AppModel& model, std::vector<Recommendation> items, QWidget* parent = nullptr);

    DeclineReason reason() const { return reason_; }
    QLabel* titleLabel() const { return title_; }
    // The listed titles, in order.
    std::vector<QString> listedTitles() const;
    // "and <n> more"; null with three or fewer.
    QLabel* moreLabel() const { return more_; }
    QRadioButton* reasonButton(DeclineReason reason) const;
    QLabel* explanationLabel() const { return explanation_; }
    kit::GrowingTextEdit* noteField() const { return note_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* declineButton() const { return decline_; }

    void decline();

private:
    std::vector<Recommendation> items_;
    DeclineReason reason_ = DeclineReason::disagree;
    bool declining_ = false;
    QLabel* title_;
    std::vector<QLabel*> listed_;
    QLabel* more_ = nullptr;
    QButtonGroup* reasons_;
    QLabel* explanation_;
    kit::GrowingTextEdit* note_;
    QPushButton* cancel_;
    QPushButton* decline_;
};

// The add-idea, adjust and decline sheets.
void registerIdeaScreens(ScreenRegistry& screens);

} // namespace bw
