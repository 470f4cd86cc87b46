/*
 * Checks how the connector turns a site address and a service-account key into metric points. A
 * fetch first trades a signed assertion for a token, then queries the domain property, and moves
 * on to the address-prefix property after a 403 or 404. One test runs this over a loopback server;
 * the other fetch tests feed listed replies through ScriptedFetch and look at the requests made.
 * The fixed clock keeps the assertion's times and the queried dates predictable.
 */
#include "connectors/SearchConsoleConnector.h"
#include "connectors/tests/GoogleTestSupport.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace search_console_connector_tests {

using Reply = LoopbackServer::Reply;

const std::string scope(SearchConsoleConnector::readOnlyScope);
// The site key fills one path segment, so its colon is sent as %3A and its slashes as %2F.
const std::string domainPath = "/webmasters/v3/sites/sc-domain%3Aexample.com/searchAnalytics/query";
const std::string prefixPath = "/webmasters/v3/sites/https%3A%2F%2Fwww.example.com%2F/searchAnalytics/query";
const std::string tokenAnswer = R"({"access_token":")" + accessTokenText + R"("})";

// A row counts only if its first key is a string, so the third, fourth and fifth give nothing. In
// the others a missing or quoted number reads as 0, a fraction is kept and a second key is
// ignored.
const std::string rows = R"({"rows":[
    {"keys":["2024-03-08"],"clicks":12,"impressions":340,"ctr":0.035,"position":8.2},
    {"keys":["2024-03-09"],"impressions":290.5},
    {"keys":[],"clicks":1,"impressions":2},
    {"keys":[20240310],"clicks":1,"impressions":2},
    {"clicks":1,"impressions":2},
    {"keys":["2024-03-10","extra"],"clicks":"3","impressions":7}
  ],"responseAggregationType":"byProperty"})";

const std::vector<MetricPoint> rowPoints = {
    {MetricKind::searchClicks, "2024-03-08", 12},    {MetricKind::searchImpressions, "2024-03-08", 340},
    {MetricKind::searchClicks, "2024-03-09", 0},     {MetricKind::searchImpressions, "2024-03-09", 290.5},
    {MetricKind::searchClicks, "2024-03-10", 0},     {MetricKind::searchImpressions, "2024-03-10", 7},
};

// GCC 12's optimiser takes the key file's absent token address, destroyed after the call, for a string read
// uninitialised, depending on what else its compile batch inlines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
SearchConsoleConnector scriptedSearchConsole(ScriptedFetch& fetch) {
    // The empty endpoints leave Google's public addresses in use.
    return SearchConsoleConnector(serviceAccountFile(), fetch.function(), {}, fixedClock(googleNow));
}
#pragma GCC diagnostic pop

TEST(SearchConsoleConnector, FallsBackFromAForbiddenDomainPropertyToTheAddressPrefix) {
    LoopbackServer server;
    serveTokenEndpoint(server, "/token", scope);
    const auto query = [&server](const std::string& path, Reply reply) {
        // The reply is captured by value because the handler runs after query has returned. A
        // wrong bearer token gets 401, which ends the fetch instead of passing for a refused
        // property.
        server.respond({"POST", path}, [reply](const LoopbackServer::Request& request) {
            return request.header("authorization") == "Bearer " + accessTokenText ? reply : Reply{.status = 401};
        });
    };
    query(domainPath, {.status = 403, .body = R"({"error":{"code":403}})"});
    query(prefixPath, {.body = rows});

    const SearchConsoleConnector connector(serviceAccountFile(), fetchHTTPData, loopbackEndpoints(server),
                                           fixedClock(googleNow));
    EXPECT_EQ(connector.fetchMetrics("https://WWW.Example.com/pricing?ref=1"), rowPoints);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/token");
    EXPECT_EQ(requests[1].path, domainPath);
    EXPECT_EQ(requests[2].path, prefixPath);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].header("content-type"), "application/json");
        // Compared as parsed JSON, so key order and spacing don't matter. The range adds up as 20
        // days in December, 31 in January, 29 in February and 10 in March.
        const Json body = json::parse(requests[i].body);
        // 90 days back from 23:30 UTC on March 10th, by the UTC calendar.
        EXPECT_EQ(body, json::parse(R"({"startDate":"2023-12-11","endDate":"2024-03-10","dimensions":["date"],)"
                                    R"("rowLimit":200})"));
    }
}

TEST(SearchConsoleConnector, EveryPropertyRefusedIsAccessDenied) {
    const Failure denied{ConnectorError::Kind::accessDenied, "Search Console didn't allow access. Add the service "
                                                             "account's email as a user on this site's property."};
    for (const auto& [first, second] : std::vector<std::pair<int, int>>{{404, 404}, {403, 404}, {404, 403}}) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
        // Replies are used in request order: token, domain property, address prefix. Neither the
        // mix of 403 and 404 nor their order may change the failure.
        ScriptedFetch fetch{{{200, tokenAnswer}, {first, ""}, {second, ""}}};
        EXPECT_EQ(failureOf([&] { scriptedSearchConsole(fetch).fetchMetrics("https://example.com"); }), denied);
        EXPECT_EQ(fetch.requests.size(), 3u);
    }
}

TEST(SearchConsoleConnector, AnyOtherStatusFailsAtOnce) {
    for (const int status : {500, 401, 0, 201}) {
        SCOPED_TRACE(status);
        // The failing reply carries usable rows and a good reply waits behind it, so the status
        // alone must cause the error, even for 201.
        ScriptedFetch fetch{{{200, tokenAnswer}, {status, rows}, {200, rows}}};
        EXPECT_EQ(failureOf([&] { scriptedSearchConsole(fetch).fetchMetrics("https://example.com"); }),
                  (Failure{ConnectorError::Kind::failed,
                           "Search Console returned an error (" + std::to_string(status) + ")."}));
        EXPECT_EQ(fetch.requests.size(), 2u);  // the second property is not tried
    }
}

TEST(SearchConsoleConnector, AnswersWithoutRowsGiveNoPoints) {
    // Valid JSON of an unexpected shape counts as no data, whether rows is missing, is an object
    // or holds plain numbers.
    for (const std::string answer : {"{}", R"({"rows":{}})", R"({"rows":[1,2]})", "[]"}) {
        SCOPED_TRACE(answer);
        ScriptedFetch fetch{{{200, tokenAnswer}, {200, answer}}};
        EXPECT_TRUE(scriptedSearchConsole(fetch).fetchMetrics("https://example.com").empty());
    }
    // A body that isn't JSON must fail rather than look empty, and that failure carries no
    // ConnectorError kind.
    ScriptedFetch garbled{{{200, tokenAnswer}, {200, "<html>"}}};
    const auto failure = failureOf([&] { scriptedSearchConsole(garbled).fetchMetrics("https://example.com"); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->kind);
}

TEST(SearchConsoleConnector, TheKeyIsCheckedBeforeTheAddress) {
    // Key and address are both bad here, so reporting the credentials shows that the token is
    // requested first.
    ScriptedFetch rejected{{{400, R"({"error":"invalid_grant"})"}}};
    EXPECT_EQ(failureOf([&] { scriptedSearchConsole(rejected).fetchMetrics(""); }),
              (Failure{ConnectorError::Kind::invalidCredentials, "Google rejected this service account."}));

    for (const std::string address : {"", "example.com", "not an address", "mailto:someone@example.com"}) {
        SCOPED_TRACE(address);
        ScriptedFetch fetch{{{200, tokenAnswer}}};
        EXPECT_EQ(failureOf([&] { scriptedSearchConsole(fetch).fetchMetrics(address); }),
                  (Failure{ConnectorError::Kind::missingIdentifier,
                           "This product needs a web address to read Search Console."}));
        ASSERT_EQ(fetch.requests.size(), 1u);  // the token only
        EXPECT_TRUE(isValidAssertion(formFields(fetch.requests[0].body).at("assertion"),
                                     "https://oauth2.googleapis.com/token", scope));
    }

    ScriptedFetch check{{{200, tokenAnswer}}};
    // Obtaining a token is the whole check, hence a single request and no site address.
    EXPECT_NO_THROW(scriptedSearchConsole(check).checkAccess());
    EXPECT_EQ(check.requests.size(), 1u);
    // An empty object parses but has no key fields, and the constructor itself throws.
    EXPECT_THROW(SearchConsoleConnector("{}", check.function()), ConnectorError);
}

TEST(SearchConsoleConnector, TheQueryGoesToGooglesSearchConsoleAddress) {
    ScriptedFetch fetch{{{200, tokenAnswer}, {200, rows}}};
    scriptedSearchConsole(fetch).fetchMetrics("http://shop.example.org:8080/a");
    ASSERT_EQ(fetch.requests.size(), 2u);
    EXPECT_EQ(fetch.requests[1].url,
              "https://www.googleapis.com/webmasters/v3/sites/sc-domain%3Ashop.example.org/searchAnalytics/query");
    EXPECT_EQ(headerOf(fetch.requests[1], "authorization"), "Bearer " + accessTokenText);
    EXPECT_EQ(fetch.requests[1].idleTimeout, std::chrono::seconds(60));
}

TEST(SearchConsoleSiteKey, BothPropertyKindsOfAnAddress) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(searchConsoleSiteKey("https://www.example.com/"),
              (Keys{"sc-domain:example.com", "https://www.example.com/"}));
    EXPECT_EQ(searchConsoleSiteKey("https://example.com"), (Keys{"sc-domain:example.com", "https://example.com/"}));
    EXPECT_EQ(searchConsoleSiteKey("https://Shop.EXAMPLE.com/Path"),
              (Keys{"sc-domain:shop.example.com", "https://shop.example.com/"}));
    // The prefix key is https without a port even for an http address on 8080; path, query and
    // fragment go too.
    EXPECT_EQ(searchConsoleSiteKey("http://www.example.com:8080/a/b?c=d#e"),
              (Keys{"sc-domain:example.com", "https://www.example.com/"}));
    EXPECT_EQ(searchConsoleSiteKey("https://www.www.example.com"),
              (Keys{"sc-domain:www.example.com", "https://www.www.example.com/"}));
    // Without both a scheme and a host the result is an empty list, not an exception; mailto has a
    // scheme but no host.
    for (const std::string address :
         {"", "example.com", "www.example.com/path", "not an address", "https://", "mailto:a@b.c"}) {
        EXPECT_EQ(searchConsoleSiteKey(address), Keys{}) << address;
    }
}

} // namespace search_console_connector_tests
