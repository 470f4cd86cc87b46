#include "connectors/AppStoreConnectConnector.h"
#include "connectors/tests/AppStoreConnectTestSupport.h"
#include "connectors/tests/GzipSupport.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace bw;
using namespace bw::testsupport;

namespace app_store_connect_analytics_tests {

const std::string analyticsLookupQuery = "filter%5BbundleId%5D=com.example.tally";
const std::string instancesQuery = "filter%5Bgranularity%5D=DAILY&limit=60";

std::string list(const std::vector<std::string>& elements) {
    std::string data;
    for (const auto& element : elements) data += (data.empty() ? "" : ",") + element;
    return R"({"data":[)" + data + R"(],"links":{"self":"https://api.appstoreconnect.apple.com/v1/x"}})";
}

std::string reportRequest(const std::string& id, const std::string& access = "ONGOING",
                          const std::string& stopped = "false") {
    return R"({"type":"analyticsReportRequests","id":)" + jsonString(id) + R"(,"attributes":{"accessType":)" +
           jsonString(access) + R"(,"stoppedDueToInactivity":)" + stopped + "}}";
}

std::string report(const std::string& id, const std::string& name) {
    return R"({"type":"analyticsReports","id":)" + jsonString(id) + R"(,"attributes":{"name":)" + jsonString(name) +
           R"(,"category":"APP_STORE_ENGAGEMENT"}})";
}

std::string instance(const std::string& id) {
    return R"({"type":"analyticsReportInstances","id":)" + jsonString(id) +
           R"(,"attributes":{"granularity":"DAILY","processingDate":"2024-03-02"}})";
}

std::string segment(const std::string& url) {
    return R"({"type":"analyticsReportSegments","id":"s","attributes":{"checksum":"abc","sizeInBytes":10,"url":)" +
           jsonString(url) + "}}";
}

const std::string discoveryFile =
    "Date\tApp Name\tApp Apple Identifier\tEvent\tPage Type\tSource Type\tCounts\tUnique Counts\r\n"
    "2024-03-01\tTally\t1234567890\tImpression\tProduct page\tApp Store search\t2\t2\r\n"
    "2024-03-01\tTally\t1234567890\timpression (unique)\tProduct page\tApp Store browse\t3\t3\r\n"
    "2024-03-01\tTally\t1234567890\tPage view\tProduct page\tApp Store search\t4\t1\r\n"
    "2024-03-01\tTally\t1234567890\tImpression\tStore sheet\tApp referrer\t5\t4\r\n"
    "2024-03-01\tTally\t1234567890\tTap\tProduct page\tApp Store search\t9\t9\r\n";

const std::string secondDiscoveryFile =
    "Date,Event,Counts\n"
    "2024-03-01,Impression,7\n";

const std::string installFile =
    "\"Date\"\t\"Event\"\t\"Download Type\"\t\"Counts\"\n"
    "\"2024-03-01\"\t\"Install\"\t\"First-time download\"\t\"3\"\n"
    "\"2024-03-01\"\t\"Install\"\t\"Redownload\"\t\"8\"\n"
    "\"2024-03-01\"\t\"Delete\"\t\"First-time download\"\t\"1\"\n";

// An App Store Connect on loopback whose analytics walk the test scripts; every exchange but the segment files
// checks the token.
struct AnalyticsServer : AppStoreConnectServer {
    AnalyticsServer() { serve({"GET", "/v1/apps", analyticsLookupQuery}, {.body = appsAnswer("1234567890")}); }

    void requests(const std::string& answer) {
        serve({"GET", "/v1/apps/1234567890/analyticsReportRequests"}, {.body = answer});
    }
    void reports(const std::string& requestID, const std::string& answer) {
        serve({"GET", "/v1/analyticsReportRequests/" + requestID + "/reports", "limit=200"}, {.body = answer});
    }
    void instances(const std::string& reportID, const std::string& answer) {
        serve({"GET", "/v1/analyticsReports/" + reportID + "/instances", instancesQuery}, {.body = answer});
    }
    void segments(const std::string& instanceID, const std::string& answer) {
        serve({"GET", "/v1/analyticsReportInstances/" + instanceID + "/segments"}, {.body = answer});
    }
    void file(const std::string& path, Reply reply) { server.on({"GET", path}, std::move(reply)); }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.method + " " + request.path);
        return out;
    }
};

MetricPoint point(MetricKind kind, std::string date, double value) { return {kind, std::move(date), value}; }


TEST(AppStoreConnectAnalytics, CreatesAReportRequestWhenNoneExistsThenTotalsTheSegmentFiles) {
    AnalyticsServer asc;
    // The first call finds no request and creates one; the second finds it.
    const auto listed = std::make_shared<std::atomic<int>>(0);
    asc.server.respond({"GET", "/v1/apps/1234567890/analyticsReportRequests"},
                       [listed](const LoopbackServer::Request& request) {
                           if (!isValidToken(request.header("authorization"))) return Reply{.status = 401};
                           return Reply{.body = ++*listed == 1 ? list({}) : list({reportRequest("req-1")})};
                       });
    asc.serve({"POST", "/v1/analyticsReportRequests"},
              {.status = 201, .body = list({reportRequest("req-1")})});
    asc.reports("req-1", list({report("r-d", "App Store Discovery and Engagement Standard"),
                               report("r-x", "App Store Discovery and Engagement Detailed"),
                               report("r-i", "App Store Installation and Deletion Standard"),
                               report("r-s", "App Sessions Standard")}));
    asc.instances("r-d", list({instance("i-1"), instance("i-2")}));
    asc.instances("r-i", list({instance("i-3")}));
    asc.segments("i-1", list({segment(asc.server.url("/files/d1.gz")), segment(asc.server.url("/files/missing"))}));
    asc.segments("i-2", list({segment(asc.server.url("/files/d2.csv"))}));
    asc.segments("i-3", list({segment(asc.server.url("/files/i1.gz?sig=x"))}));
    asc.file("/files/d1.gz", {.body = zlibGzip(discoveryFile)});
    asc.file("/files/missing", {.status = 404});
    asc.file("/files/d2.csv", {.body = secondDiscoveryFile});
    asc.file("/files/i1.gz", {.body = zlibGzip(installFile)});

    const auto connector = asc.connector();
    EXPECT_TRUE(connector.fetchMetrics(bundleID).empty());
    auto requests = asc.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(asc.paths(), (std::vector<std::string>{"GET /v1/apps", "GET /v1/apps/1234567890/analyticsReportRequests",
                                                     "POST /v1/analyticsReportRequests"}));
    const auto& creation = requests[2];
    EXPECT_EQ(creation.header("content-type"), "application/json");
    EXPECT_TRUE(isValidToken(creation.header("authorization")));
    const Json body = json::parse(creation.body);
    EXPECT_EQ(body["data"]["type"], "analyticsReportRequests");
    EXPECT_EQ(body["data"]["attributes"]["accessType"], "ONGOING");
    EXPECT_EQ(body["data"]["relationships"]["app"]["data"]["type"], "apps");
    EXPECT_EQ(body["data"]["relationships"]["app"]["data"]["id"], "1234567890");

    const auto points = connector.fetchMetrics(bundleID);
    EXPECT_EQ(points, (std::vector<MetricPoint>{
                          point(MetricKind::storeImpressions, "2024-03-01", 10),
                          point(MetricKind::storePageViews, "2024-03-01", 4),
                          point(MetricKind::storeImpressions, "2024-03-01", 7),  // another file, another point
                          point(MetricKind::firstDownloads, "2024-03-01", 3),
                      }));
    requests = asc.server.requests();
    const auto paths = asc.paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 3, paths.end()),
              (std::vector<std::string>{
                  "GET /v1/apps", "GET /v1/apps/1234567890/analyticsReportRequests",
                  "GET /v1/analyticsReportRequests/req-1/reports", "GET /v1/analyticsReports/r-d/instances",
                  "GET /v1/analyticsReportInstances/i-1/segments", "GET /files/d1.gz", "GET /files/missing",
                  "GET /v1/analyticsReportInstances/i-2/segments", "GET /files/d2.csv",
                  "GET /v1/analyticsReports/r-i/instances", "GET /v1/analyticsReportInstances/i-3/segments",
                  "GET /files/i1.gz"}));
    for (const auto& request : requests) {
        // The segment files' addresses come from the replies: no credentials go with them.
        if (request.path.starts_with("/files/")) {
            EXPECT_FALSE(request.header("authorization")) << request.path;
        } else {
            EXPECT_TRUE(isValidToken(request.header("authorization"))) << request.path;
        }
    }
}

TEST(AppStoreConnectAnalytics, OnlyAnOngoingRequestNotStoppedForInactivityIsRead) {
    const std::string creation = "POST https://api.appstoreconnect.apple.com/v1/analyticsReportRequests";
    auto reportsOf = [](const std::string& id) {
        return "GET https://api.appstoreconnect.apple.com/v1/analyticsReportRequests/" + id + "/reports?limit=200";
    };
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
        {"no requests", {list({}), creation}},
        {"no data", {"{}", creation}},
        {"stopped for inactivity", {list({reportRequest("a", "ONGOING", "true")}), creation}},
        {"not stopped", {list({reportRequest("a", "ONGOING", "false")}), reportsOf("a")}},
        {"stopped as text", {list({reportRequest("a", "ONGOING", "\"true\"")}), reportsOf("a")}},
        {"no stopped attribute",
         {list({R"({"id":"a","attributes":{"accessType":"ONGOING"}})"}), reportsOf("a")}},
        {"a snapshot only", {list({reportRequest("a", "ONE_TIME_SNAPSHOT")}), creation}},
        {"ongoing in lower case", {list({reportRequest("a", "ongoing")}), creation}},
        {"the first usable one",
         {list({reportRequest("a", "ONGOING", "true"), reportRequest("b", "ONE_TIME_SNAPSHOT"),
                reportRequest("c"), reportRequest("d")}),
          reportsOf("c")}},
        {"the first usable one has no id",
         {list({R"({"attributes":{"accessType":"ONGOING"}})", reportRequest("d")}), creation}},
        {"an id that is no path", {list({reportRequest("a/../b c")}), reportsOf("a%2F..%2Fb%20c")}},
    };
    for (const auto& [name, expectation] : cases) {
        SCOPED_TRACE(name);
        const auto& [answer, next] = expectation;
        ScriptedFetch fetch{{{200, appsAnswer("1234567890")}, {200, answer}, {201, list({})}}};
        EXPECT_TRUE(scriptedConnector(fetch).fetchMetrics(bundleID).empty());
        ASSERT_EQ(fetch.requests.size(), 3u);
        EXPECT_EQ(fetch.requests[0].url, "https://api.appstoreconnect.apple.com/v1/apps?" + analyticsLookupQuery);
        EXPECT_EQ(fetch.requests[1].url,
                  "https://api.appstoreconnect.apple.com/v1/apps/1234567890/analyticsReportRequests");
        EXPECT_EQ(fetch.requests[2].method + " " + fetch.requests[2].url, next);
        if (next == creation) {
            EXPECT_EQ(json::parse(fetch.requests[2].body)["data"]["relationships"]["app"]["data"]["id"], "1234567890");
        }
    }
}

TEST(AppStoreConnectAnalytics, EveryExchangeButASegmentFileFailsTheCallOnAnErrorStatus) {
    const std::vector<FetchResult> walk = {
        {200, appsAnswer("1")},
        {200, list({reportRequest("req")})},
        {200, list({report("r", "App Store Install Standard")})},
        {200, list({instance("i")})},
        {200, list({segment("https://files.example/s.csv")})},
    };
    const std::vector<std::pair<int, Failure>> statuses = {
        {401, {ConnectorError::Kind::invalidCredentials, "App Store Connect rejected this key."}},
        {403,
         {ConnectorError::Kind::accessDenied, "Store analytics need an App Store Connect key with the Admin role to "
                                              "start, or Sales and Reports to read."}},
        {500, {ConnectorError::Kind::failed, "App Store Connect analytics returned an error (500)."}},
        {0, {ConnectorError::Kind::failed, "App Store Connect analytics returned an error (0)."}},
        {204, {ConnectorError::Kind::failed, "App Store Connect analytics returned an error (204)."}},
    };
    for (std::size_t failing = 0; failing < walk.size(); ++failing) {
        for (const auto& [status, expected] : statuses) {
            SCOPED_TRACE(std::to_string(failing) + " answered " + std::to_string(status));
            auto replies = std::vector<FetchResult>(walk.begin(), walk.begin() + static_cast<long>(failing));
            replies.push_back({status, walk[failing].body});
            ScriptedFetch fetch{replies};
            EXPECT_EQ(failureOf([&] { scriptedConnector(fetch).fetchMetrics(bundleID); }), expected);
            EXPECT_EQ(fetch.requests.size(), failing + 1);
        }
    }

    // 201 is as good as 200 on every exchange.
    std::vector<FetchResult> created;
    for (const auto& reply : walk) created.push_back({201, reply.body});
    created.push_back({200, "Date\tEvent\tDownload Type\tCounts\n2024-03-01\tInstall\tFirst-time\t6\n"});
    ScriptedFetch fetch{created};
    EXPECT_EQ(scriptedConnector(fetch).fetchMetrics(bundleID),
              (std::vector<MetricPoint>{point(MetricKind::firstDownloads, "2024-03-01", 6)}));

    // A lookup that names no app, and a reply that is not JSON.
    ScriptedFetch empty{{{200, list({})}}};
    EXPECT_EQ(failureOf([&] { scriptedConnector(empty).fetchMetrics(bundleID); }),
              (Failure{ConnectorError::Kind::appNotFound,
                       "com.example.tally wasn't found in this App Store Connect account."}));
    ScriptedFetch garbled{{{200, appsAnswer("1")}, {200, "<html>"}}};
    const auto failure = failureOf([&] { scriptedConnector(garbled).fetchMetrics(bundleID); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->kind);
}

TEST(AppStoreConnectAnalytics, ASegmentThatCannotBeReadCostsOnlyThatSegment) {
    AnalyticsServer asc;
    asc.requests(list({reportRequest("req")}));
    asc.reports("req", list({report("r", "App Store Install Standard")}));
    asc.instances("r", list({instance("i")}));
    const std::string good = "Date\tEvent\tDownload Type\tCounts\n2024-03-02\tInstall\tFirst-time download\t4\n";
    const std::string whole = zlibGzip(good);
    const std::string damaged = whole.substr(0, whole.size() - 12);  // the data ends before its trailer
    asc.segments("i", list({
                          segment("http://files.example/plain-http.csv"),  // never fetched: not https
                          segment("ftp://files.example/s.csv"),
                          segment("not an address"),
                          R"({"attributes":{"url":42}})",
                          R"({"id":"no attributes"})",
                          segment(asc.server.url("/files/gone")),
                          segment(asc.server.url("/files/damaged.gz")),
                          segment(asc.server.url("/files/good.gz")),
                      }));
    asc.file("/files/gone", {.status = 404, .body = good});
    asc.file("/files/damaged.gz", {.body = damaged});
    asc.file("/files/good.gz", {.body = zlibGzip(good)});

    RecordingFetch fetch;
    const AppStoreConnectConnector connector(issuer, keyID, p256Key().privatePEM(), fetch.function(),
                                             loopbackEndpoints(asc.server), fixedClock(now));
    EXPECT_EQ(connector.fetchMetrics(bundleID),
              (std::vector<MetricPoint>{point(MetricKind::firstDownloads, "2024-03-02", 4)}));
    for (const auto& url : fetch.urls()) EXPECT_EQ(url.find("files.example"), std::string::npos) << url;
    for (const auto& request : fetch.requests) {
        if (request.url.find("/files/") != std::string::npos) {
            EXPECT_TRUE(request.headers.empty()) << request.url;
            EXPECT_EQ(request.method, "GET");
        }
    }

    // A segment file that can't be fetched at all ends the call with the transport's error.
    asc.file("/files/good.gz", {.closeWithoutReply = true});
    EXPECT_THROW(connector.fetchMetrics(bundleID), HttpError);
}

} // namespace app_store_connect_analytics_tests
