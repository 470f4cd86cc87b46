/*
 * Checks the mining of critical reviews from competitors' apps. For each name in turn the miner
 * searches the store, trying Mac apps if the first search gives no match, then looks up the app
 * and reads its feed, and filters, scrubs and shortens the texts. Two limits apply, one on apps
 * and one on reviews per app. Store plays the search, lookup and feed on a loopback server, and
 * its request log shows the order of calls. Mining returns its reviews together with an optional
 * connection error, while a direct searchApp call throws it.
 */
#include "connectors/CompetitorReviewMiner.h"
#include "connectors/tests/ConnectorTestSupport.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace bw;
using namespace bw::testsupport;

namespace {

// An unset field is left out of the JSON altogether, which is how the tests make results without a
// name, bundle ID or address.
struct SearchResult {
    std::optional<std::string> trackName;
    std::optional<std::string> bundleID;
    std::optional<std::string> trackViewUrl;
};

std::string searchAnswer(const std::vector<SearchResult>& results) {
    std::string out = R"({"resultCount":)" + std::to_string(results.size()) + R"(,"results":[)";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out += ",";
        out += R"({"kind":"software")";
        if (results[i].trackName) out += R"(,"trackName":)" + jsonString(*results[i].trackName);
        if (results[i].bundleID) out += R"(,"bundleId":)" + jsonString(*results[i].bundleID);
        if (results[i].trackViewUrl) out += R"(,"trackViewUrl":)" + jsonString(*results[i].trackViewUrl);
        out += "}";
    }
    return out + "]}";
}

// The term must already be percent-encoded, as "Focus%20Timer" is. The parameters are matched as
// one string, so their order here has to follow the miner's.
std::string searchQuery(const std::string& encodedTerm, const std::string& entity = "software") {
    return "term=" + encodedTerm + "&entity=" + entity + "&limit=5&country=us";
}

// The store search, lookup and feed of a few apps on the loopback server.
struct Store {
    LoopbackServer server;
    // Apps get 100, 101 and so on in the order app() is called, which is what the feed paths in
    // the request checks rely on.
    long long nextID = 100;

    void search(const std::string& encodedTerm, const std::vector<SearchResult>& results,
                const std::string& entity = "software") {
        server.on({"GET", "/search", searchQuery(encodedTerm, entity)}, {.body = searchAnswer(results)});
    }
    // An app whose first feed page holds these entries.
    void app(const std::string& bundleID, const std::vector<FeedEntry>& entries) {
        const auto id = nextID++;
        server.on({"GET", "/lookup", "bundleId=" + bundleID}, {.body = lookupAnswer(id, bundleID)});
        // Only page one exists. A request for page two finds nothing registered, gets a 404, and
        // so ends the paging.
        server.on({"GET", feedPath(1, id)}, {.body = feedPage(entries)});
    }
    CompetitorReviewMiner miner(int maximumApps, int reviewsPerApp) const {
        return CompetitorReviewMiner(fetchHTTPData, maximumApps, reviewsPerApp, loopbackEndpoints(server));
    }
    // Always adds "?", unlike a real path, so expected feed pages are written with a bare "?" at
    // the end.
    std::vector<std::string> requested() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.path + "?" + request.query);
        return out;
    }
};

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Clears the minimum of 20 characters, so that a test using it depends on some other rule.
const std::string longEnough = "Syncing loses my streaks";  // 24 characters

} // namespace

// Words are lowercased, split at spaces and punctuation, and stripped of fillers such as "the",
// "for", "app" and "iPhone". Repeats stay, and a name made of fillers gives an empty list.
TEST(CompetitorReviewMiner, SignificantWords) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(CompetitorReviewMiner::significantWords("The Tally: Habit Counter"), (Words{"tally", "habit", "counter"}));
    EXPECT_EQ(CompetitorReviewMiner::significantWords("Tally - Tally for iPhone & iOS apps"), (Words{"tally", "tally"}));
    EXPECT_EQ(CompetitorReviewMiner::significantWords("The App"), Words{});
    EXPECT_EQ(CompetitorReviewMiner::significantWords("Café-Crème 2Go!"), (Words{"café", "crème", "2go"}));
    // An accent written as a separate combining mark belongs to its word: it neither splits it nor
    // gets composed into a single letter.
    EXPECT_EQ(CompetitorReviewMiner::significantWords("Cafe\xCC\x81 Notes"), (Words{"cafe\xCC\x81", "notes"}));
    // The middle dot separates words, while the long vowel mark at the end of the second word is
    // part of it.
    EXPECT_EQ(CompetitorReviewMiner::significantWords("習慣 トラッカー・日記"), (Words{"習慣", "トラッカー", "日記"}));
    EXPECT_EQ(CompetitorReviewMiner::significantWords("ÉTÉ 🔥 Σ"), (Words{"été", "σ"}));
    EXPECT_EQ(CompetitorReviewMiner::significantWords(""), Words{});
}

// In the matching cases each significant word of the term is in the app's name, and the app's
// first significant word is one of the term's. So "Habit Tally" fits "Tally - Habit Counter", but
// "Tally" doesn't fit "Habit Tally". Words match whole, so "Tal" misses "Tally", and a side
// without significant words matches nothing.
TEST(CompetitorReviewMiner, NameMatches) {
    struct Case {
        const char* term;
        const char* appName;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"Tally", "The Tally: Habit Counter", true},
        {"Tally", "Habit Tally", false},
        {"tally app", "TALLY", true},
        {"Habit Tally", "Tally - Habit Counter", true},
        {"Habit Tally", "Habit Counter", false},
        {"Habit Tally", "Habit Tally", true},
        {"The App", "The App", false},
        {"Tally", "The App", false},
        {"", "Tally", false},
        {"Tal", "Tally", false},
        {"習慣", "習慣 トラッカー", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompetitorReviewMiner::nameMatches(c.term, c.appName), c.matches) << c.term << " / " << c.appName;
    }
}

// Follows two names through the whole pipeline, with entries placed on both sides of each limit.
TEST(CompetitorReviewMiner, FindsFiltersScrubsAndShortensCriticalReviews) {
    Store store;
    store.search("Tally", {{"Pro Tally", "com.other.pro", "https://apps.apple.com/us/app/id1"},  // "Tally" isn't first
                           {"Habit Tally", "com.other.habit", "https://apps.apple.com/us/app/id2"},
                           {"The Tally: Habit Counter", "com.example.tally", "https://apps.apple.com/us/app/id3"}});
    // The words are in another order and "for" is ignored, so this matches "Focus Timer". Its
    // missing address becomes an empty text in the result.
    store.search("Focus%20Timer", {{"Timer for Focus", "com.example.focus", std::nullopt}});

    const std::string twentyCharacters = "Crashes every launch";              // exactly 20
    const std::string nineteenEmoji = repeated("👍🏽", 19);                  // 19 characters, 152 bytes
    const std::string longText = "Mail me at jane@example.com. " + repeated("é", 471);  // 500 characters
    // The first five are rejected for their stars, a missing rating or their length, and don't use
    // up the limit of three reviews; t6, t7 and t8 fill it. Length is counted in visible
    // characters, so t5 is too short in spite of its 152 bytes.
    store.app("com.example.tally", {review("t1", "5", longEnough),          // too many stars
                                    review("t2", "4", longEnough),
                                    {.id = "t3", .content = longEnough},    // no rating
                                    review("t4", "3", "Nineteen characters"),  // 19 characters
                                    review("t5", "2", nineteenEmoji),
                                    review("t6", "1", twentyCharacters),
                                    review("t7", "3", longText),
                                    review("t8", "2", "Call +1 (555) 123-4567 about syncing")});
    store.app("com.example.focus", {review("f1", "1", "Timer stops when the screen locks"),
                                    review("f2", "2", "Too many upgrade prompts, sadly")});

    const auto mined = store.miner(3, 3).mineCompetitorReviews({"Tally", "Focus Timer"}).reviews;
    const std::string tallyURL = "https://apps.apple.com/us/app/id3";
    // Scrubbing comes before shortening. In t7 the address turns the 29-character opening into 22,
    // and 378 more characters fill it up to 400. Cutting first would have left 393 after the
    // scrub.
    const std::vector<MinedReview> expected = {
        {"The Tally: Habit Counter", tallyURL, 1, twentyCharacters},
        {"The Tally: Habit Counter", tallyURL, 3, "Mail me at [removed]. " + repeated("é", 378)},
        {"The Tally: Habit Counter", tallyURL, 2, "Call [removed] about syncing"},
        {"Timer for Focus", "", 1, "Timer stops when the screen locks"},
        {"Timer for Focus", "", 2, "Too many upgrade prompts, sadly"},
    };
    EXPECT_EQ(mined, expected);
    EXPECT_EQ(text::graphemeCount(mined[1].text), 400u);

    // One name is finished before the next is searched. Page two is requested although page one
    // already gave enough reviews, so the review limit applies after the feed is read and saves no
    // requests.
    EXPECT_EQ(store.requested(),
              (std::vector<std::string>{"/search?" + searchQuery("Tally"), "/lookup?bundleId=com.example.tally",
                                        feedPath(1, 100) + "?", feedPath(2, 100) + "?",
                                        "/search?" + searchQuery("Focus%20Timer"), "/lookup?bundleId=com.example.focus",
                                        feedPath(1, 101) + "?", feedPath(2, 101) + "?"}));
}

// All three reviews qualify, so the limit alone decides how many are kept. Zero and negative
// limits give no reviews and no error.
TEST(CompetitorReviewMiner, KeepsOnlyTheFirstReviewsOfEachApp) {
    Store store;
    store.search("Tally", {{"Tally", "com.example.tally", "https://apps.apple.com/us/app/id3"}});
    store.app("com.example.tally", {review("a", "1", longEnough + " a"), review("b", "2", longEnough + " b"),
                                    review("c", "3", longEnough + " c")});
    EXPECT_EQ(store.miner(3, 2).mineCompetitorReviews({"Tally"}).reviews.size(), 2u);
    EXPECT_TRUE(store.miner(3, 0).mineCompetitorReviews({"Tally"}).reviews.empty());
    EXPECT_TRUE(store.miner(3, -1).mineCompetitorReviews({"Tally"}).reviews.empty());
}

// The app limit is checked before the first search, so zero or a negative number costs no network
// traffic.
TEST(CompetitorReviewMiner, NoAppsAllowedMeansNoRequests) {
    Store store;
    EXPECT_TRUE(store.miner(0, 25).mineCompetitorReviews({"Tally", "Focus"}).reviews.empty());
    EXPECT_TRUE(store.miner(-1, 25).mineCompetitorReviews({"Tally"}).reviews.empty());
    EXPECT_TRUE(store.server.requests().empty());
}

// "The App" has no significant words, so even an identical store name can't match it. Both kinds
// of search are spent on it, yet with a limit of one app there is still room for Tally.
TEST(CompetitorReviewMiner, ANameOfIgnoredWordsCostsBothSearchesAndDoesNotCount) {
    Store store;
    store.search("The%20App", {{"The App", "com.example.the", std::nullopt}});
    store.search("The%20App", {{"The App", "com.example.the", std::nullopt}}, "macSoftware");
    store.search("Tally", {{"Tally", "com.example.tally", std::nullopt}});
    store.app("com.example.tally", {review("a", "1", longEnough)});

    const auto mined = store.miner(1, 25).mineCompetitorReviews({"The App", "Tally"}).reviews;
    EXPECT_EQ(mined, (std::vector<MinedReview>{{"Tally", "", 1, longEnough}}));
    const auto requested = store.requested();
    // A lower bound, since Tally's lookup and feed requests follow the three searches checked
    // here.
    ASSERT_GE(requested.size(), 3u);
    EXPECT_EQ(requested[0], "/search?" + searchQuery("The%20App"));
    EXPECT_EQ(requested[1], "/search?" + searchQuery("The%20App", "macSoftware"));
    EXPECT_EQ(requested[2], "/search?" + searchQuery("Tally"));
}

// Apps are told apart by bundle ID, not by name. With a limit of two, counting the repeat would
// leave Focus out; adding its reviews again would list the Tally review twice.
TEST(CompetitorReviewMiner, TheSameAppTwiceAddsNothingAndDoesNotCount) {
    Store store;
    store.search("Tally", {{"Tally", "com.example.tally", std::nullopt}});
    store.search("Tally%20Habit", {{"Tally Habit Counter", "com.example.tally", std::nullopt}});
    store.search("Focus", {{"Focus", "com.example.focus", std::nullopt}});
    store.app("com.example.tally", {review("a", "1", longEnough)});
    store.app("com.example.focus", {review("b", "2", longEnough)});

    EXPECT_EQ(store.miner(2, 25).mineCompetitorReviews({"Tally", "Tally Habit", "Focus"}).reviews,
              (std::vector<MinedReview>{{"Tally", "", 1, longEnough}, {"Focus", "", 2, longEnough}}));
}

// The first search does return an app, but its name starts with "Habit" and is refused, which
// triggers the Mac search just as an empty answer would. The query in the store address is kept.
TEST(CompetitorReviewMiner, FallsBackToMacApps) {
    Store store;
    store.search("Tally", {{"Habit Tally", "com.example.ios", std::nullopt}});
    store.search("Tally", {{"Tally for Mac", "com.example.mac", "https://apps.apple.com/us/app/id9?mt=12"}},
                 "macSoftware");
    store.app("com.example.mac", {review("m", "2", longEnough)});
    EXPECT_EQ(store.miner(3, 25).mineCompetitorReviews({"Tally"}).reviews,
              (std::vector<MinedReview>{{"Tally for Mac", "https://apps.apple.com/us/app/id9?mt=12", 2, longEnough}}));
}

// Whatever goes wrong with the first search, the second one is still made. The bundle ID ending in
// "mac" proves which search supplied the app.
TEST(CompetitorReviewMiner, SearchAnswersThatFindNothingMoveOn) {
    // The 500 has a matching app in its body, so the status is what rules it out. In the list that
    // starts with 1, the stray number spoils the whole list, although a matching result follows.
    const std::vector<std::pair<std::string, LoopbackServer::Reply>> answers = {
        {"server error", {.status = 500, .body = searchAnswer({{"Tally", "com.example.ios", std::nullopt}})}},
        {"dropped", {.closeWithoutReply = true}},
        {"not JSON", {.body = "<html>"}},
        {"a list", {.body = "[]"}},
        {"results not a list", {.body = R"({"results":{}})"}},
        {"a result that isn't an object", {.body = R"({"results":[1,{"trackName":"Tally","bundleId":"x"}]})"}},
        {"no bundle ID", {.body = searchAnswer({{"Tally", std::nullopt, std::nullopt}})}},
        {"no name", {.body = searchAnswer({{std::nullopt, "com.example.ios", std::nullopt}})}},
    };
    for (const auto& [name, reply] : answers) {
        SCOPED_TRACE(name);
        Store store;
        store.server.on({"GET", "/search", searchQuery("Tally")}, reply);
        store.search("Tally", {{"Tally", "com.example.mac", std::nullopt}}, "macSoftware");
        EXPECT_EQ(store.miner(3, 25).searchApp("Tally"),
                  (CompetitorReviewMiner::FoundApp{"Tally", "com.example.mac", ""}));
    }
    // Neither search is registered here. The store did answer, if with 404, so the result is "not
    // found" and not an exception, after two requests.
    Store nothing;
    EXPECT_EQ(nothing.miner(3, 25).searchApp("Tally"), std::nullopt);
    EXPECT_EQ(nothing.server.requests().size(), 2u);
}

// Addresses with the http or https scheme are kept unchanged. Others become an empty text, and the
// app itself still counts as found.
TEST(CompetitorReviewMiner, KeepsOnlyWebAddressesOfStorePages) {
    const std::vector<std::pair<std::string, std::string>> addresses = {
        {"https://apps.apple.com/us/app/tally/id3?uo=4", "https://apps.apple.com/us/app/tally/id3?uo=4"},
        {"http://itunes.apple.com/app/id3", "http://itunes.apple.com/app/id3"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"itms-apps://apps.apple.com/app/id3", ""},
        {"not an address", ""},
    };
    for (const auto& [given, kept] : addresses) {
        Store store;
        store.search("Tally", {{"Tally", "com.example.tally", given}});
        EXPECT_EQ(store.miner(3, 25).searchApp("Tally"),
                  (CompetitorReviewMiner::FoundApp{"Tally", "com.example.tally", kept}))
            << given;
    }
}

// Alpha is found but can't be read, and still takes one of the three places. Beta and Gamma take
// the other two.
TEST(CompetitorReviewMiner, AnAppWhoseReviewsFailStillCounts) {
    Store store;
    store.search("Alpha", {{"Alpha", "com.example.alpha", std::nullopt}});  // its lookup answers 404
    store.search("Beta", {{"Beta", "com.example.beta", std::nullopt}});
    store.search("Gamma", {{"Gamma", "com.example.gamma", std::nullopt}});
    store.search("Delta", {{"Delta", "com.example.delta", std::nullopt}});
    store.app("com.example.beta", {review("b", "1", longEnough)});
    store.app("com.example.gamma", {review("g", "2", longEnough)});
    store.app("com.example.delta", {review("d", "3", longEnough)});

    EXPECT_EQ(store.miner(3, 25).mineCompetitorReviews({"Alpha", "Beta", "Gamma", "Delta"}).reviews,
              (std::vector<MinedReview>{{"Beta", "", 1, longEnough}, {"Gamma", "", 2, longEnough}}));
    // Delta has a review ready, so this confirms that its search isn't sent once the limit is
    // reached.
    for (const auto& request : store.server.requests()) EXPECT_NE(request.query, searchQuery("Delta"));
}

TEST(CompetitorReviewMiner, AStoreThatCannotBeReachedIsNotAnEmptyMarket) {
    std::string closedAddress;
    {
        // Borrows an address and gives it up again: the server is destroyed at the end of this
        // block, so connecting there is refused.
        LoopbackServer gone;
        closedAddress = gone.baseUrl();
    }
    ConnectorEndpoints refusing;
    // Search, lookup and feed must all point to the closed address, or a request could go to the
    // real store.
    refusing.storeSearch = refusing.storeLookup = refusing.customerReviewsFeed = closedAddress;
    const CompetitorReviewMiner offline(fetchHTTPData, 3, 25, refusing);
    // Used for both ways the error can surface. Only the start of the message is compared, because
    // the port differs from run to run.
    const auto isUnreached = [](const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::connectionFailed);
        EXPECT_TRUE(std::string_view(error.what()).starts_with(
            "Couldn't reach the App Store to read competitors' reviews. Could not connect to 127.0.0.1"))
            << error.what();
    };
    // Mining never fails: it gives no reviews and says why.
    const ReviewMining mined = offline.mineCompetitorReviews({"Tally"});
    EXPECT_TRUE(mined.reviews.empty());
    // Must hold before the error is dereferenced in the next line.
    ASSERT_TRUE(mined.unreached);
    isUnreached(*mined.unreached);
    // The same failure through searchApp is thrown, since its return value has no place to carry
    // an error and an empty one means "not found".
    try {
        offline.searchApp("Tally");
        ADD_FAILURE() << "an unreachable store gave an answer";
    } catch (const HttpError& error) {
        isUnreached(error);
    }
}

// A connection error is reported only if no review was mined; once there is one, the error is left
// out.
TEST(CompetitorReviewMiner, ConnectionsClosedWithoutAnAnswerAreReportedWhenNothingWasMined) {
    const LoopbackServer::Reply dropped{.closeWithoutReply = true};
    struct Case {
        std::string name;
        std::function<void(Store&)> arrange;
        bool unreachable;
        std::size_t reviews;
    };
    // In the second case Beta's searches are answered with 404, but the dropped lookup for Tally
    // is still enough to report. The last case has no reviews either, yet each request got an
    // answer, so the result is truly empty and no error is set.
    const std::vector<Case> cases = {
        {"every search dropped",
         [&](Store& store) { store.server.on({"GET", "/search"}, dropped); }, true, 0},
        {"found, but the lookup dropped",
         [&](Store& store) {
             store.search("Tally", {{"Tally", "com.example.tally", std::nullopt}});
             store.server.on({"GET", "/lookup"}, dropped);
         },
         true, 0},
        {"one name dropped, another read",
         [&](Store& store) {
             // Drops all searches, and the next line makes an exception for Beta. The case depends
             // on that narrower registration winning over this one.
             store.server.on({"GET", "/search"}, dropped);
             store.search("Beta", {{"Beta", "com.example.beta", std::nullopt}});
             store.app("com.example.beta", {review("b", "1", longEnough)});
         },
         false, 1},
        {"the store answered and knows no such app",
         [&](Store& store) { store.search("Tally", {}); store.search("Tally", {}, "macSoftware"); }, false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Store store;
        test.arrange(store);
        const ReviewMining mined = store.miner(3, 25).mineCompetitorReviews({"Tally", "Beta"});
        EXPECT_EQ(mined.reviews.size(), test.reviews);
        EXPECT_EQ(mined.unreached.has_value(), test.unreachable);
    }
}

// The token is stopped before the call, and mining returns an empty result without throwing. The
// scripted search answer stays unused.
TEST(CompetitorReviewMiner, AStopRequestEndsTheMining) {
    ScriptedFetch fetch{{{200, searchAnswer({{"Tally", "com.example.tally", std::nullopt}})}}};
    const CompetitorReviewMiner miner(fetch.function(), 3, 25);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(miner.mineCompetitorReviews({"Tally"}, stop.get_token()).reviews.empty());
    EXPECT_TRUE(fetch.requests.empty());
}

// Three values with one duplicate leave two, as a different rating alone makes a different review.
TEST(MinedReview, EqualValuesHashAlike) {
    const MinedReview a{"Tally", "https://apps.apple.com/x", 2, "Text"};
    const std::unordered_set<MinedReview> set = {a, a, {"Tally", "https://apps.apple.com/x", 3, "Text"}};
    EXPECT_EQ(set.size(), 2u);
    // Equal values must hash equally for the set to find duplicates, so a copy is checked against
    // its source.
    EXPECT_EQ(std::hash<MinedReview>{}(a), std::hash<MinedReview>{}(MinedReview(a)));
}
