/*
 * Turns a recommendation and the progress of its work into an ordered list of coloured labels, and
 * shows that list as a wrapping row. A table of small functions, run from first to last, appends
 * to one shared list, so the table's order is the order on screen. The widget keeps the list it
 * last showed, compares each new one with it, and touches its labels only when the two differ.
 * Deciding the tags needs no widget, so the list can be built on its own.
 */
#include "app/views/board/RecommendationTags.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/model/PendingWork.h"
#include "core/GrowthMetrics.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

namespace bw {

using namespace kit;

namespace {

using Tags = std::vector<TagSpec>;

// The text takes the colour at full strength and the background the same colour at `opacity`, so
// one colour defines the whole label.
TagSpec tinted(const QString& text, const QColor& colour, double opacity) {
    return {text, colour, Palette::withOpacity(colour, opacity)};
}
TagSpec neutral(const QString& text) { return {text, Palette::textSecondary(), Palette::surfaceRaised()}; }
TagSpec accent(const QString& text, double opacity) {
    return {text, Palette::accentLight(), Palette::withOpacity(Palette::accent(), opacity)};
}

// The caller decides what high means by the order of its colours: a high idea fit gets the
// positive colour, a high idea risk the danger colour.
QColor levelColour(RatingLevel level, QColor low, QColor medium, QColor high) {
    switch (level) {
    case RatingLevel::low: return low;
    case RatingLevel::medium: return medium;
    case RatingLevel::high: return high;
    }
    // An enum can hold a value outside its named ones, so the function still needs a result after
    // the switch; the middle colour serves.
    return medium;
}

// The date is read in the computer's own time zone, so work shipped near midnight can show a
// different day on machines in different zones.
QString shipDate(Date date) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(date));
    return localDate(local, "MMMd");
}

// Adds nothing unless the recommendation is accepted, even when progress is passed in. Accepted
// work with progress gets a tag for its stage, then one for its verdict if there is one: shipped
// and improved work shows "Shipped" with its date, followed by "Improved".
void workState(const Recommendation& r, const std::optional<WorkProgress>& progress, Tags& tags) {
    if (r.status != RecommendationStatus::accepted) return;
    // Without progress the brief alone decides the tag. Once there is progress, its stage decides
    // and `hasBrief` is no longer asked.
    if (!progress) {
        tags.push_back(r.hasBrief() ? tinted(QStringLiteral("Brief ready"), Palette::positive(), 0.16)
                                    : tinted(QStringLiteral("Needs brief"), Palette::building(), 0.17));
        return;
    }
    switch (progress->stage) {
    case WorkStage::planned: tags.push_back(tinted(QStringLiteral("Brief ready"), Palette::positive(), 0.16)); break;
    case WorkStage::inProgress:
        tags.push_back(tinted(QStringLiteral("In progress"), Palette::building(), 0.17));
        break;
    case WorkStage::shipped:
        tags.push_back(tinted(progress->shippedAt ? QStringLiteral("Shipped ") + shipDate(*progress->shippedAt)
                                                  : QStringLiteral("Shipped"),
                              Palette::positive(), 0.16));
        break;
    }
    // The verdict does not depend on the stage: one that is present shows beside any of the stages
    // above.
    if (!progress->verdict) return;
    switch (*progress->verdict) {
    case OutcomeVerdict::improved: tags.push_back(tinted(QStringLiteral("Improved"), Palette::positive(), 0.16)); break;
    case OutcomeVerdict::noChange:
        tags.push_back(tinted(QStringLiteral("No clear change"), Palette::textSecondary(), 0.16));
        break;
    case OutcomeVerdict::worse: tags.push_back(tinted(QStringLiteral("Got worse"), Palette::danger(), 0.16)); break;
    case OutcomeVerdict::notEnoughData:
        tags.push_back(tinted(QStringLiteral("Not enough data"), Palette::textTertiary(), 0.16));
        break;
    }
}

// A growth channel hides the origin, so an owner's idea that has a channel shows the channel in
// the accent colour. Otherwise the origin gives the text, and this slot adds exactly one tag
// either way.
void source(const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
    if (r.growthChannel) {
        tags.push_back(accent(qs(title(*r.growthChannel)), 0.2));
        return;
    }
    const QString text = qs(title(r.origin));
    switch (r.origin) {
    case RecommendationOrigin::goalLedResearch: tags.push_back(accent(text, 0.22)); break;
    case RecommendationOrigin::ownerIdea: tags.push_back(tinted(text, Palette::attention(), 0.16)); break;
    default: tags.push_back(neutral(text)); break;
    }
}

// The row's eleven slots, in order. A slot adds nothing when its condition fails (the work state may add
// two tags: the stage and the verdict).
using Slot = void (*)(const Recommendation&, const std::optional<WorkProgress>&, Tags&);
// The lambdas capture nothing, which lets them convert to the plain function pointers of `Slot`.
// Each takes `progress` to fit that signature, though the work state alone reads it.
const Slot slotTable[] = {
    // 1 parked priority, whatever the status
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (!r.parkedPriority) return;
        tags.push_back(tinted(qs(title(*r.parkedPriority)),
                              levelColour(*r.parkedPriority, Palette::textSecondary(), Palette::attention(),
                                          Palette::danger()),
                              0.17));
    },
    // 2 new evidence
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (r.hasNewEvidence) tags.push_back(tinted(QStringLiteral("New evidence"), Palette::attention(), 0.16));
    },
    // 3 decline reason, only while declined
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (r.status == RecommendationStatus::declined && r.declineReason) {
            tags.push_back(tinted(qs(tag(*r.declineReason)), Palette::danger(), 0.16));
        }
    },
    // 4 work state and verdict of accepted work
    workState,
    // 5 idea fit
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (!r.ideaFit) return;
        tags.push_back(tinted(qs(fitLabel(*r.ideaFit)),
                              levelColour(*r.ideaFit, Palette::danger(), Palette::attention(), Palette::positive()),
                              0.16));
    },
    // 6 idea risk
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (!r.ideaRisk) return;
        tags.push_back(tinted(qs(riskLabel(*r.ideaRisk)),
                              levelColour(*r.ideaRisk, Palette::positive(), Palette::attention(), Palette::danger()),
                              0.16));
    },
    // 7 may already exist, only while awaiting a decision
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (r.status == RecommendationStatus::proposed && r.possiblyBuilt) {
            tags.push_back(tinted(QStringLiteral("May already exist"), Palette::attention(), 0.16));
        }
    },
    // 8 source: the growth channel, else the origin
    source,
    // 9 adjusted by the owner (an owner's own idea never says so)
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (r.wasAdjusted() && r.origin != RecommendationOrigin::ownerIdea) {
            tags.push_back(tinted(QStringLiteral("Adjusted by you"), Palette::attention(), 0.16));
        }
    },
    // 10 horizon
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        // Has no condition, so together with the source slot it gives any recommendation at least
        // two tags.
        tags.push_back(neutral(qs(title(r.horizon))));
    },
    // 11 speculative
    [](const Recommendation& r, const std::optional<WorkProgress>&, Tags& tags) {
        if (r.isSpeculative) tags.push_back(tinted(QStringLiteral("Speculative"), Palette::building(), 0.17));
    },
};
// Adding or removing a slot stops the build here until the count, and with it the numbering above,
// is brought up to date.
static_assert(std::size(slotTable) == 11);

} // namespace

// The result holds two to ten tags. The decline reason, the work state and "May already exist"
// each need a different status, so at most one of those three slots contributes, with two tags at
// most, beside the other eight slots.
std::vector<TagSpec> recommendationTags(const Recommendation& recommendation,
                                        const std::optional<WorkProgress>& progress) {
    Tags tags;
    for (Slot slot : slotTable)
        slot(recommendation, progress, tags);
    return tags;
}

// ---------------------------------------------------------------------------------------------------------

RecommendationTags::RecommendationTags(QWidget* parent) : QWidget(parent), flow_(new FlowLayout(4, 4, this)) {
    setObjectName(QStringLiteral("recommendationTags"));
    flow_->setContentsMargins(0, 0, 0, 0);
}

void RecommendationTags::display(const Recommendation& recommendation, const std::optional<WorkProgress>& progress) {
    std::vector<TagSpec> tags = recommendationTags(recommendation, progress);
    // `shown_` starts empty and a built list never is, so the first call always gets past this
    // check.
    if (tags == shown_) return;
    // Labels are reused in place; only a change in their number adds or removes widgets.
    while (flow_->count() > static_cast<int>(tags.size())) {
        // Taking the item out of the layout hands it to the caller. The item does not own its
        // widget, so both are deleted, the widget first because it is reached through the item.
        QLayoutItem* item = flow_->takeAt(flow_->count() - 1);
        delete item->widget();
        delete item;
    }
    for (std::size_t index = 0; index < tags.size(); ++index) {
        if (static_cast<int>(index) < flow_->count()) {
            // The cast holds because this method is what fills the layout, and it adds nothing but
            // `Tag` widgets. Going from five tags to three deletes the last two and rewrites
            // three; going from three to five rewrites three and adds two.
            static_cast<Tag*>(flow_->itemAt(static_cast<int>(index))->widget())->setSpec(tags[index]);
        } else {
            flow_->addWidget(new Tag(tags[index], this));
        }
    }
    // Moved only after the loop, which still reads `tags`.
    shown_ = std::move(tags);
    // A new text can change a label's width, and so where the row wraps, even when the number of
    // labels stays the same. The layout therefore drops its cached sizes and the parent layout is
    // told to ask for the size again.
    flow_->invalidate();
    updateGeometry();
}

QStringList RecommendationTags::texts() const {
    QStringList result;
    for (const TagSpec& spec : shown_)
        result << spec.text;
    return result;
}

} // namespace bw
