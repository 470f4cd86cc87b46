/*
 * Replaces App Store links in a product draft with bundle IDs, one lookup at a time. The model's
 * method builds a resolver from its configured addresses and awaits the free function, which runs
 * each lookup on a pool thread and writes the result into the caller's draft after resuming. An
 * empty result means that no lookup failed; otherwise it carries the message to show.
 */
#include "app/model/AppStoreLinks.h"

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "connectors/AppStoreLinkResolver.h"
#include "connectors/ConnectorError.h"
#include "core/ProductDraft.h"
#include "core/StoreLink.h"

#include <qcoro/qcorotask.h>

namespace bw {

namespace {

AppStoreLinkResolver::Resolved lookUp(const AppStoreLinkResolver& resolver, const StoreLink::AppStore& link) {
    return resolver.resolveAppStoreLink(link);
}

} // namespace

QCoro::Task<std::optional<std::string>> resolveAppStoreLinks(ProductDraft& draft, const AppStoreLinkResolver& resolver,
                                                             QThreadPool* pool) {
    // Copied into the coroutine's frame: the caller's resolver need not outlive the first suspension.
    const AppStoreLinkResolver lookup = resolver;
    // The lookups run in sequence, each awaited before the next kind is examined, so a failure
    // prevents the later ones from starting.
    for (const SurfaceKind kind : allCases<SurfaceKind>) {
        if (!isAppStore(kind)) continue;
        const auto identifier = draft.identifiers.find(kind);
        if (identifier == draft.identifiers.end()) continue;
        const std::optional<StoreLink::AppStore> link = StoreLink::appStoreLink(identifier->second);
        if (!link) continue;

        std::optional<std::string> message;
        try {
            const StoreLink::AppStore target = *link;
            AppStoreLinkResolver::Resolved resolved = co_await onWorker(pool, &lookUp, lookup, target);
            // The entry is looked up by kind again, because the iterator found before the
            // suspension may no longer be valid if the map changed meanwhile.
            draft.identifiers[kind] = std::move(resolved.bundleID);
        } catch (const ConnectorError& failure) {
            message = std::string(failure.what());
        } catch (...) {
            message = std::string(AppStoreLinkResolver::unreachableSentence);
        }
        if (message) co_return message;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> AppModel::resolveAppStoreLinks(ProductDraft& draft) {
    // The store addresses the model was given (loopback ones in tests), else the stores' own.
    const auto& addresses = services().storeAddresses;
    const AppStoreLinkResolver resolver(fetchHTTPData, addresses ? *addresses : ConnectorEndpoints{});
    // The bw:: prefix is needed: inside the class the plain name would find this method instead of
    // the free function.
    std::optional<std::string> message = co_await bw::resolveAppStoreLinks(draft, resolver, workers());
    co_return message;
}

} // namespace bw
