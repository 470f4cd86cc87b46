/*
 * Finds out which versions of a product are released and then measures what shipped roadmap items
 * achieved. Releases come from a store lookup with an exact date, or from versions named in
 * reviews, dated by the earliest such review. refresh runs both steps in order, so the measuring
 * can read the releases just stored. track works on one entry, while measureOutcomes goes through
 * the pending items of all products. The class keeps no results between calls; what one pass hands
 * to the next goes through the store.
 */
#include "evolution/RoadmapTracker.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "core/DesignBrief.h"
#include "core/GrowthMetrics.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/StoreLink.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "evolution/RunError.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace bw {

RoadmapTracker::RoadmapTracker(std::shared_ptr<PortfolioStore> store, FetchFunction fetch,
                               EngineEnvironment environment)
    : store_(std::move(store)), fetch_(std::move(fetch)), environment_(std::move(environment)) {
    // A missing store or fetch function is refused here, so the methods below use both without
    // checking.
    if (!store_) throw std::invalid_argument("RoadmapTracker needs a store");
    if (!fetch_) throw std::invalid_argument("RoadmapTracker needs a fetch function");
}

// Any failure, from a bad address to an unexpected reply, ends in no value. The caller can't tell
// a failed lookup from an app without a release.
std::optional<Release> RoadmapTracker::latestStoreRelease(const Surface& surface) const {
    try {
        const std::string address = StoreLink::lookupAddress(text::trimWhitespaceAndNewlines(surface.identifier));
        // An address that doesn't parse is never passed to the fetch function.
        if (!Url::parseWeb(address)) return std::nullopt;
        const auto reply = json::tryParse(fetch_(address));
        if (!reply || !reply->is_object()) return std::nullopt;
        const auto results = reply->find("results");
        // The order matters: the array must be known to have an element before front() may be
        // called on it.
        if (results == reply->end() || !results->is_array() || results->empty() || !results->front().is_object())
            return std::nullopt;
        // Only the first result is read. It refers into reply, which has to stay alive until the
        // release is built.
        const Json& app = results->front();
        const auto version = app.find("version");
        const auto date = app.find("currentVersionReleaseDate");
        if (version == app.end() || !version->is_string() || date == app.end() || !date->is_string())
            return std::nullopt;
        const std::string dateText = date->get<std::string>();
        // A date and time with its zone ("2026-03-01T09:30:00Z"); a date alone is no release date.
        if (dateText.find('T') == std::string::npos) return std::nullopt;
        const auto releasedAt = parseIso(dateText);
        if (!releasedAt) return std::nullopt;
        // Notes are optional, unlike version and date: when missing or not a text they become
        // empty and the release still counts.
        const auto notes = app.find("releaseNotes");
        return Release{
            .id = environment_.newID(),
            .productID = surface.productID,
            .surfaceID = surface.id,
            .version = version->get<std::string>(),
            .releasedAt = *releasedAt,
            .notes = notes != app.end() && notes->is_string()
                         ? text::truncateGraphemes(notes->get<std::string>(), notesLimit)
                         : std::string(),
            .isApproximate = false,
        };
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void RoadmapTracker::track(const PortfolioEntry& entry, std::stop_token stop) const {
    // Run after the review sync has stored what it fetched: every stored review counts.
    const std::vector<Release> releases = findReleases(entry, {}, stop);
    // Also the way out after a stop, for which findReleases returns an empty list.
    if (releases.empty()) return;
    try {
        store_->insertReleases(releases);
    } catch (const std::exception&) {
        // The next pass finds them again.
    }
}

std::vector<Release> RoadmapTracker::findReleases(const PortfolioEntry& entry,
                                                  const std::vector<UserVoiceItem>& fetched,
                                                  std::stop_token stop) const {
    std::vector<Release> releases;
    for (const Surface& surface : entry.surfaces) {
        // A stop gives up the whole list instead of returning part of it. Going on without the
        // remaining lookups could store an approximate date for a version, and the store would
        // then keep that one over the exact date found later.
        if (stop.stop_requested()) return {};
        if (!isAppStore(surface.kind) || surface.identifier.empty()) continue;
        // The looked-up releases must enter the list before the approximate ones. If the store
        // lists 2.4 and reviews name 2.3 and 2.4, the list holds 2.4 exact, then 2.3 and 2.4
        // approximate, and the store keeps the first 2.4.
        if (auto release = latestStoreRelease(surface)) releases.push_back(std::move(*release));
    }
    if (stop.stop_requested()) return {};

    // Of the versions the stored reviews name, only those without a release can add one (the store keeps the
    // first release of a surface and version): they are read with their earliest review, not the reviews.
    std::vector<UnreleasedVersion> stored;
    try {
        stored = store_->fetchUnreleasedVersions(entry.id(), reviewsRead);
    } catch (const std::exception&) {
        // The looked-up releases and the fetched reviews still count when the stored versions
        // can't be read.
        stored.clear();
    }
    // Per surface, each version's earliest review.
    std::unordered_map<Uuid, std::map<std::string, Date>> earliest;
    // Keeps the minimum, whatever the order of calls. Dates of 3, 1 and 2 May for one version
    // leave 1 May: emplace doesn't overwrite, so an earlier date is assigned by hand.
    const auto note = [&earliest](const Uuid& surfaceID, const std::string& version, Date reviewedAt) {
        auto& versions = earliest[surfaceID];
        const auto [found, added] = versions.emplace(version, reviewedAt);
        if (!added && reviewedAt < found->second) found->second = reviewedAt;
    };
    for (const UnreleasedVersion& version : stored) note(version.surfaceID, version.version, version.firstReviewedAt);
    // Reviews that aren't stored yet can add a version or move its date earlier. Those of another
    // product or without a version are ignored.
    for (const UserVoiceItem& item : fetched) {
        if (item.productID == entry.id() && item.appVersion && !item.appVersion->empty())
            note(item.surfaceID, *item.appVersion, item.reviewedAt);
    }
    // Goes through the entry's surfaces, not the map, so versions of a surface the entry no longer
    // has are dropped. It also covers non-web surfaces that the lookup above passed over.
    for (const Surface& surface : entry.surfaces) {
        if (isWeb(surface.kind)) continue;
        const auto versions = earliest.find(surface.id);
        if (versions == earliest.end()) continue;
        for (const auto& [version, releasedAt] : versions->second) {
            // A version was out by the time of its first review at the latest, so the date is an
            // upper bound and marked as approximate.
            releases.push_back(Release{
                .id = environment_.newID(),
                .productID = entry.id(),
                .surfaceID = surface.id,
                .version = version,
                .releasedAt = releasedAt,
                .notes = {},
                .isApproximate = true,
            });
        }
    }
    return releases;
}

// Errors from the store and the stop both leave this method as exceptions. Outcomes are saved one
// at a time, so those saved before an exception remain.
void RoadmapTracker::measureOutcomes(Date now, std::stop_token stop) const {
    const std::vector<RoadmapItem> pending = store_->fetchUnmeasuredShippedItems();
    if (pending.empty()) return;

    // What the measure of one product's items reads: that product's rows only, read once for all its items.
    struct ProductRows {
        std::vector<DesignBrief> briefs;
        std::vector<Recommendation> recommendations;
        // Points into recommendations, which must not change once this map is filled.
        std::unordered_map<Uuid, const Recommendation*> recommendationByID;
        std::vector<Release> releases;
        std::vector<UserVoiceItem> items;
        std::set<Uuid> problemThemes;
        std::vector<MetricDay> days;
    };
    std::unordered_map<Uuid, ProductRows> byProduct;
    // Loads a product's rows on first use, so five items of one product cost one set of reads. The
    // returned reference stays valid while other products are added, because unordered_map doesn't
    // move its elements.
    const auto rowsOf = [&](const Uuid& productID) -> const ProductRows& {
        auto found = byProduct.find(productID);
        if (found != byProduct.end()) return found->second;
        ProductRows rows;
        rows.briefs = store_->fetchBriefs(productID);
        rows.recommendations = store_->fetchRecommendations(productID);
        rows.releases = store_->fetchReleases(productID);
        rows.items = store_->fetchVoiceItems(productID, reviewsRead);
        for (const UserTheme& theme : store_->fetchThemes(productID)) {
            if (theme.kind != ThemeKind::praise) rows.problemThemes.insert(theme.id);
        }
        rows.days = store_->fetchMetricDays(productID);
        // The rows enter the map only when all reads have succeeded, and the pointers are taken
        // from the vector in its final place.
        ProductRows& stored = byProduct.emplace(productID, std::move(rows)).first->second;
        for (const Recommendation& recommendation : stored.recommendations)
            stored.recommendationByID.emplace(recommendation.id, &recommendation);
        return stored;
    };

    for (const RoadmapItem& item : pending) {
        if (stop.stop_requested()) throw EngineStopped();
        const ProductRows& rows = rowsOf(item.productID);
        // Collects the recommendations of every brief in the item's lineage, not just one brief's;
        // the set removes repeats.
        std::set<Uuid> lineageRecommendations;
        for (const DesignBrief& brief : rows.briefs) {
            if (brief.lineageID == item.lineageID)
                lineageRecommendations.insert(brief.recommendationIDs.begin(), brief.recommendationIDs.end());
        }
        // The themes this item was meant to improve: evidence of its recommendations that is also
        // a theme of a kind other than praise. Evidence naming one pain theme, one praise theme
        // and something that is no theme leaves just the pain theme.
        std::set<Uuid> targeted;
        for (const Uuid& id : lineageRecommendations) {
            const auto found = rows.recommendationByID.find(id);
            if (found == rows.recommendationByID.end()) continue;
            for (const Uuid& evidence : found->second->evidenceIDs) {
                if (rows.problemThemes.contains(evidence)) targeted.insert(evidence);
            }
        }
        // Stays empty when the item has no release or its release isn't among the rows. The
        // metrics below then count days from all surfaces.
        std::optional<Uuid> releaseSurface;
        if (item.releaseID) {
            for (const Release& release : rows.releases) {
                if (release.id == *item.releaseID) {
                    releaseSurface = release.surfaceID;
                    break;
                }
            }
        }
        auto outcome = OutcomeMeasure::measureOutcome(item, releaseSurface, rows.items, targeted, now);
        // Nothing is saved for an item that can't be measured yet, which leaves it for a later
        // pass.
        if (!outcome) continue;

        // Without a shipping date there is no point to compare around, so the trend stays empty
        // and the outcome is saved all the same.
        std::optional<MetricTrend> trend;
        if (item.shippedAt) {
            std::vector<MetricDay> relevant;
            for (const MetricDay& day : rows.days) {
                if (!releaseSurface || day.surfaceID == *releaseSurface) relevant.push_back(day);
            }
            trend = MetricMath::headlineTrend(relevant, *item.shippedAt);
        }
        store_->saveOutcome(MetricTrend::trendSummary(trend, std::move(*outcome)));
    }
}

void RoadmapTracker::refresh(const PortfolioEntry& entry, std::stop_token stop) const {
    // Has to come first, since measureOutcomes reads releases from the store to find the surface
    // an item shipped on.
    track(entry, stop);
    try {
        measureOutcomes(environment_.clock(), stop);
    } catch (const std::exception&) {
        // The next pass measures again.
    }
}

} // namespace bw
