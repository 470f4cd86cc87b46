#pragma once

#include "base/Error.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bw {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    HttpHeaders headers{};
    std::string body{};
    // Whole exchange, and the longest stretch without any bytes moving; a limit beyond what the clock
    // counts means no limit.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    // A response body larger than this fails with bodyTooLarge.
    std::size_t maxBodyBytes = 32u * 1024u * 1024u;
    // Redirects are not followed unless asked, and then only to https (or loopback http), and never to
    // another origin while a body is still to be sent (the redirect is then the response).
    bool followRedirects = false;
    int maxRedirects = 5;
    std::stop_token stop{};
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // names as received
    std::string body;
    std::string url;      // the address that answered (after redirects)

    // First header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpError : public Error {
public:
    enum class Kind {
        invalidURL,        // not an absolute http(s) address
        insecure,          // plain http to a host that is not loopback, or a redirect to it
        connectionFailed,  // refused, unreachable or TLS failure
        nameNotResolved,   // the host's name could not be looked up: no such name, or no answer in time
        timedOut,
        cancelled,
        bodyTooLarge,
        tooManyRedirects,
        invalidRequest,    // a header name or value that would break the request apart
        badServerResponse, // an answer the caller cannot use (a fetch given a status outside 200-299)
    };
    // How a name failed to be looked up: the name server said there is no such name (or could not be reached),
    // or it gave no answer in time.
    enum class Lookup { failed, unanswered };
    HttpError(Kind kind, const std::string& sentence, std::string host = {}, Lookup lookup = Lookup::failed)
        : Error(sentence), kind_(kind), host_(std::move(host)), lookup_(lookup) {}
    Kind kind() const { return kind_; }
    // For nameNotResolved: the host whose name was looked up (a redirect's, when it was one).
    const std::string& host() const { return host_; }
    // For nameNotResolved: whether the name server answered at all.
    Lookup lookup() const { return lookup_; }

private:
    Kind kind_;
    std::string host_;
    Lookup lookup_;
};

// One HTTP exchange at a time per call; implementations are safe to call from any thread.
class HttpSession {
public:
    virtual ~HttpSession() = default;
    // Any status is a response; only transport failures throw HttpError.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// The name server's silence as the lookups of one session find it: a lookup that waited its whole limit
// without an answer says the name server is silent, and so does every other lookup already waiting then that
// began no earlier (their questions went into the same silence). A lookup that begins after it was told is
// left alone here (the memory of unresolved hosts answers those). Safe to use from any thread.
class NameServerSilence {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A lookup that began at `began` had no answer by `givenUp`.
    void unanswered(TimePoint began, TimePoint givenUp);
    // Whether a lookup that began at `began`, and is still waiting, has met the silence told of last.
    bool reached(TimePoint began) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::pair<TimePoint, TimePoint>> last_; // when the lookup told of last began and was given up
};

// libcurl: https, plain http only to loopback hosts; gzip accepted. A request still waiting for its host's
// name gives up as soon as another of the session's lookups found the name server silent (NameServerSilence),
// with the same error it would have had at its own limit.
class CurlHttpSession final : public HttpSession {
public:
    CurlHttpSession();
    HttpResponse send(const HttpRequest& request) override;

private:
    NameServerSilence silence_;
};

// Remembers for a while each host whose name could not be looked up, and fails a request to it at once with
// the same error, as a resolver's negative cache does. Behind a network that drops name queries each lookup
// waits for its time-out; without this, work that asks the same host once per product waited that long for
// each product, and woke all the while. A lookup the name server gave no answer to is remembered for every
// host: another name asked of the same silent server would wait just as long.
class UnresolvedHostMemory final : public HttpSession {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds defaultWindow{30};

    explicit UnresolvedHostMemory(std::shared_ptr<HttpSession> inner, std::chrono::milliseconds window = defaultWindow,
                                  Clock clock = [] { return std::chrono::steady_clock::now(); });
    HttpResponse send(const HttpRequest& request) override;

private:
    struct Failure {
        std::chrono::steady_clock::time_point until;
        std::string sentence;
        HttpError::Lookup lookup = HttpError::Lookup::failed;
    };
    std::shared_ptr<HttpSession> inner_;
    std::chrono::milliseconds window_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Failure> failures_;  // by host, in lower case
    // Until when the name server is taken as silent, for every host.
    std::optional<std::chrono::steady_clock::time_point> silentUntil_;
};

// The process-wide session over libcurl, with the memory of unresolved hosts.
std::shared_ptr<HttpSession> defaultHttpSession();

// True for localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);

} // namespace bw
