#pragma once

// What every store connector shares: the fetch function that carries its exchanges, the addresses of the
// services it talks to, how it builds a request, and the interfaces of review and metric sources.
//
// A connector is an immutable value that holds its credentials and one fetch function. It builds each
// request itself, judges the HTTP status itself, caches no token, retries nothing and keeps no state between
// calls; its failures are ConnectorErrors carrying the sentence shown to the owner, or the fetch function's
// own error when the exchange itself failed.

#include "core/GrowthMetrics.h"
#include "core/UserVoice.h"
#include "platform/HttpSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

// One exchange as a connector sees it.
struct FetchResult {
    int status = 0;    // the HTTP status; 0 when the reply was not an HTTP response
    std::string body;  // the response bytes

    bool operator==(const FetchResult&) const = default;
};

// Carries one request to its reply. It judges no status (200, 404 and 500 all return); only a failure of the
// exchange itself (no connection, time-out, cancellation through the request's stop token) throws, and the
// connectors pass that error on unchanged. Must be safe to call from any thread.
using ConnectorFetch = std::function<FetchResult(const HttpRequest&)>;

// The idle limit every connector request carries.
inline constexpr std::chrono::seconds connectorRequestTimeout{60};
// The idle limit the default fetch puts in its place.
inline constexpr std::chrono::seconds fetchIdleTimeout{30};
// Time limits are idle limits: a large reply that keeps arriving is not cut off before this (the session's
// body cap bounds it as well).
inline constexpr std::chrono::hours connectorExchangeLimit{24 * 7};

// The default fetch function, for every connector the application builds: sends a copy of the request over the
// process-wide session with its idle limit set to 30 seconds, whatever the request carried.
FetchResult fetchHTTPData(const HttpRequest& request);
// The same rule over another session (tests hand in a recording session).
ConnectorFetch fetchThrough(std::shared_ptr<HttpSession> session);

// The addresses (scheme and host, no trailing slash) of the services the connectors talk to, with the public
// services' defaults. Connectors take them at construction; only tests give others.
struct ConnectorEndpoints {
    // Apple's public store services: app lookup ("/lookup"), store search ("/search") and the customer-reviews
    // feed ("/us/rss/customerreviews/...").
    std::string storeLookup = "https://itunes.apple.com";
    std::string storeSearch = "https://itunes.apple.com";
    std::string customerReviewsFeed = "https://itunes.apple.com";
    // The authenticated services.
    std::string appStoreConnect = "https://api.appstoreconnect.apple.com";
    std::string googleToken = "https://oauth2.googleapis.com/token";  // a complete address
    std::string androidPublisher = "https://androidpublisher.googleapis.com";
    std::string searchConsole = "https://www.googleapis.com";

    bool operator==(const ConnectorEndpoints&) const = default;
};

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// "name=value&name=value", names and values percent-encoded as query values, in the given order.
std::string queryString(const QueryItems& items);

// Addresses taken from a service's reply (a next page, a file to download) are outside data.
// True when the address is a web address that may be fetched at all: https, or plain http to this computer
// (where the tests' loopback servers listen).
bool isFetchableAddress(std::string_view address);
// True when the address is fetchable and has the origin's scheme, host and port, so the credentials meant for
// the service at `origin` may go with it.
bool hasSameOrigin(std::string_view address, std::string_view origin);

// A request the way every connector builds one: GET, no headers, the 60-second idle limit, redirects followed
// (only to https, as the session allows), the caller's stop token.
HttpRequest connectorRequest(std::string url, std::stop_token stop = {});

// A source of reviews of one app.
class ReviewConnector {
public:
    virtual ~ReviewConnector() = default;

    virtual ReviewSource source() const = 0;
    // Returns normally when the stored credentials work; throws ConnectorError or the fetch function's error.
    virtual void checkAccess(std::stop_token stop = {}) const = 0;
    // The app's reviews in the order the service delivered them. identifier: a bundle ID or package name,
    // used as given. Throws ConnectorError, the fetch function's error or a JSON decoding error.
    virtual std::vector<ReviewRecord> fetchReviews(const std::string& identifier, std::stop_token stop = {}) const = 0;

protected:
    ReviewConnector() = default;
    ReviewConnector(const ReviewConnector&) = default;
    ReviewConnector& operator=(const ReviewConnector&) = default;
};

// A source of daily store or search figures.
class MetricConnector {
public:
    virtual ~MetricConnector() = default;

    virtual std::vector<MetricPoint> fetchMetrics(const std::string& identifier, std::stop_token stop = {}) const = 0;

protected:
    MetricConnector() = default;
    MetricConnector(const MetricConnector&) = default;
    MetricConnector& operator=(const MetricConnector&) = default;
};

} // namespace bw
