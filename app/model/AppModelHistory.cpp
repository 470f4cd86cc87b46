// The long histories the model holds only in part. A year of decisions is mostly declined recommendations
// and a year of research mostly old findings, which screens page through: the model holds every
// recommendation that is not declined with the most recently declined ones, and each product's newest
// findings with every finding a held recommendation cites; it keeps the store's counts of both, and reads
// the rest a page at a time when a screen asks for it.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/HeldRecommendations.h"
#include "app/model/OperationFrame.h"
#include "core/Finding.h"
#include "core/Recommendation.h"
#include "core/StoredRecords.h"
#include "store/PortfolioStore.h"
#include "store/RecommendationOrder.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <set>

namespace bw {

namespace {

// More changed recommendations than this are read as the whole held set.
constexpr std::size_t changedRecommendationsLimit = 512;

std::vector<Recommendation> declinedPage(const std::shared_ptr<PortfolioStore>& db, std::int64_t offset,
                                         std::int64_t limit) {
    return db->fetchDeclinedRecommendations(offset, limit);
}

std::vector<Finding> findingsPage(const std::shared_ptr<PortfolioStore>& db, Uuid productID, std::int64_t offset,
                                  std::int64_t limit) {
    return db->fetchFindings(productID, offset, limit);
}

// The held list read whole, with its index, its counts, its priority order and the evidence it cites made on
// the worker: the GUI thread only takes it over.
struct OpenRecommendations {
    std::vector<Recommendation> held;
    HeldRecommendations index;
};

OpenRecommendations openRecommendations(const std::shared_ptr<PortfolioStore>& db) {
    OpenRecommendations open{db->fetchOpenRecommendations(AppModel::declinedHeld), {}};
    open.index = HeldRecommendations(open.held);
    open.index.derive(open.held);
    return open;
}

std::map<Uuid, std::int64_t> declinedCountsOf(const std::shared_ptr<PortfolioStore>& db) {
    return db->countRecommendationsByProduct(RecommendationStatus::declined);
}

// The products whose count differs between the two, sorted (a product missing from one counts zero there).
RecommendationsChange countsMoved(const std::map<Uuid, std::int64_t>& before, const std::map<Uuid, std::int64_t>& after) {
    RecommendationsChange change{.wholeList = false, .products = {}};
    const auto countIn = [](const std::map<Uuid, std::int64_t>& counts, const Uuid& productID) {
        const auto found = counts.find(productID);
        return found == counts.end() ? 0 : found->second;
    };
    std::set<Uuid> products;
    for (const auto& [productID, count] : before) {
        if (countIn(after, productID) != count) products.insert(productID);
    }
    for (const auto& [productID, count] : after) {
        if (countIn(before, productID) != count) products.insert(productID);
    }
    change.products.assign(products.begin(), products.end());
    return change;
}

std::int64_t sumOf(const std::map<Uuid, std::int64_t>& counts) {
    std::int64_t sum = 0;
    for (const auto& [productID, count] : counts) sum += count;
    return sum;
}

std::optional<RecommendationChanges> recommendationChangesSince(const std::shared_ptr<PortfolioStore>& db,
                                                                std::int64_t since) {
    return db->fetchRecommendationChanges(since, changedRecommendationsLimit);
}

std::vector<Finding> recentFindings(const std::shared_ptr<PortfolioStore>& db,
                                    const std::shared_ptr<const std::vector<Uuid>>& cited) {
    return db->fetchRecentFindings(AppModel::findingsHeldPerProduct, *cited);
}

std::map<Uuid, std::int64_t> findingCountsOf(const std::shared_ptr<PortfolioStore>& db) {
    return db->countFindingsByProduct();
}

} // namespace

std::int64_t AppModel::declinedRecommendationCount() const {
    // Never fewer than are held (a list assigned from outside the reload counts as it stands).
    const auto held = static_cast<std::int64_t>(heldIndex().declined().size());
    return std::max<std::int64_t>(declinedCount_, held);
}

std::int64_t AppModel::declinedRecommendationCount(const Uuid& productID) const {
    const HeldRecommendations& index = heldIndex();
    const auto held = std::count_if(index.declined().begin(), index.declined().end(),
                                    [&](const Uuid& id) { return index.find(id)->productID == productID; });
    auto found = declinedCounts_.find(productID);
    return std::max<std::int64_t>(found == declinedCounts_.end() ? 0 : found->second, held);
}

std::int64_t AppModel::findingCount(const Uuid& productID) const {
    const auto held = std::count_if(findings().begin(), findings().end(),
                                    [&](const Finding& finding) { return finding.productID == productID; });
    auto found = findingCounts_.find(productID);
    return std::max<std::int64_t>(found == findingCounts_.end() ? 0 : found->second, held);
}

QCoro::Task<std::vector<Recommendation>> AppModel::readDeclinedRecommendations(std::int64_t offset,
                                                                                std::int64_t limit) {
    std::optional<std::vector<Recommendation>> page = co_await routedWork(*this, &declinedPage, store(), offset, limit);
    co_return page ? std::move(*page) : std::vector<Recommendation>{};
}

QCoro::Task<std::vector<Finding>> AppModel::readFindings(Uuid productID, std::int64_t offset, std::int64_t limit) {
    std::optional<std::vector<Finding>> page =
        co_await routedWork(*this, &findingsPage, store(), productID, offset, limit);
    co_return page ? std::move(*page) : std::vector<Finding>{};
}

std::shared_ptr<const std::vector<Uuid>> AppModel::citedEvidenceIDs() const {
    return heldIndex().citedEvidence(recommendations());
}

// Changed rows are merged in place when the model knows the generation it last read at. The held declined
// ones stay the head of the store's declined order, so that the Parked Log's pages follow on from them: a
// changed declined row joins only when it comes before the last held one that did not change (in the
// store's own order, ties included), or when every declined one was held.
QCoro::Task<bool> AppModel::loadRecommendations(std::optional<std::int64_t> generation) {
    QThreadPool* pool = workers();
    const std::shared_ptr<PortfolioStore> db = store();
    std::optional<RecommendationChanges> changes;
    const auto known = readMarks_.find(std::string_view("recommendations"));
    if (known != readMarks_.end()) changes = co_await onWorker(pool, &recommendationChangesSince, db, known->second);
    if (changes) {
        const HeldRecommendations& index = heldIndex();
        const std::vector<Recommendation>& held = recommendations();
        const bool allHeld = static_cast<std::int64_t>(index.declined().size()) >= declinedCount_;
        // The counts are read again only when a declined one may have come or gone: a changed row that is
        // declined now or was, or one the model did not hold (what it was is not known).
        const std::set<Uuid> changedIDs(changes->changedIDs.begin(), changes->changedIDs.end());
        const bool declinedRow = std::any_of(changes->rows.begin(), changes->rows.end(), [](const Recommendation& row) {
            return row.status == RecommendationStatus::declined;
        });
        bool declinedMoved = declinedRow;
        for (const Uuid& id : changedIDs) {
            const HeldRecommendations::Place* place = index.find(id);
            if (!place || place->status == RecommendationStatus::declined) declinedMoved = true;
        }
        // The last held declined one in the store's declined order that did not change, looked for only when
        // a declined row may have to stay out.
        const RecommendationOrder& declinedOrder = RecommendationOrder::declinedFirst();
        const Recommendation* lastKept = nullptr;
        if (declinedRow && !allHeld) {
            for (const std::size_t at : index.positions(held, index.declined())) {
                const Recommendation& item = held[at];
                if (!changedIDs.contains(item.id) && (!lastKept || declinedOrder(*lastKept, item))) lastKept = &item;
            }
        }
        std::erase_if(changes->rows, [&](const Recommendation& row) {
            if (row.status != RecommendationStatus::declined || allHeld) return false;
            return !lastKept || !declinedOrder(row, *lastKept);
        });
        // One notice for the list and its count together.
        RecommendationsChange countChange{.wholeList = false, .products = {}};
        if (declinedMoved) {
            std::map<Uuid, std::int64_t> counts = co_await onWorker(pool, &declinedCountsOf, db);
            countChange = countsMoved(declinedCounts_, counts);
            declinedCount_ = sumOf(counts);
            declinedCounts_ = std::move(counts);
        }
        // Only evidence the findings were not read for makes them worth reading again.
        bool citesOther = false;
        for (const Recommendation& row : changes->rows) {
            for (const Uuid& id : row.evidenceIDs) {
                if (!std::binary_search(findingsCitedIDs_->begin(), findingsCitedIDs_->end(), id)) citesOther = true;
            }
        }
        applyRecommendationChanges(*changes, countChange);
        noteRead("recommendations", changes->generation);
        co_return citesOther;
    }
    OpenRecommendations open = co_await onWorker(pool, &openRecommendations, db);
    std::map<Uuid, std::int64_t> counts = co_await onWorker(pool, &declinedCountsOf, db);
    const bool countChanged = counts != declinedCounts_;
    declinedCount_ = sumOf(counts);
    declinedCounts_ = std::move(counts);
    if (!replaceRecommendations(std::move(open.held), std::move(open.index)) && countChanged) {
        notifyRecommendationsChanged(RecommendationsChange{});
    }
    noteRead("recommendations", generation);
    co_return true;
}

// The findings are read again when their table moved or the held recommendations cite other evidence.
// (Evidence no longer cited stays until then: holding a few findings more is harmless.)
QCoro::Task<void> AppModel::loadFindings(std::optional<std::int64_t> generation, bool tableMoved) {
    std::shared_ptr<const std::vector<Uuid>> cited = citedEvidenceIDs();
    if (!tableMoved && (cited == findingsCitedIDs_ || *cited == *findingsCitedIDs_)) co_return;
    QThreadPool* pool = workers();
    const std::shared_ptr<PortfolioStore> db = store();
    std::vector<Finding> findings = co_await onWorker(pool, &recentFindings, db, cited);
    bool countsChanged = false;
    if (tableMoved) {
        std::map<Uuid, std::int64_t> counts = co_await onWorker(pool, &findingCountsOf, db);
        countsChanged = counts != findingCounts_;
        findingCounts_ = std::move(counts);
    }
    // One notice for the list and its counts together.
    if (countsChanged && findings == this->findings()) emit findingsChanged();
    setFindings(std::move(findings));
    findingsCitedIDs_ = std::move(cited);
    noteRead("findings", generation);
}

} // namespace bw
