#pragma once

// Work waiting for the owner's answer (a brief request, a keep-or-leave-out decision on flagged outside
// text, an EU-market question), the progress of a segment research, and where accepted work stands.

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/BriefContent.h"
#include "core/Opportunity.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/UntrustedEvidence.h"
#include "core/WorkOutcome.h"
#include "evolution/SegmentResearchStage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw {

// A design-brief request waiting for the owner's answers and confirmation.
struct PendingBrief {
    Uuid productID;
    std::vector<Uuid> recommendationIDs;
    std::optional<Uuid> lineageID; // a new version of this lineage; none for a first brief
    std::string guidance;
    std::vector<BriefAnswer> answers;
    // Keep (true) or leave out (false) per excerpt key; none before any decision.
    std::optional<std::map<std::string, bool>> excerptDecisions;
};

// Where a pending evidence check is shown: as a sheet of the main window, or inside the opportunity brief
// sheet, which stays open.
enum class EvidencePlacement { window, opportunitySheet };

// Flagged outside excerpts that need the owner's decision before the interrupted work goes on.
struct EvidenceCheck {
    using Placement = EvidencePlacement;

    Uuid id; // fresh for every check raised
    std::vector<EvidenceExcerpt> excerpts;
    std::map<std::string, bool> earlier;
    Placement placement = Placement::window;
    // Starts the interrupted work again with every decision, the earlier ones and the new ones. Called on
    // the GUI thread.
    std::function<void(const std::map<std::string, bool>&)> proceed;
};

// Whether something will be offered in the EU, asked before work that depends on the answer.
struct PendingMarketQuestion {
    // Add the owner's idea once the market is known.
    struct IdeaFollowUp {
        Recommendation idea;
        std::optional<Uuid> opportunityID;
    };
    // What runs after the product's answer was stored.
    using FollowUp = std::variant<PendingBrief, IdeaFollowUp>;

    // The answer becomes the product's EU market, then `then` runs.
    struct ProductTarget {
        Uuid productID;
        FollowUp then;
    };
    // The answer becomes the opportunity's EU market, then its concept brief is written.
    struct OpportunityTarget {
        Opportunity opportunity;
    };
    using Target = std::variant<ProductTarget, OpportunityTarget>;

    Uuid id; // fresh for every question raised
    std::string name; // of the product or opportunity asked about
    Target target;
};

// Progress of one Explorer segment research.
struct SegmentResearchProgress {
    std::vector<std::string> segmentNames;
    std::int64_t completed = 0;
    SegmentResearchStage stage = SegmentResearchStage::readingReviews;
    Date startedAt;
    Date segmentStartedAt;
    std::vector<double> finished; // seconds of each segment that succeeded
    std::optional<double> typicalSeconds;

    // The expected seconds of one segment: the mean of `finished` when there is one, else `typicalSeconds`.
    std::optional<double> secondsPerSegment() const;
    // The share done at `now`, from 0 to 1: the segments ended plus the running one's part, which grows with
    // its elapsed time over the expected duration but stops at 0.95 of a segment until the segment ends.
    // Without an expected duration only ended segments count.
    double fraction(Date now) const;
    // The seconds left at `now`: the segments not yet ended times the expected duration, less the time the
    // running segment has already taken. Negative once the running segment overruns the estimate; none
    // without an expected duration.
    std::optional<double> secondsRemaining(Date now) const;
};

// Where accepted work stands, shown as a tag on a recommendation.
struct WorkProgress {
    WorkStage stage = WorkStage::planned;
    std::optional<Date> shippedAt;
    std::optional<OutcomeVerdict> verdict;

    bool operator==(const WorkProgress&) const = default;
};

} // namespace bw

// The stage's raw text, then for shippedAt and verdict a presence marker (0, or 1 and the value).
template <>
struct std::hash<bw::WorkProgress> {
    std::size_t operator()(const bw::WorkProgress& progress) const noexcept;
};
