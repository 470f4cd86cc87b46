/*
 * Wraps an HTTP session as a function that returns the body or throws.
 */
#include "platform/Fetch.h"

#include <chrono>
#include <utility>

namespace bw {

FetchFunction standardFetcher(std::shared_ptr<HttpSession> session) {
    // The function shares ownership of the session, which lives as long as any copy.
    return [session = std::move(session)](const std::string& url) {
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(20);
        request.idleTimeout = std::chrono::seconds(20);
        request.followRedirects = true;
        HttpResponse response = session->send(request);
        if (response.status < 200 || response.status > 299) {
            throw HttpError(HttpError::Kind::badServerResponse,
                            "The server answered with status " + std::to_string(response.status) + ".");
        }
        // A member is not moved implicitly; without this the body would be copied.
        return std::move(response.body);
    };
}

FetchFunction standardFetcher() {
    return standardFetcher(defaultHttpSession());
}

} // namespace bw
