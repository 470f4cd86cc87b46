// Versioned design briefs, which take their recommendations off the decision board for good, and the
// re-explorations of parked recommendations.

#include "core/DesignBrief.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/RecommendationDecision.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

namespace {

// Stores the brief, then marks the recommendations it covers with the brief's lineage. It opens no
// transaction of its own, so the caller's write must enclose it to keep both steps together.
void insertBrief(Connection& c, const DesignBrief& brief) {
    records::insert(c, brief);
    for (const Uuid& id : brief.recommendationIDs) {
        auto stored = records::fetchByKey<Recommendation>(c, id);
        // An ID with no stored recommendation is skipped, and the brief is still saved with that
        // ID in its list.
        if (!stored) continue;
        records::update(c, RecommendationDecision::briefWritten(*stored, brief.lineageID).recommendation);
    }
}

// Takes the highest stored version in the lineage and adds one: versions 1 and 3 give 4, and a
// lineage with no brief gives 1.
std::int64_t nextBriefVersion(Connection& c, const Uuid& lineageID) {
    auto latest =
        c.queryOne("SELECT \"version\" FROM \"designBrief\" WHERE \"lineageID\" = ? ORDER BY \"version\" DESC LIMIT 1",
                   {toSql(lineageID)});
    if (!latest) return 1;
    return fromSql<std::int64_t>((*latest)[0], "version") + 1;
}

} // namespace

// Stores the version the brief already carries; saveNextBriefVersion is the one that assigns it.
void PortfolioStore::saveBrief(const DesignBrief& brief) {
    write([&](Connection& c) { insertBrief(c, brief); });
}

DesignBrief PortfolioStore::saveNextBriefVersion(DesignBrief brief) {
    return write([&](Connection& c) {
        // Numbered in the same write as the insert, so no other save can take the number in
        // between. The returned copy carries it.
        brief.version = nextBriefVersion(c, brief.lineageID);
        insertBrief(c, brief);
        return brief;
    });
}

// Gives the version the next brief would get, not the latest stored one, and reserves nothing.
std::int64_t PortfolioStore::fetchBriefVersion(const Uuid& lineageID) {
    return read([&](Connection& c) { return nextBriefVersion(c, lineageID); });
}

std::vector<DesignBrief> PortfolioStore::fetchBriefs() {
    return read([](Connection& c) { return records::fetchAll<DesignBrief>(c, "ORDER BY \"createdAt\" DESC"); });
}

void PortfolioStore::saveReExploration(const ReExploration& reExploration) {
    write([&](Connection& c) {
        // The re-exploration is kept even when its recommendation is gone; only the marking is
        // then skipped.
        records::insert(c, reExploration);
        auto stored = records::fetchByKey<Recommendation>(c, reExploration.recommendationID);
        if (!stored) return;
        records::update(c, RecommendationDecision::markReExplored(*stored).recommendation);
    });
}

std::vector<ReExploration> PortfolioStore::fetchReExplorations() {
    return read([](Connection& c) { return records::fetchAll<ReExploration>(c, "ORDER BY \"createdAt\" DESC"); });
}

} // namespace bw
