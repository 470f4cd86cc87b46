/*
 * Searches the store for each given name, reads the matching app's public feed and keeps a capped
 * number of low-rated, scrubbed review excerpts. findApp picks an app by comparing significant
 * words, AppStoreFeedConnector supplies its reviews, and the loop in mineCompetitorReviews filters
 * and shortens them. An Unreached object is passed along to hold the first connection failure:
 * mining returns it only beside an empty list, while searchApp throws it when no app was found.
 */
#include "connectors/CompetitorReviewMiner.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "connectors/AppStoreFeedConnector.h"
#include "connectors/PersonalDataScrubber.h"
#include "connectors/ReplyReading.h"
#include "platform/HttpSession.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace bw {

namespace {

// iPhone apps first, then Mac apps.
constexpr std::array<std::string_view, 2> searchEntities = {"software", "macSoftware"};
constexpr std::string_view searchLimit = "5";
constexpr std::string_view searchCountry = "us";
constexpr int feedPagesPerApp = 2;
constexpr std::int64_t highestKeptRating = 3;
// This limit and the next count user-perceived characters, not bytes, so an accented letter or an
// emoji counts as one.
constexpr std::size_t shortestKeptText = 20;
constexpr std::size_t longestReturnedText = 400;
// Words are compared after lowercasing, so an entry here has to be lowercase to take effect.
constexpr std::array<std::string_view, 11> ignoredWords = {"app", "apps", "the", "of",  "for",   "a",
                                                           "an",  "and",  "by",  "ios", "iphone"};

bool isIgnored(std::string_view word) {
    return std::find(ignoredWords.begin(), ignoredWords.end(), word) != ignoredWords.end();
}

// A user-perceived character is part of a word when it starts with a letter or a number; marks stay with the
// letter they modify.
bool isWordCharacter(std::string_view grapheme) {
    const auto codePoints = text::toUtf32(grapheme);
    if (codePoints.empty()) return false;
    // Only the first code point decides: an "e" followed by a combining accent is still a letter,
    // whereas an apostrophe or a hyphen ends the word.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(codePoints.front()));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

// The first exchange of a search or mining that never reached the store (no connection, no name resolution,
// a time-out), so that "the store found nothing" can be told apart from "the store could not be asked".
class CompetitorReviewMiner::Unreached {
public:
    void note(const HttpError& error, const std::stop_token& stop) {
        // Later failures do not replace the first. After a stop request nothing is noted, because
        // an error arriving then may be no more than the cancellation itself.
        if (first_ || stop.stop_requested()) return;
        first_.emplace(error.kind(),
                       "Couldn't reach the App Store to read competitors' reviews. " + std::string(error.what()));
    }
    // Throws the noted failure, if any.
    void report() const {
        if (first_) throw *first_;
    }
    const std::optional<HttpError>& first() const { return first_; }

private:
    std::optional<HttpError> first_;
};

CompetitorReviewMiner::CompetitorReviewMiner(ConnectorFetch fetch, int maximumApps, int reviewsPerApp,
                                             ConnectorEndpoints endpoints)
    : fetch_(std::move(fetch)), maximumApps_(maximumApps), reviewsPerApp_(reviewsPerApp),
      endpoints_(std::move(endpoints)) {}

ReviewMining CompetitorReviewMiner::mineCompetitorReviews(const std::vector<std::string>& names,
                                                          std::stop_token stop) const {
    const AppStoreFeedConnector feed(ReviewSource::appStoreFeed, fetch_, feedPagesPerApp, endpoints_);
    // A negative limit would turn into a huge unsigned number, so it is raised to zero before the
    // cast.
    const auto keepPerApp = static_cast<std::size_t>(std::max(reviewsPerApp_, 0));
    std::vector<MinedReview> mined;
    std::set<std::string> seenBundleIDs;
    int appsRead = 0;
    Unreached unreached;
    for (const auto& name : names) {
        if (appsRead >= maximumApps_ || stop.stop_requested()) break;
        auto app = findApp(name, stop, unreached);
        if (!app) continue;
        // Two names can lead to the same app. The repeat is skipped before its feed is requested
        // and does not use up a place under maximumApps_.
        if (!seenBundleIDs.insert(app->bundleID).second) continue;

        std::vector<ReviewRecord> reviews;
        try {
            reviews = feed.fetchReviews(app->bundleID, stop);
        } catch (const HttpError& error) {
            // The feed connector absorbs failures of its pages, so an error caught here comes from
            // its lookup.
            unreached.note(error, stop);
        } catch (const std::exception&) {
            // An app the lookup doesn't know, or a feed that doesn't decode, has no reviews to give.
        }
        std::size_t kept = 0;
        for (const auto& review : reviews) {
            if (kept == keepPerApp) break;
            // Ratings up to 3 pass and 4 does not; a review without a rating is dropped as well.
            if (!review.rating || *review.rating > highestKeptRating) continue;
            if (text::graphemeCount(review.text) < shortestKeptText) continue;
            // Scrubbing comes before shortening, because a cut at 400 characters could split a
            // piece of personal data so that it is no longer recognised.
            auto scrubbed = PersonalDataScrubber::scrubPersonalData(review.text);
            mined.push_back(
                {app->name, app->url, *review.rating, text::truncateGraphemes(scrubbed, longestReturnedText)});
            ++kept;
        }
        // An app counts even when its feed failed or none of its reviews passed, so maximumApps_
        // bounds the apps read, not the apps that contributed.
        ++appsRead;
    }
    // Once anything was mined, a noted failure is left out: partial results take precedence over
    // the error.
    if (!mined.empty()) return {std::move(mined), std::nullopt};
    return {{}, unreached.first()};
}

std::optional<CompetitorReviewMiner::FoundApp> CompetitorReviewMiner::searchApp(const std::string& term,
                                                                                std::stop_token stop) const {
    Unreached unreached;
    auto app = findApp(term, stop, unreached);
    // A failure in one search is forgotten when the other search finds the app.
    if (!app) unreached.report();
    return app;
}

std::optional<CompetitorReviewMiner::FoundApp>
CompetitorReviewMiner::findApp(const std::string& term, std::stop_token stop, Unreached& unreached) const {
    // The entities are tried in order and the first match returns, so Mac apps are searched only
    // when the iPhone search gave no match. A failed or unreadable search moves on to the next
    // entity instead of ending the call.
    for (auto entity : searchEntities) {
        const auto query = queryString({{"term", term},
                                        {"entity", std::string(entity)},
                                        {"limit", std::string(searchLimit)},
                                        {"country", std::string(searchCountry)}});
        FetchResult result;
        try {
            result = fetch_(connectorRequest(endpoints_.storeSearch + "/search?" + query, stop));
        } catch (const HttpError& error) {
            unreached.note(error, stop);
            continue;
        } catch (const std::exception&) {
            continue;
        }
        if (result.status != 200) continue;
        const auto answer = reply::parseObject(result.body);
        if (!answer) continue;
        const Json* results = reply::objectArray(*answer, "results");
        if (!results) continue;
        for (const auto& found : *results) {
            auto name = reply::text(found, "trackName");
            auto bundleID = reply::text(found, "bundleId");
            // The first result in the store's order whose name matches wins; the ones before it
            // are passed over.
            if (!name || !bundleID || !nameMatches(term, *name)) continue;
            // The page address is shown as a link and handed on: only web addresses are kept.
            auto url = reply::text(found, "trackViewUrl");
            // An unusable address costs only the link: the app is still returned, with an empty
            // address.
            if (url && !Url::parseWeb(*url)) url.reset();
            return FoundApp{std::move(*name), std::move(*bundleID), url.value_or("")};
        }
    }
    return std::nullopt;
}

// Splits lowercased text at each non-word character and drops the ignored words, keeping order and
// repeats. "The Notes-App for iPhone" gives just "notes".
std::vector<std::string> CompetitorReviewMiner::significantWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    auto finishWord = [&] {
        if (!word.empty() && !isIgnored(word)) words.push_back(word);
        word.clear();
    };
    for (const auto& grapheme : text::graphemes(text::lowercased(text))) {
        if (isWordCharacter(grapheme)) {
            word += grapheme;
        } else {
            finishWord();
        }
    }
    // Text that ends inside a word has no separator after it, so the last word is finished here.
    finishWord();
    return words;
}

bool CompetitorReviewMiner::nameMatches(std::string_view term, std::string_view appName) {
    const auto termWords = significantWords(term);
    // A term made up only of ignored words, such as "the app", matches nothing; without this check
    // all_of would accept any name for an empty list.
    if (termWords.empty()) return false;
    const auto nameWords = significantWords(appName);
    if (nameWords.empty()) return false;
    // A single word has to be the name's first significant word: "bear" matches "Bear Notes" but
    // not "Polar Bear". Longer terms need each word somewhere in the name, in any order, so "photo
    // editor" matches "Editor of Photo Fun".
    if (termWords.size() == 1) return nameWords.front() == termWords.front();
    return std::all_of(termWords.begin(), termWords.end(), [&](const std::string& word) {
        return std::find(nameWords.begin(), nameWords.end(), word) != nameWords.end();
    });
}

} // namespace bw

// Combines the fields in a fixed order from a zero seed, so reviews with the same name, address,
// rating and text hash alike.
std::size_t std::hash<bw::MinedReview>::operator()(const bw::MinedReview& review) const noexcept {
    std::size_t seed = 0;
    bw::hashCombine(seed, std::hash<std::string>{}(review.appName));
    bw::hashCombine(seed, std::hash<std::string>{}(review.appURL));
    bw::hashCombine(seed, std::hash<std::int64_t>{}(review.rating));
    bw::hashCombine(seed, std::hash<std::string>{}(review.text));
    return seed;
}
