/*
 * Builds connector requests, carries them over an HTTP session, and decides which addresses may be
 * fetched at all. A request starts in connectorRequest, the connector adjusts it, and it then goes
 * through fetchHTTPData or a function made by fetchThrough. Both end in fetchOver, which reduces
 * the reply to its status and body.
 */
#include "connectors/Connector.h"

#include "base/Url.h"

namespace bw {

namespace {

// A missing port counts as the scheme's default, so an https address with no port and one with
// port 443 compare as the same origin.
int effectivePort(const Url& url) { return url.port.value_or(url.scheme == "https" ? 443 : 80); }

FetchResult fetchOver(HttpSession& session, const HttpRequest& request) {
    HttpRequest copy = request;
    // Replaces the 60 seconds from connectorRequest with 30, on a copy because the caller's
    // request is const.
    copy.idleTimeout = fetchIdleTimeout;
    auto response = session.send(copy);
    return {response.status, std::move(response.body)};
}

} // namespace

FetchResult fetchHTTPData(const HttpRequest& request) {
    // Created on the first call and then shared; C++ initialises a local static once even when
    // threads race to it.
    static const std::shared_ptr<HttpSession> session = defaultHttpSession();
    return fetchOver(*session, request);
}

ConnectorFetch fetchThrough(std::shared_ptr<HttpSession> session) {
    // The returned function holds a share of the session, which keeps it alive as long as any copy
    // of the function exists.
    return [session = std::move(session)](const HttpRequest& request) { return fetchOver(*session, request); };
}

std::string queryString(const QueryItems& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) query += '&';
        query += percentEncode(name);
        query += '=';
        query += percentEncode(value);
    }
    return query;
}

bool isFetchableAddress(std::string_view address) {
    const auto url = Url::parseWeb(address);
    return url && (url->scheme == "https" || isLoopbackHost(url->host));
}

bool hasSameOrigin(std::string_view address, std::string_view origin) {
    // Plain http to another machine is refused here even when the origin is that same http
    // address.
    if (!isFetchableAddress(address)) return false;
    const auto url = Url::parseWeb(address);
    const auto home = Url::parseWeb(origin);
    return url && home && url->scheme == home->scheme && url->host == home->host &&
           effectivePort(*url) == effectivePort(*home);
}

HttpRequest connectorRequest(std::string url, std::stop_token stop) {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.idleTimeout = connectorRequestTimeout;
    request.timeout = connectorExchangeLimit;
    request.followRedirects = true;
    request.stop = std::move(stop);
    return request;
}

} // namespace bw
