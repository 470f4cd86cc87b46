/*
 * Checks how a parsed App Store link, an app ID with an optional storefront, becomes a bundle ID
 * and a name through one store lookup. Loopback servers test real HTTP exchanges, while scripted
 * fetches supply fixed answers and record the full URL. The resolver reads the first result and
 * nothing after it. An answer that names no app gives one fixed failure sentence, whereas a
 * connection that breaks passes its own error out.
 */
#include "connectors/AppStoreLinkResolver.h"
#include "connectors/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace bw;
using namespace bw::testsupport;

namespace {

// Shared by the tests below, since a bad status, an unreadable body and a result without a bundle
// ID must all look the same to the caller.
const Failure ledNowhere{ConnectorError::Kind::appNotFound,
                         "That App Store link didn't lead to an app. Check the link, or enter the bundle ID instead."};

} // namespace

// The two answers differ by storefront, so the resolved bundle ID shows which query was sent: "gb"
// adds &country=gb, and no storefront leaves the parameter out.
TEST(AppStoreLinkResolver, AsksTheLinksStorefrontWhenItNamesOne) {
    LoopbackServer server;
    server.on({"GET", "/lookup", "id=1234567890&country=gb"},
              {.body = R"({"resultCount":1,"results":[{"trackId":1234567890,"bundleId":"com.example.tally.uk","trackName":"Tally UK"}]})"});
    server.on({"GET", "/lookup", "id=1234567890"},
              {.body = R"({"resultCount":1,"results":[{"bundleId":"com.example.tally","trackName":"Tally"}]})"});
    const AppStoreLinkResolver resolver(fetchHTTPData, loopbackEndpoints(server));

    EXPECT_EQ(resolver.resolveAppStoreLink({"1234567890", "gb"}),
              (AppStoreLinkResolver::Resolved{"com.example.tally.uk", "Tally UK"}));
    EXPECT_EQ(resolver.resolveAppStoreLink({"1234567890", std::nullopt}),
              (AppStoreLinkResolver::Resolved{"com.example.tally", "Tally"}));
    const auto requests = server.requests();
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/lookup");
    EXPECT_EQ(requests[0].query, "id=1234567890&country=gb");
    EXPECT_EQ(requests[1].query, "id=1234567890");
}

// Joins link parsing to resolving. From the pasted address, "de" becomes the country and
// "id1234567890" gives the number; the app's readable name and the "l=en" parameter don't reach
// the request.
TEST(AppStoreLinkResolver, ALinkFromAPastedPageResolves) {
    const auto link = StoreLink::appStoreLink("https://apps.apple.com/de/app/tally-habit-counter/id1234567890?l=en");
    ASSERT_TRUE(link);
    ScriptedFetch fetch{{{200, R"({"results":[{"bundleId":"com.example.tally","trackName":"Tally"}]})"}}};
    EXPECT_EQ(AppStoreLinkResolver(fetch.function()).resolveAppStoreLink(*link),
              (AppStoreLinkResolver::Resolved{"com.example.tally", "Tally"}));
    ASSERT_EQ(fetch.requests.size(), 1u);
    EXPECT_EQ(fetch.requests[0].url, "https://itunes.apple.com/lookup?id=1234567890&country=de");
    EXPECT_EQ(fetch.requests[0].method, "GET");
    EXPECT_EQ(fetch.requests[0].idleTimeout, std::chrono::seconds(60));
}

TEST(AppStoreLinkResolver, OnlyTheFirstResultCounts) {
    struct Case {
        std::string body;
        std::optional<AppStoreLinkResolver::Resolved> resolved;
    };
    // A missing or non-text trackName leaves the name empty and still resolves. A missing or empty
    // bundleId fails, even though the second result has a good one.
    const std::vector<Case> cases = {
        {R"({"results":[{"bundleId":"com.first"},{"bundleId":"com.second","trackName":"Second"}]})",
         AppStoreLinkResolver::Resolved{"com.first", ""}},
        {R"({"results":[{"bundleId":"com.first","trackName":7}]})", AppStoreLinkResolver::Resolved{"com.first", ""}},
        {R"({"results":[{"bundleId":""},{"bundleId":"com.second"}]})", std::nullopt},
        {R"({"results":[{"trackName":"No bundle"},{"bundleId":"com.second"}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedFetch fetch{{{200, c.body}}};
        const AppStoreLinkResolver resolver(fetch.function());
        if (c.resolved) {
            EXPECT_EQ(resolver.resolveAppStoreLink({"1", std::nullopt}), *c.resolved) << c.body;
        } else {
            EXPECT_EQ(failureOf([&] { resolver.resolveAppStoreLink({"1", std::nullopt}); }), ledNowhere) << c.body;
        }
    }
}

TEST(AppStoreLinkResolver, AnswersThatNameNoAppFailWithTheLinkSentence) {
    // A complete answer, paired below with 404, 301 and 0 so that the status is the sole reason
    // for the failure.
    const std::string app = R"({"results":[{"bundleId":"com.example.tally","trackName":"Tally"}]})";
    // The status 200 rows cover bodies that are empty, not JSON, or of the wrong shape, such as a
    // list at the top level.
    const std::vector<std::pair<int, std::string>> answers = {
        {404, app},
        {500, ""},
        {301, app},
        {200, R"({"resultCount":0,"results":[]})"},
        {200, R"({"resultCount":0})"},
        {200, R"({"results":"none"})"},
        {200, R"({"results":["com.example.tally"]})"},
        {200, R"({"results":[{"bundleId":7}]})"},
        {200, R"([{"bundleId":"com.example.tally"}])"},
        {200, "<html>Not Found</html>"},
        {200, ""},
    };
    for (const auto& [status, body] : answers) {
        LoopbackServer server;
        server.on({"GET", "/lookup"}, {.status = status, .body = body});
        const AppStoreLinkResolver resolver(fetchHTTPData, loopbackEndpoints(server));
        EXPECT_EQ(failureOf([&] { resolver.resolveAppStoreLink({"1234567890", "us"}); }), ledNowhere)
            << status << " " << body;
    }
    // Scripted, since status 0 isn't something an HTTP reply can carry.
    ScriptedFetch notHTTP{{{0, app}}};
    EXPECT_EQ(failureOf([&] { AppStoreLinkResolver(notHTTP.function()).resolveAppStoreLink({"1", std::nullopt}); }),
              ledNowhere);
}

// The link may be fine when the connection drops, so the caller gets HttpError and not the
// sentence asking to check the link.
TEST(AppStoreLinkResolver, AnUnreachableStorePassesItsErrorOut) {
    LoopbackServer server;
    server.on({"GET", "/lookup"}, {.closeWithoutReply = true});
    const AppStoreLinkResolver resolver(fetchHTTPData, loopbackEndpoints(server));
    EXPECT_THROW(resolver.resolveAppStoreLink({"1234567890", std::nullopt}), HttpError);
}

// One of the four values is a duplicate, which leaves three. An empty name makes a different value
// from "A" under the same bundle ID.
TEST(AppStoreLinkResolver, ResolvedValuesHashAlike) {
    const std::unordered_set<AppStoreLinkResolver::Resolved> set = {
        {"com.a", "A"}, {"com.a", "A"}, {"com.a", ""}, {"com.b", "A"}};
    EXPECT_EQ(set.size(), 3u);
}
