#include "app/model/StoreFetch.h"
#include "core/StoreLink.h"
#include "platform/Fetch.h"

namespace bw {

FetchFunction storeLookupFetch(std::optional<std::string> lookupBase) {
    FetchFunction fetch = standardFetcher();
    if (!lookupBase) return fetch;
    // Everything up to the query of the public lookup address ("https://host/lookup?").
    std::string lookup = StoreLink::lookupAddress("");
    lookup.resize(lookup.find('?') + 1);
    return [fetch = std::move(fetch), lookup = std::move(lookup),
            replacement = *lookupBase + "/lookup?"](const std::string& url) {
        if (url.starts_with(lookup)) return fetch(replacement + url.substr(lookup.size()));
        return fetch(url);
    };
}

} // namespace bw
