#include "connectors/GooglePlayConnector.h"
#include "connectors/tests/GoogleTestSupport.h"

#include "base/Hashing.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::testsupport;

namespace google_play_connector_tests {

namespace {

using Reply = LoopbackServer::Reply;

const std::string packageName = "com.example.tally";
const std::string reviewsPath = "/androidpublisher/v3/applications/com.example.tally/reviews";
const std::string scope(GooglePlayConnector::androidPublisherScope);

std::string reviewItem(const std::string& id, const std::string& seconds = R"("1709290800")") {
    return R"({"reviewId":)" + jsonString(id) + R"(,"authorName":"A user","comments":[{"userComment":{)" +
           R"("text":"\tGreat app )" + id + R"(\n","lastModified":{"seconds":)" + seconds +
           R"(,"nanos":5000},"starRating":5,"reviewerLanguage":"en_GB","device":"oriole","androidOsVersion":34,)" +
           R"("appVersionCode":41,"appVersionName":"4.1.0"}}]})";
}

std::string reviewsPage(const std::vector<std::string>& ids, const std::optional<std::string>& next) {
    std::string items;
    for (const auto& id : ids) items += (items.empty() ? "" : ",") + reviewItem(id);
    std::string page = R"({"reviews":[)" + items + "]";
    if (next) page += R"(,"tokenPagination":{"nextPageToken":)" + jsonString(*next) + "}";
    return page + "}";
}

ReviewRecord expectedReview(const std::string& id) {
    ReviewRecord review;
    review.externalID = id;
    review.rating = 5;
    review.text = "Great app " + id;
    review.reviewedAt = *parseIso("2024-03-01T11:00:00Z");
    review.appVersion = "4.1.0";
    review.locale = "en_GB";
    return review;
}

std::vector<std::string> idsOf(const std::vector<ReviewRecord>& reviews) {
    std::vector<std::string> ids;
    for (const auto& review : reviews) ids.push_back(review.externalID);
    return ids;
}

GooglePlayConnector loopbackConnector(const LoopbackServer& server, const std::string& file = serviceAccountFile()) {
    return GooglePlayConnector(file, fetchHTTPData, loopbackEndpoints(server), fixedClock(googleNow));
}

GooglePlayConnector scriptedGooglePlay(ScriptedFetch& fetch, const std::string& file = serviceAccountFile()) {
    return GooglePlayConnector(file, fetch.function(), {}, fixedClock(googleNow));
}

const std::string tokenAnswer = R"({"access_token":")" + accessTokenText + R"(","expires_in":3599})";

// The PEM text of DER bytes, in lines of 64 characters.
std::string pemOf(const std::vector<std::uint8_t>& der, const std::string& label = "PRIVATE KEY") {
    const std::string base64 = base64Encode(der);
    std::string pem = "-----BEGIN " + label + "-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
    return pem + "-----END " + label + "-----\n";
}

std::vector<std::uint8_t> derOf(const std::string& pem) {
    std::string base64;
    for (const auto& line : text::splitLines(pem)) {
        if (line.find("-----") == std::string::npos) base64 += line;
    }
    return base64Decode(base64).value();
}

} // namespace

TEST(GooglePlayConnector, ALoopbackTokenEndpointChecksTheAssertionAndReviewsPageWithTokens) {
    LoopbackServer server;
    serveTokenEndpoint(server, "/token", scope);
    const auto page = [&server](const std::string& query, const std::string& body) {
        server.respond({"GET", reviewsPath, query}, [body](const LoopbackServer::Request& request) {
            return request.header("authorization") == "Bearer " + accessTokenText ? Reply{.body = body}
                                                                                    : Reply{.status = 401};
        });
    };
    page("maxResults=100", reviewsPage({"g1", "g2"}, "page two/+"));
    page("maxResults=100&token=page%20two%2F%2B", reviewsPage({"g3"}, "3"));
    page("maxResults=100&token=3", reviewsPage({"g4"}, std::nullopt));

    const auto reviews = loopbackConnector(server).fetchReviews(packageName);
    EXPECT_EQ(idsOf(reviews), (std::vector<std::string>{"g1", "g2", "g3", "g4"}));
    EXPECT_EQ(reviews.front(), expectedReview("g1"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);  // one token exchange serves every page
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/token");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, reviewsPath);
    }
}

TEST(GooglePlayConnector, TheKeyCheckAsksForATokenAndDropsIt) {
    LoopbackServer server;
    serveTokenEndpoint(server, "/token", scope);
    EXPECT_NO_THROW(loopbackConnector(server).checkAccess());
    EXPECT_EQ(server.requests().size(), 1u);

    // Another key than the one the endpoint knows is refused.
    LoopbackServer other;
    serveTokenEndpoint(other, "/token", scope);
    const auto stranger = loopbackConnector(other, serviceAccountFile(TestKey::rsa(1024).privatePEM()));
    EXPECT_EQ(failureOf([&] { stranger.testGooglePlayKey(); }),
              (Failure{ConnectorError::Kind::invalidCredentials, "Google rejected this service account."}));
}

TEST(GooglePlayConnector, TheAssertionGoesToTheKeyFilesTokenAddressOrElseGooglesAsItsAudience) {
    ScriptedFetch withoutURI{{{200, tokenAnswer}}};
    scriptedGooglePlay(withoutURI).checkAccess();
    ASSERT_EQ(withoutURI.requests.size(), 1u);
    const auto& request = withoutURI.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(headerOf(request, "content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request.followRedirects);
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));
    const auto fields = formFields(request.body);
    EXPECT_EQ(request.body.substr(0, request.body.find('&')),
              "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer");
    EXPECT_TRUE(isValidAssertion(fields.at("assertion"), "https://oauth2.googleapis.com/token", scope));

    ScriptedFetch withURI{{{200, tokenAnswer}}};
    scriptedGooglePlay(withURI, serviceAccountFile(rsaKey().privatePEM(), "https://oauth2.example.com/t"))
        .checkAccess();
    ASSERT_EQ(withURI.requests.size(), 1u);
    EXPECT_EQ(withURI.requests[0].url, "https://oauth2.example.com/t");
    EXPECT_TRUE(isValidAssertion(formFields(withURI.requests[0].body).at("assertion"), "https://oauth2.example.com/t",
                                 scope));
}

TEST(GooglePlayConnector, TheAssertionHasItsClaimsInSortedOrder) {
    ScriptedFetch fetch{{{200, tokenAnswer}}};
    const auto assertion = scriptedGooglePlay(fetch).signedAssertion(googleNow, "https://example.com/scope");
    const auto parts = decodeToken(assertion);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->header, R"({"alg":"RS256","typ":"JWT"})");
    EXPECT_EQ(parts->claims, R"({"aud":"https:\/\/oauth2.googleapis.com\/token","exp":1710117000,"iat":1710113400,)"
                             R"("iss":"reviews@tally-123.iam.gserviceaccount.com",)"
                             R"("scope":"https:\/\/example.com\/scope"})");
    EXPECT_EQ(parts->signature.size(), 256u);
    EXPECT_TRUE(rsaKey().verifiesRS256(parts->signingInput, parts->signature));
    EXPECT_TRUE(fetch.requests.empty());
}

TEST(GooglePlayConnector, ATokenAddressThatIsNotHttpsReceivesNothing) {
    const Failure insecure{ConnectorError::Kind::invalidCredentials,
                           "The key file's token_uri isn't an https address, so nothing was sent to it."};
    for (const std::string uri : {"http://oauth2.example.com/token", "ftp://oauth2.example.com/token", "token",
                                  "", "https://", "https://exa mple.com/token"}) {
        SCOPED_TRACE(uri);
        ScriptedFetch fetch{{{200, tokenAnswer}}};
        const auto connector = scriptedGooglePlay(fetch, serviceAccountFile(rsaKey().privatePEM(), uri));
        EXPECT_EQ(failureOf([&] { connector.checkAccess(); }), insecure);
        EXPECT_EQ(failureOf([&] { connector.fetchReviews(packageName); }), insecure);
        EXPECT_TRUE(fetch.requests.empty());
    }
    // Plain http to this computer is a test's loopback server.
    LoopbackServer server;
    serveTokenEndpoint(server, "/custom/token", scope);
    EXPECT_NO_THROW(loopbackConnector(server, serviceAccountFile(rsaKey().privatePEM(), server.url("/custom/token")))
                        .checkAccess());
}

TEST(GooglePlayConnector, ATokenExchangeWithoutAnAccessTokenIsARejection) {
    const Failure rejected{ConnectorError::Kind::invalidCredentials, "Google rejected this service account."};
    const std::vector<FetchResult> answers = {
        {400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})"},
        {401, tokenAnswer},
        {0, tokenAnswer},
        {307, ""},
        {200, R"({"token_type":"Bearer"})"},
        {200, R"({"access_token":42})"},
        {200, R"(["access_token"])"},
        {200, "<html>"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.body);
        ScriptedFetch fetch{{answer}};
        EXPECT_EQ(failureOf([&] { scriptedGooglePlay(fetch).fetchReviews(packageName); }), rejected);
        EXPECT_EQ(fetch.requests.size(), 1u);
    }

    // A redirect is not followed: the assertion stays with the address the key file names.
    LoopbackServer server;
    server.on({"POST", "/token"}, {.status = 307, .headers = {{"Location", "/elsewhere"}}});
    serveTokenEndpoint(server, "/elsewhere", scope);
    EXPECT_EQ(failureOf([&] { loopbackConnector(server).checkAccess(); }), rejected);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(GooglePlayConnector, AKeyFileThatDoesNotDecodeIsRefusedWithoutQuotingIt) {
    const Failure invalidFile{ConnectorError::Kind::invalidCredentials,
                              "That file isn't a Google service account key (.json)."};
    const std::string pem = rsaKey().privatePEM();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"not JSON", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n"},
        {"broken JSON after the key", R"({"private_key":)" + jsonString(pem) + R"(, "client_email": )"},
        {"a list", "[]"},
        {"no client_email", R"({"private_key":)" + jsonString(pem) + "}"},
        {"no private_key", R"({"client_email":"a@b.c"})"},
        {"client_email not text", R"({"client_email":1,"private_key":)" + jsonString(pem) + "}"},
        {"private_key null", R"({"client_email":"a@b.c","private_key":null})"},
        {"token_uri not text", R"({"client_email":"a@b.c","private_key":"k","token_uri":7})"},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        ScriptedFetch fetch{{{200, tokenAnswer}}};
        try {
            scriptedGooglePlay(fetch, file);
            ADD_FAILURE() << "the file was accepted";
        } catch (const ConnectorError& error) {
            EXPECT_EQ((Failure{error.kind(), error.message()}), invalidFile);
        }
    }

    ScriptedFetch fetch{{{200, tokenAnswer}}};
    const auto connector =
        scriptedGooglePlay(fetch, R"({"client_email":"a@b.c","private_key":"k","token_uri":null,"x":1})");
    EXPECT_EQ(connector.account(), (GooglePlayConnector::ServiceAccount{"a@b.c", "k", std::nullopt}));
    EXPECT_EQ(connector.source(), ReviewSource::googlePlay);
}

TEST(GooglePlayConnector, PrivateKeysThatCannotBeReadOrUsedFailBeforeAnyRequest) {
    const std::string pem = rsaKey().privatePEM();
    std::string stray = pem;
    stray.insert(stray.find('\n') + 10, "*");
    // The same key with a length field of five bytes, and in the indefinite form.
    auto der = derOf(pem);
    ASSERT_EQ(der[1], 0x82);
    std::vector<std::uint8_t> fiveBytes = {0x30, 0x85, 0, 0, 0};
    fiveBytes.insert(fiveBytes.end(), der.begin() + 2, der.begin() + 4);
    fiveBytes.insert(fiveBytes.end(), der.begin() + 4, der.end());
    std::vector<std::uint8_t> indefinite = {0x30, 0x80};
    indefinite.insert(indefinite.end(), der.begin() + 4, der.end());

    const Failure unreadable{ConnectorError::Kind::invalidCredentials,
                             "The service account's private key couldn't be read."};
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"a stray character", stray},
        {"a five-byte length", pemOf(fiveBytes)},
        {"the indefinite length", pemOf(indefinite)},
        {"an EC key", TestKey::ec("P-256").privatePEM()},
        {"encrypted", rsaKey().encryptedPEM("secret")},
        {"the PKCS#1 form", pemOf(rsaKey().typeSpecificDER(), "RSA PRIVATE KEY")},
        {"empty", ""},
    };
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        ScriptedFetch fetch{{{200, tokenAnswer}}};
        const auto connector = scriptedGooglePlay(fetch, serviceAccountFile(key));
        const auto failure = failureOf([&] { connector.fetchReviews(packageName); });
        EXPECT_EQ(failure, unreadable);
        EXPECT_TRUE(fetch.requests.empty());
    }

    // Line ends of either kind read alike.
    EXPECT_EQ(GooglePlayConnector::privateKeyData(text::replaceAll(pem, "\n", "\r\n")),
              GooglePlayConnector::privateKeyData(pem));
    EXPECT_EQ(GooglePlayConnector::privateKeyData(pem), rsaKey().typeSpecificDER());
}

TEST(GooglePlayConnector, DERElements) {
    using Bytes = std::vector<std::uint8_t>;
    const auto read = [](const Bytes& bytes, std::uint8_t tag) -> std::optional<Bytes> {
        DERReader reader(bytes);
        const auto content = reader.readElement(tag);
        if (!content) return std::nullopt;
        return Bytes(content->begin(), content->end());
    };
    EXPECT_EQ(read({0x02, 0x01, 0x07}, 0x02), (Bytes{0x07}));
    EXPECT_EQ(read({0x02, 0x01, 0x07}, 0x30), std::nullopt);
    EXPECT_EQ(read({0x02}, 0x02), std::nullopt);
    EXPECT_EQ(read({0x04, 0x00}, 0x04), Bytes{});
    EXPECT_EQ(read({0x04, 0x81, 0x02, 0xAA, 0xBB}, 0x04), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(read({0x04, 0x82, 0x00, 0x01, 0xAA}, 0x04), (Bytes{0xAA}));
    EXPECT_EQ(read({0x04, 0x03, 0xAA}, 0x04), std::nullopt);          // runs past the end
    EXPECT_EQ(read({0x04, 0x80, 0xAA, 0x00, 0x00}, 0x04), std::nullopt);  // indefinite
    EXPECT_EQ(read({0x04, 0x85, 0, 0, 0, 0, 1, 0xAA}, 0x04), std::nullopt);
    EXPECT_EQ(read({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, 0x04), std::nullopt);

    // The reader moves past what it read, and stays put when it reads nothing.
    const Bytes two = {0x02, 0x01, 0x01, 0x04, 0x01, 0x09};
    DERReader reader(two);
    EXPECT_FALSE(reader.readElement(0x04));
    EXPECT_TRUE(reader.readElement(0x02));
    const auto octets = reader.readElement(0x04);
    ASSERT_TRUE(octets);
    EXPECT_EQ(Bytes(octets->begin(), octets->end()), Bytes{0x09});
    EXPECT_FALSE(reader.readElement(0x04));
}

TEST(GooglePlayConnector, ReviewStatusesMapToTheOwnersSentences) {
    const std::vector<std::pair<int, Failure>> cases = {
        {401, {ConnectorError::Kind::accessDenied,
               "This service account can't read reviews for com.example.tally. Give it access in Play Console."}},
        {403, {ConnectorError::Kind::accessDenied,
               "This service account can't read reviews for com.example.tally. Give it access in Play Console."}},
        {404, {ConnectorError::Kind::appNotFound, "com.example.tally wasn't found in Google Play."}},
        {500, {ConnectorError::Kind::failed, "Google Play returned an error (500)."}},
        {0, {ConnectorError::Kind::failed, "Google Play returned an error (0)."}},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        ScriptedFetch first{{{200, tokenAnswer}, {status, reviewsPage({"g1"}, std::nullopt)}}};
        EXPECT_EQ(failureOf([&] { scriptedGooglePlay(first).fetchReviews(packageName); }), expected);
        EXPECT_EQ(first.requests.size(), 2u);

        // On a later page too; the earlier pages' reviews are dropped.
        ScriptedFetch later{{{200, tokenAnswer}, {200, reviewsPage({"g1"}, "2")}, {status, ""}}};
        EXPECT_EQ(failureOf([&] { scriptedGooglePlay(later).fetchReviews(packageName); }), expected);
    }

    ScriptedFetch empty{{{200, tokenAnswer}}};
    const auto withoutKey = scriptedGooglePlay(empty, R"({"client_email":"a","private_key":"b"})");
    EXPECT_EQ(failureOf([&] { withoutKey.fetchReviews(""); }),
              (Failure{ConnectorError::Kind::missingIdentifier, "Add this app's package name to fetch its reviews."}));
    EXPECT_TRUE(empty.requests.empty());

    ScriptedFetch garbled{{{200, tokenAnswer}, {200, "<html>"}}};
    const auto failure = failureOf([&] { scriptedGooglePlay(garbled).fetchReviews(packageName); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->kind);
}

TEST(GooglePlayConnector, PagingStopsAfterFivePagesAndThePackageNameIsOnePathSegment) {
    ScriptedFetch fetch{{{200, tokenAnswer}, {200, reviewsPage({"g"}, "more")}}};
    const auto reviews = scriptedGooglePlay(fetch).fetchReviews("com.x/../y z");
    EXPECT_EQ(reviews.size(), 5u);
    ASSERT_EQ(fetch.requests.size(), 6u);
    const std::string base = "https://androidpublisher.googleapis.com/androidpublisher/v3/applications/"
                             "com.x%2F..%2Fy%20z/reviews?maxResults=100";
    EXPECT_EQ(fetch.requests[1].url, base);
    for (std::size_t i = 2; i < fetch.requests.size(); ++i) EXPECT_EQ(fetch.requests[i].url, base + "&token=more");
    for (std::size_t i = 1; i < fetch.requests.size(); ++i) {
        EXPECT_EQ(fetch.requests[i].method, "GET");
        EXPECT_EQ(headerOf(fetch.requests[i], "authorization"), "Bearer " + accessTokenText);
    }

    // A page that is not an object is an empty page; a next-page token that is not text ends the paging.
    ScriptedFetch odd{{{200, tokenAnswer}, {200, "[]"}}};
    EXPECT_TRUE(scriptedGooglePlay(odd).fetchReviews(packageName).empty());
    EXPECT_EQ(odd.requests.size(), 2u);
    ScriptedFetch numeric{{{200, tokenAnswer}, {200, R"({"reviews":[],"tokenPagination":{"nextPageToken":2}})"}}};
    EXPECT_TRUE(scriptedGooglePlay(numeric).fetchReviews(packageName).empty());
    EXPECT_EQ(numeric.requests.size(), 2u);
}

TEST(GooglePlayConnector, ReviewFromItem) {
    struct Case {
        std::string name;
        std::string item;
        std::optional<ReviewRecord> expected;
    };
    auto with = [](auto change) {
        auto review = expectedReview("g1");
        change(review);
        return review;
    };
    const std::string comment = R"("text":"Fine","lastModified":{"seconds":"1709290800"})";
    const std::vector<Case> cases = {
        {"complete", reviewItem("g1"), expectedReview("g1")},
        {"seconds as a number", reviewItem("g1", "1709290800"), expectedReview("g1")},
        {"seconds with a fraction", reviewItem("g1", R"("1709290800.5")"),
         with([](auto& r) { r.reviewedAt = *parseIso("2024-03-01T11:00:00.500Z"); })},
        {"seconds unreadable", reviewItem("g1", R"("soon")"), with([](auto& r) { r.reviewedAt = Date{}; })},
        {"seconds not a number", reviewItem("g1", R"("nan")"), with([](auto& r) { r.reviewedAt = Date{}; })},
        {"seconds infinite", reviewItem("g1", R"("inf")"), with([](auto& r) { r.reviewedAt = Date{}; })},
        {"no lastModified", R"({"reviewId":"g1","comments":[{"userComment":{"text":"Fine"}}]})",
         [] {
             ReviewRecord r;
             r.externalID = "g1";
             r.text = "Fine";
             return r;
         }()},
        {"the first comment with a user comment",
         R"({"reviewId":"g1","comments":[{"developerComment":{"text":"Thanks"}},{"userComment":{)" + comment +
             R"(,"starRating":2}},{"userComment":{"text":"Later"}}]})",
         [] {
             ReviewRecord r;
             r.externalID = "g1";
             r.rating = 2;
             r.text = "Fine";
             r.reviewedAt = *parseIso("2024-03-01T11:00:00Z");
             return r;
         }()},
        {"rating not an integer",
         R"({"reviewId":"g1","comments":[{"userComment":{)" + comment + R"(,"starRating":"5","appVersionName":4}}]})",
         [] {
             ReviewRecord r;
             r.externalID = "g1";
             r.text = "Fine";
             r.reviewedAt = *parseIso("2024-03-01T11:00:00Z");
             return r;
         }()},
        {"only a developer comment", R"({"reviewId":"g1","comments":[{"developerComment":{"text":"Thanks"}}]})",
         std::nullopt},
        {"no comments", R"({"reviewId":"g1"})", std::nullopt},
        {"empty comments", R"({"reviewId":"g1","comments":[]})", std::nullopt},
        {"comments not all objects", R"({"reviewId":"g1","comments":[1,{"userComment":{"text":"x"}}]})", std::nullopt},
        {"no text", R"({"reviewId":"g1","comments":[{"userComment":{"starRating":3}}]})", std::nullopt},
        {"no reviewId", R"({"comments":[{"userComment":{"text":"x"}}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GooglePlayConnector::reviewFromItem(json::parse(c.item)), c.expected);
    }
    EXPECT_EQ(idsOf(GooglePlayConnector::parseReviews(
                  json::parse(R"({"reviews":[)" + reviewItem("a") + R"(,{"reviewId":"b"},)" + reviewItem("c") + "]}"))),
              (std::vector<std::string>{"a", "c"}));
}

} // namespace google_play_connector_tests
