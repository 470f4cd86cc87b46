/*
 * Tests the HTTP session over real sockets, mostly against a LoopbackServer: responses, time
 * limits, cancelling, the body cap, redirects, and the addresses and headers it refuses. Failing
 * exchanges go through one helper that turns the thrown HttpError into a return value, so that a
 * test can check its kind and wording. Most tests of remembered name failures replace the network
 * with a scripted inner session and the clock with a variable, which makes the time windows exact
 * without sleeping. The final test exercises the LoopbackServer itself.
 */
#include "platform/HttpSession.h"
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bw {
namespace {

using namespace std::chrono_literals;
using Reply = LoopbackServer::Reply;

// Sends through a new session and returns the error it throws. ADD_FAILURE marks the test as
// failed but does not leave the function, so the error returned after it only satisfies the return
// type.
HttpError sendExpectingError(const HttpRequest& request)
{
    try {
        CurlHttpSession().send(request);
    } catch (const HttpError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an HttpError for " << request.url;
    return HttpError(HttpError::Kind::invalidURL, "");
}

TEST(HttpSession, GetsResponseAndSendsHeadersAndBody)
{
    LoopbackServer server;
    // The query is part of the match, so a session that dropped it would get a 404 instead of this
    // reply.
    server.on({"POST", "/v1/items", "page=2"},
              {.status = 200, .headers = {{"Content-Type", "application/json"}, {"X-Request-Id", "abc"}},
               .body = R"({"ok":true})"});

    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/v1/items?page=2");
    request.headers = {{"Authorization", "Bearer k1"}, {"Content-Type", "application/json"}};
    request.body = R"({"q":1})";
    const HttpResponse response = CurlHttpSession().send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    // The server sent these names in mixed case; lookups in lower and upper case must both find
    // them. A missing header gives nullopt, not an empty string.
    EXPECT_EQ(response.header("x-request-id"), "abc");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
    EXPECT_EQ(response.url, request.url);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/items");
    EXPECT_EQ(requests[0].query, "page=2");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer k1");
    EXPECT_EQ(requests[0].body, R"({"q":1})");
}

// The scripted 429 and 500 and the server's own 404 for a path without a route all come back as
// responses, so callers have to look at the status themselves.
TEST(HttpSession, StatusOtherThanSuccessIsAResponse)
{
    LoopbackServer server;
    server.on({"GET", "/limited"}, {.status = 429, .headers = {{"Retry-After", "17"}}, .body = "slow down"});
    server.on({"GET", "/broken"}, {.status = 500, .body = "oops"});

    const HttpResponse limited = CurlHttpSession().send({.url = server.url("/limited")});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("retry-after"), "17");
    EXPECT_EQ(limited.body, "slow down");

    EXPECT_EQ(CurlHttpSession().send({.url = server.url("/broken")}).status, 500);
    EXPECT_EQ(CurlHttpSession().send({.url = server.url("/unknown")}).status, 404);
}

TEST(HttpSession, CompressedBodiesAreDecoded)
{
    LoopbackServer server;
    // Long, repetitive text with a text content type, so that the server compresses it. Getting
    // the same 20000 characters back then shows that the session decoded them.
    const std::string text(20000, 'x');
    server.on({"GET", "/text"}, {.headers = {{"Content-Type", "text/plain"}}, .body = text});

    const HttpResponse response = CurlHttpSession().send({.url = server.url("/text")});
    EXPECT_EQ(response.body, text);
    EXPECT_TRUE(response.header("Content-Encoding").has_value());  // the server picks gzip or brotli
    EXPECT_NE(server.requests().at(0).header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
}

TEST(HttpSession, RefusedPortIsAConnectionFailure)
{
    // A socket bound but not listening refuses connections, and keeps the port from being reused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one, which getsockname then reads
    // back into address.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);

    const HttpError error = sendExpectingError({.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"});
    close(fd);
    EXPECT_EQ(error.kind(), HttpError::Kind::connectionFailed);
    EXPECT_NE(error.sentence().find("127.0.0.1"), std::string::npos);
}

TEST(HttpSession, ConnectionClosedWithoutReplyIsAConnectionFailure)
{
    LoopbackServer server;
    server.on({"GET", "/drop"}, {.closeWithoutReply = true});
    EXPECT_EQ(sendExpectingError({.url = server.url("/drop")}).kind(), HttpError::Kind::connectionFailed);
    // One recorded request shows that the server was reached and that the session did not try
    // again after the drop.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSession, TimeLimitsEndSlowExchanges)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds idleTimeout;
    };
    // Each case sets one limit to 300 ms and the other to 60 s. The server answers after 30 s, so
    // only the short limit can end the exchange with a timeout.
    const Case cases[] = {
        {"overall", 300ms, 60s},
        {"idle", 60s, 300ms},
    };
    LoopbackServer server;
    // The 30 s are not waited out at the end of the test, because destroying the server ends the
    // delay early.
    server.on({"GET", "/slow"}, {.body = "late", .delay = 30s});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request{.url = server.url("/slow"), .headers = {{"Authorization", "Bearer secret-key-123"}}};
        request.timeout = c.timeout;
        request.idleTimeout = c.idleTimeout;
        const HttpError error = sendExpectingError(request);
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
        // The message must not repeat the key that was sent in the request's header.
        EXPECT_EQ(error.sentence().find("secret-key-123"), std::string::npos) << error.sentence();
    }
}

TEST(HttpSession, TimeLimitsBeyondTheClocksReachMeanNoLimit)
{
    // Milliseconds reach a million times further than the clock's nanoseconds: the deadline saturates.
    LoopbackServer server;
    server.on({"GET", "/"}, {.body = "hello"});
    HttpRequest request{.url = server.url("/")};
    // If adding this to the current time overflowed, the deadline could land in the past and the
    // request would time out at once instead of returning 200.
    request.timeout = std::chrono::milliseconds::max();
    request.idleTimeout = std::chrono::milliseconds::max();
    const HttpResponse response = CurlHttpSession().send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
}

TEST(HttpSession, StopRequestCancelsWhileServerDelays)
{
    LoopbackServer server;
    server.on({"GET", "/slow"}, {.body = "late", .delay = 30s});
    std::stop_source stop;
    // Waits until the request has been recorded, which the server does before it starts its delay.
    // The stop therefore arrives while the session is waiting for the answer and not before it has
    // sent anything.
    std::thread stopper([&] {
        while (server.requests().empty()) {
            std::this_thread::yield();
        }
        stop.request_stop();
    });
    HttpRequest request{.url = server.url("/slow")};
    request.stop = stop.get_token();
    const HttpError error = sendExpectingError(request);
    // The thread uses stop and server by reference, so it has to end before they are destroyed.
    stopper.join();
    EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
}

TEST(HttpSession, StopRequestedBeforeSendingSendsNothing)
{
    LoopbackServer server;
    server.on({"GET", "/"}, {.body = "hello"});
    std::stop_source stop;
    // The token is already stopped when send is called. The empty record at the end shows that the
    // session looked at it before sending, not just while waiting.
    stop.request_stop();
    HttpRequest request{.url = server.url("/")};
    request.stop = stop.get_token();
    EXPECT_EQ(sendExpectingError(request).kind(), HttpError::Kind::cancelled);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, BodyCapIsEnforced)
{
    struct Case {
        const char* name;
        const char* contentType;  // text is sent compressed, so the cap must apply to the decoded body
        std::size_t bodySize;
        std::size_t cap;
        bool fits;
    };
    // 5000 bytes against caps of 4999 and 5000 test the edge: a body exactly as long as the cap
    // fits. In the compressed case 500000 equal letters shrink far below the cap of 100000 on the
    // wire, so only a count of decoded bytes can refuse them.
    const Case cases[] = {
        {"raw over", "application/octet-stream", 5000, 4999, false},
        {"raw exactly", "application/octet-stream", 5000, 5000, true},
        {"compressed over", "text/plain", 500000, 100000, false},
        {"large raw over", "application/octet-stream", 4000000, 1000000, false},
    };
    LoopbackServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/body" + std::to_string(c.bodySize);
        // The first two cases share the path /body5000. The route added by the second one wins
        // over the first, and both serve the same body.
        server.on({"GET", path}, {.headers = {{"Content-Type", c.contentType}}, .body = std::string(c.bodySize, 'b')});
        HttpRequest request{.url = server.url(path)};
        request.maxBodyBytes = c.cap;
        if (c.fits) {
            EXPECT_EQ(CurlHttpSession().send(request).body.size(), c.bodySize);
        } else {
            EXPECT_EQ(sendExpectingError(request).kind(), HttpError::Kind::bodyTooLarge);
        }
    }
}

TEST(HttpSession, RedirectsAreFollowedOnlyWhenAskedAndOnlyToSafeAddresses)
{
    LoopbackServer server;
    // X-Hop is sent only with the redirect, so finding it in the followed response would mean that
    // headers of two responses were mixed.
    server.on({"GET", "/start"}, {.status = 302, .headers = {{"Location", "/final"}, {"X-Hop", "first"}}});
    server.on({"GET", "/final"}, {.status = 200, .body = "arrived"});
    server.on({"GET", "/to-http"}, {.status = 301, .headers = {{"Location", "http://example.com/"}}});
    server.on({"GET", "/loop"}, {.status = 307, .headers = {{"Location", "/loop"}}});

    // Not asked: the redirect itself is the response.
    const HttpResponse unfollowed = CurlHttpSession().send({.url = server.url("/start")});
    EXPECT_EQ(unfollowed.status, 302);
    EXPECT_EQ(unfollowed.header("Location"), "/final");
    EXPECT_EQ(server.requests().size(), 1u);

    // Asked: followed, and only the final response's headers are kept.
    HttpRequest follow{.url = server.url("/start")};
    follow.followRedirects = true;
    const HttpResponse followed = CurlHttpSession().send(follow);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.url, server.url("/final"));
    EXPECT_EQ(followed.header("X-Hop"), std::nullopt);

    // Plain http to a host outside loopback is refused as a redirect target, just as it is for a
    // first request. When redirects are not followed, the same 301 is an ordinary response.
    HttpRequest toHttp{.url = server.url("/to-http")};
    toHttp.followRedirects = true;
    EXPECT_EQ(sendExpectingError(toHttp).kind(), HttpError::Kind::insecure);
    EXPECT_EQ(CurlHttpSession().send({.url = server.url("/to-http")}).status, 301);

    // The record also holds the earlier requests, so they are subtracted. With maxRedirects at 2,
    // the session sends the first request and follows two redirects, three requests in all; the
    // third 307 then raises the error.
    const std::size_t before = server.requests().size();
    HttpRequest loop{.url = server.url("/loop")};
    loop.followRedirects = true;
    loop.maxRedirects = 2;
    EXPECT_EQ(sendExpectingError(loop).kind(), HttpError::Kind::tooManyRedirects);
    EXPECT_EQ(server.requests().size() - before, 3u);
}

TEST(HttpSession, RedirectAfterPostBecomesGetAndCredentialsStayWithTheirOrigin)
{
    LoopbackServer server;
    // Same server, but "localhost" is another origin than "127.0.0.1".
    const std::string otherOrigin = "http://localhost:" + std::to_string(server.port()) + "/landing";
    // A 303 asks for the new address to be fetched with GET, so the method changes and the body
    // and its Content-Type are dropped.
    server.on({"POST", "/submit"}, {.status = 303, .headers = {{"Location", otherOrigin}}});
    // Only GET is routed here, so a session that repeated the POST would get a 404 and not "done".
    server.on({"GET", "/landing"}, {.body = "done"});

    HttpRequest request{.method = "POST", .url = server.url("/submit")};
    // Authorization and X-Api-Key must not reach the other origin. Accept carries no credential
    // and must arrive, which shows that the headers are not simply all dropped.
    request.headers = {{"Authorization", "Bearer k1"}, {"X-Api-Key", "k2"}, {"Accept", "text/plain"},
                       {"Content-Type", "application/json"}};
    request.body = "{}";
    request.followRedirects = true;
    EXPECT_EQ(CurlHttpSession().send(request).body, "done");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer k1");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header("X-Api-Key"), std::nullopt);
    EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[1].header("Accept"), "text/plain");
}

TEST(HttpSession, BodiesAreNeverRedirectedToAnotherOrigin)
{
    LoopbackServer server;
    // Same server, but "localhost" is another origin than "127.0.0.1".
    const std::string otherOrigin = "http://localhost:" + std::to_string(server.port());
    struct Case {
        const char* name;
        const char* method;
        int status;
        std::string location;
        bool followed;
    };
    // 307 and 308 keep the method and the body, and so does a 301 for a PUT. In these cases the
    // refresh token in the body would travel to the other origin, so the session stops at the
    // redirect. The last case shows that the same 307 is followed within one origin.
    const Case cases[] = {
        {"307 elsewhere", "POST", 307, otherOrigin + "/landing", false},
        {"308 elsewhere", "POST", 308, otherOrigin + "/landing", false},
        {"301 elsewhere keeps a PUT's body", "PUT", 301, otherOrigin + "/landing", false},
        {"307 to the same origin", "POST", 307, server.url("/landing"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Status and method keep the paths of different redirects apart. Both 307 cases use
        // /token-307-POST, where the later route wins and leads to the same origin.
        const std::string path = "/token-" + std::to_string(c.status) + "-" + c.method;
        server.on({c.method, path}, {.status = c.status, .headers = {{"Location", c.location}}});
        server.on({c.method, "/landing"}, {.body = "landed"});
        // The cases share one server and its record, so each counts from here.
        const std::size_t before = server.requests().size();

        HttpRequest request{.method = c.method, .url = server.url(path)};
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = "grant_type=refresh_token&refresh_token=secret-token";
        request.followRedirects = true;
        const HttpResponse response = CurlHttpSession().send(request);

        const auto requests = server.requests();
        // Both host names lead to this same server, so a request sent to the other origin would
        // show up in the record as a second one.
        ASSERT_EQ(requests.size() - before, c.followed ? 2u : 1u);
        if (c.followed) {
            EXPECT_EQ(response.body, "landed");
            // A followed 307 has to repeat the request whole, with its body and the Content-Type
            // that describes it.
            EXPECT_EQ(requests.back().body, request.body);
            EXPECT_EQ(requests.back().header("Content-Type"), "application/x-www-form-urlencoded");
        } else {
            // The redirect itself is the response, as when redirects are not followed at all.
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.header("Location"), c.location);
        }
    }
}

TEST(HttpSession, AddressesAreCheckedBeforeAnyConnection)
{
    // Plain http outside loopback is insecure, while another scheme or text that is no address is
    // an invalid URL. The host localhost.example.com makes sure that the name is compared whole
    // and not by how it begins.
    struct Case {
        std::string url;
        HttpError::Kind kind;
    };
    // A connection attempt to these would fail differently (or hang); the kind shows none was made.
    const std::vector<Case> cases = {
        {"http://example.com/", HttpError::Kind::insecure},
        {"http://192.0.2.1:9/", HttpError::Kind::insecure},
        {"http://[2001:db8::1]/", HttpError::Kind::insecure},
        {"http://localhost.example.com/", HttpError::Kind::insecure},
        {"ftp://127.0.0.1/", HttpError::Kind::invalidURL},
        {"file:///etc/passwd", HttpError::Kind::invalidURL},
        {"not a url", HttpError::Kind::invalidURL},
        {"", HttpError::Kind::invalidURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(sendExpectingError({.url = c.url}).kind(), c.kind);
    }
}

TEST(HttpSession, HeadersThatWouldSplitTheRequestAreRefused)
{
    LoopbackServer server;
    server.on({"GET", "/"}, {.body = "hello"});
    // Each entry is a complete header list: a line break in a value, a line break in a name, and
    // an empty name. Sent as they are, the line breaks would end the header early and let the rest
    // pass for a header of its own.
    const HttpHeaders bad[] = {
        {{"X-Key", "abc\r\nX-Injected: 1"}},
        {{"X-Key\r\nX-Injected", "1"}},
        {{"", "value"}},
    };
    for (const auto& headers : bad) {
        const HttpError error = sendExpectingError({.url = server.url("/"), .headers = headers});
        EXPECT_EQ(error.kind(), HttpError::Kind::invalidRequest);
        // A header's value may be a key, so the message must not quote the one it refuses.
        EXPECT_EQ(error.sentence().find("abc"), std::string::npos);
    }
    // The refusal comes before sending, so the server has seen none of the three requests.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, LoopbackHosts)
{
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},      {"LocalHost", true},     {"127.0.0.1", true},     {"127.255.3.4", true},
        {"::1", true},            {"[::1]", true},         {"128.0.0.1", false},    {"126.0.0.1", false},
        {"example.com", false},   {"localhost.evil", false}, {"127.0.0.1.nip.io", false}, {"::2", false},
        {"", false},              {"0.0.0.0", false},
    };
    for (const auto& [host, loopback] : cases) {
        EXPECT_EQ(isLoopbackHost(host), loopback) << host;
    }
}

TEST(HttpSession, DefaultSessionIsShared)
{
    EXPECT_NE(defaultHttpSession(), nullptr);
    // The same pointer twice means that callers share one session, and with it the name failures
    // it remembers.
    EXPECT_EQ(defaultHttpSession(), defaultHttpSession());
}

TEST(HttpSession, NameThatCannotBeLookedUpIsANameFailure)
{
    // A label longer than 63 characters is no name: the lookup fails without asking a name server.
    const std::string host = std::string(64, 'a') + ".invalid";
    // Uses https because plain http to a host outside loopback is refused before its name is
    // looked up.
    const HttpError error = sendExpectingError({.url = "https://" + host + "/feed"});
    EXPECT_EQ(error.kind(), HttpError::Kind::nameNotResolved);
    EXPECT_EQ(error.host(), host);
    EXPECT_NE(error.sentence().find(host), std::string::npos);
}

TEST(NameServerSilence, ALookupWaitingWhenAnEarlierOneGaveUpUnansweredMeetsTheSameSilence)
{
    using namespace std::chrono_literals;
    // Times are given as offsets from this fixed point, so no real clock takes part.
    const NameServerSilence::TimePoint start{};
    NameServerSilence silence;
    // Nothing has been reported yet, so no lookup is held to be waiting in vain.
    EXPECT_FALSE(silence.reached(start));

    // A lookup that began at 1 s had no answer by 6.5 s.
    silence.unanswered(start + 1s, start + 6500ms);
    struct Case {
        std::chrono::milliseconds began;
        bool reached;
    };
    // The silence covers lookups that began from 1 s up to, but not including, 6.5 s: 1000 and
    // 6499 ms are inside, 500 and 6500 ms outside.
    const std::vector<Case> cases{
        {1000ms, true},  // began with it
        {3000ms, true},  // began later, still waiting when it gave up
        {6499ms, true},
        {500ms, false},  // began earlier: its own limit comes first
        {6500ms, false}, // began once it had given up: the memory of unresolved hosts answers those
        {9000ms, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.began.count());
        EXPECT_EQ(silence.reached(start + test.began), test.reached);
    }

    // A silence told late of a lookup given up earlier leaves the later one standing.
    silence.unanswered(start, start + 5500ms);
    // The late report covers 0 to 5.5 s and ends before the one already held, from 1 to 6.5 s. Had
    // it been taken over, a beginning at 500 ms would now count as reached.
    EXPECT_TRUE(silence.reached(start + 3s));
    EXPECT_FALSE(silence.reached(start + 500ms));
    // A later one takes its place.
    silence.unanswered(start + 20s, start + 25500ms);
    // The held span is now 20 to 25.5 s. It replaces the earlier one instead of joining it, so 3 s
    // is no longer covered.
    EXPECT_TRUE(silence.reached(start + 21s));
    EXPECT_FALSE(silence.reached(start + 3s));
}

HttpResponse answered(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

// Answers each request as the test says, and keeps the address of each that reached it.
class ScriptedSession final : public HttpSession {
public:
    std::vector<std::string> asked;
    std::function<HttpResponse(const HttpRequest&)> answer = [](const HttpRequest&) { return answered(200); };
    HttpResponse send(const HttpRequest& request) override
    {
        // Noted before answer runs, because answer may throw and a failed request has to be
        // counted as well.
        asked.push_back(request.url);
        return answer(request);
    }
};

TEST(UnresolvedHostMemory, AHostWhoseNameFailedFailsAtOnceWithinTheWindow)
{
    auto inner = std::make_shared<ScriptedSession>();
    inner->answer = [](const HttpRequest& request) -> HttpResponse {
        if (request.url.starts_with("https://feed.example")) {
            throw HttpError(HttpError::Kind::nameNotResolved, "The name feed.example could not be looked up.",
                            "feed.example");
        }
        return answered(200);
    };
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // The clock function captures now by reference, so adding to now moves the memory's time
    // forward.
    UnresolvedHostMemory session(inner, 30s, [&] { return now; });

    // Asked 0, 10 and 20 s after the failure, inside the window of 30 s. The addresses differ in
    // letter case, port and path, so the failure has to be remembered for the host alone, without
    // regard to case.
    for (const char* url : {"https://feed.example/a/1", "https://FEED.example/a/2", "https://feed.example:8443/b"}) {
        SCOPED_TRACE(url);
        try {
            session.send({.url = url});
            ADD_FAILURE() << "the request was answered";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::nameNotResolved);
            EXPECT_EQ(error.sentence(), "The name feed.example could not be looked up.");
        }
        now += 10s;
    }
    // Only the first lookup was waited for; another host is asked as before.
    EXPECT_EQ(inner->asked, (std::vector<std::string>{"https://feed.example/a/1"}));
    EXPECT_EQ(session.send({.url = "https://other.example/"}).status, 200);
    EXPECT_EQ(inner->asked.size(), 2u);

    // Once the window has passed, the name is looked up again.
    now += 1s;
    // Three steps of 10 s and one more second make 31 s, just past the window. The refusals at 10
    // and 20 s must not have prolonged it. The inner session throws again, and this is the third
    // request to reach it, after feed.example and other.example.
    EXPECT_THROW(session.send({.url = "https://feed.example/a/3"}), HttpError);
    EXPECT_EQ(inner->asked.size(), 3u);
}

TEST(UnresolvedHostMemory, OnlyANameFailureOfThatHostIsRemembered)
{
    struct Case {
        const char* name;
        HttpError failure;
        const char* askedAgain;  // the request after the failure, which must reach the inner session
    };
    const Case cases[] = {
        {"refused", HttpError(HttpError::Kind::connectionFailed, "Could not connect to api.example."),
         "https://api.example/v1"},
        {"timed out", HttpError(HttpError::Kind::timedOut, "The request to api.example timed out."),
         "https://api.example/v1"},
        {"cancelled", HttpError(HttpError::Kind::cancelled, "The request was cancelled."), "https://api.example/v1"},
        // A redirect's host whose name failed: the host first asked still answers.
        {"redirect's host", HttpError(HttpError::Kind::nameNotResolved, "gone", "cdn.example"),
         "https://api.example/v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<ScriptedSession>();
        bool failed = false;
        // Fails the first request and answers the next with 204, so that status can only come from
        // a second request that reached the inner session.
        inner->answer = [&](const HttpRequest&) -> HttpResponse {
            if (!failed) {
                failed = true;
                throw c.failure;
            }
            return answered(204);
        };
        UnresolvedHostMemory session(inner);
        EXPECT_THROW(session.send({.url = "https://api.example/v1"}), HttpError);
        EXPECT_EQ(session.send({.url = c.askedAgain}).status, 204);
        EXPECT_EQ(inner->asked.size(), 2u);
    }
}

TEST(UnresolvedHostMemory, ANameServerThatGaveNoAnswerFailsEveryHostAtOnceWithinTheWindow)
{
    auto inner = std::make_shared<ScriptedSession>();
    inner->answer = [](const HttpRequest& request) -> HttpResponse {
        if (request.url.starts_with("https://feed.example")) {
            // With this mark the failure means that the name server stayed silent, not that it
            // rejected the name. Silence says nothing about one host in particular, so it is held
            // against other hosts too.
            throw HttpError(HttpError::Kind::nameNotResolved, "The request to feed.example timed out.",
                            "feed.example", HttpError::Lookup::unanswered);
        }
        return answered(200);
    };
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    UnresolvedHostMemory session(inner, 30s, [&] { return now; });
    EXPECT_THROW(session.send({.url = "https://feed.example/a"}), HttpError);
    now += 29s;
    try {
        // This host was never asked before. Its failure must carry its own name, in lower case, in
        // both host() and the sentence, and not that of feed.example.
        session.send({.url = "https://Other.example/b"});
        ADD_FAILURE() << "the request was answered";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::nameNotResolved);
        EXPECT_EQ(error.lookup(), HttpError::Lookup::unanswered);
        EXPECT_EQ(error.host(), "other.example");
        EXPECT_EQ(error.sentence(), "The request to other.example timed out.");
    }
    EXPECT_EQ(inner->asked.size(), 1u);
    // Once the window has passed, names are asked again.
    now += 2s;
    // 29 s and 2 s make 31 s since the failure, past the window of 30, so the request reaches the
    // inner session.
    EXPECT_EQ(session.send({.url = "https://other.example/b"}).status, 200);
    EXPECT_EQ(inner->asked.size(), 2u);
}

TEST(UnresolvedHostMemory, TheDefaultSessionRemembersNamesThatFailed)
{
    // A label of 64 characters is one over the limit, so the lookup fails on this machine without
    // a name server.
    const std::string host = std::string(64, 'b') + ".invalid";
    const auto session = defaultHttpSession();
    // Stops the test here if the default session does not have the memory as its outermost layer.
    ASSERT_NE(dynamic_cast<UnresolvedHostMemory*>(session.get()), nullptr);
    // Both passes must give the same kind and host, so that a remembered failure looks to the
    // caller like a fresh one.
    for (int i = 0; i < 2; ++i) {
        try {
            session->send({.url = "https://" + host + "/"});
            ADD_FAILURE() << "the request was answered";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::nameNotResolved);
            EXPECT_EQ(error.host(), host);
        }
    }
}

TEST(LoopbackServer, RoutesByQueryAndRepliesInSequence)
{
    LoopbackServer server;
    // Added before the route without a query, so it would lose the request for page 2 if only the
    // order of adding counted.
    server.on({"GET", "/items", "page=2"}, {.body = "second page"});
    server.on({"GET", "/items"}, {.body = "any page"});
    server.onSequence({"GET", "/retry"}, std::vector<Reply>{{.status = 429}, {.status = 503}, {.status = 200}});
    CurlHttpSession session;

    EXPECT_EQ(session.send({.url = server.url("/items?page=2")}).body, "second page");
    EXPECT_EQ(session.send({.url = server.url("/items?page=3")}).body, "any page");
    EXPECT_EQ(session.send({.url = server.url("/items")}).body, "any page");
    // The path has a route, but only for GET, so DELETE falls through to the 404.
    EXPECT_EQ(session.send({.method = "DELETE", .url = server.url("/items")}).status, 404);

    std::vector<int> statuses;
    // Four requests meet three replies, so the fourth has to repeat the final 200.
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(session.send({.url = server.url("/retry")}).status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{429, 503, 200, 200}));
    // Three GETs of /items, one DELETE and four GETs of /retry make eight. The DELETE came fourth,
    // at index 3, and is recorded although no route matched it.
    EXPECT_EQ(server.requests().size(), 8u);
    EXPECT_EQ(server.requests().at(3).method, "DELETE");
}

} // namespace
} // namespace bw
