/*
 * Checks the engines that look outside the product: the competitor search, the growth ideas and
 * the storefront review. A test seeds the store, queues replies in ai().answers, runs one engine,
 * and then compares what it returned, what it stored and the prompts collected by requests().
 * Replies must be queued before the engine runs, as jobs take them in order. Pages for the
 * storefront review come from a map of address prefixes, and an address without an entry fails
 * like a page that can't be fetched.
 */
#include "base/Text.h"
#include "core/Competitor.h"
#include "core/Exploration.h"
#include "evolution/CompetitorFinder.h"
#include "evolution/GrowthAdvisor.h"
#include "evolution/RunError.h"
#include "evolution/StorefrontReviewer.h"
#include "evolution/tests/ResearchFixture.h"

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;

class MarketEnginesTest : public ResearchFixture {
protected:
    TemporaryFolder folder;
    // Must stay below folder: members are built in order of declaration, and this initialiser
    // reads folder.path(). On teardown the library also goes before the folder it uses.
    ScreenLibrary library{folder.path()};
    std::map<std::string, std::string> served; // by address prefix
    std::vector<std::string> fetched;

    JobPerformer performer() {
        // The job type is ignored, so every kind of job runs on the same single plan. The lambda
        // holds this, so a performer must not outlive the test object.
        return JobPerformer(storage, [this](AgentJobType) { return scripts.list({claudePlan}); }, env.engine());
    }
    CompetitorFinder finder() { return CompetitorFinder(storage, performer()); }
    GrowthAdvisor advisor() { return GrowthAdvisor(storage, performer()); }
    StorefrontReviewer reviewer() {
        // The fetch function refers to the test object and reads served at the time of each fetch,
        // so a test may change a page between two calls.
        return StorefrontReviewer(
            storage, library,
            [this](const std::string& url) -> std::string {
                // Recorded before the lookup, so addresses that fail are listed as well.
                fetched.push_back(url);
                for (const auto& [prefix, body] : served) {
                    if (url.starts_with(prefix)) return body;
                }
                throw std::runtime_error("Not found.");
            },
            performer());
    }
    // Saves the competitor and returns the same values, so a test can later compare the whole row.
    // The old summary and a time 60 days back make it plain whether a search has rewritten it.
    Competitor competitor(std::string name, std::string url, CompetitorStatus status, std::int64_t rank) {
        Competitor c;
        c.id = Uuid::random();
        c.productID = productID;
        c.name = std::move(name);
        c.url = std::move(url);
        c.summary = "Old summary.";
        c.status = status;
        c.rank = rank;
        c.updatedAt = *env.now - 24h * 60;
        store.saveCompetitor(c);
        return c;
    }
    // Comes on top of the iPhone surface that the fixture sets up under surfaceID.
    Surface addSurface(SurfaceKind kind, std::string identifier) {
        Surface surface;
        surface.id = Uuid::random();
        surface.productID = productID;
        surface.kind = kind;
        surface.identifier = std::move(identifier);
        surface.createdAt = *env.now;
        insert(std::vector<Surface>{surface});
        return surface;
    }
    std::vector<Competitor> competitorsOfProduct() {
        std::vector<Competitor> out;
        for (auto& c : store.fetchCompetitors()) {
            if (c.productID == productID) out.push_back(std::move(c));
        }
        return out;
    }
};

// The arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes. The default source is a valid web address; a test passes another to spoil just that
// part.
std::string competitorItem(std::string_view name, std::string_view url,
                           std::string_view sourceURL = "https://review.example.org/") {
    return R"({"name":")" + std::string(name) + R"(","url":")" + std::string(url) +
           R"(","kind":"direct","summary":"New summary.","whyItCompetes":"Cheaper.","strengths":["Maps"],)"
           R"("weaknesses":["Ads"],"sources":[{"title":"Review","url":")" +
           std::string(sourceURL) + R"("}]})";
}

// With no items this gives {"competitors":[]}, a readable reply that found nothing.
std::string competitorsReply(const std::vector<std::string>& items) {
    return R"({"competitors":[)" + text::join(items, ",") + "]}";
}

// The reply mixes entries to drop with entries to merge. Rows the owner has confirmed are
// refreshed, dismissed rows stay as they are, and a suggested row that the reply doesn't repeat is
// deleted.
TEST_F(MarketEnginesTest, CompetitorMergeKeepsTheOwnersVerdicts) {
    const Surface web = addSurface(SurfaceKind::website, "https://www.trailmark.app/");
    const Competitor confirmed = competitor("Komoot", "https://komoot.com", CompetitorStatus::confirmed, 0);
    const Competitor dismissed = competitor("AllTrails", "https://alltrails.com", CompetitorStatus::dismissed, 1);
    competitor("Old", "https://old.example.com", CompetitorStatus::suggested, 2);
    (void)web;
    ai().answers = {reply(competitorsReply({
        competitorItem("All Trails", "https://www.alltrails.com/"), // dismissed: stays as it was
        competitorItem("Trail-Mark!", "https://other.example.com"), // the product itself
        competitorItem("Own site", "https://trailmark.app/about"),  // one of the product's sites
        competitorItem("Komoot", "http://www.KOMOOT.com/plan"),     // the confirmed one, found again
        competitorItem("Gaia GPS", "https://gaiagps.com"),
        competitorItem("gaia gps", "https://elsewhere.example.com"), // a repeat by name
        competitorItem("Outdooractive", "outdooractive.com"),       // no web address
        competitorItem("Mailer", "https://mailer.example.com", "mailto:a@b.c"),
        competitorItem("Ninth", "https://ninth.example.com"),
        competitorItem("Tenth never read", "https://tenth.example.com"),
    }))};

    const auto kept = finder().searchCompetitors(entry());

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].webAccess);
    // Confirmed competitors are named with their address and dismissed ones by name. The suggested
    // "Old" is in neither list, as the owner has given no verdict on it.
    EXPECT_TRUE(sent[0].prompt.text().ends_with(
        "\n\nThe owner already considers these competitors, so include them with current details: Komoot "
        "(https://komoot.com)\n\nThe owner has ruled these out, so never include them: AllTrails"));
    std::vector<std::string> keptNames;
    for (const auto& c : kept)
        keptNames.push_back(c.name);
    // The returned list is the filtered reply, not the stored rows, so the dismissed competitor
    // appears here under the reply's spelling, "All Trails". Four are kept and the tenth is still
    // left out, so the limit on entries also counts those that were dropped.
    EXPECT_EQ(keptNames, (std::vector<std::string>{"All Trails", "Komoot", "Gaia GPS", "Ninth"}));

    const auto stored = competitorsOfProduct();
    ASSERT_EQ(stored.size(), 4u);
    const auto byID = [&](const Uuid& id) {
        return *std::find_if(stored.begin(), stored.end(), [&](const Competitor& c) { return c.id == id; });
    };
    // Compares the whole row: neither the new spelling nor the new summary may reach a dismissed
    // competitor.
    EXPECT_EQ(byID(dismissed.id), dismissed);
    const Competitor komoot = byID(confirmed.id);
    EXPECT_EQ(komoot.status, CompetitorStatus::confirmed);
    EXPECT_EQ(komoot.url, "https://komoot.com");
    EXPECT_EQ(komoot.summary, "New summary.");
    // The rank is the position in the kept list, counted from 0. "All Trails" holds 0, so Komoot
    // moves from 0 to 1.
    EXPECT_EQ(komoot.rank, 1);
    EXPECT_TRUE(std::none_of(stored.begin(), stored.end(), [](const Competitor& c) { return c.name == "Old"; }));
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const Competitor& c) {
        return c.name == "Gaia GPS" && c.status == CompetitorStatus::suggested;
    }));
}

TEST_F(MarketEnginesTest, AnEmptyReplyDeletesOnlySuggestedCompetitorsAndTheSearchIsDueMonthly) {
    // Nothing has been searched for this product yet, so a search is due at once.
    EXPECT_TRUE(finder().isDue(entry(), *env.now));
    const Competitor confirmed = competitor("Komoot", "https://komoot.com", CompetitorStatus::confirmed, 0);
    competitor("Old", "https://old.example.com", CompetitorStatus::suggested, 1);
    ai().answers = {reply(competitorsReply({}))};
    const Date searched = *env.now;

    finder().findCompetitors(entry());

    EXPECT_EQ(competitorsOfProduct(), std::vector<Competitor>{confirmed});
    // A search that found nothing still counts as done. At 29 days the next one isn't due; at
    // exactly 30 days it is.
    EXPECT_FALSE(finder().isDue(entry(), searched + 24h * 29));
    EXPECT_TRUE(finder().isDue(entry(), searched + 24h * 30));
}

// The defaults make an idea that passes: an official source and high confidence. Each test changes
// only the argument it is about. sources is a complete JSON array, pasted in as it stands.
std::string growthIdea(std::string_view title, std::string_view channel = "communities",
                       std::string_view sources = R"([{"title":"Rules","url":"https://forum.example.org/rules",)"
                                                  R"("isOfficial":true}])",
                       std::string_view confidence = "high") {
    return R"({"channel":")" + std::string(channel) + R"(","title":")" + std::string(title) +
           R"(","problem":"Hikers don't find it.","proposedChange":"Post a guide.","goalLink":"More hikers.",)"
           R"("horizon":"quickWin","userImpact":"high","confidence":")" +
           std::string(confidence) +
           R"(","effort":"low","isSpeculative":false,"cheapestTest":"One post.","howToMeasure":"Installs.",)"
           R"("sources":)" +
           std::string(sources) + "}";
}

// Only the fifth of six ideas survives. The first repeats a declined title in capitals, the second
// is paid advertising, the third repeats the second's title, and the fourth has no web address as
// its source. The third shows that the title of a dropped idea still counts as taken. The sixth
// lies beyond the five that are read.
TEST_F(MarketEnginesTest, GrowthIdeasRespectTheOwnersBudgetAndEarlierIdeas) {
    Recommendation declined;
    declined.id = Uuid::random();
    declined.productID = productID;
    declined.title = "Reddit launch";
    declined.status = RecommendationStatus::declined;
    declined.declineNote = "Not my crowd";
    declined.createdAt = *env.now - 24h;
    store.insertRecommendations({declined});
    // The rule against paid advertising depends on this profile. Without a stored profile such
    // ideas stay, as the next test shows.
    store.saveBuilderProfile(BuilderProfile::make(true, {SurfaceKind::iPhone}, false, false, ""));
    ai().answers = {reply(R"({"ideas":[)" +
                          text::join(
                              {
                                  growthIdea("REDDIT LAUNCH"),
                                  growthIdea("Search ads", "paidAds"),
                                  growthIdea("search ads"),
                                  growthIdea("Bad sources", "communities", R"([{"title":"x","url":"ftp://x.org"}])"),
                                  growthIdea("Hiking forums", "communities",
                                             R"([{"title":"x","url":"https://a.org","isOfficial":false}])"),
                                  growthIdea("Sixth never read"),
                              },
                              ",") +
                          "]}")};

    const auto proposed = advisor().proposeGrowth(entry());

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // Sections with nothing to say keep their tags and stay empty. The declined idea is sent with
    // the owner's note, so the model sees the reason as well as the title.
    EXPECT_NE(
        sent[0].prompt.text().find("\n</builder>\n\n<research>\nCompetitors: \nLatest storefront review: none yet\n"
                                   "</research>\n\n<metrics>\n\n</metrics>\n\n<already_listed>\n\n</already_listed>"
                                   "\n\n<declined_ideas>\nReddit launch: Not my crowd\n</declined_ideas>"),
        std::string::npos);
    ASSERT_EQ(proposed.size(), 1u);
    const Recommendation& idea = proposed[0];
    EXPECT_EQ(idea.title, "Hiking forums");
    EXPECT_EQ(idea.kind, RecommendationKind::growth);
    EXPECT_EQ(idea.origin, RecommendationOrigin::growthResearch);
    // The reply claimed high confidence and isSpeculative false. Its one source says that it isn't
    // official, so the confidence drops to medium and the idea is marked speculative.
    EXPECT_EQ(idea.confidence, RatingLevel::medium);
    EXPECT_TRUE(idea.isSpeculative);
    EXPECT_EQ(idea.growthChannel, GrowthChannel::communities);
    // The idea's source is stored as a finding and linked by ID. There is just one finding in the
    // store, so the sources of dropped ideas leave nothing behind.
    ASSERT_EQ(idea.evidenceIDs.size(), 1u);
    const auto findings = store.fetchFindings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].id, idea.evidenceIDs[0]);
    EXPECT_EQ(findings[0].kind, FindingKind::growth);
}

// One source says it isn't official and the other doesn't say. The silent one is enough to keep
// the confidence at high and the idea not speculative.
TEST_F(MarketEnginesTest, WithoutABuilderProfilePaidAdsStayAndAnUnstatedSourceKeepsHighConfidence) {
    ai().answers = {reply(R"({"ideas":[)" +
                          growthIdea("Search ads", "paidAds",
                                     R"([{"title":"x","url":"https://a.org","isOfficial":false},)"
                                     R"({"title":"y","url":"https://b.org"}])") +
                          "]}")};
    const auto proposed = advisor().proposeGrowth(entry());
    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_EQ(proposed[0].confidence, RatingLevel::high);
    EXPECT_FALSE(proposed[0].isSpeculative);
}

// A channel outside the known set rejects the whole reply, not just the idea that has it, and
// nothing is stored.
TEST_F(MarketEnginesTest, AnUnknownChannelMakesTheGrowthReplyUnusable) {
    ai().answers = {reply(R"({"ideas":[)" + growthIdea("Billboards", "billboards") + "]}")};
    EXPECT_THROW((void)advisor().proposeGrowth(entry()), RunError);
    EXPECT_TRUE(store.fetchFindings().empty());
}

// current is the text quoted from the listing and suggested its replacement. Either may be empty,
// which the review treats differently: see the findings built in the next test.
std::string storefrontFinding(std::string_view issue, std::string_view current, std::string_view suggested) {
    return R"({"area":"headline","severity":"moderate","issue":")" + std::string(issue) + R"(","why":"Unclear.",)" +
           R"("current":")" + std::string(current) + R"(","suggested":")" + std::string(suggested) + R"("})";
}

// The iPhone surface is reviewed from its store entry and the website from its captures, each in a
// job of its own with its own prompt and images.
TEST_F(MarketEnginesTest, OneStorefrontReviewPerSurfaceWithItsOwnMaterial) {
    const Surface web = addSurface(SurfaceKind::website, "https://trailmark.app/");
    ScreenCapture page;
    page.id = Uuid::random();
    page.productID = productID;
    page.surfaceID = web.id;
    page.source = ScreenSource::crawl;
    page.viewport = CaptureViewport::desktop;
    page.pageURL = "https://trailmark.app/";
    page.pageTitle = "Trailmark";
    page.pageText = "Maps for hikers.";
    page.fileName = library.save({0xFF, 0xD8, 0xFF}, productID, "jpg");
    page.capturedAt = *env.now;
    // A copy of the desktop capture, so it shares the surface and the image file and differs in
    // ID, viewport and text.
    ScreenCapture phone = page;
    phone.id = Uuid::random();
    phone.viewport = CaptureViewport::phone;
    phone.pageText = "Phone text.";
    store.insertScreenCaptures({page, phone});
    // Of the three only Komoot can be compared: the dismissed one must not even be fetched, and
    // the last has no scheme in its address.
    competitor("Komoot", "https://komoot.example.com/", CompetitorStatus::confirmed, 0);
    competitor("Dismissed", "https://dismissed.example.com/", CompetitorStatus::dismissed, 1);
    competitor("No scheme", "noscheme.example.com", CompetitorStatus::suggested, 2);
    served["https://komoot.example.com/"] = "<html><body><p>Plan your next adventure.</p></body></html>";
    served["https://itunes.apple.com/lookup?bundleId=com.example.trailmark"] =
        R"({"results":[{"trackName":"Trailmark","averageUserRating":4.25,"userRatingCount":120,)"
        R"("description":"Offline maps for every trail.","releaseNotes":"Fixes."}]})";
    std::vector<std::string> findings;
    // Finding 0 quotes the listing with other capitals and an added comma, and the quote is still
    // accepted. Finding 1 suggests nothing and is dropped.
    for (int i = 0; i < 8; ++i)
        findings.push_back(storefrontFinding("Issue " + std::to_string(i), i == 0 ? "OFFLINE maps, for" : "",
                                             i == 1 ? "" : "Better."));
    // This quote isn't in the listing. The finding stays, but its current text is emptied.
    findings[2] = storefrontFinding("Invented quote", "Award-winning", "Better.");
    // This single reply answers both jobs, so both surfaces get a review from it.
    ai().answers = {reply(R"({"summary":"Converts well.","strengths":["a","b","c","d","e"],"findings":[)" +
                          text::join(findings, ",") + "]}")};

    const auto reviews = reviewer().reviewListings(entry());

    EXPECT_TRUE(std::none_of(fetched.begin(), fetched.end(),
                             [](const std::string& url) { return url.find("dismissed") != std::string::npos; }));
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0].surfaceID, surfaceID);
    EXPECT_EQ(reviews[1].surfaceID, web.id);
    EXPECT_EQ(reviews[0].competitorsCompared, std::vector<std::string>{"Komoot"});
    EXPECT_EQ(reviews[0].strengths, (std::vector<std::string>{"a", "b", "c"}));
    // Findings 0, 2, 3, 4 and 5 remain. Number 1 is gone, so "Invented quote" moves up to index 1.
    ASSERT_EQ(reviews[0].findings.size(), 5u);
    EXPECT_EQ(reviews[0].findings[0].current, "OFFLINE maps, for");
    EXPECT_EQ(reviews[0].findings[1].issue, "Invented quote");
    EXPECT_EQ(reviews[0].findings[1].current, "");
    EXPECT_EQ(store.fetchStorefrontReviews().size(), 2u);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].images.empty());
    // The rating 4.25 is shown with one decimal, as 4.2, and the competitor's page arrives as
    // plain text without its HTML tags.
    EXPECT_NE(
        sent[0].prompt.text().find("\n\nPlatform under review: iPhone\n\n\n<listing>\nApp name: Trailmark\nRating: "
                                   "4.2 from 120 ratings\nDescription:\nOffline maps for every trail.\nWhat's new: "
                                   "Fixes.\n</listing>\n\n<competitors>\nKomoot: Plan your next adventure.\n"
                                   "</competitors>"),
        std::string::npos);
    // Both captures are attached as images, but the listing text comes from the desktop one alone:
    // "Phone text." doesn't appear between the tags.
    ASSERT_EQ(sent[1].images.size(), 2u);
    EXPECT_NE(sent[1].prompt.text().find("The attached images show the real listing or page, top first.\n\n<listing>\n"
                                         "Page: https://trailmark.app/ titled Trailmark\nMaps for hikers.\n</listing>"),
              std::string::npos);
}

TEST_F(MarketEnginesTest, StorefrontFailuresFollowTheSurfaces) {
    // No listing anywhere: nothing to review, and no job.
    store.write([&](Connection& c) { c.execute("UPDATE surface SET identifier = ''"); });
    // An address alone isn't material: the site has no captures, so it can't be reviewed either.
    // The error is a StorefrontError, thrown before any job starts.
    addSurface(SurfaceKind::website, "https://trailmark.app/");
    EXPECT_THROW((void)reviewer().reviewListings(entry()), StorefrontError);
    EXPECT_TRUE(requests().empty());

    // Two surfaces with material: a failing first job leaves the second review; two failures give the last.
    store.write([&](Connection& c) {
        c.execute("UPDATE surface SET identifier = 'com.example.trailmark' WHERE kind = 'iPhone'");
    });
    // One character over the limit, so the Android page just counts as a listing. The website
    // still has no material, which leaves two jobs for the two replies below.
    served["https://play.google.com/"] = "<html>" + std::string(201, 'p') + "</html>";
    addSurface(SurfaceKind::android, "com.example.trailmark");
    served["https://itunes.apple.com/"] = R"({"results":[{"trackName":"Trailmark"}]})";
    const std::string good = R"({"summary":"Fine.","strengths":[],"findings":[]})";
    ai().answers = {AgentError::failed("First down."), reply(good)};
    const auto reviews = reviewer().reviewListings(entry());
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].summary, "Fine.");

    // The second reply lacks strengths and findings and can't be read, so both jobs fail, each in
    // a different way.
    ai().answers = {AgentError::failed("Down."), reply(R"({"summary":"x"})")};
    EXPECT_THROW((void)reviewer().reviewListings(entry()), RunError);
}

// The spaces around the identifier must be gone before it goes into the address, or the served
// prefix wouldn't match. The limit counts text without tags: the first page is 207 characters long
// with its tags, but 200 without them, and is refused. With 201 the text itself is returned.
TEST_F(MarketEnginesTest, AGooglePlayPageNeedsMoreThanTwoHundredCharacters) {
    const Surface android = addSurface(SurfaceKind::android, " com.example.trailmark ");
    served["https://play.google.com/store/apps/details?id=com.example.trailmark&hl=en&gl=US"] =
        "<p>" + std::string(200, 'p') + "</p>";
    EXPECT_EQ(reviewer().googlePlayListing(android), std::nullopt);
    served["https://play.google.com/store/apps/details?id=com.example.trailmark&hl=en&gl=US"] =
        "<p>" + std::string(201, 'p') + "</p>";
    EXPECT_EQ(reviewer().googlePlayListing(android), std::string(201, 'p'));
}

} // namespace
} // namespace bw
