// The Explorer's operations: explorations (placed, started, exported, deleted), the look across the whole
// portfolio, the builder profile, segment mapping and the segment research the owner asks for. The research
// loop itself, with its progress record, is researchSegments (AppModelSegments.cpp).

#include "app/model/AIConsentNeeded.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "base/Text.h"
#include "core/Exploration.h"
#include "core/ExplorationExport.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

std::vector<MarketSegment> mapOnWorker(ModelEngines* engines, const Uuid& explorationID, std::stop_token stop) {
    return engines->mapSegments(explorationID, std::move(stop));
}

Exploration lookOnWorker(ModelEngines* engines, std::stop_token stop) {
    return engines->lookAcrossPortfolio(std::move(stop));
}

NicheDraft placeOnWorker(ModelEngines* engines, const std::vector<PortfolioEntry>& entries,
                         const std::string& ownerText, std::stop_token stop) {
    return engines->placeNiche(entries, ownerText, std::move(stop));
}

void starSegment(const std::shared_ptr<PortfolioStore>& store, const Uuid& segmentID, bool starred) {
    store->setSegmentStarred(segmentID, starred);
}

void directSegment(const std::shared_ptr<PortfolioStore>& store, const Uuid& segmentID, const std::string& direction) {
    store->setSegmentDirection(segmentID, direction);
}

void saveExplorationRow(const std::shared_ptr<PortfolioStore>& store, const Exploration& exploration) {
    store->saveExploration(exploration);
}

void deleteExplorationRow(const std::shared_ptr<PortfolioStore>& store, const Uuid& explorationID) {
    store->deleteExploration(explorationID);
}

void saveProfileRow(const std::shared_ptr<PortfolioStore>& store, const BuilderProfile& profile) {
    store->saveBuilderProfile(profile);
}

// The type of an exception held by an exception_ptr shows only when it is thrown again and caught.
// The pointer must not be null, so call this only after a real failure, as mapSegments does.
bool isConsentNeeded(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AIConsentNeeded&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Segments.

std::vector<MarketSegment> AppModel::segmentsForExploration(const Uuid& explorationID) const {
    std::vector<MarketSegment> found;
    std::copy_if(segments().begin(), segments().end(), std::back_inserter(found),
                 [&](const MarketSegment& segment) { return segment.explorationID == explorationID; });
    return found;
}

std::vector<Opportunity> AppModel::opportunitiesForSegment(const Uuid& segmentID) const {
    std::vector<Opportunity> found;
    std::copy_if(opportunities().begin(), opportunities().end(), std::back_inserter(found),
                 [&](const Opportunity& opportunity) { return opportunity.segmentID == segmentID; });
    return found;
}

QCoro::Task<void> AppModel::mapSegments(Uuid explorationID) {
    // The mark is a local of the coroutine, so it lives through every wait below until the method
    // ends. If the exploration could not be claimed, nothing is started.
    const BusyMark mark(*this, BusySet::mappingExplorations, explorationID);
    if (!mark.claimed()) co_return;

    ModelEngines* explorer = &engines();
    const std::stop_token stop = stopToken();
    // attemptedWork hands the failure back for this method to deal with, because whether the owner
    // should hear of it is known only after the reload.
    const auto mapped = co_await attemptedWork(*this, &mapOnWorker, explorer, explorationID, stop);
    co_await reload();
    // The owner deleted the exploration while its segments were mapped: the segments had nowhere to go, and
    // the owner has nothing to be told. A missing consent is still asked for.
    const bool deleted = !explorationWithID(explorationID);
    // While the exploration exists, every failure is routed; once it is deleted, only a missing
    // consent is. The success test comes first, so isConsentNeeded is asked only when there is a
    // failure to look at.
    if (!mapped.succeeded() && (!deleted || isConsentNeeded(mapped.failure))) routeError(mapped.failure);
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::setSegmentStarred(MarketSegment segment) {
    // Sends the opposite of the flag in the caller's copy: a starred segment is unstarred and the
    // other way round.
    co_await routedWork(*this, &starSegment, store(), segment.id, !segment.isStarred);
    co_await reload();
}

QCoro::Task<void> AppModel::researchStarredSegments(Uuid explorationID) {
    std::vector<MarketSegment> waiting;
    for (MarketSegment& segment : segmentsForExploration(explorationID)) {
        // Segments that have been researched before are left out, so asking again takes up only
        // the starred ones still waiting; researchSegmentAgain is the way to repeat one. Moving
        // out of the loop variable is fine, as segmentsForExploration returns copies.
        if (segment.isStarred && !segment.researchedAt) waiting.push_back(std::move(segment));
    }
    co_await researchSegments(std::move(waiting), explorationID);
}

QCoro::Task<void> AppModel::researchSegmentAgain(MarketSegment segment, Uuid explorationID, std::string direction) {
    // Tested before the direction is saved, so a request made while this exploration is being
    // researched changes nothing at all.
    if (researchingExplorations().contains(explorationID)) co_return;

    // A direction that could not be saved still steers this research.
    co_await routedWork(*this, &directSegment, store(), segment.id, direction);
    // The segment is the caller's copy and does not pick up the saved direction, so it is set here
    // by hand. A direction of only spaces or line breaks becomes no direction, and "  small teams
    // " becomes "small teams". The store operation above is given the text as typed.
    std::string trimmed = text::trimWhitespaceAndNewlines(direction);
    segment.ownerDirection = trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
    std::vector<MarketSegment> again{std::move(segment)};
    co_await researchSegments(std::move(again), explorationID);
}

// ---------------------------------------------------------------------------------------------------------
// Explorations.

QCoro::Task<void> AppModel::lookAcrossPortfolio() {
    if (isLookingAcross()) co_return;
    // No wait stands between the test and this line, so a second look that starts while this one
    // is waiting finds the flag set and ends.
    setIsLookingAcross(true);

    ModelEngines* explorer = &engines();
    const std::stop_token stop = stopToken();
    const Attempt<Exploration> shared = co_await attemptedWork(*this, &lookOnWorker, explorer, stop);
    if (shared.value) {
        // The reload comes before the change of route, so the new exploration can already be in
        // the model when its screen opens. After a failure the route stays where it is.
        co_await reload();
        setRoute(Route::exploration(shared.value->id));
    } else {
        routeError(shared.failure);
    }
    co_await reloadConnections();
    // Both outcomes lead here, and the flag stays set until the connections have been reloaded
    // too.
    setIsLookingAcross(false);
}

QCoro::Task<NicheDraft> AppModel::placeNiche(std::set<Uuid> productIDs, std::string ownerText) {
    std::vector<PortfolioEntry> chosen;
    // The products come in the order of entries(), and an id without an entry drops out, so chosen
    // can be shorter than productIDs.
    std::copy_if(entries().begin(), entries().end(), std::back_inserter(chosen),
                 [&](const PortfolioEntry& entry) { return productIDs.contains(entry.id()); });

    ModelEngines* explorer = &engines();
    const std::stop_token stop = stopToken();
    Attempt<NicheDraft> draft = co_await attemptedWork(*this, &placeOnWorker, explorer, chosen, ownerText, stop);
    // The job changed usage and limits; the sheet gets its draft without waiting for the refresh.
    reloadConnections(); // runs on by itself
    co_return draft.take();
}

QCoro::Task<void> AppModel::startExploration(NicheDraft draft, std::vector<Uuid> productIDs) {
    // The id is made here and not by the store, so the route and the mapping below can use it
    // without reading the saved exploration back.
    const Exploration exploration = Exploration::fromDraft(Uuid::random(), draft, std::move(productIDs), false, now());
    co_await routedWork(*this, &saveExplorationRow, store(), exploration);
    co_await reload();
    setRoute(Route::exploration(exploration.id));
    // Mapping comes last, after the route has changed, so the owner is already on the
    // exploration's screen while the segments are being mapped.
    co_await mapSegments(exploration.id);
}

QCoro::Task<void> AppModel::saveBuilderProfile(BuilderProfile profile) {
    co_await routedWork(*this, &saveProfileRow, store(), profile);
    co_await reload();
}

QCoro::Task<void> AppModel::deleteExploration(Uuid explorationID) {
    co_await routedWork(*this, &deleteExplorationRow, store(), explorationID);
    // Leaves the exploration's own screen before the reload brings in the state without it. Any
    // other route is kept.
    if (route() == Route::exploration(explorationID)) setRoute(Route::explorer());
    co_await reload();
}

std::optional<Exploration> AppModel::explorationWithID(const Uuid& explorationID) const {
    return firstMatchingID(explorations(), explorationID);
}

std::string AppModel::explorationMarkdown(const Exploration& exploration) const {
    std::vector<Opportunity> found;
    // Matched by exploration and not by segment, so the export gets the opportunities of the
    // exploration as a whole.
    std::copy_if(opportunities().begin(), opportunities().end(), std::back_inserter(found),
                 [&](const Opportunity& opportunity) { return opportunity.explorationID == exploration.id; });
    std::map<Uuid, std::string> names;
    // Gives the export a name for each product id. All entries go in, whether or not this
    // exploration uses them, and emplace would keep the first name if an id came up twice.
    for (const PortfolioEntry& entry : entries()) names.emplace(entry.id(), entry.product.name);
    return ExplorationExport::markdown(exploration, segmentsForExploration(exploration.id), found, names,
                                       services().calendar);
}

} // namespace bw
