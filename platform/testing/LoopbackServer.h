#pragma once

#include "platform/HttpSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// An HTTP server on 127.0.0.1 for tests of components that speak HTTP. It listens on a free port from
// construction until destruction, answers from routes the test scripts, records every request, and
// answers 404 to anything no route matches. Safe to use from any thread.
//
//     LoopbackServer server;
//     server.on({"GET", "/items", "page=2"}, {.status = 200, .body = R"({"items":[]})"});
//     auto response = session.send({.url = server.url("/items?page=2")});
//     EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer k");
class LoopbackServer {
public:
    // What the server answers to one request.
    struct Reply {
        int status = 200;
        HttpHeaders headers{};  // Content-Length is added by the server
        std::string body{};
        // Waits this long before answering (ended early when the server stops).
        std::chrono::milliseconds delay{0};
        // Closes the connection without sending anything (after the delay).
        bool closeWithoutReply = false;
    };

    // Which requests a route answers. The path and query are compared as sent (still percent-encoded);
    // no query means any query.
    struct Match {
        std::string method;  // "GET", "POST", ...; a GET route also answers HEAD
        std::string path;    // "/v1/models"
        std::optional<std::string> query{};  // "a=1&b=2", without "?"
    };

    // One request as the server received it.
    struct Request {
        std::string method;
        std::string path;   // as sent, without the query
        std::string query;  // as sent, without "?"; empty when there was none
        HttpHeaders headers;  // in order of name, not of arrival
        std::string body;

        // First header of that name, compared without regard to ASCII case.
        std::optional<std::string> header(std::string_view name) const;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // baseUrl() followed by pathAndQuery ("/a?b=c").
    std::string url(std::string_view pathAndQuery) const;
    int port() const;

    // Routes. When several match a request, one with a query wins over one without; otherwise the route
    // added last wins.
    // Answers every matching request with reply.
    void on(const Match& match, Reply reply);
    // Answers successive matching requests with successive replies; the last one repeats.
    void onSequence(const Match& match, std::vector<Reply> replies);
    // Answers every matching request with what `responder` makes of it (a server that checks what it is sent).
    // It runs on the server's thread without the server's lock, so it may call the server.
    void respond(const Match& match, std::function<Reply(const Request&)> responder);

    // Every request received so far, in order of arrival.
    std::vector<Request> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bw
