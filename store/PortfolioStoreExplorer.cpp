/*
 * Keeps the explorer's records: the builder profile, explorations, the market segments of each,
 * opportunities, and the recommendation an opportunity turns into. The setters that take an id
 * read the stored row, change their own field and update it within one write, so the other fields
 * keep what the database holds rather than what a screen last saw. When the id matches no row they
 * do nothing and report nothing.
 */
#include "base/Text.h"
#include "core/EUMarket.h"
#include "core/Exploration.h"
#include "core/Opportunity.h"
#include "core/Product.h"
#include "core/Recommendation.h"
#include "core/RecommendationVocabulary.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

std::optional<BuilderProfile> PortfolioStore::fetchBuilderProfile() {
    return read([](Connection& c) { return records::fetchOne<BuilderProfile>(c); });
}

void PortfolioStore::saveBuilderProfile(const BuilderProfile& profile) {
    write([&](Connection& c) { records::save(c, profile); });
}

void PortfolioStore::saveExploration(const Exploration& exploration) {
    write([&](Connection& c) { records::save(c, exploration); });
}

void PortfolioStore::deleteExploration(const Uuid& id) {
    write([&](Connection& c) { records::deleteByKey<Exploration>(c, id); });
}

std::vector<Exploration> PortfolioStore::fetchExplorations() {
    return read([](Connection& c) { return records::fetchAll<Exploration>(c, "ORDER BY createdAt DESC"); });
}

// Swaps the whole set: an empty list just clears the exploration's segments. The new rows go in
// with the explorationID they carry, so the caller must have set it to this exploration, or the
// next replacement will not find them.
void PortfolioStore::replaceSegments(const Uuid& explorationID, const std::vector<MarketSegment>& segments) {
    write([&](Connection& c) {
        c.execute("DELETE FROM marketSegment WHERE explorationID = ?", {toSql(explorationID)});
        for (const MarketSegment& segment : segments) records::insert(c, segment);
    });
}

std::vector<MarketSegment> PortfolioStore::fetchSegments() {
    // Segments of all explorations come back in one list, so equal ranks of different explorations
    // lie side by side; a caller wanting one exploration has to pick by explorationID.
    return read([](Connection& c) { return records::fetchAll<MarketSegment>(c, "ORDER BY rank ASC"); });
}

void PortfolioStore::setSegmentStarred(const Uuid& segmentID, bool starred) {
    write([&](Connection& c) {
        auto segment = records::fetchByKey<MarketSegment>(c, segmentID);
        if (!segment) return;
        segment->isStarred = starred;
        records::update(c, *segment);
    });
}

void PortfolioStore::setSegmentDirection(const Uuid& segmentID, std::string_view direction) {
    std::string trimmed = text::trimWhitespaceAndNewlines(direction);
    write([&](Connection& c) {
        auto segment = records::fetchByKey<MarketSegment>(c, segmentID);
        if (!segment) return;
        // Blank text clears the direction: "  " is stored as null, while " for nurses " is stored
        // as "for nurses".
        segment->ownerDirection = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        records::update(c, *segment);
    });
}

void PortfolioStore::saveSegmentResearch(const std::vector<Opportunity>& opportunities, const Uuid& segmentID,
                                         Date researchedAt, std::int64_t reviewsRead,
                                         const std::vector<std::string>& reviewApps, bool reviewStoreUnreached) {
    write([&](Connection& c) {
        for (const Opportunity& opportunity : opportunities) records::insert(c, opportunity);
        auto segment = records::fetchByKey<MarketSegment>(c, segmentID);
        if (!segment) return;
        segment->researchedAt = researchedAt;
        segment->reviewsRead = reviewsRead;
        segment->reviewApps = reviewApps;
        // Stored as true or null, never false, so a later research run that did reach the store
        // wipes the earlier mark.
        segment->reviewStoreUnreached = reviewStoreUnreached ? std::optional<bool>(true) : std::nullopt;
        records::update(c, *segment);
    });
}

void PortfolioStore::saveSharedLook(const Exploration& exploration, const MarketSegment& segment,
                                    const std::vector<Opportunity>& opportunities, Date researchedAt) {
    MarketSegment researched = segment;
    // The segment is tied to the given exploration whatever it carried before. This is done on a
    // copy, and the review count and app list are emptied there too, so the caller's segment stays
    // as it was.
    researched.explorationID = exploration.id;
    researched.researchedAt = researchedAt;
    researched.reviewsRead = 0;
    researched.reviewApps = std::vector<std::string>{};
    write([&](Connection& c) {
        records::save(c, exploration);
        // Clearing first leaves the exploration with exactly this one segment, even if it held
        // five before.
        c.execute("DELETE FROM marketSegment WHERE explorationID = ?", {toSql(exploration.id)});
        records::insert(c, researched);
        for (const Opportunity& opportunity : opportunities) records::insert(c, opportunity);
    });
}

void PortfolioStore::setOpportunityEUMarket(const Uuid& opportunityID, std::optional<EUMarket> market) {
    write([&](Connection& c) {
        auto opportunity = records::fetchByKey<Opportunity>(c, opportunityID);
        if (!opportunity) return;
        opportunity->euMarket = market;
        records::update(c, *opportunity);
    });
}

std::vector<Opportunity> PortfolioStore::fetchOpportunities() {
    return read([](Connection& c) { return records::fetchAll<Opportunity>(c, "ORDER BY createdAt ASC"); });
}

// Writes the caller's copy without reading the row again, so a copy fetched before one of the
// setters ran can put the older value back.
void PortfolioStore::updateOpportunity(const Opportunity& opportunity) {
    write([&](Connection& c) { records::update(c, opportunity); });
}

void PortfolioStore::setOpportunityStatus(OpportunityStatus status, const Uuid& id) {
    write([&](Connection& c) {
        auto opportunity = records::fetchByKey<Opportunity>(c, id);
        if (!opportunity) return;
        opportunity->status = status;
        records::update(c, *opportunity);
    });
}

void PortfolioStore::setOpportunityPortfolioProduct(const Uuid& id, const Uuid& productID) {
    write([&](Connection& c) {
        auto opportunity = records::fetchByKey<Opportunity>(c, id);
        if (!opportunity) return;
        opportunity->portfolioProductID = productID;
        records::update(c, *opportunity);
    });
}

std::optional<Recommendation> PortfolioStore::conceptRecommendation(const Opportunity& opportunity,
                                                                    const Uuid& productID, Date now,
                                                                    const Uuid& newID) {
    // Lookup and insert share one write. A second call for the same concept returns the stored
    // recommendation, and its newID and now go unused; that holds even if the product has since
    // gone, because the product is checked only afterwards.
    return write([&](Connection& c) -> std::optional<Recommendation> {
        // The link is the concept key alone: a recommendation made for another product still counts.
        if (auto made = records::fetchOne<Recommendation>(c, "WHERE externalID = ?", {toSql(opportunity.conceptKey())})) {
            return made;
        }
        if (!records::fetchByKey<Product>(c, productID)) return std::nullopt;
        auto recommendation = opportunity.buildRecommendation(productID, now, newID);
        if (!recommendation) return std::nullopt;
        // Stored as accepted from the start, so it does not add to the proposed ones that
        // readEntries counts as waiting.
        recommendation->status = RecommendationStatus::accepted;
        records::insert(c, *recommendation);
        return recommendation;
    });
}

} // namespace bw
