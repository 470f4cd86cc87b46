/*
 * Performs one store lookup by track ID and reduces the JSON answer to a bundle ID and a name.
 * Each way the answer can fall short runs down to the single throw at the end, so callers handle
 * one error for them, while an exception from the fetch function passes straight through. The hash
 * covers both fields of the result, in step with its equality.
 */
#include "connectors/AppStoreLinkResolver.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "connectors/ConnectorError.h"
#include "connectors/ReplyReading.h"

namespace bw {

AppStoreLinkResolver::AppStoreLinkResolver(ConnectorFetch fetch, ConnectorEndpoints endpoints)
    : fetch_(std::move(fetch)), endpoints_(std::move(endpoints)) {}

AppStoreLinkResolver::Resolved AppStoreLinkResolver::resolveAppStoreLink(const StoreLink::AppStore& link,
                                                                         std::stop_token stop) const {
    QueryItems query = {{"id", link.trackID}};
    // A link without a country sends the id alone.
    if (link.country) query.emplace_back("country", *link.country);
    const auto result = fetch_(connectorRequest(endpoints_.storeLookup + "/lookup?" + queryString(query), std::move(stop)));

    if (result.status == 200) {
        if (const auto answer = reply::parseObject(result.body)) {
            const Json* results = reply::objectArray(*answer, "results");
            if (results && !results->empty()) {
                const Json& first = results->front();
                auto bundleID = reply::text(first, "bundleId");
                // This check upholds the promise that a resolved bundle ID is never empty; a
                // missing name is tolerated and becomes empty text.
                if (bundleID && !bundleID->empty()) {
                    return {std::move(*bundleID), reply::text(first, "trackName").value_or("")};
                }
            }
        }
    }
    throw ConnectorErrors::appStoreLinkLedNowhere();
}

} // namespace bw

std::size_t std::hash<bw::AppStoreLinkResolver::Resolved>::operator()(
    const bw::AppStoreLinkResolver::Resolved& resolved) const noexcept {
    std::size_t seed = 0;
    bw::hashCombine(seed, std::hash<std::string>{}(resolved.bundleID));
    bw::hashCombine(seed, std::hash<std::string>{}(resolved.name));
    return seed;
}
