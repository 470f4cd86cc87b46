#include "platform/HttpSession.h"

#include "base/Saturating.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <stop_token>

namespace bw {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A caller's time limit in the clock's own ticks, held at the most the clock can count instead of
// overflowing (milliseconds reach a million times further than its nanoseconds).
SteadyClock::duration clockSpan(std::chrono::milliseconds span)
{
    constexpr auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::duration::max());
    constexpr auto shortest = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::duration::min());
    return std::chrono::duration_cast<SteadyClock::duration>(std::clamp(span, shortest, longest));
}

// `from` moved by `span`, saturating at the clock's far past and future.
SteadyClock::time_point movedBy(SteadyClock::time_point from, SteadyClock::duration span)
{
    return SteadyClock::time_point(
        SteadyClock::duration(saturatingAdd(from.time_since_epoch().count(), span.count())));
}

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrlHandle {
    CURLU* handle = curl_url();
    CurlUrlHandle() = default;
    CurlUrlHandle(const CurlUrlHandle&) = delete;
    CurlUrlHandle& operator=(const CurlUrlHandle&) = delete;
    ~CurlUrlHandle() { curl_url_cleanup(handle); }
};

std::string urlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string result(text);
    curl_free(text);
    return result;
}

// Where one hop of an exchange goes, checked against the transport rules.
struct Target {
    std::string url;
    std::string scheme;
    std::string host;
    std::string port;  // as curl reports it, including the scheme's default
    bool loopback = false;

    bool sameOrigin(const Target& other) const
    {
        return scheme == other.scheme && asciiEqualIgnoringCase(host, other.host) && port == other.port;
    }
};

Target checkedTarget(const std::string& text, bool isRedirect)
{
    CurlUrlHandle url;
    if (url.handle == nullptr || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        throw HttpError(HttpError::Kind::invalidURL, isRedirect ? "The server redirected to an invalid web address."
                                                                : "The web address is not valid.");
    }
    Target target;
    target.url = text;
    target.scheme = urlPart(url.handle, CURLUPART_SCHEME);
    target.host = urlPart(url.handle, CURLUPART_HOST);
    char* port = nullptr;
    if (curl_url_get(url.handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port != nullptr) {
        target.port = port;
        curl_free(port);
    }
    if ((target.scheme != "http" && target.scheme != "https") || target.host.empty()) {
        throw HttpError(HttpError::Kind::invalidURL, isRedirect
                                                         ? "The server redirected to an address that is not a web address."
                                                         : "The address is not an http or https web address.");
    }
    target.loopback = isLoopbackHost(target.host);
    if (target.scheme == "http" && !target.loopback) {
        throw HttpError(HttpError::Kind::insecure,
                        isRedirect ? "The server redirected to an unencrypted http address at " + target.host
                                         + "; only https is allowed."
                                   : "The address of " + target.host
                                         + " uses unencrypted http; only https is allowed.");
    }
    return target;
}

// Header lines are joined as "Name: value"; a line break in either would smuggle in another header.
void checkHeaders(const HttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        const bool badName = name.empty() || name.find_first_of(":\r\n \t") != std::string::npos;
        const bool badValue = value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos;
        if (badName || badValue) {
            throw HttpError(HttpError::Kind::invalidRequest,
                            "The request could not be sent because one of its headers is malformed.");
        }
    }
}

// Headers that carry nothing about who is asking; the only ones kept when a redirect leaves the origin.
bool isNeutralHeader(std::string_view name)
{
    static constexpr std::array names = {"Accept", "Accept-Language", "User-Agent", "Cache-Control"};
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return asciiEqualIgnoringCase(name, n); });
}

struct Transfer {
    std::size_t maxBodyBytes = 0;
    std::string body;
    HttpHeaders headers;
    bool bodyTooLarge = false;
    bool idleTimedOut = false;
    bool lookupTimedOut = false;
    bool cancelled = false;
    std::stop_token stop;
    SteadyClock::duration idleTimeout{0};
    SteadyClock::time_point lastActivity = SteadyClock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (transfer->body.size() + n > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->body.append(data, n);
    transfer->lastActivity = SteadyClock::now();
    return n;
}

size_t writeHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    transfer->lastActivity = SteadyClock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();  // an interim (1xx) response came before; keep only the final one
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return n;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    transfer->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stop.stop_requested()) {
        transfer->cancelled = true;
        return 1;
    }
    const auto now = SteadyClock::now();
    if (downloaded != transfer->lastDown || uploaded != transfer->lastUp) {
        transfer->lastDown = downloaded;
        transfer->lastUp = uploaded;
        transfer->lastActivity = now;
    } else if (now - transfer->lastActivity > transfer->idleTimeout) {
        transfer->idleTimedOut = true;
        return 1;
    }
    return 0;
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
};

struct MultiHandle {
    CURLM* handle = curl_multi_init();
    MultiHandle() = default;
    MultiHandle(const MultiHandle&) = delete;
    MultiHandle& operator=(const MultiHandle&) = delete;
    ~MultiHandle() { curl_multi_cleanup(handle); }
};

struct HopResult {
    long status = 0;
    std::string redirectUrl;
};

// An IP address needs no lookup.
bool isAddressLiteral(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return true;
    }
    in_addr v4{};
    return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1;
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

[[noreturn]] void failOutOfMemory()
{
    throw HttpError(HttpError::Kind::connectionFailed, "The request could not be prepared.");
}

// How long a host's name may take to be looked up. A resolver that has no answer from one name server tries
// the next after 5 s, whose answer comes right after; a name server that never answers would hold the request
// for every try the resolver makes (10 s and more), and each request after it that meets the same silence.
constexpr std::chrono::milliseconds nameLookupLimit{5500};

// Whether curl has the address of the host it connects to (or of its proxy).
bool hasLookedUp(CURL* handle)
{
    curl_off_t lookedUpAfter = 0;
    return curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &lookedUpAfter) == CURLE_OK && lookedUpAfter > 0;
}

// Runs one request without following redirects. The multi interface lets a stop request wake the
// transfer at once instead of at curl's next progress tick.
HopResult performHop(const Target& target, const std::string& method, const HttpHeaders& headers,
                     const std::string& body, const HttpRequest& request, SteadyClock::time_point deadline,
                     Transfer& transfer, NameServerSilence& silence)
{
    EasyHandle easy;
    MultiHandle multi;
    if (easy.handle == nullptr || multi.handle == nullptr) {
        failOutOfMemory();
    }
    CURL* h = easy.handle;
    curl_easy_setopt(h, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (target.loopback) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // never send loopback traffic through a proxy
    }

    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (method == "POST" || !body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        }
    }

    easy.headers = curl_slist_append(easy.headers, "Expect:");
    for (const auto& [name, value] : headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(easy.headers, line.c_str());
        if (next == nullptr) {
            failOutOfMemory();
        }
        easy.headers = next;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    const long remainingMs = std::max<long>(1, static_cast<long>(remaining.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remainingMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, remainingMs);
    // curl's own stall check works in whole seconds, which it counts again in milliseconds of a long; the
    // progress callback checks the exact limit.
    constexpr long longestStall = std::numeric_limits<long>::max() / 1000;
    const auto idleSeconds = std::clamp<long>(
        static_cast<long>(std::chrono::ceil<std::chrono::seconds>(request.idleTimeout).count()), 1, longestStall);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::size_t>(
                                                       request.maxBodyBytes, static_cast<std::size_t>(INT64_MAX))));

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    transfer.body.clear();
    transfer.headers.clear();
    transfer.lastActivity = SteadyClock::now();
    transfer.lastDown = 0;
    transfer.lastUp = 0;

    if (curl_multi_add_handle(multi.handle, h) != CURLM_OK) {
        failOutOfMemory();
    }
    CURLcode code = CURLE_OK;
    const auto lookupBegan = SteadyClock::now();
    const bool needsLookup = !isAddressLiteral(target.host);
    // A lookup given up is left to end on its own: curl would otherwise wait for the resolver's thread (its
    // every try) before the request could fail. The thread lets go of what it holds when the lookup ends.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    {
        std::stop_callback wake(request.stop, [&multi] { curl_multi_wakeup(multi.handle); });
        int running = 1;
        while (true) {
            if (curl_multi_perform(multi.handle, &running) != CURLM_OK) {
                code = CURLE_OUT_OF_MEMORY;
                break;
            }
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(multi.handle, &queued)) {
                    if (message->msg == CURLMSG_DONE) {
                        code = message->data.result;
                    }
                }
                break;
            }
            if (request.stop.stop_requested()) {
                transfer.cancelled = true;
                break;
            }
            if (SteadyClock::now() - transfer.lastActivity > transfer.idleTimeout) {
                transfer.idleTimedOut = true;
                break;
            }
            if (needsLookup && !hasLookedUp(h)) {
                const auto waited = SteadyClock::now() - lookupBegan;
                if (waited > nameLookupLimit) {
                    transfer.lookupTimedOut = true;
                    silence.unanswered(lookupBegan, SteadyClock::now());
                    break;
                }
                if (silence.reached(lookupBegan)) {
                    transfer.lookupTimedOut = true;
                    break;
                }
            }
            curl_multi_poll(multi.handle, nullptr, 0, 100, nullptr);
        }
    }
    curl_multi_remove_handle(multi.handle, h);

    if (transfer.cancelled) {
        throw HttpError(HttpError::Kind::cancelled, "The request was cancelled.");
    }
    if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        throw HttpError(HttpError::Kind::bodyTooLarge, "The response from " + target.host + " was too large.");
    }
    // A lookup that ends without an address, or that a time limit ends before it has one: the name, not the
    // exchange, failed (the sentences stay those of a failed connection and a time-out).
    const bool lookedUp = hasLookedUp(h);
    const bool timedOut = transfer.idleTimedOut || transfer.lookupTimedOut || code == CURLE_OPERATION_TIMEDOUT;
    if (code == CURLE_COULDNT_RESOLVE_HOST || (timedOut && !lookedUp && !isAddressLiteral(target.host))) {
        throw HttpError(HttpError::Kind::nameNotResolved,
                        timedOut ? "The request to " + target.host + " timed out."
                                 : "Could not connect to " + target.host + " (" + curl_easy_strerror(code) + ").",
                        target.host,
                        // Only a lookup that had its whole time says the name server is silent; one cut short by
                        // the request's own limit may have been answered a moment later.
                        transfer.lookupTimedOut ? HttpError::Lookup::unanswered : HttpError::Lookup::failed);
    }
    if (timedOut) {
        throw HttpError(HttpError::Kind::timedOut, "The request to " + target.host + " timed out.");
    }
    if (code != CURLE_OK) {
        throw HttpError(HttpError::Kind::connectionFailed,
                        "Could not connect to " + target.host + " (" + curl_easy_strerror(code) + ").");
    }

    HopResult result;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    char* redirect = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
        result.redirectUrl = redirect;
    }
    return result;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (asciiEqualIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

bool isLoopbackHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (asciiEqualIgnoringCase(host, "localhost")) {
        return true;
    }
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    }
    return false;
}

void NameServerSilence::unanswered(TimePoint began, TimePoint givenUp)
{
    const std::lock_guard lock(mutex_);
    if (!last_ || givenUp >= last_->second) {
        last_.emplace(began, givenUp);
    }
}

bool NameServerSilence::reached(TimePoint began) const
{
    const std::lock_guard lock(mutex_);
    return last_ && last_->first <= began && began < last_->second;
}

CurlHttpSession::CurlHttpSession()
{
    initializeCurlOnce();
}

HttpResponse CurlHttpSession::send(const HttpRequest& request)
{
    const auto deadline = movedBy(SteadyClock::now(), clockSpan(request.timeout));
    Target target = checkedTarget(request.url, false);
    checkHeaders(request.headers);
    if (request.stop.stop_requested()) {
        throw HttpError(HttpError::Kind::cancelled, "The request was cancelled.");
    }

    std::string method = request.method;
    std::string body = request.body;
    HttpHeaders headers = request.headers;
    Transfer transfer;
    transfer.maxBodyBytes = request.maxBodyBytes;
    transfer.stop = request.stop;
    transfer.idleTimeout = clockSpan(request.idleTimeout);

    for (int redirects = 0;; ++redirects) {
        const HopResult hop = performHop(target, method, headers, body, request, deadline, transfer, silence_);
        const bool isRedirect = hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307
                                || hop.status == 308;
        std::optional<Target> next;
        if (request.followRedirects && isRedirect && !hop.redirectUrl.empty()) {
            if (redirects >= request.maxRedirects) {
                throw HttpError(HttpError::Kind::tooManyRedirects,
                                "The server at " + target.host + " redirected too many times.");
            }
            next = checkedTarget(hop.redirectUrl, true);
            // As browsers do: 303 always, and 301/302 after a POST, continue with a GET without the body.
            if ((hop.status == 303 && method != "HEAD")
                || ((hop.status == 301 || hop.status == 302) && method == "POST")) {
                method = "GET";
                body.clear();
                std::erase_if(headers, [](const auto& h) {
                    return asciiEqualIgnoringCase(h.first, "Content-Type")
                           || asciiEqualIgnoringCase(h.first, "Content-Length");
                });
            }
            // A body still to be sent can hold a credential (a token exchange): it never goes to another
            // origin, so such a redirect is not followed and is itself the response.
            if (!body.empty() && !next->sameOrigin(target)) {
                next.reset();
            }
        }
        if (!next) {
            HttpResponse response;
            response.status = static_cast<int>(hop.status);
            response.headers = std::move(transfer.headers);
            response.body = std::move(transfer.body);
            response.url = target.url;
            return response;
        }
        // Credentials and anything else the caller added belong to the origin they were meant for.
        if (!next->sameOrigin(target)) {
            std::erase_if(headers, [](const auto& h) { return !isNeutralHeader(h.first); });
        }
        target = std::move(*next);
    }
}

UnresolvedHostMemory::UnresolvedHostMemory(std::shared_ptr<HttpSession> inner, std::chrono::milliseconds window,
                                           Clock clock)
    : inner_(std::move(inner)), window_(window), clock_(std::move(clock))
{
}

HttpResponse UnresolvedHostMemory::send(const HttpRequest& request)
{
    // An address that is not one goes to the inner session, which says why.
    std::string host;
    {
        CurlUrlHandle url;
        if (url.handle != nullptr && curl_url_set(url.handle, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK) {
            host = lowerCase(urlPart(url.handle, CURLUPART_HOST));
        }
    }
    if (!host.empty()) {
        const std::lock_guard lock(mutex_);
        if (silentUntil_ && clock_() < *silentUntil_) {
            throw HttpError(HttpError::Kind::nameNotResolved, "The request to " + host + " timed out.", host,
                            HttpError::Lookup::unanswered);
        }
        silentUntil_.reset();
        const auto remembered = failures_.find(host);
        if (remembered != failures_.end()) {
            if (clock_() < remembered->second.until) {
                throw HttpError(HttpError::Kind::nameNotResolved, remembered->second.sentence, host,
                                remembered->second.lookup);
            }
            failures_.erase(remembered);
        }
    }
    try {
        return inner_->send(request);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::nameNotResolved && !error.host().empty()) {
            const std::lock_guard lock(mutex_);
            const Failure failure{.until = movedBy(clock_(), clockSpan(window_)), .sentence = error.sentence(),
                                  .lookup = error.lookup()};
            failures_.insert_or_assign(lowerCase(error.host()), failure);
            if (error.lookup() == HttpError::Lookup::unanswered) silentUntil_ = failure.until;
        }
        throw;
    }
}

std::shared_ptr<HttpSession> defaultHttpSession()
{
    static const std::shared_ptr<HttpSession> session =
        std::make_shared<UnresolvedHostMemory>(std::make_shared<CurlHttpSession>());
    return session;
}

} // namespace bw
