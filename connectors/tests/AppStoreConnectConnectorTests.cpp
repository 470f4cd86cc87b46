#include "connectors/AppStoreConnectConnector.h"
#include "connectors/JsonWebToken.h"
#include "connectors/tests/AppStoreConnectTestSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace app_store_connect_connector_tests {

namespace {

std::string reviewResource(const std::string& id, const std::string& created = "2024-03-01T10:00:00-07:00") {
    return R"({"type":"customerReviews","id":)" + jsonString(id) +
           R"(,"attributes":{"rating":4,"title":"Title )" + id + R"(","body":"Body )" + id +
           R"(","reviewerNickname":"someone","createdDate":)" + jsonString(created) + R"(,"territory":"GBR"}})";
}

std::string reviewsPage(const std::vector<std::string>& ids, const std::optional<std::string>& next) {
    std::string data;
    for (const auto& id : ids) data += (data.empty() ? "" : ",") + reviewResource(id);
    std::string links = R"("self":"https://api.appstoreconnect.apple.com/v1/apps/1/customerReviews")";
    if (next) links += R"(,"next":)" + jsonString(*next);
    return R"({"data":[)" + data + R"(],"links":{)" + links + R"(},"meta":{"paging":{"total":9,"limit":200}}})";
}

ReviewRecord expectedReview(const std::string& id) {
    ReviewRecord review;
    review.externalID = id;
    review.rating = 4;
    review.title = "Title " + id;
    review.text = "Body " + id;
    review.reviewedAt = *parseIso("2024-03-01T17:00:00Z");
    review.locale = "GBR";
    return review;
}

std::vector<std::string> idsOf(const std::vector<ReviewRecord>& reviews) {
    std::vector<std::string> ids;
    for (const auto& review : reviews) ids.push_back(review.externalID);
    return ids;
}

} // namespace

TEST(AppStoreConnectConnector, ALoopbackServiceThatChecksTheTokenServesThreePagesOfReviews) {
    AppStoreConnectServer asc;
    asc.serve({"GET", "/v1/apps", lookupQuery}, {.body = appsAnswer("1234567890")});
    asc.serve({"GET", "/v1/apps/1234567890/customerReviews", reviewsQuery},
              {.body = reviewsPage({"r1", "r2"}, asc.server.url("/v1/apps/1234567890/customerReviews?cursor=AQ"))});
    asc.serve({"GET", "/v1/apps/1234567890/customerReviews", "cursor=AQ"},
              {.body = reviewsPage({"r3"}, asc.server.url("/v1/apps/1234567890/customerReviews?cursor=Ag"))});
    asc.serve({"GET", "/v1/apps/1234567890/customerReviews", "cursor=Ag"},
              {.body = reviewsPage({"r4", "r5"}, asc.server.url("/v1/apps/1234567890/customerReviews?cursor=Aw"))});
    asc.serve({"GET", "/v1/apps/1234567890/customerReviews", "cursor=Aw"}, {.body = reviewsPage({"r6"}, {})});

    const auto reviews = asc.connector().fetchReviews(bundleID);
    EXPECT_EQ(idsOf(reviews), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
    EXPECT_EQ(reviews.front(), expectedReview("r1"));

    const auto requests = asc.server.requests();
    ASSERT_EQ(requests.size(), 4u);  // the lookup and three pages; the third page's next link is not followed
    std::vector<std::string> queries;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(isValidToken(request.header("authorization")));
        queries.push_back(request.query);
    }
    EXPECT_EQ(queries, (std::vector<std::string>{lookupQuery, reviewsQuery, "cursor=AQ", "cursor=Ag"}));
    // One token serves the whole call.
    EXPECT_EQ(requests.front().header("authorization"), requests.back().header("authorization"));
}

TEST(AppStoreConnectConnector, TheTokenHasItsHeaderAndClaimsInSortedOrder) {
    ScriptedFetch fetch{{{200, "{}"}}};
    const auto token = scriptedConnector(fetch).signedToken(now);
    const auto parts = decodeToken(token);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->header, expectedHeader());
    EXPECT_EQ(parts->claims, expectedClaims());
    EXPECT_EQ(parts->signature.size(), 64u);
    EXPECT_TRUE(p256Key().verifiesES256(parts->signingInput, parts->signature));
    EXPECT_EQ(token.find('='), std::string::npos);

    // Texts keep the writer's escaping: a slash gets a backslash.
    const AppStoreConnectConnector slashed("team/one", "K/1", p256Key().privatePEM(), fetch.function());
    const auto slashedParts = decodeToken(slashed.signedToken(now));
    ASSERT_TRUE(slashedParts);
    EXPECT_EQ(slashedParts->header, R"({"alg":"ES256","kid":"K\/1","typ":"JWT"})");
    EXPECT_NE(slashedParts->claims.find(R"("iss":"team\/one")"), std::string::npos);
    EXPECT_TRUE(fetch.requests.empty());
}

TEST(AppStoreConnectConnector, TheSigningInputSortsNestedKeysAndWritesNoSpaces) {
    const Json header = json::parse(R"({"typ":"JWT","alg":"none"})");
    const Json claims = json::parse(R"({"z":[{"b":1,"a":"x/y"}],"a":true})");
    EXPECT_EQ(jwtSigningInput(header, claims),
              base64UrlEncode(std::string(R"({"alg":"none","typ":"JWT"})")) + "." +
                  base64UrlEncode(std::string(R"({"a":true,"z":[{"a":"x\/y","b":1}]})")));
}

TEST(AppStoreConnectConnector, AKeyThatIsNotAP256PrivateKeyFailsBeforeAnyRequest) {
    const std::string p256 = p256Key().privatePEM();
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"another curve", TestKey::ec("P-384").privatePEM()},
        {"an RSA key", TestKey::rsa(1024).privatePEM()},
        {"encrypted", p256Key().encryptedPEM("secret")},
        {"empty", ""},
        {"the key's lines only", p256.substr(p256.find('\n') + 1, 40)},
        {"not a key", "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n"},
    };
    const Failure invalidKey{ConnectorError::Kind::invalidCredentials,
                             "That file isn't a valid App Store Connect key (.p8)."};
    for (const auto& [name, pem] : keys) {
        SCOPED_TRACE(name);
        ScriptedFetch fetch{{{200, appsAnswer("1")}}};
        const auto connector = scriptedConnector(fetch, pem);
        EXPECT_EQ(failureOf([&] { connector.checkAccess(); }), invalidKey);
        EXPECT_EQ(failureOf([&] { connector.fetchReviews(bundleID); }), invalidKey);
        EXPECT_EQ(failureOf([&] { connector.fetchMetrics(bundleID); }), invalidKey);
        EXPECT_TRUE(fetch.requests.empty());
    }
}

TEST(AppStoreConnectConnector, TheKeyCheckMapsTheStatusToTheOwnersSentence) {
    const std::vector<std::pair<int, std::optional<Failure>>> cases = {
        {200, std::nullopt},
        {401, Failure{ConnectorError::Kind::invalidCredentials,
                      "App Store Connect rejected this key. Check the Issuer ID, Key ID and key file."}},
        {403, Failure{ConnectorError::Kind::accessDenied,
                      "This App Store Connect key doesn't have permission to read reviews."}},
        {500, Failure{ConnectorError::Kind::failed, "App Store Connect returned an error (500)."}},
        {201, Failure{ConnectorError::Kind::failed, "App Store Connect returned an error (201)."}},
        {0, Failure{ConnectorError::Kind::failed, "App Store Connect returned an error (0)."}},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        ScriptedFetch fetch{{{status, R"({"data":[]})"}}};
        const auto connector = scriptedConnector(fetch);
        EXPECT_EQ(failureOf([&] { connector.checkAccess(); }), expected);
        ASSERT_EQ(fetch.requests.size(), 1u);
        const auto& request = fetch.requests[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, "https://api.appstoreconnect.apple.com/v1/apps?limit=1");
        EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));
        EXPECT_TRUE(isValidToken(headerOf(request, "authorization")));
    }
}

TEST(AppStoreConnectConnector, AnAppTheLookupDoesNotNameFailsWithTheBundleID) {
    const Failure notFound{ConnectorError::Kind::appNotFound,
                           "com.example.tally wasn't found in this App Store Connect account."};
    for (const std::string body : {R"({"data":[]})", R"({})", R"({"data":{"id":"1"}})", R"({"data":[{"id":1}]})",
                                   R"({"data":[7,{"id":"1"}]})", R"([])"}) {
        SCOPED_TRACE(body);
        ScriptedFetch fetch{{{200, body}}};
        const auto connector = scriptedConnector(fetch);
        EXPECT_EQ(failureOf([&] { connector.fetchReviews(bundleID); }), notFound);
        ASSERT_EQ(fetch.requests.size(), 1u);
        EXPECT_EQ(fetch.requests[0].url, "https://api.appstoreconnect.apple.com/v1/apps?" + lookupQuery);
    }
}

TEST(AppStoreConnectConnector, AnEmptyBundleIDFailsBeforeAnythingIsSigned) {
    ScriptedFetch fetch{{{200, appsAnswer("1")}}};
    const auto connector = scriptedConnector(fetch, "not a key at all");
    EXPECT_EQ(failureOf([&] { connector.fetchReviews(""); }),
              (Failure{ConnectorError::Kind::missingIdentifier, "Add this app's bundle ID to fetch its reviews."}));
    EXPECT_TRUE(fetch.requests.empty());
}

TEST(AppStoreConnectConnector, AFailureOnALaterPageFailsTheWholeCall) {
    const std::string next = "https://api.appstoreconnect.apple.com/v1/apps/1/customerReviews?cursor=AQ";
    ScriptedFetch forbidden{{{200, appsAnswer("1")}, {200, reviewsPage({"r1"}, next)}, {403, ""}}};
    EXPECT_EQ(failureOf([&] { scriptedConnector(forbidden).fetchReviews(bundleID); }),
              (Failure{ConnectorError::Kind::accessDenied,
                       "This App Store Connect key doesn't have permission to read reviews."}));
    EXPECT_EQ(forbidden.requests.size(), 3u);

    // A page that is not JSON passes the parser's error out.
    ScriptedFetch garbled{{{200, appsAnswer("1")}, {200, "<html>"}}};
    const auto failure = failureOf([&] { scriptedConnector(garbled).fetchReviews(bundleID); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->kind);
}

TEST(AppStoreConnectConnector, TheTokenFollowsANextLinkOnlyToTheAPIsOwnAddress) {
    struct Case {
        std::string name;
        std::string next;  // the "next" member as JSON
        bool followed;
    };
    const std::string base = "https://api.appstoreconnect.apple.com";
    const std::vector<Case> cases = {
        {"same origin", jsonString(base + "/v1/apps/1/customerReviews?cursor=AQ"), true},
        {"explicit default port", jsonString(base + ":443/v1/apps/1/customerReviews?cursor=AQ"), true},
        {"another host", jsonString("https://collector.example/v1/apps/1/customerReviews?cursor=AQ"), false},
        {"a look-alike host", jsonString(base + ".example/v1/apps/1/customerReviews"), false},
        {"plain http", jsonString("http://api.appstoreconnect.apple.com/v1/apps/1/customerReviews"), false},
        {"another port", jsonString(base + ":8443/v1/apps/1/customerReviews"), false},
        {"user info before another host", jsonString(base + "@collector.example/v1/x"), false},
        {"not an address", jsonString(base + "/v1 apps"), false},
        {"relative", jsonString("/v1/apps/1/customerReviews?cursor=AQ"), false},
        {"not text", R"({"href":")" + base + R"(/v1/apps/1/customerReviews"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = R"({"data":[)" + reviewResource("r1") + R"(],"links":{"next":)" + c.next + "}}";
        ScriptedFetch fetch{{{200, appsAnswer("1")}, {200, page}, {200, reviewsPage({"r2"}, {})}}};
        const auto reviews = scriptedConnector(fetch).fetchReviews(bundleID);
        if (c.followed) {
            EXPECT_EQ(idsOf(reviews), (std::vector<std::string>{"r1", "r2"}));
            ASSERT_EQ(fetch.requests.size(), 3u);
            EXPECT_EQ(fetch.requests[2].url, json::parse(c.next).get<std::string>());
        } else {
            EXPECT_EQ(idsOf(reviews), (std::vector<std::string>{"r1"}));
            EXPECT_EQ(fetch.requests.size(), 2u);
        }
    }
}

TEST(AppStoreConnectConnector, TheAppIDTravelsAsOnePathSegment) {
    ScriptedFetch fetch{{{200, appsAnswer("../1 2?x")}, {200, reviewsPage({}, {})}}};
    EXPECT_TRUE(scriptedConnector(fetch).fetchReviews("com.a&b=c").empty());
    ASSERT_EQ(fetch.requests.size(), 2u);
    EXPECT_EQ(fetch.requests[0].url,
              "https://api.appstoreconnect.apple.com/v1/apps?filter%5BbundleId%5D=com.a%26b%3Dc&limit=1");
    EXPECT_EQ(fetch.requests[1].url,
              "https://api.appstoreconnect.apple.com/v1/apps/..%2F1%202%3Fx/customerReviews?" + reviewsQuery);
}

TEST(AppStoreConnectConnector, ReviewFromItem) {
    struct Case {
        std::string name;
        std::string item;
        std::optional<ReviewRecord> expected;
    };
    auto with = [](auto change) {
        auto review = expectedReview("r1");
        change(review);
        return review;
    };
    const std::vector<Case> cases = {
        {"complete", reviewResource("r1"), expectedReview("r1")},
        {"fractional seconds", reviewResource("r1", "2024-03-01T17:00:00.250Z"),
         with([](auto& r) { r.reviewedAt = *parseIso("2024-03-01T17:00:00.250Z"); })},
        {"no title or body",
         R"({"id":"r1","attributes":{"rating":4,"createdDate":"2024-03-01T17:00:00Z","territory":"GBR"}})",
         with([](auto& r) { r.title = ""; r.text = ""; })},
        {"rating not an integer",
         R"({"id":"r1","attributes":{"rating":4.5,"title":"Title r1","body":"Body r1",)"
         R"("createdDate":"2024-03-01T17:00:00Z","territory":"GBR"}})",
         with([](auto& r) { r.rating.reset(); })},
        {"no territory",
         R"({"id":"r1","attributes":{"rating":4,"title":"Title r1","body":"Body r1",)"
         R"("createdDate":"2024-03-01T17:00:00Z"}})",
         with([](auto& r) { r.locale.reset(); })},
        {"no createdDate", R"({"id":"r1","attributes":{"rating":4}})", std::nullopt},
        {"unreadable date", reviewResource("r1", "March 1st"), std::nullopt},
        {"no attributes", R"({"id":"r1"})", std::nullopt},
        {"attributes not an object", R"({"id":"r1","attributes":[]})", std::nullopt},
        {"id not text", R"({"id":1,"attributes":{"createdDate":"2024-03-01T17:00:00Z"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppStoreConnectConnector::reviewFromItem(json::parse(c.item)), c.expected);
    }
    EXPECT_EQ(idsOf(AppStoreConnectConnector::parseReviews(json::parse(
                  R"({"data":[)" + reviewResource("a") + R"(,{"id":"b"},)" + reviewResource("c") + "]}"))),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(AppStoreConnectConnector::parseReviews(json::parse(R"({"data":{"id":"a"}})")).empty());
}

TEST(AppStoreConnectConnector, ResourceAttributesAreAnObjectOrNothing) {
    EXPECT_EQ(resourceAttributes(json::parse(R"({"attributes":{"name":"x"}})")), json::parse(R"({"name":"x"})"));
    for (const std::string resource : {R"({})", R"({"attributes":[]})", R"({"attributes":"x"})", R"([])"}) {
        EXPECT_EQ(resourceAttributes(json::parse(resource)), Json::object()) << resource;
    }
}

} // namespace app_store_connect_connector_tests
