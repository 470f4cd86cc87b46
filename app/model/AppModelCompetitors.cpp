// What a product's competitors tab reads and asks for: the active and the dismissed competitors, a new AI
// search, the owner's keep-or-rule-out decisions, and a competitor added by hand from the add sheet.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "base/Text.h"
#include "core/Competitor.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"
#include "store/PortfolioStore.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

void findCompetitorsOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->findCompetitors(entry, std::move(stop));
}

void saveCompetitorOnWorker(const std::shared_ptr<PortfolioStore>& store, const Competitor& competitor) {
    store->saveCompetitor(competitor);
}

void setCompetitorStatusOnWorker(const std::shared_ptr<PortfolioStore>& store, CompetitorStatus status,
                                 const Uuid& competitorID) {
    store->setCompetitorStatus(status, competitorID);
}

// The website as the owner typed it, trimmed, with "https://" in front when it names no scheme at all.
std::string websiteAddress(std::string_view typed) {
    std::string address = text::trimWhitespaceAndNewlines(typed);
    if (!address.empty() && address.find("://") == std::string::npos) address.insert(0, "https://");
    return address;
}

} // namespace

std::vector<Competitor> AppModel::activeCompetitors(const Uuid& productID) const {
    std::vector<Competitor> active;
    for (const Competitor& competitor : competitors()) {
        if (competitor.productID == productID && competitor.status != CompetitorStatus::dismissed) {
            active.push_back(competitor);
        }
    }
    std::stable_sort(active.begin(), active.end(), &AppModel::competitorOrder);
    return active;
}

std::vector<Competitor> AppModel::dismissedCompetitors(const Uuid& productID) const {
    std::vector<Competitor> dismissed;
    for (const Competitor& competitor : competitors()) {
        if (competitor.productID == productID && competitor.status == CompetitorStatus::dismissed) {
            dismissed.push_back(competitor);
        }
    }
    return dismissed;
}

QCoro::Task<void> AppModel::findCompetitors(Uuid productID) {
    return runProductJobs(BusySet::findingCompetitors, productID, {&findCompetitorsOnWorker});
}

QCoro::Task<void> AppModel::setCompetitorStatus(CompetitorStatus status, Uuid competitorID) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &setCompetitorStatusOnWorker, db, status, competitorID);
    co_await reload();
}

QCoro::Task<std::optional<std::string>> AppModel::addCompetitor(std::string name, std::string website,
                                                                Uuid productID) {
    const std::string trimmedName = text::trimWhitespaceAndNewlines(name);
    const std::string address = websiteAddress(website);
    if (trimmedName.empty()) co_return std::optional<std::string>("Enter a name.");
    if (!webURLOf(address)) co_return std::optional<std::string>("Enter this competitor's website.");
    for (const Competitor& listed : competitors()) {
        // Dismissed ones too: the owner ruled it out once already.
        if (listed.productID == productID && listed.matches(trimmedName, address)) {
            co_return std::optional<std::string>("That competitor is already listed.");
        }
    }

    Competitor competitor;
    competitor.id = Uuid::random();
    competitor.productID = productID;
    competitor.name = trimmedName;
    competitor.url = address;
    competitor.kind = CompetitorKind::direct;
    competitor.status = CompetitorStatus::confirmed;
    competitor.rank = static_cast<std::int64_t>(activeCompetitors(productID).size());
    competitor.updatedAt = now();

    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &saveCompetitorOnWorker, db, competitor);
    co_await reload();
    co_return std::nullopt;
}

} // namespace bw
