#pragma once

#include "base/Json.h"
#include "connectors/Connector.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Reads an App Store app's public reviews without credentials: the bundle ID becomes the store's numeric app
// identifier through the public lookup, then up to `pages` pages of the United States storefront's
// customer-reviews feed are read, newest first. An immutable value; safe to use from any thread.
class AppStoreFeedConnector final : public ReviewConnector {
public:
    // pages: how many feed pages to read, at least 1.
    AppStoreFeedConnector(ReviewSource source, ConnectorFetch fetch, int pages, ConnectorEndpoints endpoints = {});

    ReviewSource source() const override { return source_; }
    // The feed needs no credentials: returns at once.
    void checkAccess(std::stop_token stop = {}) const override;
    // An empty bundle ID fails with missingIdentifier before any request; a lookup that names no app fails
    // with appNotFound; the lookup's transport error passes out unchanged. Once the app is known the call never
    // fails: a feed page that fails, answers another status than 200 or holds no review ends the paging, and
    // the reviews read so far are the result. At most 1 + pages requests, one after another.
    std::vector<ReviewRecord> fetchReviews(const std::string& bundleID, std::stop_token stop = {}) const override;

    const ConnectorFetch& fetch() const { return fetch_; }
    int pages() const { return pages_; }
    const ConnectorEndpoints& endpoints() const { return endpoints_; }

    // The reviews of one feed page in feed order; a body that isn't a feed gives none. Entries that are not
    // reviews (the page's first entry may describe the app) are skipped.
    static std::vector<ReviewRecord> parseFeed(std::string_view body);
    // One entry as a review; nothing without a readable "id", "content" and "updated" with a time zone.
    static std::optional<ReviewRecord> reviewFromEntry(const Json& entry);
    // The entry's field as an object, then its "label" as text.
    static std::optional<std::string> label(std::string_view field, const Json& entry);
    // A whole decimal number with an optional sign that fits 64 bits; nothing for anything else.
    static std::optional<std::int64_t> ratingFromLabel(std::string_view label);

private:
    HttpRequest lookupRequest(const std::string& bundleID, std::stop_token stop) const;
    HttpRequest feedPageRequest(int page, std::int64_t appID, std::stop_token stop) const;

    ReviewSource source_;
    ConnectorFetch fetch_;
    int pages_;
    ConnectorEndpoints endpoints_;
};

} // namespace bw
