/*
 * Asks Search Console for a site's clicks and impressions per day and turns each row of the answer
 * into two metric points. A fetch gets a token from google_, builds one request body, then posts
 * it for each candidate site key until one is answered. The keys come from searchConsoleSiteKey,
 * and a refusal counts as final only when both have been refused.
 */
#include "connectors/SearchConsoleConnector.h"

#include "base/JsonCoding.h"
#include "base/Url.h"
#include "connectors/ConnectorError.h"
#include "connectors/ReplyReading.h"

namespace bw {

namespace {

// The window read: 90 days back from now.
constexpr std::chrono::seconds window{7'776'000};
// With "date" as the only dimension there is one row per day, and the window touches at most 91
// days, so a single request holds them all.
constexpr int rowLimit = 200;

// A JSON number as a double; 0 when missing or not a number.
double numberOrZero(const Json& row, std::string_view key) {
    const Json* value = reply::member(row, key);
    return value && value->is_number() ? value->get<double>() : 0;
}

// The first of "keys" when it is an array of texts with at least one element.
std::optional<std::string> firstKey(const Json& row) {
    const Json* keys = reply::member(row, "keys");
    if (!keys || !keys->is_array() || keys->empty()) return std::nullopt;
    for (const auto& key : *keys) {
        if (!key.is_string()) return std::nullopt;
    }
    return keys->front().get<std::string>();
}

} // namespace

std::vector<std::string> searchConsoleSiteKey(std::string_view address) {
    const auto url = Url::parse(address);
    if (!url || !url->hasHost()) return {};
    const std::string host = url->host;  // lower-cased by the parser
    const std::string bareHost = host.starts_with("www.") ? host.substr(4) : host;
    return {"sc-domain:" + bareHost, "https://" + host + "/"};
}

// Members are built in the order the class declares them, so google_ gets the arguments before the
// moves below empty them. Moving google_ further down in the class would break this.
SearchConsoleConnector::SearchConsoleConnector(std::string_view serviceAccountJSON, ConnectorFetch fetch,
                                               ConnectorEndpoints endpoints, Clock clock)
    : google_(serviceAccountJSON, fetch, endpoints, clock),
      fetch_(std::move(fetch)),
      endpoints_(std::move(endpoints)),
      clock_(std::move(clock)) {}

void SearchConsoleConnector::checkAccess(std::stop_token stop) const { google_.accessToken(readOnlyScope, stop); }

std::vector<MetricPoint> SearchConsoleConnector::fetchMetrics(const std::string& webAddress,
                                                              std::stop_token stop) const {
    const std::string token = google_.accessToken(readOnlyScope, stop);

    const Date end = clock_();
    Json body = Json::object();
    // Ending on 2024-03-31, the range starts on 2024-01-01.
    body["startDate"] = utcDayKey(end - window);
    body["endDate"] = utcDayKey(end);
    body["dimensions"] = Json::array({"date"});
    body["rowLimit"] = rowLimit;
    const std::string bodyText = json::dump(body);

    const auto siteKeys = searchConsoleSiteKey(webAddress);
    if (siteKeys.empty()) throw ConnectorErrors::searchConsoleNeedsAddress();

    std::optional<Json> answer;
    for (const auto& siteKey : siteKeys) {
        HttpRequest request = connectorRequest(endpoints_.searchConsole + "/webmasters/v3/sites/" +
                                                   percentEncodePathSegment(siteKey) + "/searchAnalytics/query",
                                               stop);
        request.method = "POST";
        request.headers.emplace_back("authorization", "Bearer " + token);
        request.headers.emplace_back("content-type", "application/json");
        request.body = bodyText;

        const FetchResult result = fetch_(request);
        // The key file may have been granted only one of the two properties, so a refusal here
        // settles nothing yet.
        if (result.status == 403 || result.status == 404) continue;
        if (result.status != 200) throw ConnectorErrors::searchConsoleFailed(result.status);
        answer = json::parse(result.body);  // a parse failure passes out
        // The first 200 ends the search even when it holds no rows.
        break;
    }
    if (!answer) throw ConnectorErrors::searchConsoleAccessDenied();

    std::vector<MetricPoint> points;
    const Json* rows = reply::objectArray(*answer, "rows");
    // No "rows" means no figures, not a failure. One element that is no object makes the whole
    // list count as missing.
    if (!rows) return points;
    for (const auto& row : *rows) {
        const auto day = firstKey(row);
        if (!day) continue;
        points.push_back({MetricKind::searchClicks, *day, numberOrZero(row, "clicks")});
        points.push_back({MetricKind::searchImpressions, *day, numberOrZero(row, "impressions")});
    }
    return points;
}

} // namespace bw
