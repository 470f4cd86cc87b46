#pragma once

#include "connectors/Connector.h"
#include "core/StoreLink.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace bw {

// Turns a pasted App Store link into the app's bundle ID and name through the public store lookup. Needs no
// credentials; an immutable value, safe to use from any thread.
class AppStoreLinkResolver {
public:
    struct Resolved {
        std::string bundleID;  // never empty
        std::string name;      // empty when the store gives none

        bool operator==(const Resolved&) const = default;
    };

    // What the application reports when the lookup could not be reached at all (the fetch function threw).
    static constexpr std::string_view unreachableSentence =
        "Couldn't reach the App Store to read that link. Check your connection, or enter the bundle ID instead.";

    explicit AppStoreLinkResolver(ConnectorFetch fetch, ConnectorEndpoints endpoints = {});

    // One lookup of the link's app in the link's storefront. An answer that names no app (another status than
    // 200, unreadable JSON, no results, a first result without a bundle ID) fails with appNotFound; the fetch
    // function's error passes out unchanged.
    Resolved resolveAppStoreLink(const StoreLink::AppStore& link, std::stop_token stop = {}) const;

    const ConnectorFetch& fetch() const { return fetch_; }

private:
    ConnectorFetch fetch_;
    ConnectorEndpoints endpoints_;
};

} // namespace bw

template <>
struct std::hash<bw::AppStoreLinkResolver::Resolved> {
    std::size_t operator()(const bw::AppStoreLinkResolver::Resolved& resolved) const noexcept;
};
