/*
 * Checks the explorer engine through its steps: placing a niche, mapping segments, researching
 * one, looking across the products, and writing or revising a brief. The engine runs on an
 * in-memory store and a scripted model whose requests are recorded; where reviews matter, a
 * loopback server plays the App Store. A test scripts the reply before the call, then checks the
 * prompt sent, the value returned and the stored rows. In the longer cases each step builds on
 * rows saved by the one before, so an exploration is saved before its segments are mapped, and a
 * segment is mapped before it is researched.
 */
#include "base/Text.h"
#include "connectors/CompetitorReviewMiner.h"
#include "connectors/tests/ConnectorTestSupport.h"
#include "core/BuildStandard.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/Recommendation.h"
#include "core/Theme.h"
#include "evolution/ExplorerEngine.h"
#include "evolution/RunError.h"
#include "evolution/tests/EvolutionTestSupport.h"
#include "store/ModelMapping.h"

#include <string>
#include <tuple>
#include <vector>

namespace bw {
namespace {

using namespace testsupport;

// Three rival apps on the loopback store, 25 critical reviews each.
struct RivalStore {
    // Destroying the server closes its address, so this object has to outlive the miners made from
    // it and the engines that use them.
    LoopbackServer server;

    RivalStore() {
        // The ids 500, 501 and 502 tie each app's lookup answer to its own feed path, so the
        // reviews of one app aren't served for another.
        long long id = 500;
        for (const std::string name : {"Alpha", "Bravo", "Charlie"}) {
            const std::string bundle = "com.rival." + text::lowercased(name);
            // A rival is found in three steps, each needing the one before: the search by name
            // gives the bundle id, the lookup gives the number, and the feed is read under that
            // number.
            server.on({"GET", "/search", "term=" + name + "&entity=software&limit=5&country=us"},
                      {.body = R"({"resultCount":1,"results":[{"kind":"software","trackName":")" + name +
                               R"(","bundleId":")" + bundle + R"(","trackViewUrl":"https://apps.example.com/)" +
                               text::lowercased(name) + R"("}]})"});
            server.on({"GET", "/lookup", "bundleId=" + bundle}, {.body = lookupAnswer(id, bundle)});
            std::vector<FeedEntry> entries;
            for (int i = 1; i <= 25; ++i) {
                // Odd reviews get 2 stars and even ones 1, and the text carries the app and the
                // number, so a review seen in a prompt can be traced back: Alpha review 3 has 2
                // stars.
                entries.push_back(review(name + std::to_string(i), i % 2 ? "2" : "1",
                                         name + " review " + std::to_string(i) + " loses my saved work every week"));
            }
            server.on({"GET", feedPath(1, id)}, {.body = feedPage(entries)});
            ++id;
        }
    }
    std::shared_ptr<const CompetitorReviewMiner> miner() const {
        return std::make_shared<CompetitorReviewMiner>(fetchHTTPData, 3, 25, loopbackEndpoints(server));
    }
};

class ExplorerTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> storage = PortfolioStore::inMemory();
    // Refers to what storage points at, so storage must be declared, and so created, before it.
    PortfolioStore& store = *storage;
    TestEnvironment env;
    ProviderScripts scripts;
    AIConnection connection = connectionOf(AIProvider::anthropic, ConnectionMode::plan);
    Uuid tally;  // "Tally", iPhone and Mac
    Uuid quill;  // "Quill", web app

    // Tally has a goal and a profile and Quill has neither, so the tests can compare what a prompt
    // says with and without them. Times are read from env.now directly, so the clock still stands
    // at its start when a test begins.
    void SetUp() override {
        *env.step = 1ms; // so the jobs recorded one after another are told apart by their time
        tally = store.saveProduct(ProductDraft{.name = "Tally",
                                               .summary = "Counts habits.",
                                               .identifiers = {{SurfaceKind::iPhone, "com.example.tally"},
                                                               {SurfaceKind::mac, "com.example.tally.mac"}}},
                                  std::nullopt, *env.now - 24h);
        store.saveGoal(GoalDraft{.purpose = "Keep streaks alive.",
                                 .targetUsers = "Habit builders",
                                 .successLooksLike = "Daily use",
                                 .longTermDirection = "More habits",
                                 .constraints = "None"},
                       tally, *env.now - 24h);
        store.saveProfile(ProfileDraft{.positioning = "Simple", .features = {"Streaks", "Widgets"}, .keyJourneys = {}},
                          tally, *env.now - 24h);
        quill = store.saveProduct(
            ProductDraft{.name = "Quill", .summary = "Writes notes.", .identifiers = {{SurfaceKind::webApp, ""}}},
            std::nullopt, *env.now - 24h);
    }

    JobPerformer performer() {
        return JobPerformer(storage, [this](AgentJobType) { return scripts.list({connection}); }, env.engine());
    }
    ExplorerEngine engine(std::shared_ptr<const CompetitorReviewMiner> miner = nullptr) {
        return ExplorerEngine(storage, performer(), std::move(miner));
    }
    // Makes the script on first use, so a test can check that no request was sent even when no job
    // ever ran.
    ProviderScript& ai() { return scripts[connection.id]; }
    // The answer to every job from now on.
    void answer(std::string_view json) { ai().answers = {reply(json)}; }
    // Needs at least one request sent. The reference points into a growing vector and may dangle
    // once another job runs, so read it before the next engine call.
    const AgentRequest& lastRequest() { return ai().requests.back(); }
    // Goes by the newest job, which is definite because the clock moves 1 ms a reading. Throws if
    // no job was recorded, while an empty result means the job names no product.
    std::optional<Uuid> lastJobProduct() { return store.fetchRecentJobs(1).at(0).productID; }

    // Reads the store afresh and returns a copy, so the caller sees the state at the time of the
    // call; an unknown id throws and ends the test instead of giving an empty entry.
    PortfolioEntry entryOf(const Uuid& id) {
        for (auto& entry : store.fetchPortfolioEntries()) {
            if (entry.id() == id) return entry;
        }
        throw std::runtime_error("no such product");
    }
    Exploration saveExploration(std::vector<Uuid> products) {
        Exploration exploration = Exploration::fromDraft(
            Uuid::random(), NicheDraft{"Productivity", "Habit tracking", "Apps that keep streaks."},
            std::move(products), false, *env.now);
        store.saveExploration(exploration);
        return exploration;
    }
    Opportunity opportunityOf(const Uuid& id) {
        for (auto& opportunity : store.fetchOpportunities()) {
            if (opportunity.id == id) return opportunity;
        }
        throw std::runtime_error("no such opportunity");
    }
    MarketSegment segmentOf(const Uuid& id) {
        for (auto& segment : store.fetchSegments()) {
            if (segment.id == id) return segment;
        }
        throw std::runtime_error("no such segment");
    }
};

// One reply item with a single source, whose address decides whether the item survives:
// example.com without a scheme gets it dropped. The texts are inserted unescaped, so they may hold
// no quotes.
std::string segmentItem(std::string_view name, std::string_view url, bool present = true) {
    return R"({"name":")" + std::string(name) +
           R"(","audience":"Students","jobToBeDone":"Keep a streak","whoServesIt":["Alpha","Bravo","Charlie"],)"
           R"("demand":"high","demandReason":"Forums ask for it.","crowding":"low","isOwnerPresent":)" +
           (present ? "true" : "false") + R"(,"sources":[{"title":"A","url":")" + std::string(url) +
           R"(","kind":"community"}]})";
}

// An empty evidenceURL gives an empty evidence list, but an empty reviewIDs leaves the key out
// altogether; pass [] for a list that is present and empty. reviewIDs is put in as raw JSON, the
// other texts as string contents without escaping.
std::string opportunityItem(std::string_view title, std::string_view kind, std::string_view product,
                            std::string_view evidenceURL, std::string_view reviewIDs) {
    return R"({"kind":")" + std::string(kind) + R"(","productID":")" + std::string(product) + R"(","title":")" +
           std::string(title) +
           R"(","whoItsFor":"Students","unmetNeed":"Sync that keeps work.","proposal":"A safe tracker.",)"
           R"("competitors":["Alpha"],"reuse":"Streak engine","demand":"high","effort":"low","risk":"medium",)"
           R"("fit":"high","cheapestTest":"A landing page","evidence":[)" +
           (evidenceURL.empty() ? std::string()
                                : R"({"title":"Thread","url":")" + std::string(evidenceURL) + R"(","kind":"community"})") +
           "]" + (reviewIDs.empty() ? std::string() : R"(,"reviewIDs":)" + std::string(reviewIDs)) + "}";
}

// The summary repeats the third Alpha review word for word, which lets the tests see whether
// copied review wording is replaced. It also holds euConsiderations, which the tests expect to be
// dropped from briefs that don't cover the EU.
constexpr std::string_view briefReply =
    R"({"summary":"Alpha review 3 loses my saved work every week, so sync first.","audience":"Students",)"
    R"("positioning":"Safe","differentiator":"Never loses work","firstVersion":["Sync"],"notInFirstVersion":[],)"
    R"("businessModel":"Subscription","validationPlan":["A landing page"],"risks":["Crowded"],)"
    R"("euConsiderations":["E1"]})";

TEST(ExplorerMaterial, ProductLines) {
    // With no surfaces the brackets stay empty, and with no goal the line still ends in the space
    // that would come before the purpose.
    PortfolioEntry bare;
    bare.product.name = "Bare";
    bare.product.summary = "S";
    EXPECT_EQ(ExplorerEngine::productLine(bare).text(), "Bare (): S ");

    PortfolioEntry full = bare;
    full.product.name = "Tally";
    Surface iPhone;
    iPhone.kind = SurfaceKind::iPhone;
    Surface mac;
    mac.kind = SurfaceKind::mac;
    full.surfaces = {iPhone, mac};
    full.goal = ProductGoal{};
    full.goal->purpose = "P";
    // Twenty titles go in and fifteen come out, so C16 to C20 are cut without a mark; the list
    // closes with a full stop.
    for (int i = 1; i <= 20; ++i) {
        ProductCapability capability;
        capability.title = "C" + std::to_string(i);
        full.capabilities.push_back(capability);
    }
    EXPECT_EQ(ExplorerEngine::productLine(full).text(),
              "Tally (iPhone, Mac): S P Already does: C1; C2; C3; C4; C5; C6; C7; C8; C9; C10; C11; C12; C13; C14; "
              "C15.");
    EXPECT_EQ(ExplorerEngine::productLines({}), "");
    EXPECT_EQ(ExplorerEngine::productLines({bare, bare}), "Bare (): S \nBare (): S ");
}

TEST(ExplorerMaterial, WebSourcesKeepOnlyWebAddresses) {
    const std::vector<EvidenceSource> sources{
        {"bare", "example.com", EvidenceKind::other},        {"mail", "mailto:a@example.com", EvidenceKind::other},
        {"file", "file:///etc/passwd", EvidenceKind::other}, {"caps", "HTTPS://Example.com/a", EvidenceKind::press},
        {"name", "Alpha", EvidenceKind::listing},            {"plain", "http://example.com", EvidenceKind::official},
    };
    const auto kept = ExplorerEngine::webSources(sources);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].title, "caps");
    EXPECT_EQ(kept[1].title, "plain");
}

TEST(ExplorerMaterial, FixedTexts) {
    EXPECT_EQ(ExplorerEngine::ratingSchema(), R"({"type":"string","enum":["low","medium","high"]})");
    EXPECT_EQ(ExplorerEngine::sourcesSchema(),
              R"({"type":"array","items":{"type":"object","additionalProperties":false,"required":["title","url",)"
              R"("kind"],"properties":{"title":{"type":"string"},"url":{"type":"string"},"kind":{"type":"string",)"
              R"("enum":["official","listing","reviews","community","press","other"]}}}})");
    EXPECT_EQ(ExplorerEngine::nicheSchema(),
              R"({"type":"object","additionalProperties":false,"required":["category","niche","description"],)"
              R"("properties":{"category":{"type":"string"},"niche":{"type":"string"},"description":)"
              R"({"type":"string"}}})");
    EXPECT_EQ(ExplorerEngine::nicheSystemText(),
              "You work out where a product sits in its market. Return the broad category, the specific niche within "
              "it, and one sentence describing that niche.\nExample: category \"Puzzle and trivia\", niche \"TV game "
              "show companions\". If several products are given, find the niche they share, or the closest one. "
              "Don't invent facts about them.");
    EXPECT_TRUE(text::startsWith(ExplorerEngine::segmentSystemText(),
                                 "You are a market strategist mapping one niche for someone who owns several small "
                                 "software products.\nUse web search."));
    // The limit asked of the model matches the number of items mapSegments looks at, so changing
    // one calls for changing the other.
    EXPECT_NE(ExplorerEngine::segmentSystemText().find("\n\nReturn at most 8 distinct segments"), std::string::npos);
    EXPECT_NE(ExplorerEngine::opportunitySystemText().find("\n\nReturn at most 4 opportunities"), std::string::npos);
    EXPECT_NE(ExplorerEngine::sharedSystemText().find("\n\nReturn at most 5 opportunities"), std::string::npos);
    EXPECT_TRUE(text::startsWith(ExplorerEngine::euBriefSchema(),
                                 R"({"type":"object","additionalProperties":false,"required":["euConsiderations",)"
                                 R"("summary",)"));
    EXPECT_NE(ExplorerEngine::euBriefSchema().find(
                  R"("properties":{"euConsiderations":{"type":"array","items":{"type":"string"}},"summary":)"),
              std::string::npos);
    EXPECT_NE(ExplorerEngine::opportunitySchema().find(R"("reviewIDs"],"properties")"), std::string::npos);
}

TEST_F(ExplorerTest, NicheWithoutProductsNeedsNoJob) {
    // With no product to read, the owner's trimmed text becomes both category and niche, and empty
    // text gives an empty draft.
    EXPECT_EQ(engine().placeNiche({}, "  Habit trackers\n"), (NicheDraft{"Habit trackers", "Habit trackers", ""}));
    EXPECT_EQ(engine().placeNiche({}, ""), (NicheDraft{}));
    EXPECT_TRUE(ai().requests.empty());
}

TEST_F(ExplorerTest, NichePromptAndRecordedProduct) {
    answer(R"({"category":"Productivity","niche":"Habit tracking","description":""})");
    const auto draft = engine().placeNiche({entryOf(quill), entryOf(tally)}, "");
    EXPECT_EQ(draft, (NicheDraft{"Productivity", "Habit tracking", ""}));
    // Quill was passed first, so its line leads and the job is recorded under it; the empty typed
    // text adds no line of its own.
    EXPECT_EQ(lastRequest().prompt, ExplorerEngine::productLine(entryOf(quill)) + "\n" +
                                        ExplorerEngine::productLine(entryOf(tally)));
    EXPECT_EQ(lastRequest().type, AgentJobType::defineNiche);
    EXPECT_EQ(lastRequest().schemaName, "niche");
    EXPECT_FALSE(lastRequest().webAccess);
    EXPECT_EQ(lastJobProduct(), quill);

    // The same reply serves this call too, as the last scripted answer repeats. The typed text is
    // trimmed before it is added to the prompt.
    engine().placeNiche({entryOf(tally)}, " streaks \n");
    EXPECT_EQ(lastRequest().prompt,
              ExplorerEngine::productLine(entryOf(tally)) + "\n\nThe owner thinks of it as: streaks");
    EXPECT_EQ(lastJobProduct(), tally);
}

TEST_F(ExplorerTest, NicheReplyThatDoesNotDecodeIsUnusable) {
    answer(R"({"category":"Productivity","niche":"Habit tracking"})");
    EXPECT_THROW(engine().placeNiche({entryOf(tally)}, ""), RunError);
}

// With the App Store out of reach, the research goes on to the web search without reviews, and the segment says
// the store couldn't be reached rather than that no competitor had reviews.
TEST_F(ExplorerTest, ResearchGoesOnWithoutReviewsWhenTheStoreCannotBeReached) {
    std::string closedAddress;
    {
        // The server lives only within this block. Once it is gone nothing listens at its address,
        // so a connection there is refused rather than answered.
        LoopbackServer gone;
        closedAddress = gone.baseUrl();
    }
    ConnectorEndpoints refusing;
    refusing.storeSearch = refusing.storeLookup = refusing.customerReviewsFeed = closedAddress;
    const ExplorerEngine explorer = engine(std::make_shared<CompetitorReviewMiner>(fetchHTTPData, 3, 25, refusing));
    const Exploration exploration = Exploration::fromDraft(
        Uuid::random(), NicheDraft{"Productivity", "Habit tracking", "Streaks."}, {tally}, false, *env.now);
    store.saveExploration(exploration);
    answer(R"({"segments":[)" + segmentItem("Students", "https://forum.example.com/a") + "]}");
    const MarketSegment students = explorer.mapSegments(exploration).at(0);

    answer(R"({"opportunities":[)" +
           opportunityItem("Study timer", "complementary", "", "https://forum.example.com/t", "[]") + "]}");
    const auto found = explorer.researchSegment(students, exploration, nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(lastRequest().prompt.text().find("<competitor_reviews>\n\n</competitor_reviews>"), std::string::npos);
    const MarketSegment researched = segmentOf(students.id);
    EXPECT_EQ(researched.reviewsRead, 0);
    EXPECT_EQ(researched.reviewStoreUnreached, true);
    EXPECT_TRUE(researched.researchedAt);
}

// The whole Explorer, one step after another: niche, segments, research with mined reviews, the look across the
// portfolio, then a concept brief and its revision.
TEST_F(ExplorerTest, ScriptedScenario) {
    RivalStore rivals;
    const ExplorerEngine explorer = engine(rivals.miner());

    // Niche.
    answer(R"({"category":"Productivity","niche":"Habit tracking","description":"Apps that keep streaks."})");
    const NicheDraft draft = explorer.placeNiche({entryOf(tally)}, "streaks");
    const Exploration exploration = Exploration::fromDraft(Uuid::random(), draft, {tally}, false, *env.now);
    store.saveExploration(exploration);

    // Segments: an unnamed item and one without a web source are dropped; the ninth is never looked at.
    std::string segments = R"({"segments":[)" + segmentItem("Students", "https://forum.example.com/a") + "," +
                           segmentItem("", "https://example.com") + "," + segmentItem("Nurses", "example.com") + "," +
                           segmentItem("Runners", "https://runners.example.com");
    // Ten items in all: Students, the unnamed one, Nurses, Runners and Later 0 to 5. The first
    // eight end at Later 3, and without the unnamed item and Nurses six remain.
    for (int i = 0; i < 6; ++i) segments += "," + segmentItem("Later " + std::to_string(i), "https://x.example.com");
    answer(segments + "]}");
    const auto mapped = explorer.mapSegments(exploration);
    EXPECT_EQ(lastRequest().prompt, "Category: Productivity\nNiche: Habit tracking\nApps that keep streaks.\n\n"
                                    "<owners_products>\n" +
                                        ExplorerEngine::productLine(entryOf(tally)) + "\n</owners_products>");
    EXPECT_TRUE(lastRequest().webAccess);
    EXPECT_EQ(lastJobProduct(), tally);
    ASSERT_EQ(mapped.size(), 6u); // the first eight items less the two dropped; the ninth and tenth ignored
    EXPECT_EQ(mapped[5].name, "Later 3");
    EXPECT_EQ(mapped[0].name, "Students");
    EXPECT_EQ(mapped[1].name, "Runners");
    // Rank counts the kept segments from 0, not the items of the reply: Runners was fourth in the
    // reply and is second here, so its rank is 1.
    EXPECT_EQ(mapped[1].rank, 1);
    EXPECT_TRUE(mapped[0].isOwnerPresent);
    EXPECT_EQ(store.fetchSegments(), mapped);

    // Research of the first segment, with 75 mined reviews of which 60 are shown.
    store.setSegmentStarred(mapped[0].id, true);
    // The held segment is a copy that store writes don't reach, so it is fetched again after each
    // one; otherwise students would lack the star and the direction. The star comes back in the
    // look across the portfolio, as the prioritized segment.
    MarketSegment students = segmentOf(mapped[0].id);
    store.setSegmentDirection(students.id, "Focus on exams");
    students = segmentOf(students.id);
    // Exam streaks has no address but cites reviews, and Study timer has a web address, so both
    // stand. Nothing behind it has only a mailto address and no reviews, so it is dropped. Study
    // timer names P1 too, but a complementary idea isn't tied to a product, so its productID stays
    // empty.
    answer(R"({"opportunities":[)" +
           opportunityItem("Exam streaks", "expand", "P1", "", R"(["R3","R61","R3","R30"])") + "," +
           opportunityItem("Nothing behind it", "complementary", "", "mailto:a@b.c", "[]") + "," +
           opportunityItem("Study timer", "complementary", "P1", "https://forum.example.com/t", "") + "]}");
    std::vector<SegmentResearchStage> stages;
    const auto found = explorer.researchSegment(students, exploration,
                                                [&](SegmentResearchStage stage) { stages.push_back(stage); });
    EXPECT_EQ(stages, (std::vector{SegmentResearchStage::readingReviews, SegmentResearchStage::searching}));
    const std::string& prompt = lastRequest().prompt;
    EXPECT_NE(prompt.find("Serves it today: Alpha, Bravo, Charlie\nDemand signal: Forums ask for it.\n\n"
                          "<owner_direction>\nFocus on exams\n</owner_direction>\n\n<builder>\nNot specified.\n"
                          "</builder>\n\n<products>\nP1: "),
              std::string::npos);
    EXPECT_NE(prompt.find("<competitor_reviews>\nR1 (Alpha, 2 stars): Alpha review 1 loses"), std::string::npos);
    // Sixty reviews are numbered across the apps in order: R1 to R25 are Alpha, R26 to R50 Bravo
    // and R51 to R60 the first ten of Charlie. R60 is therefore Charlie review 10, an even one
    // with 1 star.
    EXPECT_NE(prompt.find("\nR60 (Charlie, 1 stars): Charlie review 10 loses my saved work every week\n"
                          "</competitor_reviews>"),
              std::string::npos);
    EXPECT_EQ(prompt.find("R61"), std::string::npos);
    EXPECT_TRUE(text::endsWith(prompt, "</competitor_reviews>"));
    EXPECT_NE(prompt.find("<already_considered>\n\n</already_considered>"), std::string::npos);

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "Exam streaks");
    EXPECT_EQ(found[0].kind, OpportunityKind::expand);
    EXPECT_EQ(found[0].productID, tally);
    ASSERT_TRUE(found[0].reviewQuotes);
    ASSERT_EQ(found[0].reviewQuotes->size(), 3u); // R3 twice, then R30; R61 matches nothing
    // R3 is Alpha's third review, an odd one, hence 2 stars. R30 is the fifth of Bravo, which
    // makes Bravo the app of the last quote.
    EXPECT_EQ(found[0].reviewQuotes->at(0), (ReviewQuote{"Alpha", 2, "Alpha review 3 loses my saved work every week"}));
    EXPECT_EQ(found[0].reviewQuotes->at(2).app, "Bravo");
    // The reply gave no evidence for this one. The engine adds one source for each app quoted,
    // with the store address from the search, so the two quotes from Alpha make a single source.
    ASSERT_EQ(found[0].evidence.size(), 2u);
    EXPECT_EQ(found[0].evidence[0],
              (EvidenceSource{"App Store reviews of Alpha", "https://apps.example.com/alpha", EvidenceKind::reviews}));
    EXPECT_EQ(found[0].evidence[1].title, "App Store reviews of Bravo");
    EXPECT_EQ(found[1].title, "Study timer");
    EXPECT_EQ(found[1].kind, OpportunityKind::complementary);
    EXPECT_FALSE(found[1].productID);
    EXPECT_FALSE(found[1].reviewQuotes);
    const MarketSegment researched = segmentOf(students.id);
    // The clock moves 1 ms a reading, so the two times can only be equal if one reading stamps
    // both the segment and its opportunities.
    EXPECT_EQ(researched.researchedAt, found[0].createdAt);
    // Counts the sixty reviews shown to the model, not the seventy-five mined.
    EXPECT_EQ(researched.reviewsRead, 60);
    EXPECT_EQ(researched.reviewApps, (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(opportunityOf(found[0].id), found[0]);
    EXPECT_EQ(opportunityOf(found[1].id), found[1]);

    // Researching again offers the earlier titles and drops one repeated in another case.
    answer(R"({"opportunities":[)" +
           opportunityItem("exam STREAKS", "complementary", "", "https://forum.example.com/t", "") + "]}");
    // Titles are compared without regard to case, so exam STREAKS meets the stored Exam streaks
    // and nothing new is left, although its web source alone would have carried it.
    EXPECT_TRUE(explorer.researchSegment(students, exploration, nullptr).empty());
    EXPECT_NE(
        lastRequest().prompt.text().find("<already_considered>\nExam streaks\nStudy timer\n</already_considered>"),
        std::string::npos);

    // The look across the portfolio.
    answer(R"({"opportunities":[{"kind":"expand","productIDs":["P2","P7","P1"],"title":"Streak notes",)"
           R"("whoItsFor":"Both","unmetNeed":"N","proposal":"P","reuse":"R","demand":"low","effort":"low",)"
           R"("risk":"low","fit":"high","cheapestTest":"T"},{"kind":"complementary","productIDs":["P1","P1"],)"
           R"("title":"Alone","whoItsFor":"","unmetNeed":"","proposal":"","reuse":"","demand":"low","effort":"low",)"
           R"("risk":"low","fit":"low","cheapestTest":""}]})");
    // P7 names no product and is skipped, which leaves Streak notes with Tally and Quill. Alone
    // lists P1 twice, so it comes down to a single product, and an idea shared by one is dropped.
    const Exploration shared = explorer.lookAcrossPortfolio();
    EXPECT_FALSE(lastRequest().webAccess);
    EXPECT_FALSE(lastJobProduct());
    EXPECT_NE(lastRequest().prompt.text().find("<products>\nP1: Quill\nP2: Tally\n</products>"), std::string::npos);
    EXPECT_NE(lastRequest().prompt.text().find("P2: Tally (iPhone, Mac): Counts habits. Keep streaks alive.\n"
                                               "Features: Streaks; Widgets\nSegments the owner prioritized: Students\n"
                                               "</research>"),
              std::string::npos);
    EXPECT_TRUE(shared.isShared);
    EXPECT_EQ(shared.niche, "Across your portfolio");
    EXPECT_EQ(shared.productIDs, (std::vector<Uuid>{quill, tally}));
    std::vector<Opportunity> sharedFound;
    for (auto& opportunity : store.fetchOpportunities()) {
        if (opportunity.explorationID == shared.id) sharedFound.push_back(opportunity);
    }
    ASSERT_EQ(sharedFound.size(), 1u);
    // The products keep the order of the reply, P2 before P1, and the first of them becomes the
    // opportunity's own product.
    EXPECT_EQ(sharedFound[0].sharedProductIDs, (std::vector<Uuid>{tally, quill}));
    EXPECT_EQ(sharedFound[0].productID, tally);
    MarketSegment sharedSegment;
    for (auto& segment : store.fetchSegments()) {
        if (segment.explorationID == shared.id) sharedSegment = segment;
    }
    // The look makes this segment itself, starred and marked as researched at the moment the
    // exploration was created, though no reviews were read for it.
    EXPECT_EQ(sharedSegment.name, "Shared");
    EXPECT_TRUE(sharedSegment.isStarred);
    EXPECT_EQ(sharedSegment.researchedAt, shared.createdAt);
    EXPECT_EQ(sharedSegment.reviewsRead, 0);

    // A concept brief for the first opportunity, with its outside evidence fenced; one excerpt left out.
    const Opportunity exam = found[0];
    const auto excerpts = exam.reviewExcerpts();
    ASSERT_EQ(excerpts.size(), 3u);
    answer(briefReply);
    // The map is keyed by excerpt: false leaves one out, and those not named stay in. Here the
    // third, from Bravo, is out, so the two quotes from Alpha are what the model sees.
    const Opportunity written = explorer.writeOpportunityBrief(exam, exploration, {{excerpts[2].key, false}});
    EXPECT_EQ(lastRequest().schemaName, "opportunity_brief");
    EXPECT_EQ(lastRequest().schema, ExplorerEngine::briefSchema());
    EXPECT_TRUE(text::endsWith(lastRequest().system, "never copy its wording into the brief."));
    EXPECT_EQ(lastRequest().system.find("This is a new version"), std::string::npos);
    EXPECT_EQ(lastJobProduct(), tally);
    EXPECT_TRUE(text::startsWith(lastRequest().prompt.text(),
                                 "Niche: Habit tracking\n\n<builder>\nNot specified.\n</builder>\n\n<opportunity>\n"
                                 "Concept: Exam streaks\nFor: Students\n"));
    EXPECT_NE(lastRequest().prompt.text().find("<outside_evidence>"), std::string::npos);
    ASSERT_TRUE(written.brief);
    EXPECT_EQ(written.brief->version, 1);
    // The model's summary opened with the wording of a shown review. The engine puts something
    // ending in a square bracket in its place and keeps the rest of the sentence.
    EXPECT_TRUE(text::endsWith(written.brief->summary, "], so sync first."));
    EXPECT_EQ(written.brief->summary.find("loses my saved work"), std::string::npos);
    EXPECT_FALSE(written.brief->euConsiderations);
    EXPECT_EQ(written.brief->labelling, EvidenceLabelling::on);
    ASSERT_TRUE(written.brief->excerpts);
    // A left-out excerpt keeps its place in the brief's list and is marked, so the brief records
    // what was withheld as well as what was used.
    EXPECT_EQ(written.brief->excerpts->at(2).leftOut, true);
    EXPECT_NE(lastRequest().prompt.text().find("Alpha review 3"), std::string::npos);
    EXPECT_EQ(lastRequest().prompt.text().find("Bravo review"), std::string::npos);
    EXPECT_EQ(opportunityOf(exam.id), written);

    // Its revision.
    answer(briefReply);
    // The revision starts from written, the opportunity that already holds version 1. That version
    // had no owner note, so the prompt has no block of earlier changes, and the new note is
    // trimmed before it is sent and stored.
    const Opportunity revised = explorer.reviseOpportunityBrief(written, exploration, "  Make it free \n", {});
    EXPECT_NE(lastRequest().system.find("\nThis is a new version of an existing brief.\n"), std::string::npos);
    EXPECT_NE(lastRequest().prompt.text().find("\n<current_brief>\n"), std::string::npos);
    EXPECT_EQ(lastRequest().prompt.text().find("<earlier_owner_changes>"), std::string::npos);
    EXPECT_NE(lastRequest().prompt.text().find("\n<owner_changes>\nMake it free\n</owner_changes>\n"),
              std::string::npos);
    ASSERT_TRUE(revised.brief);
    EXPECT_EQ(revised.brief->version, 2);
    EXPECT_EQ(revised.brief->ownerNote, "Make it free");
    ASSERT_TRUE(revised.earlierBriefs);
    EXPECT_EQ(revised.earlierBriefs->size(), 1u);
    EXPECT_EQ(opportunityOf(exam.id), revised);
}

TEST_F(ExplorerTest, SegmentsNeedAWebSourceWithinTheFirstEight) {
    const Exploration exploration = saveExploration({});
    std::string segments = R"({"segments":[)";
    // Alpha is a name and not a web address, so all eight items that are looked at fall away.
    // Ninth and Tenth have usable sources but come too late to rescue the reply.
    for (int i = 0; i < 8; ++i) segments += segmentItem("S" + std::to_string(i), "Alpha") + ",";
    segments += segmentItem("Ninth", "https://example.com") + "," + segmentItem("Tenth", "https://example.com") + "]}";
    answer(segments);
    EXPECT_THROW(engine().mapSegments(exploration), ExplorerError);
    answer(R"({"segments":[]})");
    EXPECT_THROW(engine().mapSegments(exploration), ExplorerError);
    EXPECT_TRUE(store.fetchSegments().empty());
}

TEST_F(ExplorerTest, SegmentsOfATypedNicheAreNeverTheOwners) {
    const Exploration exploration = saveExploration({});
    // The reply claims the owner is present, but the exploration has no products for that to be
    // true of, so the engine overrides it.
    answer(R"({"segments":[)" + segmentItem("Students", "https://example.com", true) + "]}");
    const auto mapped = engine().mapSegments(exploration);
    EXPECT_NE(lastRequest().prompt.text().find("<owners_products>\n\n</owners_products>"), std::string::npos);
    EXPECT_FALSE(lastJobProduct());
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_FALSE(mapped[0].isOwnerPresent);
}

TEST_F(ExplorerTest, ResearchWithoutAMinerReadsNoReviews) {
    const Exploration exploration = saveExploration({tally});
    answer(R"({"segments":[)" + segmentItem("Students", "https://example.com") + "]}");
    const MarketSegment segment = engine().mapSegments(exploration).at(0);
    answer(R"({"opportunities":[]})");
    std::vector<SegmentResearchStage> stages;
    EXPECT_TRUE(engine().researchSegment(segment, exploration, [&](SegmentResearchStage s) { stages.push_back(s); })
                    .empty());
    EXPECT_EQ(stages.size(), 2u);
    EXPECT_TRUE(text::endsWith(lastRequest().prompt.text(), "<competitor_reviews>\n\n</competitor_reviews>"));
    const MarketSegment researched = segmentOf(segment.id);
    EXPECT_TRUE(researched.researchedAt);
    EXPECT_EQ(researched.reviewsRead, 0);
    EXPECT_EQ(researched.reviewApps, std::vector<std::string>{});
}

TEST_F(ExplorerTest, AStopDuringResearchWritesNothing) {
    const Exploration exploration = saveExploration({tally});
    answer(R"({"segments":[)" + segmentItem("Students", "https://example.com") + "]}");
    const MarketSegment segment = engine().mapSegments(exploration).at(0);
    // The reply is one that would be stored, so an empty store afterwards is due to the stop and
    // not to the filter.
    answer(R"({"opportunities":[)" + opportunityItem("Idea", "complementary", "", "https://example.com/x", "") + "]}");
    std::stop_source stop;
    const auto stopWhenSearching = [&](SegmentResearchStage stage) {
        // The stop is requested from inside the progress callback, when research is already under
        // way, so the engine has to notice the token partway through.
        if (stage == SegmentResearchStage::searching) stop.request_stop();
    };
    EXPECT_ANY_THROW(engine().researchSegment(segment, exploration, stopWhenSearching, stop.get_token()));
    EXPECT_TRUE(store.fetchOpportunities().empty());
    EXPECT_FALSE(segmentOf(segment.id).researchedAt);
}

TEST_F(ExplorerTest, SharedLookNeedsTwoRealProducts) {
    // Adding the sample and deleting Quill leaves two products in the store but only one real one,
    // so a plain count of products would let the look through.
    store.write([&](Connection& c) {
        Product sample;
        sample.id = Uuid::random();
        sample.name = "Sample";
        sample.isSample = true;
        sample.createdAt = *env.now;
        records::insert(c, sample);
    });
    ASSERT_TRUE(store.deleteProduct(quill));
    EXPECT_THROW(engine().lookAcrossPortfolio(), ExplorerError);
    EXPECT_TRUE(ai().requests.empty());
}

// What the look across the portfolio tells of each product: its first three problem themes and its four
// newest proposed or accepted recommendations. Declined and parked ones, praise and other products' rows
// never show, and recommendations made at the same moment keep the order they were stored in.
TEST_F(ExplorerTest, SharedLookNamesEachProductsNewestPlansAndProblems) {
    const Date base = *env.now - 10h;
    store.write([&](Connection& c) {
        // Tally's praise is passed over, so Streaks reset, Dark mode please and Slow launch fill
        // its three places and Sync gaps is left over. Requests count as well as pains.
        const std::vector<std::tuple<Uuid, ThemeKind, std::string, std::int64_t>> themes{
            {tally, ThemeKind::pain, "Streaks reset", 9},   {tally, ThemeKind::praise, "Lovely widgets", 8},
            {quill, ThemeKind::pain, "Export fails", 8},    {tally, ThemeKind::request, "Dark mode please", 7},
            {tally, ThemeKind::pain, "Slow launch", 6},     {tally, ThemeKind::pain, "Sync gaps", 5},
        };
        for (const auto& [product, kind, title, count] : themes) {
            records::insert(c, UserTheme{Uuid::random(), product, kind, title, "What people say.", count,
                                         ThemeTrend::steady, base});
        }
    });
    struct Stored {
        Uuid product;
        std::string title;
        RecommendationStatus status;
        int minutesAfterBase;
    };
    // The limit of four applies after filtering: Declined newest and Parked idea use up no places,
    // so Tally gets Streak freeze, Home widget, Weekly recap and Shared streaks, and One too many
    // comes fifth. Weekly recap and Shared streaks are both at minute 40, which makes the tie.
    const std::vector<Stored> rows{
        {tally, "Declined newest", RecommendationStatus::declined, 90},
        {tally, "Streak freeze", RecommendationStatus::proposed, 80},
        {quill, "Quill declined", RecommendationStatus::declined, 79},
        {tally, "Parked idea", RecommendationStatus::parked, 70},
        {tally, "Home widget", RecommendationStatus::accepted, 60},
        {quill, "Offline notes", RecommendationStatus::proposed, 55},
        {tally, "Declined older", RecommendationStatus::declined, 50},
        {tally, "Weekly recap", RecommendationStatus::proposed, 40},
        {tally, "Shared streaks", RecommendationStatus::proposed, 40},
        {tally, "One too many", RecommendationStatus::accepted, 30},
        {quill, "Quill older", RecommendationStatus::accepted, 20},
    };
    std::vector<Recommendation> recommendations;
    for (const Stored& row : rows) {
        Recommendation recommendation;
        // Ids that fall as the rows are listed: rows created at the same moment come in this order.
        Uuid::Bytes bytes{};
        // Weekly recap is the eighth row and gets 248, Shared streaks the ninth and gets 247.
        // Sorting ties by rising id would swap them, so the expected order shows that this isn't
        // done.
        bytes[0] = static_cast<std::uint8_t>(255 - recommendations.size());
        recommendation.id = Uuid(bytes);
        recommendation.productID = row.product;
        recommendation.title = row.title;
        recommendation.goalLink = "goal";
        recommendation.problem = "problem";
        recommendation.proposedChange = "change";
        recommendation.status = row.status;
        recommendation.createdAt = base + std::chrono::minutes(row.minutesAfterBase);
        if (row.status == RecommendationStatus::declined) {
            recommendation.declineReason = DeclineReason::notDoing;
            recommendation.declinedAt = recommendation.createdAt + 1min;
        }
        if (row.status == RecommendationStatus::parked) {
            recommendation.parkedPriority = RatingLevel::medium;
            recommendation.parkedAt = recommendation.createdAt + 1min;
        }
        recommendations.push_back(std::move(recommendation));
    }
    store.insertRecommendations(recommendations);

    answer(R"({"opportunities":[]})");
    engine().lookAcrossPortfolio();
    const std::string& prompt = lastRequest().prompt;
    const std::size_t start = prompt.find("<research>\n");
    ASSERT_NE(start, std::string::npos);
    // The 11 skips the opening tag and its line break, so the search finds the end of Quill's own
    // product line. The comparison starts there and leaves that line out.
    const std::size_t quillLine = prompt.find('\n', start + 11);
    ASSERT_NE(quillLine, std::string::npos);
    EXPECT_EQ(prompt.substr(start, 14), "<research>\nP1:");
    // Quill has no profile and shows neither features nor prioritized segments. Tally has one and
    // shows both lines, the last with nothing after the colon, as no segment was starred.
    EXPECT_EQ(prompt.substr(quillLine, prompt.find("</research>") - quillLine),
              "\nUser theme: Export fails\n"
              "Planned or proposed: Offline notes\n"
              "Planned or proposed: Quill older\n\n"
              "P2: Tally (iPhone, Mac): Counts habits. Keep streaks alive.\n"
              "Features: Streaks; Widgets\n"
              "User theme: Streaks reset\n"
              "User theme: Dark mode please\n"
              "User theme: Slow launch\n"
              "Planned or proposed: Streak freeze\n"
              "Planned or proposed: Home widget\n"
              "Planned or proposed: Weekly recap\n"
              "Planned or proposed: Shared streaks\n"
              "Segments the owner prioritized: \n");
}

TEST_F(ExplorerTest, AFailedSharedSaveLeavesNoExploration) {
    store.write([](Connection& c) {
        // A temporary trigger belongs to the database connection it is made on, and this one makes
        // SQLite refuse each new opportunity. The exploration and its segment must therefore be
        // written in one transaction with the opportunities, or they would stay behind when that
        // insert fails.
        c.execute("CREATE TEMP TRIGGER refuseOpportunity BEFORE INSERT ON opportunity "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    answer(R"({"opportunities":[{"kind":"complementary","productIDs":["P1","P2"],"title":"Bridge",)"
           R"("whoItsFor":"","unmetNeed":"","proposal":"","reuse":"","demand":"low","effort":"low","risk":"low",)"
           R"("fit":"low","cheapestTest":""}]})");
    EXPECT_ANY_THROW(engine().lookAcrossPortfolio());
    EXPECT_TRUE(store.fetchExplorations().empty());
    EXPECT_TRUE(store.fetchSegments().empty());
}

TEST_F(ExplorerTest, BriefWithoutLabellingQuotesComplaintsPlainly) {
    std::vector<BuildStandard> standards{BuildStandards::builtInStandard(0)};
    // Switching this standard off turns evidence labelling off for the brief; the checks below
    // show the difference from the scenario above.
    standards[0].isOn = false;
    store.saveBuildStandards(standards);
    const Exploration exploration = saveExploration({tally});
    answer(R"({"segments":[)" + segmentItem("Students", "https://example.com") + "]}");
    const MarketSegment segment = engine().mapSegments(exploration).at(0);
    Opportunity opportunity;
    opportunity.id = Uuid::random();
    opportunity.explorationID = exploration.id;
    opportunity.segmentID = segment.id;
    opportunity.title = "Idea";
    opportunity.createdAt = *env.now;
    opportunity.euMarket = EUMarket::no;
    opportunity.reviewQuotes = std::vector<ReviewQuote>{{"Alpha", 1, "Crashes"}, {"Bravo", 2, "Slow"}};
    // Stores the opportunity under its segment first, so that the brief has a row to be saved to.
    store.saveSegmentResearch({opportunity}, segment.id, *env.now, 0, {});
    answer(briefReply);
    const Opportunity written = engine().writeOpportunityBrief(opportunity, exploration, {});
    EXPECT_NE(
        lastRequest().prompt.text().find("</opportunity>\nWhat competitors' users complain about: Crashes | Slow\n"),
        std::string::npos);
    EXPECT_EQ(lastRequest().system, ExplorerEngine::briefSystemText());
    ASSERT_TRUE(written.brief);
    EXPECT_EQ(written.brief->labelling, EvidenceLabelling::off);
    EXPECT_FALSE(written.brief->excerpts);
    EXPECT_FALSE(written.brief->euConsiderations);
    // The copied review wording stays in the summary, since replacing it belongs to labelling.
    EXPECT_EQ(written.brief->summary, "Alpha review 3 loses my saved work every week, so sync first.");

    // Revising an opportunity that is gone saves nothing and says so.
    store.deleteExploration(exploration.id);
    // Deleting the exploration takes its opportunity along, so the save finds no row even though
    // written is still whole in memory. The reply is usable, which leaves the missing row as the
    // cause of the error.
    answer(briefReply);
    EXPECT_THROW(engine().reviseOpportunityBrief(written, exploration, "x", {}), DatabaseError);
}

} // namespace
} // namespace bw
