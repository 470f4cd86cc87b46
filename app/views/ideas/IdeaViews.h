#pragma once

// The owner's own ideas and the AI's view of an idea: the button that opens the add-idea sheet, the framed
// assessment box (fit, risk, a short assessment and its risks), and the panel of a recommendation's extra
// blocks (a possibly-built note, what it builds on, a growth idea's test and measure, the owner's notes, the
// first suggestion, the owner's original idea and the assessment) that the recommendation inspector places
// in its stack.

#include "base/Uuid.h"
#include "core/Recommendation.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;

namespace kit {
class KitButton;
class Tag;
} // namespace kit

// The colour of a fit or a risk rating in the assessment box.
QColor fitColour(RatingLevel fit);
QColor riskColour(RatingLevel risk);

// "Add Your Own Idea": opens the add-idea sheet for the product (none: the owner picks one) with the column
// the idea joins by default. Disabled while the portfolio is empty.
class AddIdeaButton final : public QWidget {
public:
    AddIdeaButton(AppModel& model, std::optional<Uuid> productID, RecommendationStatus destination,
                  QWidget* parent = nullptr);
    // The product filter of the host changed (the Roadmap's filter, say).
    void setProduct(std::optional<Uuid> productID) { productID_ = productID; }
    kit::KitButton* button() const { return button_; }

private:
    void refresh();

    AppModel& model_;
    std::optional<Uuid> productID_;
    RecommendationStatus destination_;
    kit::KitButton* button_;
};

// The AI's candid view of an idea as a framed box; shows nothing while the fit or the risk is unknown.
class IdeaAssessment final : public QWidget {
public:
    explicit IdeaAssessment(QWidget* parent = nullptr);
    void setAssessment(std::optional<RatingLevel> fit, std::optional<RatingLevel> risk, const std::string& assessment,
                       const std::vector<std::string>& risks);
    // Whether the box has anything to show (a fit and a risk).
    bool hasContent() const { return fit_ && risk_; }
    kit::Tag* fitTag() const { return fitTag_; }
    kit::Tag* riskTag() const { return riskTag_; }
    QLabel* assessmentLabel() const { return assessment_; }
    // The risk rows in order: their texts and their symbols' colour.
    std::vector<QString> riskTexts() const;
    QColor symbolColour() const { return symbolColour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<RatingLevel> fit_;
    std::optional<RatingLevel> risk_;
    std::string assessmentText_;
    std::vector<std::string> risks_;
    bool shown_ = false;
    QColor symbolColour_;
    kit::Tag* fitTag_;
    kit::Tag* riskTag_;
    QLabel* assessment_;
    QVBoxLayout* riskRows_;
    struct RiskRow {
        QWidget* row;
        QLabel* symbol;
        QLabel* text;
    };
    std::vector<RiskRow> rows_;
};

// The parts of a recommendation beyond its standard texts, as blocks one after another. The panel itself is
// a plain column without margins; the host gives it the spacing of the stack it stands in.
class IdeaViewPanel final : public QWidget {
public:
    explicit IdeaViewPanel(QWidget* parent = nullptr, int spacing = 14);
    void setRecommendation(const Recommendation& recommendation);
    // Whether any block is shown.
    bool hasContent() const;
    // The assessment box shown: after the other blocks for a researched recommendation, under the original
    // idea for the owner's own.
    IdeaAssessment* assessment() const;

private:
    // A caption over a wrapping value.
    struct Block {
        QWidget* widget;
        QLabel* value;
    };
    Block makeBlock(const QString& objectName, const QString& caption, double size, const QColor& colour,
                    QWidget* parent, QVBoxLayout* into);

    Block possiblyBuilt_;
    Block buildsOn_;
    QWidget* growth_;
    Block cheapestTest_;
    Block howToMeasure_;
    Block ownerNotes_;
    Block firstSuggested_;
    QWidget* ownerIdeaGroup_;
    Block ownerIdea_;
    IdeaAssessment* researchedAssessment_;
    IdeaAssessment* ownerAssessment_;
    bool ownIdea_ = false;
};

} // namespace bw
