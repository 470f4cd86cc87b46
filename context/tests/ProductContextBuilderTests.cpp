/*
 * Checks the text that ProductContextBuilder assembles about a product from its portfolio entry,
 * its web pages and store listings, and the project folders on disk. ScriptedWeb stands in for the
 * network: its fetch function is handed to the builder, answers from a table and keeps a log of
 * requests. Most tests compare exact text, so section order, blank lines and headings are all
 * pinned. The assertions read the material through uncleaned().
 */
#include "context/ProductContextBuilder.h"

#include "ProjectTree.h"

#include <gtest/gtest.h>

#include <map>

namespace bw {
namespace {

using testsupport::ProjectTree;

// Answers from a table; anything not in it fails as a missing page would. Records what was asked.
struct ScriptedWeb {
    std::map<std::string, std::string> pages;
    // Holds requests in call order, failed ones included, because the address is logged before the
    // table is searched.
    std::vector<std::string> asked;

    // The returned function captures this object by pointer, so the ScriptedWeb must outlive the
    // builder and must not be moved while the function is in use.
    FetchFunction fetch() {
        return [this](const std::string& url) {
            asked.push_back(url);
            auto page = pages.find(url);
            if (page == pages.end()) throw HttpError(HttpError::Kind::badServerResponse, "status 404");
            return page->second;
        };
    }
};

// Keeps the surfaces in the order given, which the tests rely on for the order of platform lines,
// sections and requests.
PortfolioEntry entry(std::vector<std::pair<SurfaceKind, std::string>> surfaces) {
    PortfolioEntry e;
    e.product.name = "Tally";
    e.product.summary = "Counts things.";
    for (auto& [kind, identifier] : surfaces) {
        Surface surface;
        surface.kind = kind;
        surface.identifier = identifier;
        e.surfaces.push_back(surface);
    }
    return e;
}

// The table is searched by exact text, so this must match the address the builder asks for
// character by character; any difference shows up as a failed fetch.
std::string lookup(const std::string& bundleID) {
    return "https://itunes.apple.com/lookup?bundleId=" + bundleID;
}

TEST(ProductContextBuilder, ProductSectionAlone) {
    ScriptedWeb web;
    ProductContextBuilder builder{web.fetch()};
    EXPECT_EQ(builder.productMaterial(entry({}), {}).uncleaned(), "## Product\nName: Tally\nDescription: Counts things.");
    EXPECT_TRUE(web.asked.empty());
}

TEST(ProductContextBuilder, WebPagesAndListings) {
    ScriptedWeb web;
    web.pages["https://tally.example/app"] = "<html><script>x()</script><p>Count &amp; share</p></html>";
    web.pages["https://tally.example/"] = "<h1>Tally</h1>";
    // Nothing is left once scripts and styles are dropped, so the page is requested but gets no
    // section.
    web.pages["https://only-scripts.example/"] = "<script>a</script><style>b</style>";
    // In a raw string the \n stays two characters, which makes it a JSON escape; it becomes a line
    // break only when the reply is parsed.
    web.pages[lookup("com.example.tally")] =
        R"({"resultCount":1,"results":[{"trackName":"Tally: Counter","description":"Counts.\nFast."}]})";
    web.pages[lookup("com.example.empty")] = R"({"results":[]})";
    // A description that is not a string counts as empty and the name is still used. That is why
    // three line breaks follow "Bare" below: one after the name, then the two that separate
    // sections.
    web.pages[lookup("com.example.nodescription")] = R"({"results":[{"trackName":"Bare","description":7}]})";
    const std::string material = ProductContextBuilder{web.fetch()}.productMaterial(
        entry({{SurfaceKind::iPhone, "com.example.tally"},
               {SurfaceKind::iPhone, ""},
               {SurfaceKind::android, "com.example.tally"},
               {SurfaceKind::mac, "com.example.empty"},
               {SurfaceKind::mac, "com.example.nodescription"},
               {SurfaceKind::webApp, "https://tally.example/app"},
               {SurfaceKind::website, "tally.example"},
               {SurfaceKind::website, "https://missing.example/"},
               {SurfaceKind::website, "https://only-scripts.example/"},
               {SurfaceKind::website, "https://tally.example/"}}),
        {}).uncleaned();
    // Every surface gets a platform line, even with an empty identifier (note the trailing space)
    // or a failed page. Store listings come before web pages.
    EXPECT_EQ(material, "## Product\n"
                        "Name: Tally\n"
                        "Description: Counts things.\n"
                        "Platform: iPhone com.example.tally\n"
                        "Platform: iPhone \n"
                        "Platform: Android com.example.tally\n"
                        "Platform: Mac com.example.empty\n"
                        "Platform: Mac com.example.nodescription\n"
                        "Platform: Web app https://tally.example/app\n"
                        "Platform: Website tally.example\n"
                        "Platform: Website https://missing.example/\n"
                        "Platform: Website https://only-scripts.example/\n"
                        "Platform: Website https://tally.example/\n"
                        "\n"
                        "## App Store listing\nTally: Counter\nCounts.\nFast.\n"
                        "\n"
                        "## App Store listing\nBare\n"
                        "\n\n"
                        "## Web app page: https://tally.example/app\nCount & share\n"
                        "\n"
                        "## Website page: https://tally.example/\nTally");
    // One request per surface, in surface order; none for an empty identifier, an Android surface or an
    // address without a scheme.
    EXPECT_EQ(web.asked, (std::vector<std::string>{lookup("com.example.tally"), lookup("com.example.empty"),
                                                   lookup("com.example.nodescription"), "https://tally.example/app",
                                                   "https://missing.example/", "https://only-scripts.example/",
                                                   "https://tally.example/"}));
}

TEST(ProductContextBuilder, OutsideSourcesAreCapped) {
    ScriptedWeb web;
    web.pages["https://tally.example/"] = "<p>" + std::string(20000, 'p') + "</p>";
    web.pages[lookup("com.example.tally")] =
        R"({"results":[{"trackName":"T","description":")" + std::string(10000, 'd') + R"("}]})";
    const std::string material = ProductContextBuilder{web.fetch()}.productMaterial(
        entry({{SurfaceKind::iPhone, "com.example.tally"}, {SurfaceKind::website, "https://tally.example/"}}), {})
                                     .uncleaned();
    // The two line breaks right after the 6000th character show that the description ends there:
    // 10000 characters went in and 6000 came out.
    EXPECT_NE(material.find("## App Store listing\nT\n" + std::string(6000, 'd') + "\n\n"), std::string::npos);
    // The page text has a larger limit, 12000 of the 20000 characters; the line break in front
    // proves that the run is not longer.
    EXPECT_TRUE(material.ends_with("\n" + std::string(12000, 'p')));
    EXPECT_EQ(material.find(std::string(6001, 'd')), std::string::npos);
}

TEST(ProductContextBuilder, BadRepliesAreLeftOut) {
    ScriptedWeb web;
    web.pages[lookup("a")] = "not json";
    // One element that is not an object spoils the whole reply, although the first result is
    // usable.
    web.pages[lookup("b")] = R"({"results":[{"trackName":"B"}, 3]})";
    // The outer value is an array where an object is expected.
    web.pages[lookup("c")] = R"([{"results":[]}])";
    // Well-formed JSON, but with 300 arrays nested inside each other; the listing is dropped even
    // though its name and description are fine.
    web.pages[lookup("d")] = R"({"results":[{"trackName":"D","description":"d","x":)" + std::string(300, '[') +
                             std::string(300, ']') + "}]}";
    // Neither byte is valid UTF-8 here. Each one becomes U+FFFD, the bytes EF BF BD, and the text
    // around them is kept.
    web.pages["https://tally.example/"] = "Caf\xE9 \xFF";
    const std::string material = ProductContextBuilder{web.fetch()}.productMaterial(
        entry({{SurfaceKind::iPhone, "a"}, {SurfaceKind::iPhone, "b"}, {SurfaceKind::mac, "c"}, {SurfaceKind::iPhone, "d"},
               {SurfaceKind::website, "https://tally.example/"}}),
        {}).uncleaned();
    // The page section follows the last platform line directly, so none of the rejected replies
    // leaves a heading or a gap behind.
    EXPECT_TRUE(material.ends_with("Platform: Website https://tally.example/\n\n"
                                   "## Website page: https://tally.example/\nCaf\xEF\xBF\xBD \xEF\xBF\xBD"))
        << material;
    EXPECT_EQ(material.find("App Store listing"), std::string::npos);
}

TEST(ProductContextBuilder, ProjectDescriptionsWithSecretsRedacted) {
    ProjectTree ios;
    // The two secrets are redacted differently: the export line keeps its variable name and loses
    // only the value, while the api_key line is replaced as a whole.
    ios.file("README.md", "# Tally for iPhone\nexport OPENAI_API_KEY=" + std::string("s") + "k-proj-" +
                              std::string(40, 'Z') + "\napi_key: \"" + std::string("abc") + "123456\"\n");
    ProjectTree web;
    web.file("PRODUCT.md", "Web knowledge");
    ProjectTree bare;
    ScriptedWeb nothing;
    // The folder without a description file adds no section. The last path ends in a separator,
    // which makes its filename() empty in std::filesystem, yet the heading must still carry the
    // folder's name.
    const std::string material = ProductContextBuilder{nothing.fetch()}.productMaterial(
        entry({}), {ios.root(), bare.root(), web.root() / ""}).uncleaned();
    // The README's own final line break is kept, so three line breaks stand before the next
    // heading instead of two.
    EXPECT_EQ(material, "## Product\nName: Tally\nDescription: Counts things.\n\n"
                        "## Project description from " + ios.root().filename().string() +
                        "\n# Tally for iPhone\nexport OPENAI_API_KEY=[REDACTED]\n[REDACTED]\n\n\n"
                        "## Project description from " + web.root().filename().string() + "\nWeb knowledge");
}

} // namespace
} // namespace bw
