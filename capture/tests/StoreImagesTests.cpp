// The store screenshot lookup and the product icon finder, over real HTTP to a loopback server.

#include "capture/AppStoreScreenshots.h"
#include "capture/CaptureError.h"
#include "capture/ProductIconFinder.h"
#include "core/PortfolioEntry.h"
#include "core/StoreLink.h"
#include "platform/testing/LoopbackServer.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bw {
namespace {

using namespace std::chrono_literals;
using testsupport::decoded;
using testsupport::solidImage;

// The standard fetcher, with the App Store lookup service's address sent to the loopback server.
FetchFunction loopbackFetcher(const LoopbackServer& server, std::vector<std::string>* asked = nullptr) {
    // Everything before "/lookup" is the service's scheme and host, the part that gets swapped for
    // the loopback server.
    const std::string lookupPrefix = StoreLink::lookupAddress("");
    const std::string lookupHost = lookupPrefix.substr(0, lookupPrefix.find("/lookup"));
    // The server is held by reference and asked by pointer, so both must outlive the fetcher. The
    // host is copied because it is a local of this function.
    return [&server, lookupHost, asked, fetch = standardFetcher()](const std::string& url) {
        // Noted before the swap, so a test sees the address the code under test asked for.
        if (asked) asked->push_back(url);
        // Only the host changes: its "/lookup?bundleId=x" is asked of the loopback server with the
        // same path and query.
        if (url.starts_with(lookupHost)) return fetch(server.url(url.substr(lookupHost.size())));
        return fetch(url);
    };
}

LoopbackServer::Reply image(int width, int height = -1, const char* format = "png") {
    // A height below 0 makes the picture square. The header says PNG whatever format the bytes
    // have.
    return {.status = 200, .headers = {{"Content-Type", "image/png"}},
            .body = solidImage(width, height < 0 ? width : height, format)};
}

LoopbackServer::Reply json(std::string body) {
    return {.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

TEST(AppStoreScreenshots, TakesTheFirstAddressesInOrderAndLeavesOutFailures) {
    LoopbackServer server;
    std::string urls;
    for (int i = 1; i <= 10; ++i) {
        // A comma goes before each address but the first, which makes the text the inside of a
        // JSON array.
        urls += std::string(i > 1 ? "," : "") + "\"" + server.url("/shot" + std::to_string(i) + ".png") + "\"";
        // Each screenshot has its own width, so the order shows in the result.
        if (i != 3) server.on({"GET", "/shot" + std::to_string(i) + ".png"}, image(100 + i, 200));
    }
    server.on({"GET", "/shot3.png"}, {.status = 404, .body = "gone"});
    // The third part of the key is the query, so each bundle identifier can have a reply of its
    // own.
    server.on({"GET", "/lookup", "bundleId=com.example.app"},
              json(R"({"resultCount":1,"results":[{"screenshotUrls":[)" + urls + "]}]}"));

    const AppStoreScreenshots lookup{loopbackFetcher(server)};
    // Of ten addresses the first six are tried. The third answers 404 and is left out, which
    // leaves five pictures; the seventh is not fetched to make up for it.
    const auto screens = lookup.screens("com.example.app", 6);
    std::vector<std::int64_t> widths;
    for (const auto& screen : screens) widths.push_back(screen.width);
    EXPECT_EQ(widths, (std::vector<std::int64_t>{101, 102, 104, 105, 106}));
    // Nothing after the sixth address is tried.
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/shot7.png");
}

TEST(AppStoreScreenshots, RecordsWithoutScreenshotsGiveNothingAndBadRepliesThrow) {
    LoopbackServer server;
    // Answers with status 200 and a picture's name, but the body is HTML: the failure shows only
    // on decoding.
    server.on({"GET", "/page.png"}, {.status = 200, .body = "<!doctype html><title>not an image</title>"});
    server.on({"GET", "/lookup", "bundleId=empty"}, json(R"({"resultCount":0,"results":[]})"));
    // Here screenshotUrls is a string where a list belongs, which must count as no screenshots and
    // not as an error.
    server.on({"GET", "/lookup", "bundleId=other"}, json(R"({"results":[{"screenshotUrls":"none"}]})"));
    // Three addresses that fail in three ways: a reply that is no picture, a file address and text
    // that is no address.
    server.on({"GET", "/lookup", "bundleId=html"},
              json(R"({"results":[{"screenshotUrls":[")" + server.url("/page.png") +
                   R"(", "file:///etc/hostname", "not an address"]}]})"));
    server.on({"GET", "/lookup", "bundleId=broken"}, json("<html>"));
    server.on({"GET", "/lookup", "bundleId=down"}, {.status = 503});
    const AppStoreScreenshots lookup{loopbackFetcher(server)};

    EXPECT_TRUE(lookup.screens("empty", 6).empty());
    EXPECT_TRUE(lookup.screens("other", 6).empty());
    EXPECT_TRUE(lookup.screens("html", 6).empty());
    // A body that isn't JSON and a failed status give different error types, so a caller can tell
    // them apart. Neither may pass as an empty list, which means that the service answered and had
    // no pictures.
    EXPECT_THROW(lookup.screens("broken", 6), DecodingError);
    EXPECT_THROW(lookup.screens("down", 6), HttpError);
    // A limit of 0 still asks the service.
    EXPECT_THROW(lookup.screens("broken", 0), DecodingError);
    EXPECT_TRUE(lookup.screens("empty", 0).empty());
}

TEST(ProductIconFinder, LookupIsDueByTheSavedIconAndTheLastAttempt) {
    // A fixed time in place of the clock, so that the rows can sit exactly on a limit.
    const Date now = Date(std::chrono::hours(24 * 20000));
    struct Case {
        const char* name;
        // An empty value means that no icon was saved, or that no attempt was made.
        std::optional<Date> saved, attempt;
        bool forced, expected;
    };
    // Read together, the rows ask for two things unless the lookup is forced: the saved icon is
    // missing or more than 30 days old, and the last attempt is missing or more than a day old.
    // Exactly 30 days or exactly 24 hours is not yet due.
    for (const Case& c : {
             Case{"forced right after an attempt", now - 29 * 24h, now - 1min, true, true},
             Case{"nothing saved, never tried", std::nullopt, std::nullopt, false, true},
             Case{"nothing saved, tried 12 hours ago", std::nullopt, now - 12h, false, false},
             Case{"saved 31 days ago, tried 2 days ago", now - 31 * 24h, now - 48h, false, true},
             Case{"saved 29 days ago", now - 29 * 24h, std::nullopt, false, false},
             Case{"saved exactly 30 days ago", now - 30 * 24h, std::nullopt, false, false},
             Case{"tried exactly a day ago", std::nullopt, now - 24h, false, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProductIconFinder::isLookupDue(c.saved, c.attempt, c.forced, now), c.expected);
    }
}

TEST(ProductIconFinder, IconLinksComeTouchIconsFirstInDocumentOrder) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> expected;
    };
    // The page lies in a folder, so the relative favicon.png resolves to /app/favicon.png, while
    // /a.png resolves to the root.
    const std::string page = "https://example.com/app/index.html";
    // Touch icons move ahead of the others wherever they stand in the page. In the last row /m.svg
    // is written before /p.png and yet comes after it.
    for (const Case& c : {
             Case{"touch icon before plain icon",
                  R"(<link rel="icon" href="/a.png"><link rel="apple-touch-icon" href="/b.png">)",
                  {"https://example.com/b.png", "https://example.com/a.png"}},
             Case{"capitals and a relative address",
                  R"(<LINK REL="Shortcut Icon" HREF="favicon.png">)",
                  {"https://example.com/app/favicon.png"}},
             Case{"unquoted values are not found", R"(<link rel=icon href=/x.png>)", {}},
             Case{"protocol-relative takes the page's scheme, data is skipped",
                  R"(<link rel='icon' href='//cdn.example.net/i.png'><link rel="icon" href="data:image/png;base64,AA">)",
                  {"https://cdn.example.net/i.png"}},
             Case{"other rels are ignored, precomposed counts as touch",
                  R"(<link rel="stylesheet" href="/s.css"><link rel="mask-icon" href="/m.svg">)"
                  R"(<link rel="apple-touch-icon-precomposed" href="/p.png">)",
                  {"https://example.com/p.png", "https://example.com/m.svg"}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProductIconFinder::iconLinks(c.html, page), c.expected);
    }
}

TEST(ProductIconFinder, HomePagesAreTheRootOrOneTopLevelFile) {
    EXPECT_TRUE(ProductIconFinder::isHomePage("https://example.com"));
    EXPECT_TRUE(ProductIconFinder::isHomePage("https://example.com/"));
    // A single file name directly under the root still counts as the home page; a folder, with or
    // without a file in it, does not.
    EXPECT_TRUE(ProductIconFinder::isHomePage("https://example.com/index.html"));
    EXPECT_FALSE(ProductIconFinder::isHomePage("https://example.com/app/"));
    EXPECT_FALSE(ProductIconFinder::isHomePage("https://example.com/app/index.html"));
}

// Keeps the surfaces in the order given, which the tests rely on when they expect one to be tried
// before another.
PortfolioEntry entryWith(std::vector<std::pair<SurfaceKind, std::string>> surfaces) {
    PortfolioEntry entry;
    for (auto& [kind, identifier] : surfaces) {
        Surface surface;
        surface.kind = kind;
        surface.identifier = identifier;
        entry.surfaces.push_back(surface);
    }
    return entry;
}

TEST(ProductIconFinder, StoreArtworkComesFirstThenThePagesIcons) {
    LoopbackServer server;
    server.on({"GET", "/lookup", "bundleId=missing"}, json(R"({"results":[]})"));
    server.on({"GET", "/lookup", "bundleId=com.example.mac"},
              json(R"({"results":[{"artworkUrl512":")" + server.url("/art512.png") + R"(","artworkUrl100":")" +
                   server.url("/art100.png") + R"("}]})"));
    // The two pictures differ in size, so the result tells which was taken: the 1024 one is
    // bounded to 512x512, the other would stay at 100x100.
    server.on({"GET", "/art512.png"}, image(1024));
    server.on({"GET", "/art100.png"}, image(100));
    const ProductIconFinder finder{loopbackFetcher(server)};

    // The first surface has no record in the store, so the search must go on to the second. That
    // identifier has a space and a line break around it, and the server only knows it without
    // them.
    const auto icon = finder.findIcon(entryWith({{SurfaceKind::iPhone, "missing"},
                                                 {SurfaceKind::mac, " com.example.mac\n"},
                                                 {SurfaceKind::website, server.url("/")}}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(decoded(*icon).size(), QSize(512, 512));
    // The website comes last and its page is not even asked for once store artwork was found.
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/");
}

TEST(ProductIconFinder, APageThatFailsStillTriesTheRootFilesAndSkipsTinyOnes) {
    LoopbackServer server;
    // The page itself fails, so no icon links are known and only the fixed names at the root are
    // left to try.
    server.on({"GET", "/"}, {.status = 500});
    // 16 pixels is too narrow for an icon, so the search must pass over this one and take the 48
    // pixel favicon.
    server.on({"GET", "/apple-touch-icon.png"}, image(16));
    server.on({"GET", "/favicon.ico"}, image(48));
    const ProductIconFinder finder{loopbackFetcher(server)};

    const auto icon = finder.findIcon(entryWith({{SurfaceKind::website, server.url("/")}}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(decoded(*icon).size(), QSize(48, 48));
}

TEST(ProductIconFinder, PagesBelowTheRootGetNoFallbackAndUnusableSurfacesNoDownload) {
    LoopbackServer server;
    server.on({"GET", "/app/"}, {.status = 200, .body = R"(<link rel="icon" href="/tiny.png">)"});
    server.on({"GET", "/tiny.png"}, image(16));
    // A usable icon at the root. It must stay untouched, because the page lies below the root.
    server.on({"GET", "/favicon.ico"}, image(64));
    std::vector<std::string> asked;
    const ProductIconFinder finder{loopbackFetcher(server, &asked)};

    EXPECT_FALSE(finder.findIcon(entryWith({{SurfaceKind::webApp, server.url("/app/")}})));
    // The full list of downloads: the page and its one linked icon, with no guess at a root file.
    EXPECT_EQ(asked, (std::vector<std::string>{server.url("/app/"), server.url("/tiny.png")}));

    asked.clear();
    // Three surfaces that give no address to ask: an Android identifier, a website without a
    // scheme and an empty identifier.
    EXPECT_FALSE(finder.findIcon(entryWith({{SurfaceKind::android, "com.example.app"},
                                            {SurfaceKind::website, "example.com"},
                                            {SurfaceKind::iPhone, ""}})));
    EXPECT_TRUE(asked.empty());
}

TEST(ProductIconFinder, AFileAddressNeverReachesAFile) {
    std::vector<std::string> asked;
    // Answers each address with the same HTML, so no download yields a picture and the finder runs
    // through what it is willing to try.
    const ProductIconFinder finder{[&](const std::string& url) -> std::string {
        asked.push_back(url);
        return R"(<link rel="icon" href="file:///etc/hostname">)";
    }};
    EXPECT_FALSE(finder.pageIcon("https://example.com/"));
    for (const auto& url : asked) EXPECT_TRUE(url.starts_with("https://example.com/")) << url;
}

} // namespace
} // namespace bw
