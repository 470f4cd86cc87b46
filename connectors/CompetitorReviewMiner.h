#pragma once

#include "connectors/Connector.h"
#include "platform/HttpSession.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One critical review of a competitor's app.
struct MinedReview {
    std::string appName; // as the store search gives it
    std::string appURL;  // the app's store page (http or https); empty when the search gave none
    std::int64_t rating = 0;
    std::string text; // scrubbed of personal data, at most 400 characters

    bool operator==(const MinedReview&) const = default;
};

// What mining competitors' reviews gave: the reviews, and, when none could be had because the store could not
// be reached (no connection, no name resolution, a time-out), that failure, which is no answer about the market.
struct ReviewMining {
    std::vector<MinedReview> reviews;
    std::optional<HttpError> unreached;
};

// Collects what users complain about in the apps that already serve a market niche: finds each named app in
// the public store search, reads its recent public reviews through the customer-reviews feed, and keeps the
// critical ones (three stars or fewer, at least 20 characters), scrubbed and shortened. Needs no credentials;
// an immutable value, safe to call from several threads at once.
class CompetitorReviewMiner {
public:
    // An app found in the store search.
    struct FoundApp {
        std::string name;
        std::string bundleID;
        std::string url; // its store page (http or https), or empty

        bool operator==(const FoundApp&) const = default;
    };

    // maximumApps: how many distinct apps to read at most; reviewsPerApp: how many reviews to keep per app.
    CompetitorReviewMiner(ConnectorFetch fetch, int maximumApps, int reviewsPerApp, ConnectorEndpoints endpoints = {});

    // A name that finds no app, or an app whose reviews can't be read, adds nothing. The reviews of the first
    // app read come first, each app's in feed order (newest first). A stop request ends the mining with what
    // it has. Never fails: when nothing was mined and the store could not be reached for some of it, the first
    // such failure is given as `unreached`, an HttpError naming the store.
    ReviewMining mineCompetitorReviews(const std::vector<std::string>& names, std::stop_token stop = {}) const;
    // The first result whose name matches the term, among iPhone apps, then Mac apps. Nothing when the store
    // answered without a match; the HttpError above when it found nothing and a search didn't reach the store.
    std::optional<FoundApp> searchApp(const std::string& term, std::stop_token stop = {}) const;

    // The lower-cased runs of letters and numbers (any script) of a text, without ignored words such as
    // "app", "the" or "iphone".
    static std::vector<std::string> significantWords(std::string_view text);
    // One significant word in the term: the app name's first significant word is that word. More: every one
    // of them occurs among the app name's significant words. A term without significant words matches
    // nothing.
    static bool nameMatches(std::string_view term, std::string_view appName);

    const ConnectorFetch& fetch() const { return fetch_; }
    int maximumApps() const { return maximumApps_; }
    int reviewsPerApp() const { return reviewsPerApp_; }

private:
    class Unreached;
    std::optional<FoundApp> findApp(const std::string& term, std::stop_token stop, Unreached& unreached) const;

    ConnectorFetch fetch_;
    int maximumApps_;
    int reviewsPerApp_;
    ConnectorEndpoints endpoints_;
};

} // namespace bw

template <>
struct std::hash<bw::MinedReview> {
    std::size_t operator()(const bw::MinedReview& review) const noexcept;
};
