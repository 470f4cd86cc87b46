// The saves behind the product, goal and profile editor sheets. Each catches its own failure, routes it to
// the consent screen or the error alert, and answers false, so a sheet stays open with what was typed.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductDraft.h"
#include "core/ProductProfile.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

void syncOneProduct(ModelEngines* engines, const PortfolioEntry& entry, Date now, std::stop_token stop) {
    engines->syncKnowledge(entry, now, std::move(stop));
}

} // namespace

QCoro::Task<void> AppModel::refreshKnowledge(PortfolioEntry entry) {
    try {
        co_await onWorker(workers(), &syncOneProduct, &engines(), entry, now(), stopToken());
    } catch (...) {
        // The sync keeps its own failures; the reload shows whatever is stored.
    }
    co_await reload();
}

} // namespace bw
