/*
 * Checks against a loopback server that the standard fetcher returns the body of a success,
 * follows a redirect, and throws an HttpError for a 404, a dropped connection or an ftp address.
 */
#include "platform/Fetch.h"
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(StandardFetcher, ReturnsTheBodyOfASuccess) {
    LoopbackServer server;
    // 203 instead of 200 shows that success is not just the one status.
    server.on({"GET", "/page"}, {.status = 203, .body = "<p>hello</p>"});
    server.on({"GET", "/moved"}, {.status = 302, .headers = {{"Location", "/page"}}});
    const FetchFunction fetch = standardFetcher();
    EXPECT_EQ(fetch(server.url("/page")), "<p>hello</p>");
    EXPECT_EQ(fetch(server.url("/moved")), "<p>hello</p>");
    // Two fetches make three requests, because /moved leads on to /page.
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST(StandardFetcher, OtherStatusesAndTransportFailuresThrow) {
    LoopbackServer server;
    server.on({"GET", "/gone"}, {.status = 404, .body = "missing"});
    server.on({"GET", "/broken"}, {.closeWithoutReply = true});
    const FetchFunction fetch = standardFetcher();
    try {
        fetch(server.url("/gone"));
        // Reached only when nothing was thrown; FAIL then leaves the test.
        FAIL() << "a 404 gave a body";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::badServerResponse);
    }
    try {
        fetch(server.url("/broken"));
        FAIL() << "a closed connection gave a body";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::connectionFailed);
    }
    EXPECT_THROW(fetch("ftp://127.0.0.1/file"), HttpError);
}

} // namespace
} // namespace bw
