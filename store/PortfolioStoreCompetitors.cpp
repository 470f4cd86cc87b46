/*
 * Keeps the list of competitors and folds new search results into it without losing the owner's
 * verdicts. A merge goes over the results first, updating matches and inserting the rest, then
 * over the stored competitors that no result matched. What happens to those depends on their
 * status, so setCompetitorStatus decides how a competitor fares in the next merge.
 */
#include "core/Competitor.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <set>

namespace bw {

std::vector<Competitor> PortfolioStore::fetchCompetitors() {
    return read([](Connection& c) { return records::fetchAll<Competitor>(c, "ORDER BY rank ASC"); });
}

void PortfolioStore::mergeCompetitors(const std::vector<Competitor>& found, const Uuid& productID) {
    write([&](Connection& c) {
        // Read once, before anything is written: competitors inserted below are never matched, re-ranked
        // or deleted by this merge.
        std::vector<Competitor> stored =
            records::fetchAll<Competitor>(c, "WHERE productID = ?", {toSql(productID)});
        std::set<Uuid> kept;
        for (const Competitor& result : found) {
            // The first stored competitor that matches by name or address rules is taken. Two
            // results matching the same one both update it, and the later result's values remain.
            auto match = std::find_if(stored.begin(), stored.end(), [&](const Competitor& competitor) {
                return competitor.matches(result.name, result.url);
            });
            if (match == stored.end()) {
                records::insert(c, result);
                continue;
            }
            kept.insert(match->id);
            // A dismissed competitor found again is left untouched, and the result is not inserted
            // either, so it does not come back as a new suggestion.
            if (match->status == CompetitorStatus::dismissed) continue;
            // The research is the search's; identity and the owner's verdict stay.
            match->kind = result.kind;
            match->summary = result.summary;
            match->whyItCompetes = result.whyItCompetes;
            match->strengths = result.strengths;
            match->weaknesses = result.weaknesses;
            match->sources = result.sources;
            match->rank = result.rank;
            match->updatedAt = result.updatedAt;
            records::update(c, *match);
        }
        const auto foundCount = static_cast<std::int64_t>(found.size());
        for (Competitor& competitor : stored) {
            if (kept.contains(competitor.id)) continue;
            switch (competitor.status) {
            case CompetitorStatus::confirmed:
                // Moves confirmed competitors that were not found behind the results while keeping
                // their order: with 5 results, ranks 1 and 3 become 6 and 8.
                competitor.rank += foundCount;
                records::update(c, competitor);
                break;
            case CompetitorStatus::dismissed:
                break;
            case CompetitorStatus::suggested:
                // A suggestion without a verdict lasts only as long as searches find it.
                records::deleteByKey<Competitor>(c, competitor.id);
                break;
            }
        }
    });
}

void PortfolioStore::saveCompetitor(const Competitor& competitor) {
    write([&](Connection& c) { records::save(c, competitor); });
}

void PortfolioStore::setCompetitorStatus(CompetitorStatus status, const Uuid& id) {
    write([&](Connection& c) {
        auto competitor = records::fetchByKey<Competitor>(c, id);
        // An unknown ID changes nothing and raises no error.
        if (!competitor) return;
        competitor->status = status;
        records::update(c, *competitor);
    });
}

} // namespace bw
