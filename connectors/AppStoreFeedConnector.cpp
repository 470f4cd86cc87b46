/*
 * Turns a bundle ID into reviews in two stages: a store lookup yields the numeric app identifier,
 * which then goes into the address of each feed page. fetchReviews drives the sequence and treats
 * the stages differently: a failed lookup throws, while a failed page merely ends the loop. Page
 * bodies go through parseFeed, which passes single entries to reviewFromEntry, and that uses label
 * to unwrap the feed's values. The parsing steps share no state and report unusable input as an
 * empty result.
 */
#include "connectors/AppStoreFeedConnector.h"

#include "base/JsonCoding.h"
#include "connectors/ConnectorError.h"
#include "connectors/ReplyReading.h"

#include <charconv>

namespace bw {

namespace {

// The storefront every feed page is read from, and the locale its reviews carry.
constexpr std::string_view feedStorefront = "us";
constexpr std::string_view reviewLocale = "US";

// The numeric app identifier from a lookup answer, when it names an app.
std::optional<std::int64_t> appIdentifier(const FetchResult& lookup) {
    if (lookup.status != 200) return std::nullopt;
    auto answer = reply::parseObject(lookup.body);
    if (!answer) return std::nullopt;
    const Json* results = reply::objectArray(*answer, "results");
    if (!results || results->empty()) return std::nullopt;
    // Only the first result is consulted. Without a readable trackId the caller sees the same
    // empty answer as for an empty result list.
    return reply::integer(results->front(), "trackId");
}

} // namespace

AppStoreFeedConnector::AppStoreFeedConnector(ReviewSource source, ConnectorFetch fetch, int pages,
                                             ConnectorEndpoints endpoints)
    : source_(source), fetch_(std::move(fetch)), pages_(pages), endpoints_(std::move(endpoints)) {}

void AppStoreFeedConnector::checkAccess(std::stop_token) const {}

HttpRequest AppStoreFeedConnector::lookupRequest(const std::string& bundleID, std::stop_token stop) const {
    return connectorRequest(endpoints_.storeLookup + "/lookup?" + queryString({{"bundleId", bundleID}}),
                            std::move(stop));
}

HttpRequest AppStoreFeedConnector::feedPageRequest(int page, std::int64_t appID, std::stop_token stop) const {
    return connectorRequest(endpoints_.customerReviewsFeed + "/" + std::string(feedStorefront) +
                                "/rss/customerreviews/page=" + std::to_string(page) + "/id=" + std::to_string(appID) +
                                "/sortby=mostrecent/json",
                            std::move(stop));
}

std::vector<ReviewRecord> AppStoreFeedConnector::fetchReviews(const std::string& bundleID, std::stop_token stop) const {
    if (bundleID.empty()) throw ConnectorErrors::missingBundleID();
    // The lookup stands outside the try block below, so a transport error reaches the caller
    // instead of looking like an unknown app.
    const auto appID = appIdentifier(fetch_(lookupRequest(bundleID, stop)));
    if (!appID) throw ConnectorErrors::notOnAppStore(bundleID);

    std::vector<ReviewRecord> reviews;
    // Feed pages are numbered from 1: with pages_ at 2 the loop asks for page 1 and page 2.
    for (int page = 1; page <= pages_; ++page) {
        FetchResult result;
        try {
            result = fetch_(feedPageRequest(page, *appID, stop));
        } catch (const std::exception&) {
            // Reviews already gathered are kept: a failure on page 3 still returns pages 1 and 2.
            break;
        }
        if (result.status != 200) break;
        auto pageReviews = parseFeed(result.body);
        // A page whose entries were all rejected counts as empty too, so later pages are not
        // requested.
        if (pageReviews.empty()) break;
        reviews.insert(reviews.end(), std::make_move_iterator(pageReviews.begin()),
                       std::make_move_iterator(pageReviews.end()));
    }
    return reviews;
}

std::vector<ReviewRecord> AppStoreFeedConnector::parseFeed(std::string_view body) {
    const auto document = reply::parseObject(body);
    if (!document) return {};
    const Json* feed = reply::object(*document, "feed");
    if (!feed) return {};
    const Json* entry = reply::member(*feed, "entry");
    if (!entry) return {};

    std::vector<ReviewRecord> reviews;
    // The member is accepted either as a lone object or as an array of objects. Any other shape
    // leaves the list empty, which also stops the paging in fetchReviews.
    if (entry->is_object()) {
        if (auto review = reviewFromEntry(*entry)) reviews.push_back(std::move(*review));
    } else if (reply::isObjectArray(*entry)) {
        reviews.reserve(entry->size());
        for (const auto& element : *entry) {
            if (auto review = reviewFromEntry(element)) reviews.push_back(std::move(*review));
        }
    }
    return reviews;
}

std::optional<ReviewRecord> AppStoreFeedConnector::reviewFromEntry(const Json& entry) {
    auto id = label("id", entry);
    auto content = label("content", entry);
    auto updated = label("updated", entry);
    if (!id || !content || !updated) return std::nullopt;
    // The internet date-time form, with or without fractional seconds; a time zone is required.
    auto reviewedAt = parseIso(*updated);
    if (!reviewedAt) return std::nullopt;

    ReviewRecord review;
    review.externalID = std::move(*id);
    // Unlike the three fields checked above, the rating is optional: an entry without a readable
    // one is still kept.
    if (auto rating = label("im:rating", entry)) review.rating = ratingFromLabel(*rating);
    review.title = label("title", entry).value_or("");
    review.text = std::move(*content);
    review.reviewedAt = *reviewedAt;
    review.appVersion = label("im:version", entry);
    review.locale = std::string(reviewLocale);
    return review;
}

// For an entry holding "im:rating": {"label": "4"}, asking for "im:rating" gives "4". A field that
// is absent or not an object gives nothing.
std::optional<std::string> AppStoreFeedConnector::label(std::string_view field, const Json& entry) {
    const Json* value = reply::object(entry, field);
    return value ? reply::text(*value, "label") : std::nullopt;
}

std::optional<std::int64_t> AppStoreFeedConnector::ratingFromLabel(std::string_view label) {
    // from_chars reads an optional minus sign itself; a plus sign must be followed by a digit.
    if (!label.empty() && label.front() == '+') {
        // from_chars does not accept a plus sign, so it is removed first. The digit check then
        // keeps "+-5" from being read as -5.
        label.remove_prefix(1);
        if (label.empty() || label.front() < '0' || label.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = label.data() + label.size();
    auto [ptr, error] = std::from_chars(label.data(), end, value);
    // Requiring the parse to reach the end rejects trailing text: "4.5" stops at the point and
    // gives nothing. Empty text and numbers beyond 64 bits are caught by the error code.
    if (error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

} // namespace bw
