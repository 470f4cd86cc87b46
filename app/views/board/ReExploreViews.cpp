/*
 * Lets the user take a second look at a parked recommendation and shows what came of it. A click
 * on the button calls reExplore on the model; the model's reExploringChanged signal, not the
 * click, then swaps the button for a progress row. On reExplorationsChanged, LatestReExploration
 * asks the model for the result under its recommendation id and creates, refills or hides a
 * ReExplorationResult. The two halves share nothing but the model, so both stay right when the
 * work was started elsewhere.
 */
#include "app/views/board/ReExploreViews.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Palette.h"
#include "app/kit/SourceLinks.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

QString reExplorationVerdictText(ReExplorationVerdict verdict) {
    switch (verdict) {
    case ReExplorationVerdict::stronger: return QStringLiteral("Stronger than when parked");
    case ReExplorationVerdict::unchanged: return QStringLiteral("About the same");
    case ReExplorationVerdict::noLongerRelevant: return QStringLiteral("No longer relevant");
    }
    // Reached only with a value outside the three enumerators; it reads as unchanged, and
    // reExplorationVerdictColour falls back to the matching colour.
    return QStringLiteral("About the same");
}

QColor reExplorationVerdictColour(ReExplorationVerdict verdict) {
    switch (verdict) {
    case ReExplorationVerdict::stronger: return Palette::positive();
    case ReExplorationVerdict::unchanged: return Palette::textSecondary();
    case ReExplorationVerdict::noLongerRelevant: return Palette::danger();
    }
    return Palette::textSecondary();
}

// ---------------------------------------------------------------------------------------------------------

ReExploreButton::ReExploreButton(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : QWidget(parent), model_(model), recommendation_(std::make_unique<Recommendation>(recommendation)) {
    setObjectName(QStringLiteral("reExplore"));
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    button_ = new KitButton(QStringLiteral("Re-explore"), KitButton::Style::quiet, this);
    button_->setObjectName(QStringLiteral("reExploreButton"));
    button_->setToolTip(QStringLiteral("Looks for what has changed since you parked this. Sends this idea and your "
                                       "product's goal to your AI connection."));
    // The copy in recommendation_ is read at click time, so the record last given to
    // setRecommendation is sent. The button is not hidden here: that waits until the model reports
    // the id as running.
    connect(button_, &QAbstractButton::clicked, this,
            [this] { startOperation(this, model_.reExplore(*recommendation_)); });
    stack->addWidget(button_);

    progress_ = new QWidget(this);
    progress_->setObjectName(QStringLiteral("reExploreProgress"));
    auto* row = new QHBoxLayout(progress_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Spinner(14, progress_), 0, Qt::AlignVCenter);
    row->addWidget(plainLabel(QStringLiteral("Taking a fresh look"), kitFont(13), Palette::textSecondary(), progress_),
                   0, Qt::AlignVCenter);
    stack->addWidget(progress_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(&model_, &AppModel::reExploringChanged, this, &ReExploreButton::refresh);
    // The signal tells only of later changes, so a re-exploration that is already running is
    // picked up here.
    refresh();
}

// Defined where Recommendation is a complete type: the header only declares it, and unique_ptr
// needs the whole type to delete it.
ReExploreButton::~ReExploreButton() = default;

void ReExploreButton::setRecommendation(const Recommendation& recommendation) {
    // An equal record needs no work. A changed one may carry another id, so the running state is
    // looked up again after the copy.
    if (*recommendation_ == recommendation) return;
    *recommendation_ = recommendation;
    refresh();
}

// Asks the model by id instead of keeping a flag, so there is no second state here that could fall
// behind.
bool ReExploreButton::isRunning() const { return model_.reExploring().contains(recommendation_->id); }

void ReExploreButton::refresh() {
    const bool running = isRunning();
    button_->setVisible(!running);
    progress_->setVisible(running);
}

// ---------------------------------------------------------------------------------------------------------

ReExplorationResult::ReExplorationResult(const ReExploration& result, const QString& subject, QWidget* parent)
    : RoundedPanel(6, Palette::background(), Palette::hairline(), parent) {
    setObjectName(QStringLiteral("reExplorationResult"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(11, 11, 11, 11);
    stack->setSpacing(5);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    // The labels start empty and in a neutral colour; setResult fills them and picks the verdict's
    // colour.
    verdict_ = plainLabel(QString(), kitFont(13, QFont::DemiBold), Palette::textSecondary(), this);
    verdict_->setObjectName(QStringLiteral("verdict"));
    date_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    date_->setObjectName(QStringLiteral("verdictDate"));
    heading->addWidget(verdict_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    heading->addWidget(date_, 0, Qt::AlignVCenter);
    stack->addLayout(heading);
    whatChanged_ = plainLabel(QString(), kitFont(13), Palette::textPrimary(), this);
    whatChanged_->setObjectName(QStringLiteral("whatChanged"));
    whatChanged_->setWordWrap(true);
    stack->addWidget(whatChanged_);
    assessment_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    assessment_->setObjectName(QStringLiteral("assessment"));
    assessment_->setWordWrap(true);
    stack->addWidget(assessment_);
    sources_ = new SourceLinks(result.sources, subject, this);
    stack->addWidget(sources_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // result_ is still null here, so setResult cannot return early and fills every label. It uses
    // sources_ first, so it has to come after all the children are made.
    setResult(result, subject);
}

// Out of line for the same reason as ~ReExploreButton: the header only declares ReExploration.
ReExplorationResult::~ReExplorationResult() = default;

void ReExplorationResult::setResult(const ReExploration& result, const QString& subject) {
    // Comes before the comparison because the subject is no part of the result: a renamed
    // recommendation with the same result must still rename its links.
    sources_->setSources(result.sources, subject);
    if (result_ && *result_ == result) return;
    result_ = std::make_unique<ReExploration>(result);
    verdict_->setText(reExplorationVerdictText(result.verdict));
    setLabelColour(verdict_, reExplorationVerdictColour(result.verdict));
    date_->setText(localDate(QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(result.createdAt)), "MMMd"));
    whatChanged_->setText(qs(result.whatChanged));
    assessment_->setText(qs(result.assessment));
}

QString ReExplorationResult::verdictText() const { return verdict_->text(); }

// ---------------------------------------------------------------------------------------------------------

LatestReExploration::LatestReExploration(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : QWidget(parent), model_(model), recommendationID_(recommendation.id), title_(qs(recommendation.title)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    connect(&model_, &AppModel::reExplorationsChanged, this, &LatestReExploration::refresh);
    // Needs the layout set above, since a result the model already holds is added to it at once.
    refresh();
}

void LatestReExploration::setRecommendation(const Recommendation& recommendation) {
    // The result itself comes from the model, so only the id to look up and the title shown with
    // the links count. A change of status alone, say from parked to accepted, does no work here.
    if (recommendationID_ == recommendation.id && title_ == qs(recommendation.title)) return;
    recommendationID_ = recommendation.id;
    title_ = qs(recommendation.title);
    refresh();
}

void LatestReExploration::refresh() {
    const std::optional<ReExploration> latest = model_.reExplorationForRecommendation(recommendationID_);
    if (latest) {
        if (result_) {
            result_->setResult(*latest, title_);
        } else {
            result_ = new ReExplorationResult(*latest, title_, this);
            layout()->addWidget(result_);
        }
    }
    // No result hides the box; a result that went stays built but unseen, as a newer one will reuse it.
    if (result_) result_->setVisible(latest.has_value());
    // The whole widget hides, not just the box, so the layout around it leaves no gap for it.
    setVisible(latest.has_value());
}

} // namespace bw
