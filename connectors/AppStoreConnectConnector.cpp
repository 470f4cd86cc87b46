/*
 * Reads customer reviews and daily analytics figures from the App Store Connect API, and can check
 * that a key is accepted. Each of these operations signs one short-lived token from the stored key
 * and sends it with all its API requests, following ids from one reply to the next. API replies
 * pass through one of two helpers that turn the HTTP status into a ConnectorErrors exception or a
 * JSON object. The code after them therefore deals only with absent or oddly typed members, and
 * mostly skips the entry concerned instead of failing the call. Report files are the exception:
 * they are fetched directly, without the token.
 */
#include "connectors/AppStoreConnectConnector.h"

#include "base/JsonCoding.h"
#include "base/Url.h"
#include "connectors/AnalyticsSegments.h"
#include "connectors/ConnectorError.h"
#include "connectors/JsonWebToken.h"
#include "connectors/ReplyReading.h"
#include "platform/SigningKey.h"

namespace bw {

namespace {

// Stays under the 20 minutes (1200 seconds) App Store Connect accepts for such tokens. A token is
// not renewed while an operation runs, so one that takes longer than 1100 seconds starts to get
// 401 answers.
constexpr std::int64_t tokenLifetimeSeconds = 1100;
// With 200 reviews asked for per page, one fetch asks for at most 600.
constexpr int appStoreReviewPages = 3;
constexpr std::string_view ongoingAccess = "ONGOING";

// The "data" list of an answer: its elements when it is an array of objects, else none.
std::vector<const Json*> dataElements(const Json& answer) {
    // The pointers lead into `answer`, so the caller must keep it in a variable for as long as it
    // uses them; a temporary passed here would leave them dangling.
    std::vector<const Json*> elements;
    const Json* data = reply::objectArray(answer, "data");
    if (!data) return elements;
    for (const auto& element : *data) elements.push_back(&element);
    return elements;
}

// The first element of "data" when the answer's "data" is a non-empty array of objects, and its text "id".
std::optional<std::string> firstAppID(const Json& answer) {
    const Json* data = reply::objectArray(answer, "data");
    if (!data || data->empty()) return std::nullopt;
    return reply::text(data->front(), "id");
}

// Valid JSON that is not an object, such as a bare list, becomes an empty object, so later lookups
// find no members and need no type check of the whole document.
Json parsedObjectOrEmpty(const std::string& body) {
    auto document = json::parse(body);  // a parse failure passes out
    return document.is_object() ? std::move(document) : Json::object();
}

// Gives {"data": {"type", "attributes": {"accessType": "ONGOING"}, "relationships": {"app":
// {"data": {"type": "apps", "id": appID}}}}}; the app is named by reference only, with none of its
// own attributes.
std::string creationBody(const std::string& appID) {
    Json app = Json::object();
    app["type"] = "apps";
    app["id"] = appID;
    Json data = Json::object();
    data["type"] = "analyticsReportRequests";
    data["attributes"] = Json{{"accessType", std::string(ongoingAccess)}};
    data["relationships"] = Json{{"app", Json{{"data", app}}}};
    return json::dump(Json{{"data", data}});
}

// The id of the first ongoing report request that has not been stopped for inactivity.
std::optional<std::string> usableReportRequest(const Json& answer) {
    for (const Json* request : dataElements(answer)) {
        const Json& attributes = resourceAttributes(*request);
        // A request with no accessType compares unequal too and is passed over.
        if (reply::text(attributes, "accessType") != ongoingAccess) continue;
        // Only a literal true rules a request out; an absent or non-boolean flag counts as still
        // running.
        const Json* stopped = reply::member(attributes, "stoppedDueToInactivity");
        if (stopped && stopped->is_boolean() && stopped->get<bool>()) continue;
        // The first usable request decides, even without an id.
        return reply::text(*request, "id");
    }
    return std::nullopt;
}

} // namespace

// Returns a reference into `resource`, or to a shared empty object when there are no attributes,
// so callers can look up members without a null check. The resource must outlive the reference.
const Json& resourceAttributes(const Json& resource) {
    static const Json empty = Json::object();
    const Json* attributes = reply::object(resource, "attributes");
    return attributes ? *attributes : empty;
}

AppStoreConnectConnector::AppStoreConnectConnector(std::string issuerID, std::string keyID, std::string privateKeyPEM,
                                                   ConnectorFetch fetch, ConnectorEndpoints endpoints, Clock clock)
    : issuerID_(std::move(issuerID)),
      keyID_(std::move(keyID)),
      privateKeyPEM_(std::move(privateKeyPEM)),
      fetch_(std::move(fetch)),
      endpoints_(std::move(endpoints)),
      clock_(std::move(clock)) {}

// Builds the token from scratch on each call, parsing the PEM text again. Text that is no P-256
// key and a failed signature raise the same error.
std::string AppStoreConnectConnector::signedToken(Date now) const {
    const auto key = SigningKey::p256FromPEM(privateKeyPEM_);
    if (!key) throw ConnectorErrors::invalidAppStoreConnectKey();

    Json header = Json::object();
    header["alg"] = "ES256";
    header["kid"] = keyID_;
    header["typ"] = "JWT";
    const std::int64_t issuedAt = jwtSeconds(now);
    Json claims = Json::object();
    claims["aud"] = "appstoreconnect-v1";
    // Both times come from the one `now`: issued at 1,700,000,000 means expiring at 1,700,001,100.
    claims["exp"] = issuedAt + tokenLifetimeSeconds;
    claims["iat"] = issuedAt;
    claims["iss"] = issuerID_;

    const std::string input = jwtSigningInput(header, claims);
    // The signature covers exactly this string, so the token is assembled from the same `input`;
    // serialising the header or claims a second time could give different bytes and void it.
    const auto signature = key->sign(input);
    if (!signature) throw ConnectorErrors::invalidAppStoreConnectKey();
    return jwtToken(input, *signature);
}

// The one place where the token is attached. Requests for addresses outside the API must use
// connectorRequest directly.
HttpRequest AppStoreConnectConnector::authorizedRequest(const std::string& url, const std::string& token,
                                                        std::stop_token stop) const {
    HttpRequest request = connectorRequest(url, std::move(stop));
    request.headers.emplace_back("authorization", "Bearer " + token);
    return request;
}

// Serves the key check and the reviews, so a 403 is reported as missing access to reviews. Only
// 200 counts as success.
Json AppStoreConnectConnector::getJSON(const std::string& url, const std::string& token, std::stop_token stop) const {
    const FetchResult result = fetch_(authorizedRequest(url, token, std::move(stop)));
    switch (result.status) {
    case 200: return parsedObjectOrEmpty(result.body);
    case 401: throw ConnectorErrors::appStoreConnectRejectedKey();
    case 403: throw ConnectorErrors::appStoreConnectCannotReadReviews();
    default: throw ConnectorErrors::appStoreConnectFailed(result.status);
    }
}

// The counterpart of getJSON for analytics: it takes a method and an optional body, reports errors
// in analytics terms, and also accepts 201, the answer to a request that creates something.
Json AppStoreConnectConnector::analyticsJSON(const std::string& url, const std::string& token,
                                             const std::string& method, const std::optional<std::string>& body,
                                             std::stop_token stop) const {
    HttpRequest request = authorizedRequest(url, token, std::move(stop));
    request.method = method;
    if (body) {
        request.body = *body;
        request.headers.emplace_back("content-type", "application/json");
    }
    const FetchResult result = fetch_(request);
    switch (result.status) {
    case 200:
    case 201: return parsedObjectOrEmpty(result.body);
    case 401: throw ConnectorErrors::analyticsRejectedKey();
    case 403: throw ConnectorErrors::analyticsNeedsRole();
    default: throw ConnectorErrors::analyticsFailed(result.status);
    }
}

// Success is simply returning without an exception. The reply's content is dropped, so a key whose
// account lists no apps passes as well.
void AppStoreConnectConnector::testAppStoreConnectKey(std::stop_token stop) const {
    const std::string token = signedToken(clock_());
    getJSON(apiURL("/v1/apps?") + queryString({{"limit", "1"}}), token, std::move(stop));
}

std::vector<ReviewRecord> AppStoreConnectConnector::fetchReviews(const std::string& bundleID,
                                                                 std::stop_token stop) const {
    // Checked before signing, so an empty id costs neither a signature nor a request.
    if (bundleID.empty()) throw ConnectorErrors::missingBundleID();
    const std::string token = signedToken(clock_());

    const Json apps = getJSON(apiURL("/v1/apps?") + queryString({{"filter[bundleId]", bundleID}, {"limit", "1"}}),
                              token, stop);
    const auto appID = firstAppID(apps);
    if (!appID) throw ConnectorErrors::notInAppStoreConnect(bundleID);

    // The id comes from a reply, so it is encoded to remain a single path segment. Sorting newest
    // first means the page cap leaves out the oldest reviews.
    std::string address = apiURL("/v1/apps/" + percentEncodePathSegment(*appID) + "/customerReviews?") +
                          queryString({{"sort", "-createdDate"},
                                       {"limit", "200"},
                                       {"fields[customerReviews]", "rating,title,body,createdDate,territory"}});
    std::vector<ReviewRecord> reviews;
    // `pages` is the number of the page being read: 1, 2, then 3, where the loop ends without
    // looking at the next link.
    for (int pages = 1;; ++pages) {
        const Json page = getJSON(address, token, stop);
        auto pageReviews = parseReviews(page);
        reviews.insert(reviews.end(), std::make_move_iterator(pageReviews.begin()),
                       std::make_move_iterator(pageReviews.end()));
        if (pages >= appStoreReviewPages) break;
        const Json* links = reply::object(page, "links");
        auto next = links ? reply::text(*links, "next") : std::nullopt;
        // The next link comes from the reply: the token goes with it only to the API's own address.
        if (!next || !hasSameOrigin(*next, endpoints_.appStoreConnect)) break;
        // The link is used as it stands, as a complete address; the query parameters above are not
        // added again.
        address = std::move(*next);
    }
    return reviews;
}

// Items that can't be read are left out one by one, so the result can be shorter than the page's
// list.
std::vector<ReviewRecord> AppStoreConnectConnector::parseReviews(const Json& page) {
    std::vector<ReviewRecord> reviews;
    const Json* data = reply::objectArray(page, "data");
    if (!data) return reviews;
    reviews.reserve(data->size());
    for (const auto& item : *data) {
        if (auto review = reviewFromItem(item)) reviews.push_back(std::move(*review));
    }
    return reviews;
}

// An id, attributes and a createdDate that parses are required; without one of them there is no
// review. A missing title or body becomes empty text.
std::optional<ReviewRecord> AppStoreConnectConnector::reviewFromItem(const Json& item) {
    auto id = reply::text(item, "id");
    const Json* attributes = reply::object(item, "attributes");
    if (!id || !attributes) return std::nullopt;
    const auto created = reply::text(*attributes, "createdDate");
    if (!created) return std::nullopt;
    const auto reviewedAt = parseIso(*created);
    if (!reviewedAt) return std::nullopt;

    ReviewRecord review;
    review.externalID = std::move(*id);
    review.rating = reply::integer(*attributes, "rating");
    review.title = reply::text(*attributes, "title").value_or("");
    review.text = reply::text(*attributes, "body").value_or("");
    review.reviewedAt = *reviewedAt;
    // `locale` receives the store territory, which is a country or region and not a language.
    review.locale = reply::text(*attributes, "territory");
    return review;
}

// Walks from app to report request, reports, instances, segments and files, one request per step
// and id. Two matching reports with 60 instances of one segment each take 3 + 2 + 120 + 120 = 245
// requests. An API error at any step throws and discards the points gathered so far.
std::vector<MetricPoint> AppStoreConnectConnector::fetchMetrics(const std::string& bundleID,
                                                                std::stop_token stop) const {
    const std::string token = signedToken(clock_());

    const Json apps =
        analyticsJSON(apiURL("/v1/apps?") + queryString({{"filter[bundleId]", bundleID}}), token, "GET", {}, stop);
    const auto appID = [&]() -> std::optional<std::string> {
        const auto elements = dataElements(apps);
        return elements.empty() ? std::nullopt : reply::text(*elements.front(), "id");
    }();
    if (!appID) throw ConnectorErrors::notInAppStoreConnect(bundleID);

    const Json requests = analyticsJSON(
        apiURL("/v1/apps/" + percentEncodePathSegment(*appID) + "/analyticsReportRequests"), token, "GET", {}, stop);
    const auto requestID = usableReportRequest(requests);
    if (!requestID) {
        // The reports start only once a request exists; the next call finds this one.
        analyticsJSON(apiURL("/v1/analyticsReportRequests"), token, "POST", creationBody(*appID), stop);
        // An empty result here means that reporting has only just been asked for, not that the app
        // had no activity.
        return {};
    }

    std::vector<MetricPoint> points;
    const Json reports = analyticsJSON(
        apiURL("/v1/analyticsReportRequests/" + percentEncodePathSegment(*requestID) + "/reports?limit=200"), token,
        "GET", {}, stop);
    for (const Json* report : dataElements(reports)) {
        const auto reportID = reply::text(*report, "id");
        const auto name = reply::text(resourceAttributes(*report), "name");
        const auto family = name ? analyticsReportFamily(*name) : std::nullopt;
        // Deciding by name first spares the instance, segment and file requests for reports of
        // other families.
        if (!reportID || !family) continue;

        // Only this one reply is read, with no next link followed, so 60 daily instances per
        // report is the most asked for.
        const Json instances =
            analyticsJSON(apiURL("/v1/analyticsReports/" + percentEncodePathSegment(*reportID) + "/instances?") +
                              queryString({{"filter[granularity]", "DAILY"}, {"limit", "60"}}),
                          token, "GET", {}, stop);
        for (const Json* instance : dataElements(instances)) {
            const auto instanceID = reply::text(*instance, "id");
            if (!instanceID) continue;
            const Json segments = analyticsJSON(
                apiURL("/v1/analyticsReportInstances/" + percentEncodePathSegment(*instanceID) + "/segments"), token,
                "GET", {}, stop);
            for (const Json* segment : dataElements(segments)) {
                const auto url = reply::text(resourceAttributes(*segment), "url");
                // The file's address comes from the reply: fetched over https only, and without the token.
                if (!url || !isFetchableAddress(*url)) continue;
                const FetchResult file = fetch_(connectorRequest(*url, stop));
                // A file that can't be fetched or read is skipped and the rest still count, so the
                // result may lack some figures without an error.
                if (file.status != 200) continue;
                auto filePoints = analyticsSegmentPoints(file.body, *family);
                if (!filePoints) continue;
                // Points are appended, not merged: totals cover a single file. If two segments
                // give 3 and 4 first downloads for the same day, the result holds two points, not
                // one of 7.
                points.insert(points.end(), filePoints->begin(), filePoints->end());
            }
        }
    }
    return points;
}

} // namespace bw
