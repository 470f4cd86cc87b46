/*
 * Fills a recommendation's optional parts into widgets that are mostly built once and then shown,
 * hidden or refilled. IdeaViewPanel::setRecommendation decides for each block whether its text
 * appears, and sends the assessment to one of two IdeaAssessment boxes depending on where the idea
 * came from. A box remembers what it was last given and skips a call that brings nothing new.
 * Whether something counts as content is read back from the hidden or shown state of the widgets,
 * so groups must be settled after their members. AddIdeaButton stands apart: it follows the
 * model's entries and answers a click by setting an editor on the model.
 */
#include "app/views/ideas/IdeaViews.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "core/RecommendationVocabulary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

namespace idea_views_detail {

// The label starts empty and is filled later through setIdeaLabelText. The vertical Minimum policy
// makes the size hint the smallest height, so a layout does not squeeze the label below it.
QLabel* ideaWrappingLabel(double size, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(QString(), kitFont(size), colour, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

void setIdeaLabelText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// An absent text and an empty one both count as nothing; a text of blanks alone counts as filled.
// A true result also means the optional may be dereferenced.
bool isFilledIdeaText(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace idea_views_detail

using namespace idea_views_detail;

QColor fitColour(RatingLevel fit) {
    switch (fit) {
    case RatingLevel::low: return Palette::danger();
    case RatingLevel::medium: return Palette::attention();
    case RatingLevel::high: return Palette::positive();
    }
    // Reached only by a value outside the three enumerators, which then gets the middle colour.
    // Without a default case, compilers can warn when a new level is left unhandled.
    return Palette::attention();
}

// The scale runs opposite to fitColour: a high fit is positive, while a high risk is danger. Only
// medium has the same colour in both.
QColor riskColour(RatingLevel risk) {
    switch (risk) {
    case RatingLevel::low: return Palette::positive();
    case RatingLevel::medium: return Palette::attention();
    case RatingLevel::high: return Palette::danger();
    }
    return Palette::attention();
}

// ---------------------------------------------------------------------------------------------------------
// Add Your Own Idea

AddIdeaButton::AddIdeaButton(AppModel& model, std::optional<Uuid> productID, RecommendationStatus destination,
                             QWidget* parent)
    : QWidget(parent), model_(model), productID_(productID), destination_(destination) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new KitButton(QStringLiteral("Add Your Own Idea"), KitButton::Style::quiet, this);
    button_->setObjectName(QStringLiteral("addOwnIdea"));
    layout->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button_, &QPushButton::clicked, this, [this] {
        // The product is read at the moment of the click, so setProduct only has to store the new
        // one.
        model_.setEditor(Editor::addIdea(Editor::AddIdea{productID_, destination_, std::string(), std::nullopt}));
    });
    connect(&model_, &AppModel::entriesChanged, this, &AddIdeaButton::refresh);
    // The signal reports later changes only, so the starting state has to be set here.
    refresh();
}

// The whole entry list decides, whichever product is set on the button.
void AddIdeaButton::refresh() { button_->setEnabled(!model_.entries().empty()); }

// ---------------------------------------------------------------------------------------------------------
// The assessment box

IdeaAssessment::IdeaAssessment(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ideaAssessment"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new MonoLabel(QStringLiteral("Brackenwright's view"), this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    fitTag_ = new Tag(TagSpec{}, this);
    fitTag_->setObjectName(QStringLiteral("fitTag"));
    riskTag_ = new Tag(TagSpec{}, this);
    riskTag_->setObjectName(QStringLiteral("riskTag"));
    header->addWidget(fitTag_, 0, Qt::AlignVCenter);
    header->addWidget(riskTag_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    assessment_ = ideaWrappingLabel(13.5, Palette::textPrimary(), this);
    assessment_->setObjectName(QStringLiteral("assessmentText"));
    stack->addWidget(assessment_);

    riskRows_ = new QVBoxLayout;
    riskRows_->setContentsMargins(0, 0, 0, 0);
    riskRows_->setSpacing(8);
    stack->addLayout(riskRows_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Stays hidden until setAssessment brings both a fit and a risk.
    hide();
}

// Takes over the new values, then either hides the box or refills its tags, text and risk rows in
// place.
void IdeaAssessment::setAssessment(std::optional<RatingLevel> fit, std::optional<RatingLevel> risk,
                                   const std::string& assessment, const std::vector<std::string>& risks) {
    // shown_ tells that a first call has been taken, not that the box is visible: it stays true
    // while the box is hidden.
    if (shown_ && fit == fit_ && risk == risk_ && assessment == assessmentText_ && risks == risks_) return;
    shown_ = true;
    // Stored before the check for missing ratings, so that hasContent() and the next comparison
    // also know the values of a hidden box. After a fit is withdrawn, hasContent() is false at
    // once.
    fit_ = fit;
    risk_ = risk;
    assessmentText_ = assessment;
    risks_ = risks;
    if (!fit || !risk) {
        hide();
        return;
    }
    const QColor fitTint = fitColour(*fit);
    const QColor riskTint = riskColour(*risk);
    fitTag_->setSpec(TagSpec{qs(fitLabel(*fit)), fitTint, Palette::withOpacity(fitTint, 0.16)});
    riskTag_->setSpec(TagSpec{qs(riskLabel(*risk)), riskTint, Palette::withOpacity(riskTint, 0.16)});
    setIdeaLabelText(assessment_, qs(assessment));
    symbolColour_ = riskTint;

    // The rows are kept and refilled; only a longer list adds rows.
    while (rows_.size() < risks.size()) {
        // Rows are never removed. With lists of 2, then 4, then 1 risks, two rows are made, then
        // two more, and at the end three of the four are hidden.
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(7);
        auto* symbol = new QLabel(row);
        // The symbol is as high as the ascent of the text's font and aligned to its bottom, which
        // puts it on the baseline of the first line even when the risk wraps. The size 12.5 must
        // match that of the text label below.
        symbol->setFixedSize(10, QFontMetrics(kitFont(12.5)).ascent());
        symbol->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        QLabel* text = ideaWrappingLabel(12.5, Palette::textSecondary(), row);
        text->setObjectName(QStringLiteral("riskText"));
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addWidget(text, 1);
        riskRows_->addWidget(row);
        rows_.push_back(RiskRow{row, symbol, text});
    }
    // Drawn once for each refill and shared by the rows, since they all have the colour of the
    // risk.
    const QPixmap symbol = symbolPixmap(QStringLiteral("exclamationmark.triangle"), 10, riskTint, devicePixelRatioF());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool used = i < risks.size();
        rows_[i].row->setVisible(used);
        // A surplus row has no entry in risks, so reading on would go past its end.
        if (!used) continue;
        setIdeaLabelText(rows_[i].text, qs(risks[i]));
        rows_[i].symbol->setPixmap(symbol);
    }
    // Inside a hidden parent this only lifts the box's own hiding; it appears once the parent is
    // shown.
    show();
}

// Both bounds are needed. Kept rows can outnumber the present risks, and a new box given risks
// without a rating has stored them but made no rows, which gives an empty list.
std::vector<QString> IdeaAssessment::riskTexts() const {
    std::vector<QString> texts;
    for (std::size_t i = 0; i < rows_.size() && i < risks_.size(); ++i) texts.push_back(rows_[i].text->text());
    return texts;
}

void IdeaAssessment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the one-pixel border on whole pixels: in a box 100 wide, the left
    // line is centred on 0.5 and covers 0 to 1.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, Palette::background());
    painter.setPen(QPen(Palette::border(), 1));
    painter.drawPath(shape);
}

// ---------------------------------------------------------------------------------------------------------
// The idea panel

IdeaViewPanel::Block IdeaViewPanel::makeBlock(const QString& objectName, const QString& caption, double size,
                                              const QColor& colour, QWidget* parent, QVBoxLayout* into) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(objectName);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    stack->addWidget(new MonoLabel(caption, widget));
    QLabel* value = ideaWrappingLabel(size, colour, widget);
    value->setObjectName(objectName + QStringLiteral("Value"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(value);
    into->addWidget(widget);
    widget->hide();
    return Block{widget, value};
}

IdeaViewPanel::IdeaViewPanel(QWidget* parent, int spacing) : QWidget(parent) {
    setObjectName(QStringLiteral("ideaViewPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    possiblyBuilt_ = makeBlock(QStringLiteral("mayAlreadyExist"), QStringLiteral("May already exist"), 13.5,
                               Palette::attention(), this, column);
    buildsOn_ = makeBlock(QStringLiteral("buildsOn"), QStringLiteral("Builds on what exists"), 13.5,
                          Palette::textPrimary(), this, column);

    // The growth texts have a group of their own, which keeps them 12 apart whatever spacing the
    // host gives the panel.
    growth_ = new QWidget(this);
    growth_->setObjectName(QStringLiteral("growthBlock"));
    auto* growth = new QVBoxLayout(growth_);
    growth->setContentsMargins(0, 0, 0, 0);
    growth->setSpacing(12);
    cheapestTest_ = makeBlock(QStringLiteral("cheapestTest"), QStringLiteral("Cheapest test"), 13.5,
                              Palette::textPrimary(), growth_, growth);
    howToMeasure_ = makeBlock(QStringLiteral("howToMeasure"), QStringLiteral("How to measure it"), 13.5,
                              Palette::textPrimary(), growth_, growth);
    column->addWidget(growth_);
    growth_->hide();

    ownerNotes_ = makeBlock(QStringLiteral("yourNotes"), QStringLiteral("Your notes"), 13.5, Palette::textPrimary(),
                            this, column);
    firstSuggested_ = makeBlock(QStringLiteral("firstSuggestedAs"), QStringLiteral("First suggested as"), 12.5,
                                Palette::textTertiary(), this, column);

    // There are two boxes because the assessment stands in a different place for the owner's idea;
    // setRecommendation leaves at most one with content.
    researchedAssessment_ = new IdeaAssessment(this);
    column->addWidget(researchedAssessment_);

    ownerIdeaGroup_ = new QWidget(this);
    ownerIdeaGroup_->setObjectName(QStringLiteral("ownerIdeaBlock"));
    auto* own = new QVBoxLayout(ownerIdeaGroup_);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(12);
    ownerIdea_ = makeBlock(QStringLiteral("yourOriginalIdea"), QStringLiteral("Your original idea"), 13.5,
                           Palette::textPrimary(), ownerIdeaGroup_, own);
    ownerAssessment_ = new IdeaAssessment(ownerIdeaGroup_);
    own->addWidget(ownerAssessment_);
    column->addWidget(ownerIdeaGroup_);
    ownerIdeaGroup_->hide();
}

// Until the first setRecommendation, ownIdea_ is false and this gives the researched box.
IdeaAssessment* IdeaViewPanel::assessment() const { return ownIdea_ ? ownerAssessment_ : researchedAssessment_; }

void IdeaViewPanel::setRecommendation(const Recommendation& r) {
    // The text is dereferenced when visible is true, so the condition passed must imply that it
    // has a value. A hidden block keeps its former text.
    const auto show = [](const Block& block, bool visible, const std::optional<std::string>& text) {
        if (visible) setIdeaLabelText(block.value, qs(*text));
        block.widget->setVisible(visible);
    };
    // The note belongs to a proposal: with any other status it is hidden even when the text is
    // there.
    show(possiblyBuilt_, r.possiblyBuilt.has_value() && r.status == RecommendationStatus::proposed, r.possiblyBuilt);
    show(buildsOn_, isFilledIdeaText(r.improvesCapability), r.improvesCapability);

    const bool growth = r.origin == RecommendationOrigin::growthResearch;
    show(cheapestTest_, growth && isFilledIdeaText(r.cheapestTest), r.cheapestTest);
    show(howToMeasure_, growth && isFilledIdeaText(r.howToMeasure), r.howToMeasure);
    // The group is hidden along with its two blocks, as an empty but visible group would still
    // take up spacing in the column.
    growth_->setVisible(growth && (isFilledIdeaText(r.cheapestTest) || isFilledIdeaText(r.howToMeasure)));

    show(ownerNotes_, isFilledIdeaText(r.ownerContext), r.ownerContext);
    show(firstSuggested_, isFilledIdeaText(r.originalSuggestion), r.originalSuggestion);

    ownIdea_ = r.origin == RecommendationOrigin::ownerIdea;
    const std::string assessmentText = r.ideaAssessment.value_or(std::string());
    const std::vector<std::string> risks = r.ideaRisks.value_or(std::vector<std::string>{});
    // A box without a fit (or without a risk) shows nothing.
    const std::optional<RatingLevel> none;
    const bool researched = !ownIdea_ && r.ideaFit.has_value();
    // Passing no fit is how the unused box is emptied. For an owner's idea with high fit and low
    // risk, this box gets none and hides, while ownerAssessment_ gets both and shows.
    researchedAssessment_->setAssessment(researched ? r.ideaFit : none, r.ideaRisk, assessmentText, risks);
    show(ownerIdea_, ownIdea_ && isFilledIdeaText(r.ownerIdea), r.ownerIdea);
    ownerAssessment_->setAssessment(ownIdea_ ? r.ideaFit : none, r.ideaRisk, assessmentText, risks);
    // Comes after both members are set. isVisibleTo asks whether the block would show if the group
    // did; isVisible() would be false for as long as the group is hidden, so the text alone could
    // never bring the group back.
    ownerIdeaGroup_->setVisible(ownIdea_ && (ownerIdea_.widget->isVisibleTo(ownerIdeaGroup_) ||
                                             ownerAssessment_->hasContent()));
}

// Checks the panel's direct members; the nested blocks are covered by their groups. Visibility is
// taken relative to the panel, so the answer also holds while the panel itself is hidden.
bool IdeaViewPanel::hasContent() const {
    for (QWidget* block : {possiblyBuilt_.widget, buildsOn_.widget, growth_, ownerNotes_.widget,
                           firstSuggested_.widget, static_cast<QWidget*>(researchedAssessment_), ownerIdeaGroup_}) {
        if (block->isVisibleTo(const_cast<IdeaViewPanel*>(this))) return true;
    }
    return false;
}

} // namespace bw
