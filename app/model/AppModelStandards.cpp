// The owner's Build Standards list, which standards apply to a product and how it stands against them, the
// batch of standards checks, and standards reviews handed to coding agents.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "base/Text.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/EUCompliancePack.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <utility>

namespace bw {

namespace {

std::vector<StandardsReview> sendReview(ModelEngines* engines, const Uuid& productID, const std::string& productName,
                                        const std::vector<CodeLocation>& locations, Date sentAt) {
    return engines->sendStandardsReview(productID, productName, locations, sentAt);
}

} // namespace

// Text that is blank after trimming adds nothing; otherwise the trimmed text goes to the end of
// the list under a new random ID.
QCoro::Task<void> AppModel::addBuildStandard(std::string text) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) co_return;
    std::vector<BuildStandard> standards = buildStandards();
    standards.push_back(BuildStandard{Uuid::random(), trimmed, true, 0, now()});
    co_await saveBuildStandards(std::move(standards));
}

// Clearing the text of one of the owner's own standards deletes it. A built-in standard can't be
// deleted, so it is saved even with blank text. The standard replaces the element with the same ID
// whole, and an unknown ID leaves the list's content as it was.
QCoro::Task<void> AppModel::updateBuildStandard(BuildStandard standard) {
    if (!BuildStandards::isBuiltIn(standard.id) && text::isBlank(standard.text)) {
        co_await deleteBuildStandard(standard.id);
        co_return;
    }
    std::vector<BuildStandard> standards = buildStandards();
    for (BuildStandard& element : standards) {
        if (element.id == standard.id) element = standard;
    }
    co_await saveBuildStandards(std::move(standards));
}

// Swaps the standard with the one offset places away; those between stay put. In A, B, C, moving A
// by 2 gives C, B, A. An unknown ID or a move past either end changes nothing and saves nothing.
QCoro::Task<void> AppModel::moveBuildStandard(Uuid id, int offset) {
    std::vector<BuildStandard> standards = buildStandards();
    const auto found = std::find_if(standards.begin(), standards.end(), [&](const BuildStandard& s) { return s.id == id; });
    if (found == standards.end()) co_return;
    // Signed positions let a move up from the first place come out as -1 and fail the range check,
    // where an unsigned index would wrap round to a huge number.
    const auto i = static_cast<std::ptrdiff_t>(found - standards.begin());
    const std::ptrdiff_t j = i + offset;
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(standards.size())) co_return;
    std::swap(standards[static_cast<std::size_t>(i)], standards[static_cast<std::size_t>(j)]);
    co_await saveBuildStandards(std::move(standards));
}

QCoro::Task<void> AppModel::deleteBuildStandard(Uuid id) {
    if (BuildStandards::isBuiltIn(id)) co_return;
    std::vector<BuildStandard> kept;
    for (const BuildStandard& standard : buildStandards()) {
        if (standard.id != id) kept.push_back(standard);
    }
    co_await saveBuildStandards(std::move(kept));
}

// The moved standard ends up at the position the target had. In A, B, C, D, dropping A on C gives
// B, C, A, D, so it lands after the target when moving down; dropping D on B gives A, D, B, C,
// before the target when moving up.
QCoro::Task<void> AppModel::reorderBuildStandard(Uuid moving, Uuid target) {
    if (moving == target) co_return;
    std::vector<BuildStandard> standards = buildStandards();
    const auto indexOf = [&](const Uuid& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < standards.size(); ++i) {
            if (standards[i].id == id) return i;
        }
        return std::nullopt;
    };
    const std::optional<std::size_t> i = indexOf(moving);
    const std::optional<std::size_t> j = indexOf(target);
    if (!i || !j) co_return;
    BuildStandard dragged = standards[*i];
    standards.erase(standards.begin() + static_cast<std::ptrdiff_t>(*i));
    // The target's index was found before the erase and is used unchanged. It stays valid even for
    // the last element, since it then equals the shortened list's size, where inserting is
    // allowed.
    standards.insert(standards.begin() + static_cast<std::ptrdiff_t>(*j), std::move(dragged));
    co_await saveBuildStandards(std::move(standards));
}

// The owner's list comes first, in its own order, then the EU pack's standards for the product's
// market. For an unknown product the pack is asked with no market.
std::vector<BuildStandard> AppModel::standardsForProduct(const Uuid& productID) const {
    std::optional<EUMarket> market;
    if (const auto found = entry(productID)) market = found->product.euMarket;
    std::vector<BuildStandard> standards = buildStandards();
    for (BuildStandard& item : EUCompliancePack::standards(market, euPackSetting())) standards.push_back(std::move(item));
    return standards;
}

// Takes the first check listed for the product as its latest, so the result depends on the order
// of standardsChecks(). The overload taking an entry compares the check times instead.
StandardsStatus AppModel::standardsStatus(const Uuid& productID) const {
    std::optional<StandardsCheck> latest;
    for (const StandardsCheck& check : standardsChecks()) {
        if (check.productID == productID) {
            latest = check;
            break;
        }
    }
    return StandardsStatus(standardsForProduct(productID), std::move(latest));
}

// Builds one market per recommendation ID, in the same order. An ID that isn't found still adds an
// empty market, so the list keeps the length of the IDs. An unknown product gives false.
bool AppModel::euPackApplies(const Uuid& productID, const std::vector<Uuid>& recommendationIDs) const {
    const std::optional<PortfolioEntry> found = entry(productID);
    if (!found) return false;
    std::vector<std::optional<EUMarket>> markets;
    markets.reserve(recommendationIDs.size());
    for (const Uuid& id : recommendationIDs) {
        std::optional<EUMarket> market;
        for (const Recommendation& recommendation : recommendations()) {
            if (recommendation.id == id) {
                market = recommendation.euMarket;
                break;
            }
        }
        markets.push_back(market);
    }
    return EUCompliancePack::isActive(found->product.euMarket, markets, euPackSetting());
}

// Checks every non-sample product that needs it, one at a time, and does nothing while a batch is
// already running. Unlike the due check, it looks at neither the schedule nor the time since the
// last attempt.
QCoro::Task<void> AppModel::checkAllStandards() {
    if (standardsBatch()) co_return;
    // The products are copied and the total fixed before the first check, because each check
    // reloads the model while this coroutine is suspended.
    std::vector<PortfolioEntry> pending;
    for (const PortfolioEntry& candidate : nonSampleEntries()) {
        if (standardsStatus(candidate.id()).needsCheck()) pending.push_back(candidate);
    }
    if (pending.empty()) co_return;
    const auto total = static_cast<std::int64_t>(pending.size());
    for (std::int64_t k = 0; k < total; ++k) {
        // The first number counts the products already done: a batch of three shows 0, 1 and 2 of
        // 3, and is then cleared.
        setStandardsBatch(StandardsBatch{k, total});
        co_await checkStandards(pending[static_cast<std::size_t>(k)]);
    }
    setStandardsBatch(std::nullopt);
}

// Reviews sent together share one sentAt, so the latest review's time picks out its whole group.
// The comparison is exact, which works because sendStandardsReview passes a single moment for all
// its locations.
std::vector<StandardsReview> AppModel::latestStandardsReviews(const Uuid& productID) const {
    const std::optional<StandardsReview> latest = StandardsReview::latest(standardsReviews(), productID);
    if (!latest) return {};
    std::vector<StandardsReview> found;
    for (const StandardsReview& review : standardsReviews()) {
        if (review.productID == productID && review.sentAt == latest->sentAt) found.push_back(review);
    }
    return found;
}

QCoro::Task<std::optional<std::vector<StandardsReview>>> AppModel::sendStandardsReview(
    PortfolioEntry entry, std::vector<CodeLocation> locations) {
    ModelEngines* engineSet = &engines();
    // Taken once and handed on for all the locations; latestStandardsReviews relies on equal times
    // to find the reviews of one sending.
    const Date moment = now();
    std::optional<std::vector<StandardsReview>> sent =
        co_await routedWork(*this, &sendReview, engineSet, entry.id(), entry.product.name, locations, moment);
    // Reloads whether or not sent holds a result.
    co_await reload();
    co_return sent;
}

} // namespace bw
