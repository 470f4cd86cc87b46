/*
 * Checks how research on several products is turned into one digest and how the AI's reply is
 * mapped back. The fixture tests store products and runs, script a reply and call writeDigest,
 * then look at the request sent and the digests saved. Products appear in the prompt under short
 * labels such as P1, and the reply refers to them by these labels. The remaining tests call the
 * static helpers directly, for the contract texts, single shared ideas and the text block of one
 * product.
 */
#include "base/JsonCoding.h"
#include "core/DesignBrief.h"
#include "core/ExperienceReview.h"
#include "core/ProductRun.h"
#include "core/Theme.h"
#include "core/WorkOutcome.h"
#include "evolution/DigestWriter.h"
#include "evolution/RunError.h"
#include "evolution/tests/ResearchFixture.h"

namespace bw {
namespace {

using namespace testsupport;

class DigestWriterTest : public ResearchFixture {
protected:
    DigestWriter writer() {
        return DigestWriter(storage, JobPerformer(storage, [this](AgentJobType) { return scripts.list({claudePlan}); },
                                                  env.engine()));
    }
    // The product gets no surfaces and no goal, which is why its prompt block reads "Alpha ()" and
    // "Goal: not set".
    Uuid product(const std::string& name) {
        return store.saveProduct(ProductDraft{.name = name, .summary = "", .identifiers = {}}, std::nullopt,
                                 *env.now - 24h * 40);
    }
    // A run always finishes one hour after its start here; the date checks in HasNewResearch count
    // on that. A failed run gets a summary too, so a test can prove that it is not used.
    void run(const Uuid& product, RunStatus status, Date started, std::string summary = "Summary.") {
        ProductRun r = ProductRun::started(Uuid::random(), product, RunTrigger::manual, started);
        r.status = status;
        r.summary = std::move(summary);
        r.finishedAt = started + 1h;
        insert(std::vector<ProductRun>{r});
    }
    std::int64_t jobCount() { return static_cast<std::int64_t>(store.fetchRecentJobs(1000).size()); }
};

// Three focus entries are looked at: P2 is kept, its repeat and the unknown P9 are dropped, and P1
// comes fourth and is not reached. Among the ideas, "Same" names a single product twice, "Unknown"
// includes the label P7, and "Fourth" is valid but comes too late. Just "Carry" survives, with its
// repeated P2 merged.
constexpr std::string_view digestReply =
    R"({"headline":"Fix Alpha first.","focus":[)"
    R"({"productID":"P2","why":"Reviews fell.","nextStep":"Ship the fix."},)"
    R"({"productID":"P2","why":"Again.","nextStep":"Again."},)"
    R"({"productID":"P9","why":"Unknown.","nextStep":"None."},)"
    R"({"productID":"P1","why":"Never reached.","nextStep":"None."}],)"
    R"("sharedIdeas":[)"
    R"({"title":"Same","detail":"One product.","productIDs":["P1","P1"]},)"
    R"({"title":"Carry","detail":"","productIDs":["P2","P1","P2"]},)"
    R"({"title":"Unknown","detail":"x","productIDs":["P1","P2","P7"]},)"
    R"({"title":"Fourth","detail":"x","productIDs":["P1","P2"]}]})";

// The lengths act as a tripwire: an edit that makes either text longer or shorter fails here and
// has to be confirmed by changing the number.
TEST(DigestContracts, SystemTextAndSchemaHaveTheirFixedLengths) {
    EXPECT_EQ(DigestWriter::systemText().size(), 901u);
    EXPECT_EQ(DigestWriter::digestSchema().size(), 609u);
    EXPECT_NO_THROW((void)json::parse(DigestWriter::digestSchema()));
}

TEST_F(DigestWriterTest, OneResearchedProductIsNotEnoughAndSendsNoJob) {
    run(productID, RunStatus::succeeded, *env.now - 48h);
    // A failed run does not count as research, so there is one researched product, not two.
    run(product("Alpha"), RunStatus::failed, *env.now - 24h);
    try {
        (void)writer().writeDigest();
        FAIL() << "a digest was written";
    } catch (const DigestError& error) {
        EXPECT_STREQ(error.what(), "The digest compares products, so at least two need a finished research run.");
    }
    // The refusal comes before the AI is asked, so neither a request nor a digest is left behind.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(store.fetchDigests(10).empty());
}

// Labels are given by product name, so Alpha is P1 and Trailmark P2. The reply's P2 must therefore
// come back as Trailmark's id and name.
TEST_F(DigestWriterTest, LabelsFollowNameOrderAndTheReplyIsMappedThroughThem) {
    const Uuid alpha = product("Alpha");
    // Trailmark's newest run failed: its older successful run is its latest research.
    run(productID, RunStatus::succeeded, *env.now - 72h, "Older success.");
    run(productID, RunStatus::failed, *env.now - 24h, "Newest failure.");
    run(alpha, RunStatus::succeeded, *env.now - 48h, "Alpha research.");
    ai().answers = {reply(digestReply)};

    const PortfolioDigest digest = writer().writeDigest();

    ASSERT_EQ(requests().size(), 1u);
    // A copy of the list, so that the reference taken on the next line stays valid for the rest of
    // the test.
    const std::vector<AgentRequest> sent = requests();
    const AgentRequest& request = sent.front();
    EXPECT_EQ(request.type, AgentJobType::portfolioDigest);
    EXPECT_EQ(request.schemaName, "portfolio_digest");
    EXPECT_FALSE(request.webAccess);
    EXPECT_NE(request.prompt.text().find("<portfolio>\nP1: Alpha ()\nGoal: not set\nLatest research ("),
              std::string::npos);
    EXPECT_NE(request.prompt.text().find("\n\nP2: Trailmark (iPhone)\nGoal: Get hikers home.\n"), std::string::npos);
    EXPECT_NE(request.prompt.text().find("): Older success."), std::string::npos);
    EXPECT_EQ(request.prompt.text().find("Newest failure."), std::string::npos);

    EXPECT_EQ(digest.headline, "Fix Alpha first.");
    ASSERT_EQ(digest.focus.size(), 1u);
    EXPECT_EQ(digest.focus[0].productID, productID);
    EXPECT_EQ(digest.focus[0].productName, "Trailmark");
    ASSERT_EQ(digest.sharedIdeas.size(), 1u);
    EXPECT_EQ(digest.sharedIdeas[0].title, "Carry");
    // The order is that of the reply, P2 before P1, not the order of the labels.
    EXPECT_EQ(digest.sharedIdeas[0].productIDs, (std::vector<Uuid>{productID, alpha}));
    EXPECT_EQ(digest.sharedIdeas[0].productNames, (std::vector<std::string>{"Trailmark", "Alpha"}));
    EXPECT_EQ(store.fetchDigests(10), std::vector<PortfolioDigest>{digest});
}

// A missing list makes the whole reply unusable; it is not read as an empty one. The job stays on
// record although no digest does.
TEST_F(DigestWriterTest, AReplyWithoutSharedIdeasIsUnusableAndSavesNothing) {
    run(productID, RunStatus::succeeded, *env.now - 72h);
    run(product("Alpha"), RunStatus::succeeded, *env.now - 48h);
    ai().answers = {reply(R"({"headline":"x","focus":[]})")};
    EXPECT_THROW((void)writer().writeDigest(), RunError);
    EXPECT_TRUE(store.fetchDigests(10).empty());
    EXPECT_EQ(jobCount(), 1);
}

TEST_F(DigestWriterTest, SharedIdeasNeedATitleAndTwoKnownProducts) {
    // The surface id merely serves as a second, different id; no product is looked up in this
    // test.
    const std::map<std::string, DigestWriter::LabelledProduct> labels = {{"P1", {productID, "Trailmark"}},
                                                                         {"P2", {surfaceID, "Other"}}};
    struct Case {
        DigestOutput::Idea idea;
        bool kept;
    };
    // Just an empty title is refused: a single blank passes, even with no detail. Labels are
    // matched exactly, so "p2" is unknown and leaves that idea with one product.
    const std::vector<Case> cases = {
        {{"", "detail", {"P1", "P2"}}, false},
        {{" ", "", {"P1", "P2"}}, true},
        {{"t", "d", {"P1"}}, false},
        {{"t", "d", {"P1", "p2"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestWriter::sharedIdea(c.idea, labels).has_value(), c.kept) << c.idea.title;
}

// The comparison is strict. The run finished exactly one hour ago, so asking from that moment
// gives false and asking from one millisecond earlier gives true. The failed run finishes later
// than both dates and must not count.
TEST_F(DigestWriterTest, HasNewResearchLooksForASuccessFinishedAfterTheDate) {
    // Without a date the answer is true even though no run has been stored yet.
    EXPECT_TRUE(writer().hasNewResearch(std::nullopt));
    run(productID, RunStatus::succeeded, *env.now - 2h); // finished an hour ago
    run(productID, RunStatus::failed, *env.now);
    EXPECT_FALSE(writer().hasNewResearch(*env.now - 1h));
    EXPECT_TRUE(writer().hasNewResearch(*env.now - 1h - 1ms));
}

// Builds one product with more items than the block may show, mixed with items that don't belong,
// and compares the full text. This fixes the limits, the order and the wording at once.
TEST(DigestMaterial, ABlockCarriesTheProductsOwnItemsInTheirLimits) {
    const Uuid product = Uuid::random();
    const Uuid other = Uuid::random();
    PortfolioEntry entry;
    entry.product.id = product;
    entry.product.name = "Trailmark";
    for (SurfaceKind kind : {SurfaceKind::iPhone, SurfaceKind::website}) {
        Surface surface;
        surface.id = Uuid::random();
        surface.productID = product;
        surface.kind = kind;
        entry.surfaces.push_back(surface);
    }
    // A goal that exists but is empty prints "Goal: " with nothing after it, unlike a product
    // without a goal.
    entry.goal = ProductGoal{};

    ProductRun research = ProductRun::started(Uuid::random(), product, RunTrigger::manual,
                                              at("2026-03-02 09:00:00.000"));
    research.summary = "Found things.";
    const std::map<Uuid, ProductRun> latest = {{product, research}};

    const Date now = at("2026-03-02 09:00:00.000");
    std::vector<Recommendation> recommendations;
    const auto add = [&](Uuid owner, RecommendationStatus status, std::string title, RatingLevel impact, int age) {
        Recommendation r;
        r.id = Uuid::random();
        r.productID = owner;
        r.status = status;
        r.title = std::move(title);
        r.userImpact = impact;
        r.effort = RatingLevel::low;
        r.proposedChange = "Change.";
        r.createdAt = now - std::chrono::hours(age);
        recommendations.push_back(r);
    };
    // Newest first, as the store gives them.
    add(product, RecommendationStatus::accepted, "A1", RatingLevel::low, 1);
    // First among the proposals here but third in the block: they are ordered by impact, and those
    // of equal impact keep their given order. High, Medium, "Low newest" and "Low older" fill the
    // four places, so "Low oldest" is cut.
    add(product, RecommendationStatus::proposed, "Low newest", RatingLevel::low, 2);
    add(other, RecommendationStatus::proposed, "Not ours", RatingLevel::high, 3);
    add(product, RecommendationStatus::accepted, "A2", RatingLevel::low, 4);
    add(product, RecommendationStatus::proposed, "High", RatingLevel::high, 5);
    add(product, RecommendationStatus::parked, "Parked", RatingLevel::high, 6);
    add(product, RecommendationStatus::proposed, "Medium", RatingLevel::medium, 7);
    add(product, RecommendationStatus::accepted, "A3", RatingLevel::low, 8);
    add(product, RecommendationStatus::proposed, "Low older", RatingLevel::low, 9);
    add(product, RecommendationStatus::proposed, "Low oldest", RatingLevel::low, 10);
    // The fourth accepted one, beyond the limit of three.
    add(product, RecommendationStatus::accepted, "A4", RatingLevel::low, 11);

    const auto theme = [&](ThemeKind kind, std::string title, std::int64_t items) {
        return UserTheme{Uuid::random(), product, kind, std::move(title), "", items, ThemeTrend::growing, now};
    };
    // Praise and requests are skipped even with high counts; of the four complaints the first
    // three are shown.
    const std::vector<UserTheme> themes = {theme(ThemeKind::praise, "Love it", 90), theme(ThemeKind::pain, "Slow", 40),
                                           theme(ThemeKind::request, "Dark mode", 30),
                                           theme(ThemeKind::pain, "Crashes", 12), theme(ThemeKind::pain, "Sync", 1),
                                           theme(ThemeKind::pain, "Fourth", 1)};
    ExperienceReview newer;
    newer.productID = product;
    newer.journey = "Plan a hike";
    newer.summary = "Mostly clear.";
    // Copied from the newer one, so both share product and journey. Neither has a date set, which
    // leaves the order in the list to decide that the first is shown.
    ExperienceReview older = newer;
    older.summary = "Older.";

    const Uuid shipped = Uuid::random();
    // No brief has this lineage, so its outcome has no title to show and is left out.
    const Uuid missing = Uuid::random();
    const auto outcome = [&](Uuid lineage, OutcomeVerdict verdict, std::string summary) {
        WorkOutcome o;
        o.lineageID = lineage;
        o.productID = product;
        o.verdict = verdict;
        o.summary = std::move(summary);
        return o;
    };
    // Two outcomes share the shipped lineage, and the block reports the first, "Flat.", and not
    // the later one.
    const std::vector<WorkOutcome> outcomes = {outcome(missing, OutcomeVerdict::improved, ""),
                                               outcome(shipped, OutcomeVerdict::noChange, "Flat."),
                                               outcome(shipped, OutcomeVerdict::worse, "")};
    DesignBrief brief;
    brief.lineageID = shipped;
    brief.content.title = "Offline maps."; // its own full stop is not doubled

    // The fixed calendar and locale keep "Mar 2, 2026" the same on every machine.
    const std::string block = DigestWriter::productBlock("P3", entry, latest, recommendations, themes,
                                                         {newer, older}, outcomes, {brief}, Calendar::utc(), "en_US");
    EXPECT_EQ(block, "P3: Trailmark (iPhone, Website)\n"
                     "Goal: \n"
                     "Latest research (Mar 2, 2026): Found things.\n"
                     "Waiting for a decision: High (impact high, effort low). Change.\n"
                     "Waiting for a decision: Medium (impact medium, effort low). Change.\n"
                     "Waiting for a decision: Low newest (impact low, effort low). Change.\n"
                     "Waiting for a decision: Low older (impact low, effort low). Change.\n"
                     "Accepted: A1\nAccepted: A2\nAccepted: A3\n"
                     "User complaint (40 reviews, growing): Slow\n"
                     "User complaint (12 reviews, growing): Crashes\n"
                     "User complaint (1 reviews, growing): Sync\n"
                     "Experience review of \"Plan a hike\": Mostly clear.\n"
                     "Shipped work: Offline maps. Result: No clear change. Flat.");
    EXPECT_EQ(DigestWriter::portfolioPrompt({"a", "b"}), "<portfolio>\na\n\nb\n</portfolio>");
}

} // namespace
} // namespace bw
