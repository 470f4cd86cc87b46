// The standards due-check: products whose standards were never assessed, or changed since their last check,
// are checked by themselves, one after another, at most once every six hours each.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/EUCompliancePack.h"
#include "core/PortfolioEntry.h"
#include "core/StandardsCheck.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <filesystem>

namespace bw {

namespace {

// Automatic attempts on one product are at least this far apart, measured from the start of the last one.
constexpr std::chrono::seconds standardsAttemptSpacing{21600};

StandardsCheck checkOnWorker(ModelEngines* engines, const PortfolioEntry& entry,
                             const std::vector<std::filesystem::path>& folders, Date now, std::stop_token stop) {
    return engines->checkStandards(entry, folders, now, std::move(stop));
}

} // namespace

// The moment passed in serves the whole pass, so the spacing test compares with the start of the
// pass even when earlier checks took long.
QCoro::Task<void> AppModel::checkStandardsDue(Date now) {
    if (!setupAcknowledged() || !hasActiveStandards()) co_return;

    std::optional<Date> limited;
    try {
        ModelEngines* engineSet = &engines();
        limited = co_await onWorker(workers(), &ModelEngines::limitedUntil, engineSet);
    } catch (...) {
        limited.reset(); // a failed query counts as no limit
    }
    // Leaves before any attempt is stamped, so the products stay due for a later pass.
    if (limited) co_return;

    // A copy, because checkStandards reloads the model while this loop is suspended and the loop
    // still refers to its elements.
    const std::vector<PortfolioEntry> candidates = nonSampleEntries();
    for (const PortfolioEntry& candidate : candidates) {
        // Only products whose schedule has been confirmed are checked without being asked for.
        if (!candidate.schedule || !candidate.schedule->confirmedAt) continue;
        if (!standardsStatus(candidate).needsCheck()) continue;
        const AttemptDates& attempts = lastStandardsAttempt();
        // After an attempt at 10:00, a pass at 15:45 skips the product (20700 seconds), while one
        // at 16:00 goes ahead, as exactly 21600 is enough. A product with no recorded attempt
        // isn't held back.
        if (auto last = attempts.find(candidate.id());
            last != attempts.end() && now - last->second < standardsAttemptSpacing) {
            continue;
        }
        co_await checkStandards(candidate);
    }
}

QCoro::Task<void> AppModel::runStandardsDueCheck() { co_await checkStandardsDue(now()); }

// Shared by the batch and the due check. The busy mark is set with no suspension after the test,
// so two calls for one product can't both get through.
QCoro::Task<void> AppModel::checkStandards(PortfolioEntry entry) {
    const Uuid productID = entry.id();
    if (checkingStandards().contains(productID)) co_return;
    insertBusyID(BusySet::checkingStandards, productID);
    AttemptDates attempts = lastStandardsAttempt();
    // Stamped before the work starts, so a failed check also holds off the next automatic one, as
    // does a check from checkAllStandards.
    attempts[productID] = now();
    setLastStandardsAttempt(std::move(attempts));

    // Each project folder by its stored path: a folder is its path here, nothing to resolve or unlock.
    std::vector<std::filesystem::path> folders;
    for (const CodeLocation& location : entry.locations) folders.emplace_back(location.path);

    ModelEngines* engineSet = &engines();
    const Date moment = now();
    const std::stop_token stop = stopToken();
    co_await routedWork(*this, &checkOnWorker, engineSet, entry, folders, moment, stop);
    co_await reload();
    co_await reloadConnections();
    // Cleared only after both reloads, so no new check of this product starts while the model may
    // still hold the old results.
    clearBusyID(BusySet::checkingStandards, productID);
}

// True if the owner has standards or the EU pack gives some for at least one non-sample product.
// It lets the due check stop before it asks a worker anything.
bool AppModel::hasActiveStandards() const {
    if (!BuildStandards::ownerStandards(buildStandards()).empty()) return true;
    for (const PortfolioEntry& candidate : entries()) {
        if (candidate.product.isSample) continue;
        if (!EUCompliancePack::standards(candidate.product.euMarket, euPackSetting()).empty()) return true;
    }
    return false;
}

StandardsStatus AppModel::standardsStatus(const PortfolioEntry& entry) const {
    std::vector<BuildStandard> applicable = buildStandards();
    const std::vector<BuildStandard> pack = EUCompliancePack::standards(entry.product.euMarket, euPackSetting());
    applicable.insert(applicable.end(), pack.begin(), pack.end());
    std::optional<StandardsCheck> latest;
    // Searches for the greatest check time, so the order of the list doesn't matter; of two equal
    // times the first listed is kept.
    for (const StandardsCheck& check : standardsChecks()) {
        if (check.productID == entry.id() && (!latest || check.checkedAt > latest->checkedAt)) latest = check;
    }
    return StandardsStatus(applicable, std::move(latest));
}

std::vector<PortfolioEntry> AppModel::nonSampleEntries() const {
    std::vector<PortfolioEntry> found;
    for (const PortfolioEntry& candidate : entries()) {
        if (!candidate.product.isSample) found.push_back(candidate);
    }
    return found;
}

} // namespace bw
