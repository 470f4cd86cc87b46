/*
 * Feeds lists of links to CrawlPlanner::pickPages and checks which pages come back and in what
 * order. One test holds a table of rows: links as they stood on a page, the address of that page,
 * a limit and the expected pages. One loop runs the rows, which share no state, so a row can be
 * added, moved or dropped without touching the others.
 */
#include "capture/CrawlPlanner.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> links;
    std::string base;
    std::size_t limit;
    // Full addresses in the order they must come back. Vectors are compared whole, so a swapped
    // pair fails just like a missing or an extra page.
    std::vector<std::string> expected;
};

TEST(CrawlPlanner, PicksSameSitePagesInKeywordAndDepthOrder) {
    const std::string site = "https://example.com";
    // Worked example, the keyword row: of four links with a limit of 3, /pricing, /features and
    // /about come back in that order, and /blog/a, first in the input, is the one left out.
    const std::vector<Case> cases{
        {"no links", {}, site + "/", 3, {}},
        {"limit 0", {site + "/pricing"}, site + "/", 0, {}},
        {"keywords before depth, unknown paths last",
         {site + "/blog/a", site + "/about", site + "/features", site + "/pricing"},
         site + "/",
         3,
         {site + "/pricing", site + "/features", site + "/about"}},
        {"one page per path: the first wins, cleaned",
         {site + "/Pricing?plan=pro#top", "http://www.example.com/PRICING/"},
         site + "/",
         3,
         {site + "/Pricing"}},
        {"the captured page itself is never returned",
         {site + "/", site + "/#intro", site + "?ref=x", "https://www.example.com", site + "/features"},
         site,
         3,
         {site + "/features"}},
        {"www counts as the site, other subdomains do not",
         {"https://www.example.com/help", "https://blog.example.com/pricing", "https://example.org/pricing"},
         site + "/",
         3,
         {"https://www.example.com/help"}},
        {"other schemes and file extensions are skipped",
         {"mailto:hello@example.com", "tel:+123456", "javascript:void(0)", site + "/guide.PDF", site + "/app.js",
          site + "/logo.png", site + "/start"},
         site + "/",
         3,
         {site + "/start"}},
        {"equal scores keep page order", {site + "/terms", site + "/privacy"}, site + "/", 3,
         {site + "/terms", site + "/privacy"}},
        {"substrings count: get-started before start, startups is start",
         {site + "/startups", site + "/get-started", site + "/pricing-faq", site + "/pricing/teams"},
         site + "/",
         4,
         {site + "/pricing-faq", site + "/pricing/teams", site + "/get-started", site + "/startups"}},
        {"http links stay http, ports are not compared",
         {"http://example.com:8080/plans?x=1"},
         site + "/",
         3,
         {"http://example.com:8080/plans"}},
        {"deep paths fall behind shallow ones of the next keyword",
         {site + "/pricing/a/b/c/d/e/f/g/h/i/j/k", site + "/plans"},
         site + "/",
         2,
         {site + "/plans", site + "/pricing/a/b/c/d/e/f/g/h/i/j/k"}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure, since the two printed vectors alone don't say which
        // row they belong to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrawlPlanner::pickPages(c.links, c.base, c.limit), c.expected);
    }
}

} // namespace
} // namespace bw
