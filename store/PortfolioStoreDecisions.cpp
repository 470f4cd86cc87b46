// The owner's decisions on recommendations. Each is a read-modify-write inside one transaction, so the
// guard a decision checks and the row it writes belong together; the rules themselves are the model's.

#include "base/Text.h"
#include "core/Recommendation.h"
#include "core/RecommendationDecision.h"
#include "core/RecommendationVocabulary.h"
#include "core/UntrustedEvidence.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/RecommendationOrder.h"

namespace bw {

namespace {

// Empty when no row has the ID; every decision below then skips that ID.
std::optional<Recommendation> load(Connection& c, const Uuid& id) {
    return records::fetchByKey<Recommendation>(c, id);
}

} // namespace

std::vector<Recommendation> PortfolioStore::fetchRecommendations() {
    return read([](Connection& c) {
        return records::fetchAll<Recommendation>(c, RecommendationOrder::newestFirst().sql());
    });
}

// The whole batch is one write. An ID that is unknown, or whose decision does not apply, is passed
// over and the others still go through.
void PortfolioStore::acceptRecommendations(const std::vector<Uuid>& ids) {
    write([&](Connection& c) {
        for (const Uuid& id : ids) {
            auto stored = load(c, id);
            if (!stored) continue;
            const DecisionResult result = RecommendationDecision::accept(*stored);
            if (result.applies) records::update(c, result.recommendation);
        }
    });
}

void PortfolioStore::saveAdjustedRecommendation(const Recommendation& recommendation, bool accept) {
    write([&](Connection& c) {
        // The stored row is read afresh and handed over beside the edited copy, so the rule can
        // judge the current state and not just what the caller last saw.
        auto stored = load(c, recommendation.id);
        if (!stored) return;
        const DecisionResult result = RecommendationDecision::saveAdjustment(*stored, recommendation, accept);
        if (result.applies) records::update(c, result.recommendation);
    });
}

void PortfolioStore::declineRecommendations(const std::vector<Uuid>& ids, DeclineReason reason, std::string_view note,
                                            Date date) {
    // Trimmed once, before the write starts, since the same note goes to every recommendation in
    // the batch.
    const std::string trimmedNote = text::trimWhitespaceAndNewlines(note);
    write([&](Connection& c) {
        for (const Uuid& id : ids) {
            auto stored = load(c, id);
            if (!stored) continue;
            // A new random ID is drawn for each recommendation, so capabilities recorded by one
            // batch do not share a key.
            const DecisionResult result =
                RecommendationDecision::decline(*stored, reason, trimmedNote, date, Uuid::random());
            if (!result.applies) continue;
            // Some declines also record a product capability. It is written in the same
            // transaction as the declined recommendation, so neither is stored without the other.
            if (result.capabilityToRecord) records::insert(c, *result.capabilityToRecord);
            records::update(c, result.recommendation);
        }
    });
}

void PortfolioStore::restoreRecommendation(const Uuid& id) {
    write([&](Connection& c) {
        auto stored = load(c, id);
        if (!stored) return;
        const DecisionResult result = RecommendationDecision::restore(*stored);
        if (!result.applies) return;
        // Undoes what a decline may have recorded. The rows are found by recommendation ID, so all
        // capabilities tied to this recommendation go, and only when the decision asks for it.
        if (result.removesRecordedCapabilities) {
            c.execute("DELETE FROM \"productCapability\" WHERE \"recommendationID\" = ?", {toSql(id)});
        }
        records::update(c, result.recommendation);
    });
}

void PortfolioStore::parkRecommendation(const Uuid& id, RatingLevel priority, std::string_view note, Date now) {
    write([&](Connection& c) {
        auto stored = load(c, id);
        if (!stored) return;
        const DecisionResult result = RecommendationDecision::park(*stored, priority, note, now);
        if (result.applies) records::update(c, result.recommendation);
    });
}

// The order of the list becomes the rank, counted from 0. Recommendations not in the list keep the
// rank they had.
void PortfolioStore::saveOwnerRanks(const std::vector<Uuid>& ids) {
    write([&](Connection& c) {
        for (std::size_t position = 0; position < ids.size(); ++position) {
            auto stored = load(c, ids[position]);
            // A missing ID still uses up its position: for A, B, C with B gone, A gets 0 and C
            // gets 2, which leaves the order intact.
            if (!stored) continue;
            Recommendation ranked = *stored;
            ranked.ownerRank = static_cast<std::int64_t>(position);
            records::update(c, ranked);
        }
    });
}

// Each key is a recommendation and its value the evidence to add to it. The decision works out the
// resulting row, and nothing is written where it does not apply.
void PortfolioStore::applyParkedUpdates(const std::map<Uuid, std::vector<Uuid>>& updates) {
    write([&](Connection& c) {
        for (const auto& [id, evidenceIDs] : updates) {
            auto stored = load(c, id);
            if (!stored) continue;
            const DecisionResult result = RecommendationDecision::addEvidence(*stored, evidenceIDs);
            if (result.applies) records::update(c, result.recommendation);
        }
    });
}

} // namespace bw
