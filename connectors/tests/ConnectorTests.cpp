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

// The scrubber finds what the patterns find, in one pass; the patterns themselves are the reference.
std::string scrubbedByPatterns(std::string text) {
    for (const auto& expression : PersonalDataScrubber::compiledPatterns()) {
        text = expression.replaceAll(text, PersonalDataScrubber::replacement);
    }
    return text;
}

TEST(PersonalDataScrubber, FindsWhatThePatternsFind) {
    const std::vector<std::string> cases = {
        "x@y.co", "a.b@c.d.ef", "@", "a@", "@b.cd", "a@.cd", "a@b..cd", "a@b.c-de", "a@b.cd-ef.gh", "a@b.cd.e",
        "a@b@c.de", "a@b.cd@e.fg", "mail: me@x.io.", "-a-@-b-.cd-", "a@b.cd9", "a@1.2.3.ab1",
        "x+y@z.com, p@q.org", "@@a@b.cd", "é@b.cd", "a@b.cdé", "+1234567890", "++1234567890", "+ 1234567890",
        "123456789", "1234567890", "1 2 3 4 5", "(1)-2.3 4-5 6 7 8 9", "1-------2", "1--------2",
        "1---------2---", "12345678 9", "1\t2\n3\r4\f5 6 7 8 9", "1\v2 3 4 5 6 7 8 9 0",
        "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9\xD9\xA0",
        "1\xC2\xA0" "2\xE2\x80\xA8" "3 4 5 6 7 8 9", "1\xE3\x80\x80" "2345678 9 x", "call 1234567890 or 0987654321",
        "+1 (555) 123-4567 and a@b.cd 555.123.4567", "9@1234567890.com", "1234567890@example.org",
        "a@b.cd1234567890", "1234567890123456789012345", "12345678901+2345678901", "\xFF" "1234567890\xFE",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(PersonalDataScrubber::scrubPersonalData(text), scrubbedByPatterns(text)) << text;
    }
    // Every short string over the characters that matter.
    const std::string alphabet = "a.@1- (+";
    std::string text;
    for (int code = 0; code < 8 * 8 * 8 * 8 * 8; ++code) {
        text.clear();
        for (int rest = code, i = 0; i < 5; ++i, rest /= 8) text += alphabet[rest % 8];
        text += "11111111";
        ASSERT_EQ(PersonalDataScrubber::scrubPersonalData(text), scrubbedByPatterns(text)) << text;
    }
}

TEST(PersonalDataScrubber, LongRunsOfAddressAndTelephoneCharactersTakeOnePass) {
    constexpr std::size_t length = 64 * 1024;
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::string(length, 'a'), std::string(length, 'a')},
        {std::string(length, 'a') + "@", std::string(length, 'a') + "@"},
        {"a@" + std::string(length, 'b'), "a@" + std::string(length, 'b')},
        {"a@" + std::string(length, '.'), "a@" + std::string(length, '.')},
        {std::string(length, '@'), std::string(length, '@')},
        {std::string(length, '('), std::string(length, '(')},
        {"1" + std::string(length, ' '), "1" + std::string(length, ' ')},
        {std::string(length, '1'), "[removed]"},
        {std::string(length, '1') + "a", "[removed]a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PersonalDataScrubber::scrubPersonalData(c.text), c.expected) << c.text.substr(0, 8);
    }
    std::string mixed;
    for (std::size_t i = 0; mixed.size() < length; ++i) mixed += i % 2 == 0 ? "1 " : "- ";
    EXPECT_EQ(PersonalDataScrubber::scrubPersonalData(mixed), "[removed]" + std::string(mixed.ends_with("- ") ? " - " : " "));
}

TEST(PersonalDataScrubber, CompilesBothPatternsOnceInOrder) {
    const auto& compiled = PersonalDataScrubber::compiledPatterns();
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[0].pattern(), PersonalDataScrubber::patterns[0]);
    EXPECT_EQ(compiled[1].pattern(), PersonalDataScrubber::patterns[1]);
    EXPECT_EQ(&compiled, &PersonalDataScrubber::compiledPatterns());
}
