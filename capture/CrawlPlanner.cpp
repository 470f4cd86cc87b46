/*
 * Chooses which links of a captured page are worth capturing next. Each link passes a row of
 * filters (http address, same site, no skipped file extension, path not seen yet), is cut back to
 * its path and gets a score from its keyword and depth. The lowest scores win, up to the limit.
 * The helpers compare lower-cased text, so differences of case neither hide a match nor create a
 * second page.
 */
#include "capture/CrawlPlanner.h"

#include "base/AsciiCase.h"
#include "base/Url.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

namespace bw::CrawlPlanner {

namespace {

const std::unordered_set<std::string_view>& skippedExtensions() {
    static const std::unordered_set<std::string_view> extensions{
        "pdf", "zip", "dmg", "png", "jpg", "jpeg", "gif", "svg", "webp", "mp4", "mov", "xml", "json", "css", "js"};
    return extensions;
}

// A keyword's position is its priority, 0 the best.
constexpr std::array<std::string_view, 18> pageKeywords{
    "pricing", "plans",        "features", "product", "signup", "sign-up", "register", "get-started", "start",
    "how-it-works", "download", "demo",    "about",   "help",   "support", "login",   "sign-in",     "signin"};

std::string siteHost(const Url& url) {
    std::string host = asciiLowercased(url.host);
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

// The path, decoded and lower-cased, with one trailing "/" removed.
std::string pageKey(const Url& url) {
    std::string key = asciiLowercased(percentDecode(url.path));
    // The root path "/" becomes empty, the same key as an address without a path, so both count as
    // one page.
    if (key.ends_with('/')) key.pop_back();
    return key;
}

// Looks at the last path segment only, after its last dot: "/v1.2/app.min.JS" gives "js", while
// "/v1.2/about" gives an empty string, which isn't in the skipped set.
std::string extension(const Url& url) {
    const auto segments = url.pathSegments();
    if (segments.empty()) return {};
    const std::string& last = segments.back();
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : asciiLowercased(last.substr(dot + 1));
}

// A keyword counts anywhere in the path, and the earliest in the list wins: "/get-started" gives
// 7, though "start" at 8 matches too. A path without a keyword gets 18, behind all the others.
int priority(std::string_view pathText) {
    for (std::size_t i = 0; i < pageKeywords.size(); ++i) {
        if (pathText.find(pageKeywords[i]) != std::string_view::npos) return static_cast<int>(i);
    }
    return static_cast<int>(pageKeywords.size());
}

int depth(std::string_view pathText) {
    int parts = 0;
    std::size_t i = 0;
    while (i < pathText.size()) {
        const auto slash = pathText.find('/', i);
        const auto end = slash == std::string_view::npos ? pathText.size() : slash;
        // Empty parts don't count, so "/a//b/" has depth 2.
        if (end > i) ++parts;
        i = end + 1;
    }
    return parts;
}

struct Candidate {
    std::string address;
    int score = 0;
};

} // namespace

std::vector<std::string> pickPages(const std::vector<std::string>& links, const std::string& base, std::size_t limit) {
    const auto baseUrl = Url::parse(base);
    const std::string site = baseUrl ? siteHost(*baseUrl) : std::string();
    // Starting with the base page's own key drops links back to it, such as those that differ only
    // in their fragment.
    std::unordered_set<std::string> seen{baseUrl ? pageKey(*baseUrl) : std::string()};

    std::vector<Candidate> candidates;
    for (const std::string& link : links) {
        const auto url = Url::parse(link);
        if (!url || !url->isHttp()) continue;
        if (siteHost(*url) != site) continue;
        if (skippedExtensions().contains(extension(*url))) continue;
        if (!seen.insert(pageKey(*url)).second) continue;
        // The query and the fragment begin at the first "?" or "#": neither can stand earlier in an address.
        const std::string cleaned = link.substr(0, link.find_first_of("?#"));
        const auto cleanedUrl = Url::parse(cleaned);
        if (!cleanedUrl) continue;
        const std::string pathText = asciiLowercased(percentDecode(cleanedUrl->path));
        // The factor 10 lets the keyword outweigh up to nine levels of depth: "/pricing" scores 0
        // * 10 + 1 = 1, "/features/pricing" 2, and "/blog/post" 18 * 10 + 2 = 182.
        candidates.push_back({cleaned, priority(pathText) * 10 + depth(pathText)});
    }
    // The sort has to be stable, or links with equal scores could lose their order on the page.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score < b.score; });

    std::vector<std::string> pages;
    for (std::size_t i = 0; i < candidates.size() && i < limit; ++i) pages.push_back(std::move(candidates[i].address));
    return pages;
}

} // namespace bw::CrawlPlanner
