#include "connectors/Connector.h"
#include "connectors/ConnectorError.h"
#include "connectors/PersonalDataScrubber.h"
#include "connectors/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>

using namespace bw;
using namespace bw::testsupport;

namespace {

class RecordingSession : public HttpSession {
public:
    std::vector<HttpRequest> sent;
    HttpResponse send(const HttpRequest& request) override {
        sent.push_back(request);
        return {201, {{"x-seen", "1"}}, "recorded", request.url};
    }
};

} // namespace

TEST(FetchHTTPData, ReturnsEveryStatusWithItsBody) {
    LoopbackServer server;
    server.on({"GET", "/ok"}, {.status = 200, .body = R"({"a":1})"});
    server.on({"GET", "/missing"}, {.status = 404, .body = "not here"});
    server.on({"GET", "/broken"}, {.status = 500, .body = ""});
    const std::vector<std::pair<std::string, FetchResult>> cases = {
        {"/ok", {200, R"({"a":1})"}}, {"/missing", {404, "not here"}}, {"/broken", {500, ""}}};
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(fetchHTTPData(connectorRequest(server.url(path))), expected) << path;
    }
}

TEST(FetchHTTPData, ExchangeFailuresPassOutUnchanged) {
    LoopbackServer server;
    server.on({"GET", "/drop"}, {.closeWithoutReply = true});
    EXPECT_THROW(fetchHTTPData(connectorRequest(server.url("/drop"))), HttpError);

    std::stop_source stop;
    stop.request_stop();
    try {
        fetchHTTPData(connectorRequest(server.url("/drop"), stop.get_token()));
        ADD_FAILURE() << "a cancelled request returned";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
    }
}

TEST(FetchHTTPData, SendsWithAThirtySecondIdleLimitAndNothingElseChanged) {
    auto session = std::make_shared<RecordingSession>();
    auto fetch = fetchThrough(session);
    std::stop_source stop;
    auto request = connectorRequest("https://example.com/lookup?bundleId=a", stop.get_token());
    request.headers = {{"authorization", "Bearer t"}};
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));

    EXPECT_EQ(fetch(request), (FetchResult{201, "recorded"}));
    ASSERT_EQ(session->sent.size(), 1u);
    const auto& sent = session->sent[0];
    EXPECT_EQ(sent.idleTimeout, std::chrono::seconds(30));
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));  // the caller's request is left alone
    EXPECT_EQ(sent.timeout, request.timeout);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, request.url);
    EXPECT_EQ(sent.headers, request.headers);
    EXPECT_EQ(sent.maxBodyBytes, HttpRequest{}.maxBodyBytes);
    stop.request_stop();
    EXPECT_TRUE(sent.stop.stop_requested());
}

TEST(ConnectorRequest, IsAPlainGetWithTheSixtySecondIdleLimit) {
    const auto request = connectorRequest("https://itunes.apple.com/lookup?id=1");
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));
    // The whole exchange is not limited to the idle time: a large reply that keeps arriving is not cut off.
    EXPECT_GT(request.timeout, std::chrono::hours(1));
    EXPECT_TRUE(request.followRedirects);
}

TEST(QueryString, EncodesNamesAndValuesInOrder) {
    EXPECT_EQ(queryString({{"term", "Habit & Tally"}, {"entity", "software"}, {"bundleId", "com.a+b/c=d"}}),
              "term=Habit%20%26%20Tally&entity=software&bundleId=com.a%2Bb%2Fc%3Dd");
    EXPECT_EQ(queryString({{"term", "習慣"}}), "term=%E7%BF%92%E6%85%A3");
    EXPECT_EQ(queryString({}), "");
}

TEST(ConnectorError, SentencesStandAsTheOwnerReadsThem) {
    using Kind = ConnectorError::Kind;
    struct Case {
        ConnectorError error;
        Kind kind;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {ConnectorErrors::missingBundleID(), Kind::missingIdentifier, "Add this app's bundle ID to fetch its reviews."},
        {ConnectorErrors::missingPackageName(), Kind::missingIdentifier,
         "Add this app's package name to fetch its reviews."},
        {ConnectorErrors::notOnAppStore("com.a.b"), Kind::appNotFound, "com.a.b wasn't found on the App Store."},
        {ConnectorErrors::notInAppStoreConnect("com.a.b"), Kind::appNotFound,
         "com.a.b wasn't found in this App Store Connect account."},
        {ConnectorErrors::notInGooglePlay("com.a.b"), Kind::appNotFound, "com.a.b wasn't found in Google Play."},
        {ConnectorErrors::invalidAppStoreConnectKey(), Kind::invalidCredentials,
         "That file isn't a valid App Store Connect key (.p8)."},
        {ConnectorErrors::appStoreConnectRejectedKey(), Kind::invalidCredentials,
         "App Store Connect rejected this key. Check the Issuer ID, Key ID and key file."},
        {ConnectorErrors::appStoreConnectCannotReadReviews(), Kind::accessDenied,
         "This App Store Connect key doesn't have permission to read reviews."},
        {ConnectorErrors::appStoreConnectFailed(500), Kind::failed, "App Store Connect returned an error (500)."},
        {ConnectorErrors::appStoreConnectFailed(0), Kind::failed, "App Store Connect returned an error (0)."},
        {ConnectorErrors::invalidServiceAccountFile(), Kind::invalidCredentials,
         "That file isn't a Google service account key (.json)."},
        {ConnectorErrors::unreadableServiceAccountKey(), Kind::invalidCredentials,
         "The service account's private key couldn't be read."},
        {ConnectorErrors::serviceAccountCannotSign(), Kind::invalidCredentials,
         "The service account's private key couldn't sign a request."},
        {ConnectorErrors::googleRejectedServiceAccount(), Kind::invalidCredentials,
         "Google rejected this service account."},
        {ConnectorErrors::googlePlayCannotReadReviews("com.a.b"), Kind::accessDenied,
         "This service account can't read reviews for com.a.b. Give it access in Play Console."},
        {ConnectorErrors::googlePlayFailed(429), Kind::failed, "Google Play returned an error (429)."},
        {ConnectorErrors::appStoreLinkLedNowhere(), Kind::appNotFound,
         "That App Store link didn't lead to an app. Check the link, or enter the bundle ID instead."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.sentence;
        EXPECT_EQ(c.error.message(), c.sentence);
        EXPECT_EQ(std::string(c.error.what()), c.sentence);
    }
}

TEST(ConnectorError, EqualOnlyWithTheSameCaseAndSentence) {
    EXPECT_EQ(ConnectorError::failed("x"), ConnectorError::failed("x"));
    EXPECT_NE(ConnectorError::failed("x"), ConnectorError::failed("y"));
    EXPECT_NE(ConnectorError::failed("x"), ConnectorError::appNotFound("x"));
    EXPECT_NE(ConnectorErrors::notOnAppStore("a"), ConnectorErrors::notOnAppStore("b"));
}

TEST(PersonalDataScrubber, RemovesAddressesAndTelephoneRuns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Great app, five stars.", "Great app, five stars."},
        {"", ""},
        {"Write to jane.doe+apps@mail.example.co.uk about it", "Write to [removed] about it"},
        {"a@b.c is too short a domain", "a@b.c is too short a domain"},
        {"Call +1 (555) 123-4567 now", "Call [removed] now"},
        {"Call 555.123.4567.", "Call [removed]."},
        {"Since 2024-03-05 it crashes", "Since [removed] it crashes"},  // a date is such a run too
        {"Order 123456789 lost", "Order 123456789 lost"},                // nine digits are not
        {"Order 1234567890 lost", "Order [removed] lost"},
        {"ends with a dash 555-123-4567-", "ends with a dash [removed]-"},
        {"Mail me@x.io or ring 0044 20 7946 0958!", "Mail [removed] or ring [removed]!"},
        {"電話は 090-1234-5678 です 😀", "電話は [removed] です 😀"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(PersonalDataScrubber::scrubPersonalData(text), expected) << text;
    }
}

TEST(PersonalDataScrubber, CompilesBothPatternsOnceInOrder) {
    const auto& compiled = PersonalDataScrubber::compiledPatterns();
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[0].pattern(), PersonalDataScrubber::patterns[0]);
    EXPECT_EQ(compiled[1].pattern(), PersonalDataScrubber::patterns[1]);
    EXPECT_EQ(&compiled, &PersonalDataScrubber::compiledPatterns());
}
