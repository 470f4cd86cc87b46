/*
 * Runs the feed connector against a loopback HTTP server and scripted fetches, and pins both the
 * reviews it returns and the requests it sends. A fetch has two stages: a lookup turns the bundle
 * ID into a numeric app ID, then feed pages are read by number up to a page limit. The stages
 * treat trouble differently: a lookup without a usable ID throws, while a bad page ends the paging
 * and keeps what was already read. FeedServer wires up both stages, record builds the expected
 * reviews, and the last tests call the feed parser directly.
 */
#include "connectors/AppStoreFeedConnector.h"
#include "connectors/tests/ConnectorTestSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace bw;
using namespace bw::testsupport;

namespace app_store_feed_connector_tests {

namespace {

// Goes into both the lookup answer and the feed paths, so a page request matches only if the
// connector carried the ID over from the lookup.
constexpr long long appID = 1234567890;
const std::string bundleID = "com.example.tally";
const std::string lookupQuery = "bundleId=com.example.tally";

// Dereferences the parse result unchecked, so pass only timestamps that parseIso accepts.
Date at(const char* iso) { return *parseIso(iso); }

// The expected counterpart of the support helper review(): title, date and version here must stay
// equal to what that helper writes into an entry. The locale is different, as the connector
// supplies "US" itself; the hand-written entry in EntryShapes has no country and still gives it.
ReviewRecord record(std::string id, std::optional<std::int64_t> rating, std::string text) {
    ReviewRecord review;
    review.externalID = std::move(id);
    review.rating = rating;
    review.title = "A title";
    review.text = std::move(text);
    review.reviewedAt = at("2024-03-06T04:12:56Z");
    review.appVersion = "1.0";
    review.locale = "US";
    return review;
}

// A feed connector over the loopback server with its lookup answered.
struct FeedServer {
    LoopbackServer server;
    // The query is part of the match, so a lookup with another bundle ID or an extra parameter
    // doesn't get this answer.
    FeedServer() { server.on({"GET", "/lookup", lookupQuery}, {.body = lookupAnswer(appID, bundleID)}); }
    // The argument is the most feed pages one fetch may read. The endpoints point at this server,
    // so the FeedServer must outlive the calls made through the connector.
    AppStoreFeedConnector connector(int pages) const {
        return AppStoreFeedConnector(ReviewSource::appStoreFeed, fetchHTTPData, pages, loopbackEndpoints(server));
    }
    void page(int number, LoopbackServer::Reply reply) { server.on({"GET", feedPath(number, appID)}, std::move(reply)); }
    // Lists requests in the order the server holds them. The "?" is added only before a real
    // query, so a feed page compares equal to its bare feedPath.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) {
            paths.push_back(request.path + (request.query.empty() ? "" : "?" + request.query));
        }
        return paths;
    }
};

} // namespace

// Reviews come back in page order and, within a page, in entry order. Page three still holds a
// review, so it is the limit of 3 that ends the paging, and no fourth request appears.
TEST(AppStoreFeedConnector, LooksUpTheAppThenReadsFeedPagesInOrder) {
    FeedServer feed;
    feed.page(1, {.body = feedPage({review("r1", "5", "First"), review("r2", "1", "Second")})});
    feed.page(2, {.body = feedPage({review("r3", "3", "Third")})});
    feed.page(3, {.body = feedPage({review("r4", "2", "Fourth")})});

    const auto reviews = feed.connector(3).fetchReviews(bundleID);
    EXPECT_EQ(reviews, (std::vector<ReviewRecord>{record("r1", 5, "First"), record("r2", 1, "Second"),
                                                  record("r3", 3, "Third"), record("r4", 2, "Fourth")}));
    EXPECT_EQ(feed.requestedPaths(), (std::vector<std::string>{"/lookup?" + lookupQuery, feedPath(1, appID),
                                                               feedPath(2, appID), feedPath(3, appID)}));
    for (const auto& request : feed.server.requests()) EXPECT_EQ(request.method, "GET");
}

// Page two is ready to be served, so nothing but the limit of 1 can keep it from being requested.
TEST(AppStoreFeedConnector, ReadsNoMorePagesThanAsked) {
    FeedServer feed;
    feed.page(1, {.body = feedPage({review("r1", "5", "First")})});
    feed.page(2, {.body = feedPage({review("r2", "5", "Second")})});

    EXPECT_EQ(feed.connector(1).fetchReviews(bundleID), (std::vector<ReviewRecord>{record("r1", 5, "First")}));
    EXPECT_EQ(feed.requestedPaths(), (std::vector<std::string>{"/lookup?" + lookupQuery, feedPath(1, appID)}));
}

// With a limit of 5 the connector has room to go on, so the request list ending at page two shows
// that the bad page stopped it. No error comes out, and page one's review is kept.
TEST(AppStoreFeedConnector, APageThatFailsEndsThePagingQuietly) {
    // The 500 carries a readable review to show that the status is judged before the body. The
    // last two replies are well-formed feeds without a single usable review: entries lacking
    // content are dropped, and the app's own entry isn't a review. Such a page ends the paging
    // just as a failed one does.
    const std::vector<std::pair<std::string, LoopbackServer::Reply>> pageTwo = {
        {"server error", {.status = 500, .body = feedPage({review("x", "5", "Never read")})}},
        {"not found", {.status = 404}},
        {"redirect without a place", {.status = 302}},
        {"connection dropped", {.closeWithoutReply = true}},
        {"not JSON", {.body = "<html>Service Unavailable</html>"}},
        {"JSON list", {.body = "[]"}},
        {"no feed", {.body = R"({"feed":[]})"}},
        {"no entries", {.body = R"({"feed":{"author":{"name":{"label":"iTunes Store"}}}})"}},
        {"entries without content", {.body = feedPage({{.id = "x", .rating = "5"}, {.id = "y", .rating = "4"}})}},
        {"only the app's own entry", {.body = feedPage({})}},
    };
    for (const auto& [name, reply] : pageTwo) {
        SCOPED_TRACE(name);
        FeedServer feed;
        feed.page(1, {.body = feedPage({review("r1", "5", "First")})});
        feed.page(2, reply);
        // Served so that a connector skipping over page two would be caught by an extra review and
        // an extra request.
        feed.page(3, {.body = feedPage({review("r3", "5", "Third, after the gap")})});

        EXPECT_EQ(feed.connector(5).fetchReviews(bundleID), (std::vector<ReviewRecord>{record("r1", 5, "First")}));
        EXPECT_EQ(feed.requestedPaths(),
                  (std::vector<std::string>{"/lookup?" + lookupQuery, feedPath(1, appID), feedPath(2, appID)}));
    }
}

// The failure comes after two good pages here, so this checks that everything gathered so far
// survives, not just the first page.
TEST(AppStoreFeedConnector, AServerErrorOnPageThreeKeepsPagesOneAndTwo) {
    FeedServer feed;
    feed.page(1, {.body = feedPage({review("r1", "5", "First")})});
    feed.page(2, {.body = feedPage({review("r2", "4", "Second")})});
    feed.page(3, {.status = 503});
    EXPECT_EQ(feed.connector(5).fetchReviews(bundleID),
              (std::vector<ReviewRecord>{record("r1", 5, "First"), record("r2", 4, "Second")}));
}

// Whatever is wrong with the answer, the caller sees one failure, whose sentence quotes the bundle
// ID that was asked for.
TEST(AppStoreFeedConnector, ALookupThatNamesNoAppFailsWithTheBundleID) {
    const Failure notFound{ConnectorError::Kind::appNotFound, "com.example.tally wasn't found on the App Store."};
    // The first two answers have a usable body, so the status alone rejects them. A trackId must
    // be a JSON integer that fits: 1234567890.5 isn't cut to 1234567890, the text "1234567890"
    // isn't converted, and 18446744073709551615 is above the signed 64-bit maximum of
    // 9223372036854775807.
    const std::vector<std::pair<std::string, LoopbackServer::Reply>> answers = {
        {"404", {.status = 404, .body = lookupAnswer(appID, bundleID)}},
        {"500", {.status = 500, .body = lookupAnswer(appID, bundleID)}},
        {"not JSON", {.body = "<html>"}},
        {"empty", {.body = ""}},
        {"a list", {.body = "[]"}},
        {"no results", {.body = R"({"resultCount":0,"results":[]})"}},
        {"results missing", {.body = R"({"resultCount":0})"}},
        {"results an object", {.body = R"({"results":{"trackId":1}})"}},
        {"a result that is not an object", {.body = R"({"results":[1234567890]})"}},
        {"trackId as text", {.body = R"({"results":[{"trackId":"1234567890"}]})"}},
        {"trackId with a fraction", {.body = R"({"results":[{"trackId":1234567890.5}]})"}},
        {"trackId beyond 64 bits", {.body = R"({"results":[{"trackId":18446744073709551615}]})"}},
        {"trackId missing", {.body = R"({"results":[{"bundleId":"com.example.tally"}]})"}},
    };
    for (const auto& [name, reply] : answers) {
        SCOPED_TRACE(name);
        LoopbackServer server;
        // Registered without a query, so it answers the lookup whatever its parameters are.
        server.on({"GET", "/lookup"}, reply);
        const AppStoreFeedConnector connector(ReviewSource::appStoreFeed, fetchHTTPData, 5, loopbackEndpoints(server));
        EXPECT_EQ(failureOf([&] { connector.fetchReviews(bundleID); }), notFound);
        EXPECT_EQ(server.requests().size(), 1u);  // no feed page is asked for
    }
}

// Scripted fetches supply status 0, which a real HTTP reply can't carry. It is handled as any
// status other than success: fatal for the lookup, a quiet end for a page.
TEST(AppStoreFeedConnector, AnswersThatAreNotHTTPCountLikeAnyOtherStatus) {
    ScriptedFetch lookupAsZero{{{0, lookupAnswer(appID)}}};
    const AppStoreFeedConnector failing(ReviewSource::appStoreFeed, lookupAsZero.function(), 3);
    EXPECT_EQ(failureOf([&] { failing.fetchReviews("com.example.app"); }),
              (Failure{ConnectorError::Kind::appNotFound, "com.example.app wasn't found on the App Store."}));

    ScriptedFetch pageAsZero{{{200, lookupAnswer(appID)}, {0, feedPage({review("r1", "5", "First")})}}};
    const AppStoreFeedConnector empty(ReviewSource::appStoreFeed, pageAsZero.function(), 3);
    // The page body holds a review, yet status 0 keeps it from being read. The first page already
    // ends the paging, so the result is empty and the two requests are the lookup and page one,
    // out of three pages allowed.
    EXPECT_TRUE(empty.fetchReviews("com.example.app").empty());
    EXPECT_EQ(pageAsZero.requests.size(), 2u);
}

// The script holds a good lookup answer, so the failure can only come from the check on the ID,
// which has to run before the fetch.
TEST(AppStoreFeedConnector, AnEmptyBundleIDFailsBeforeAnyRequest) {
    ScriptedFetch fetch{{{200, lookupAnswer(appID)}}};
    const AppStoreFeedConnector connector(ReviewSource::appStoreFeed, fetch.function(), 5);
    EXPECT_EQ(failureOf([&] { connector.fetchReviews(""); }),
              (Failure{ConnectorError::Kind::missingIdentifier, "Add this app's bundle ID to fetch its reviews."}));
    EXPECT_TRUE(fetch.requests.empty());
}

// An unescaped "&" or "=" would split the ID into further query parameters.
TEST(AppStoreFeedConnector, TheBundleIDTravelsAsOneQueryValue) {
    ScriptedFetch fetch{{{404, ""}}};
    const AppStoreFeedConnector connector(ReviewSource::appStoreFeed, fetch.function(), 5);
    // The ID isn't trimmed: both outer spaces reach the request and the message, which is why two
    // spaces stand before "wasn't".
    EXPECT_EQ(failureOf([&] { connector.fetchReviews(" com.a&b=c "); }),
              (Failure{ConnectorError::Kind::appNotFound, " com.a&b=c  wasn't found on the App Store."}));
    ASSERT_EQ(fetch.requests.size(), 1u);
    // Space becomes %20, "&" becomes %26 and "=" becomes %3D, while the dot stays as it is.
    EXPECT_EQ(fetch.requests[0].url, "https://itunes.apple.com/lookup?bundleId=%20com.a%26b%3Dc%20");
    EXPECT_EQ(fetch.requests[0].idleTimeout, std::chrono::seconds(60));
}

// A transport error says nothing about whether the app exists, so it leaves as HttpError and isn't
// turned into appNotFound.
TEST(AppStoreFeedConnector, ALookupThatCannotBeReachedPassesItsErrorOut) {
    LoopbackServer server;
    server.on({"GET", "/lookup"}, {.closeWithoutReply = true});
    const AppStoreFeedConnector connector(ReviewSource::appStoreFeed, fetchHTTPData, 5, loopbackEndpoints(server));
    EXPECT_THROW(connector.fetchReviews(bundleID), HttpError);

    // This server would answer the lookup, so the error must come from the token, which is already
    // stopped before the call begins.
    FeedServer feed;
    std::stop_source stop;
    stop.request_stop();
    // Written as try and catch because the kind has to be checked too; EXPECT_THROW would accept
    // an HttpError of another kind.
    try {
        feed.connector(5).fetchReviews(bundleID, stop.get_token());
        ADD_FAILURE() << "a cancelled call returned";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
    }
}

// The scripted 500 would show up if checkAccess asked the network. The source is a label passed
// through unchanged, even one that names a different service.
TEST(AppStoreFeedConnector, NeedsNoCredentials) {
    ScriptedFetch fetch{{{500, ""}}};
    const AppStoreFeedConnector connector(ReviewSource::appStoreConnect, fetch.function(), 2);
    EXPECT_NO_THROW(connector.checkAccess());
    EXPECT_TRUE(fetch.requests.empty());
    EXPECT_EQ(connector.source(), ReviewSource::appStoreConnect);  // whatever it was given
    EXPECT_EQ(connector.pages(), 2);
}

TEST(AppStoreFeedConnector, APageShapedLikeTheServicesGivesExactlyItsReviews) {
    const auto body = fixture("customerreviews-page1.json");
    // An empty body parses to no reviews, so stop here instead of reporting a confusing mismatch
    // below.
    ASSERT_FALSE(body.empty());

    ReviewRecord japanese;
    japanese.externalID = "10987654321";
    japanese.rating = 2;
    japanese.title = "同期が遅い";
    // Line breaks inside a text are kept as the feed has them, here "\n" and in the Arabic review
    // "\r\n".
    japanese.text = "アプリは好きですが、同期に時間がかかります。\n改善してください。";
    japanese.reviewedAt = at("2024-03-06T04:12:56Z");
    japanese.appVersion = "3.4.1";
    japanese.locale = "US";

    ReviewRecord emoji;
    emoji.externalID = "10987654000";
    emoji.rating = 5;
    emoji.title = "Love it 😍👍🏽";
    emoji.text = "Best streak tracker \"ever\".\n\nThe widgets 🔥 are great.";
    // The quarter second must survive parsing, since the records are compared by exact time.
    emoji.reviewedAt = at("2024-03-03T23:00:01.250Z");
    emoji.appVersion = "3.4.0";
    emoji.locale = "US";

    ReviewRecord arabic;
    arabic.externalID = "10987653999";
    arabic.rating = 1;
    arabic.title = "لا يعمل";
    arabic.text = "Crashes on launch since the update.\r\nPlease fix!";
    arabic.reviewedAt = at("2024-03-01T07:59:59Z");
    arabic.appVersion = "3.3.9";
    arabic.locale = "US";

    EXPECT_EQ(AppStoreFeedConnector::parseFeed(body), (std::vector<ReviewRecord>{japanese, emoji, arabic}));

    // The same page through the whole call.
    FeedServer feed;
    feed.page(1, {.body = body});
    // Page two isn't registered, so its request fails and ends the paging after these three,
    // although five pages are allowed.
    EXPECT_EQ(feed.connector(5).fetchReviews(bundleID), (std::vector<ReviewRecord>{japanese, emoji, arabic}));
}

// Covers the forms the "entry" value can take: a list, a lone object, or something unusable.
TEST(AppStoreFeedConnector, EntryShapes) {
    // A lone object counts as a list of one. This entry has neither title nor version: the title
    // falls back to an empty text, while the version stays absent. 21:12:56 at -07:00 is 04:12:56
    // UTC on the next day, the time record() expects.
    EXPECT_EQ(AppStoreFeedConnector::parseFeed(
                  R"({"feed":{"entry":{"id":{"label":"one"},"content":{"label":"Only one"},"updated":{"label":"2024-03-05T21:12:56-07:00"},"im:rating":{"label":"4"}}}})"),
              (std::vector<ReviewRecord>{[] {
                  auto r = record("one", 4, "Only one");
                  r.title = "";
                  r.appVersion.reset();
                  return r;
              }()}));
    // A list with anything but objects in it is no list of entries.
    EXPECT_TRUE(AppStoreFeedConnector::parseFeed(
                    R"({"feed":{"entry":[)" + feedEntryJSON(review("a", "5", "Text")) + R"(,"stray"]}})")
                    .empty());
    // Unusable input gives an empty list and not an exception, down to an empty body and bytes
    // that aren't valid UTF-8.
    EXPECT_TRUE(AppStoreFeedConnector::parseFeed(R"({"feed":{"entry":"x"}})").empty());
    EXPECT_TRUE(AppStoreFeedConnector::parseFeed("").empty());
    EXPECT_TRUE(AppStoreFeedConnector::parseFeed("\xff\xfe").empty());
}

TEST(AppStoreFeedConnector, ReviewFromEntry) {
    struct Case {
        std::string name;
        FeedEntry entry;
        std::optional<ReviewRecord> expected;
    };
    // Takes a fresh default record and changes one thing, so each case states just its difference
    // from "plain". The entry lambda below does the same for the input.
    auto with = [](auto change) {
        auto r = record("id", 5, "Text");
        change(r);
        return r;
    };
    auto entry = [](auto change) {
        auto e = review("id", "5", "Text");
        change(e);
        return e;
    };
    // A rating is an optional single sign followed by digits that fit in 64 bits; anything else
    // leaves the rating absent but keeps the review. No range of stars is enforced, so "-2" gives
    // -2. 9223372036854775808 is one above the maximum and is dropped, while the minimum itself is
    // kept. Without an id, content or a full timestamp with time zone there is no review at all,
    // though empty content is accepted.
    const std::vector<Case> cases = {
        {"plain", entry([](auto&) {}), record("id", 5, "Text")},
        {"plus sign", entry([](auto& e) { e.rating = "+4"; }), with([](auto& r) { r.rating = 4; })},
        {"minus sign", entry([](auto& e) { e.rating = "-2"; }), with([](auto& r) { r.rating = -2; })},
        {"decimal point", entry([](auto& e) { e.rating = "4.0"; }), with([](auto& r) { r.rating.reset(); })},
        {"letters", entry([](auto& e) { e.rating = "4 stars"; }), with([](auto& r) { r.rating.reset(); })},
        {"two signs", entry([](auto& e) { e.rating = "+-4"; }), with([](auto& r) { r.rating.reset(); })},
        {"sign alone", entry([](auto& e) { e.rating = "+"; }), with([](auto& r) { r.rating.reset(); })},
        {"space", entry([](auto& e) { e.rating = " 4"; }), with([](auto& r) { r.rating.reset(); })},
        {"empty rating", entry([](auto& e) { e.rating = ""; }), with([](auto& r) { r.rating.reset(); })},
        {"no rating", entry([](auto& e) { e.rating.reset(); }), with([](auto& r) { r.rating.reset(); })},
        {"beyond 64 bits", entry([](auto& e) { e.rating = "9223372036854775808"; }),
         with([](auto& r) { r.rating.reset(); })},
        {"64-bit limit", entry([](auto& e) { e.rating = "-9223372036854775808"; }),
         with([](auto& r) { r.rating = std::numeric_limits<std::int64_t>::min(); })},
        {"no title", entry([](auto& e) { e.title.reset(); }), with([](auto& r) { r.title = ""; })},
        {"no version", entry([](auto& e) { e.version.reset(); }), with([](auto& r) { r.appVersion.reset(); })},
        {"fraction", entry([](auto& e) { e.updated = "2024-03-05T21:12:56.789-07:00"; }),
         with([](auto& r) { r.reviewedAt = at("2024-03-06T04:12:56.789Z"); })},
        {"UTC", entry([](auto& e) { e.updated = "2024-03-06T04:12:56Z"; }), record("id", 5, "Text")},
        {"empty text", entry([](auto& e) { e.content = ""; }), with([](auto& r) { r.text = ""; })},
        {"no time zone", entry([](auto& e) { e.updated = "2024-03-05T21:12:56"; }), std::nullopt},
        {"date only", entry([](auto& e) { e.updated = "2024-03-05"; }), std::nullopt},
        {"not a date", entry([](auto& e) { e.updated = "yesterday"; }), std::nullopt},
        {"no id", entry([](auto& e) { e.id.reset(); }), std::nullopt},
        {"no content", entry([](auto& e) { e.content.reset(); }), std::nullopt},
        {"no updated", entry([](auto& e) { e.updated.reset(); }), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry goes through JSON text first, so a field left unset is a missing key and not
        // an empty label.
        EXPECT_EQ(AppStoreFeedConnector::reviewFromEntry(json::parse(feedEntryJSON(c.entry))), c.expected);
    }
    // Labels that are not texts, fields that are not objects.
    EXPECT_FALSE(AppStoreFeedConnector::reviewFromEntry(json::parse(
        R"({"id":{"label":7},"content":{"label":"Text"},"updated":{"label":"2024-03-06T04:12:56Z"}})")));
    EXPECT_FALSE(AppStoreFeedConnector::reviewFromEntry(
        json::parse(R"({"id":"7","content":{"label":"Text"},"updated":{"label":"2024-03-06T04:12:56Z"}})")));
    // Extra keys beside "label" are ignored. A field that is a list has no label, which is
    // reported as absent, not as an error.
    EXPECT_EQ(AppStoreFeedConnector::label("title", json::parse(R"({"title":{"label":"T","x":1}})")), "T");
    EXPECT_EQ(AppStoreFeedConnector::label("title", json::parse(R"({"title":["T"]})")), std::nullopt);
}

} // namespace app_store_feed_connector_tests
