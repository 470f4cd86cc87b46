/*
 * Tests checking a product against its build standards, from the prompt sent to the result stored.
 * The fixture saves standards and builds a checker over scripted answers; the checker numbers the
 * standards S1, S2 and so on in the prompt, then matches the reply's results back by those short
 * IDs. Standards must be saved and the answer queued before the check runs. The tests also cover
 * what stops a check before it sends anything, which replies are refused, and which captured pages
 * enter the prompt.
 */
#include "base/Text.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"
#include "evolution/ProductPrompt.h"
#include "evolution/RunError.h"
#include "evolution/StandardsChecker.h"
#include "evolution/StandardsReviewSender.h"
#include "evolution/tests/ResearchFixture.h"

namespace bw {
namespace {

using namespace testsupport;

class StandardsCheckerTest : public ResearchFixture {
protected:
    // Saves the built-in standard at the front and the given texts from position 1, then reads
    // them back. The returned list leaves out the built-in one, so its indexes line up with the
    // check's results: the first text is S1 in the prompt and results[0] afterwards.
    std::vector<BuildStandard> setStandards(const std::vector<std::string>& texts) {
        std::vector<BuildStandard> standards{BuildStandards::builtInStandard(0)};
        std::int64_t position = 1;
        for (const auto& text : texts) {
            standards.push_back(BuildStandard{Uuid::random(), text, true, position++, *env.now - 24h});
        }
        store.saveBuildStandards(standards);
        return BuildStandards::ownerStandards(store.fetchBuildStandards());
    }

    // The page reader handed to the context builder throws on every call, so these checks have to
    // finish without fetching a page.
    StandardsChecker checker() {
        return StandardsChecker(
            storage, JobPerformer(storage, [this](AgentJobType) { return scripts.list({claudePlan}); }, env.engine()),
            ProductContextBuilder{[](const std::string&) -> std::string { throw std::runtime_error("offline"); }});
    }

    // The age in minutes sets the time, the address and the title together, so an expected page
    // can be named by its age: capture(10, ...) is "/10" and "Page 10". No image file is written,
    // only a name is given.
    ScreenCapture capture(int minutesAgo, std::string text, ScreenSource source = ScreenSource::crawl,
                          std::optional<CaptureViewport> viewport = CaptureViewport::desktop) {
        ScreenCapture capture;
        capture.id = Uuid::random();
        capture.productID = productID;
        capture.surfaceID = surfaceID;
        capture.source = source;
        capture.viewport = viewport;
        capture.pageURL = "https://trailmark.example/" + std::to_string(minutesAgo);
        capture.pageTitle = "Page " + std::to_string(minutesAgo);
        capture.pageText = std::move(text);
        capture.fileName = capture.id.text() + ".jpg";
        capture.capturedAt = *env.now - std::chrono::minutes(minutesAgo);
        return capture;
    }
};

// The comparison is exact, so a change to either text, even in spacing, needs the same change in
// the expected file.
TEST(StandardsCheckContract, TextsAndSchemaAreTheFixedTexts) {
    EXPECT_EQ(StandardsChecker::systemText(), expectedText("standards-check-system.txt"));
    EXPECT_EQ(StandardsChecker::checkSchema(), expectedText("standards-check-schema.json"));
}

// No standards are saved and no EU market is set, so the check ends before a request is sent or a
// result stored.
TEST_F(StandardsCheckerTest, OnlyTheBuiltInStandardSendsNothing) {
    try {
        checker().checkStandards(entry(), {}, *env.now);
        FAIL() << "checked";
    } catch (const StandardsReviewError& error) {
        EXPECT_EQ(error.sentence(), "Switch on at least one Build Standard first.");
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(store.fetchStandardsChecks().empty());
}

TEST_F(StandardsCheckerTest, TheReplyIsMatchedByShortIdInTheStandardsOrder) {
    // The first text has outer spaces to show both treatments: the prompt carries it trimmed,
    // while the stored result keeps it as the owner wrote it.
    const auto standards = setStandards({"  Every app gets a page on our company website  ", "Include analytics",
                                         "Copyright notice names our brand", "Billing through our Stripe account",
                                         "Prefer Firestore"});
    // IDs match after trimming and in any case, so "s2" and " S1\t" both count. S9 fits no
    // standard and is dropped, and the second S2 loses to the first.
    ai().answers = {reply(R"({"summary":"Mostly there.","results":[)"
                          R"({"id":"s2","verdict":"gap","evidence":"\n No analytics. ","fix":"  Add analytics.\n"},)"
                          R"({"id":" S1\t","verdict":"meets","evidence":"Footer links it.","fix":"Nothing to do."},)"
                          R"({"id":"S9","verdict":"gap","evidence":"Stray.","fix":"Stray."},)"
                          R"({"id":"S2","verdict":"meets","evidence":"Second answer.","fix":""}]})")};
    // An hour past the test clock, so the stored time can be seen to come from the argument.
    const Date checkedAt = *env.now + 1h;
    const StandardsCheck check = checker().checkStandards(entry(), {}, checkedAt);

    EXPECT_EQ(check.summary, "Mostly there.");
    EXPECT_EQ(check.productID, productID);
    EXPECT_EQ(check.checkedAt, checkedAt);
    // These rows follow the standards' order, not the reply's. A standard that is met loses its
    // fix text, and S3 to S5, which the reply left out, become unclear instead of going missing.
    const struct {
        StandardVerdict verdict;
        std::string evidence;
        std::string fix;
    } expected[] = {
        {StandardVerdict::meets, "Footer links it.", ""},
        {StandardVerdict::gap, "No analytics.", "Add analytics."},
        {StandardVerdict::unclear, "This standard wasn't assessed. Check again.", ""},
        {StandardVerdict::unclear, "This standard wasn't assessed. Check again.", ""},
        {StandardVerdict::unclear, "This standard wasn't assessed. Check again.", ""},
    };
    ASSERT_EQ(check.results.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(check.results[i].standardID, standards[i].id);
        EXPECT_EQ(check.results[i].text, standards[i].text); // untrimmed
        EXPECT_EQ(check.results[i].verdict, expected[i].verdict);
        EXPECT_EQ(check.results[i].evidence, expected[i].evidence);
        EXPECT_EQ(check.results[i].fix, expected[i].fix);
    }
    EXPECT_EQ(store.fetchStandardsChecks(), std::vector{check});

    // A copy, so the checks below don't depend on the list of requests, which grows with the
    // second check.
    const AgentRequest sent = requests().at(0);
    EXPECT_EQ(sent.type, AgentJobType::checkStandards);
    EXPECT_EQ(sent.schemaName, "standards_check");
    EXPECT_FALSE(sent.webAccess);
    EXPECT_TRUE(sent.images.empty());
    EXPECT_NE(sent.prompt.text().find("\n\n<standards>\nS1: Every app gets a page on our company website\nS2: Include "
                                      "analytics\nS3: Copyright notice names our brand\nS4: Billing through our Stripe "
                                      "account\nS5: Prefer Firestore\n</standards>\n\n<material>\n"),
              std::string::npos);
    EXPECT_TRUE(sent.prompt.text().starts_with(promptSummary(entry()).text() + "\n\n<standards>\n"));
    EXPECT_TRUE(sent.prompt.text().ends_with("\n</material>"));

    // A new check takes the old one's place.
    ai().answers = {reply(R"({"summary":"Again.","results":[]})")};
    const StandardsCheck second = checker().checkStandards(entry(), {}, checkedAt + 1h);
    EXPECT_EQ(store.fetchStandardsChecks(), std::vector{second});
}

TEST_F(StandardsCheckerTest, AReplyThatCannotBeUsedStoresNothing) {
    setStandards({"Include analytics"});
    // The bodies fail in turn on an unknown verdict, a result without a fix, a missing summary,
    // and text that isn't JSON. All must end in the same error and sentence.
    for (const char* body : {R"({"summary":"x","results":[{"id":"S1","verdict":"partly","evidence":"","fix":""}]})",
                             R"({"summary":"x","results":[{"id":"S1","verdict":"meets","evidence":""}]})",
                             R"({"results":[]})", "not json"}) {
        SCOPED_TRACE(body);
        ai().answers = {reply(body)};
        try {
            checker().checkStandards(entry(), {}, *env.now);
            FAIL() << "checked";
        } catch (const RunError& error) {
            EXPECT_EQ(error.kind(), RunError::Kind::unusableResponse);
            EXPECT_EQ(error.sentence(), "The AI's response couldn't be used.");
        }
    }
    EXPECT_TRUE(store.fetchStandardsChecks().empty());
}

// No owner standards are saved, so the pack alone gives the check something to ask about. The
// reply assesses nothing, yet the pack's items still appear in the results.
TEST_F(StandardsCheckerTest, TheEUPackAloneIsNumberedFromS1) {
    store.setProductEUMarket(productID, EUMarket::yes);
    ai().answers = {reply(R"({"summary":"x","results":[]})")};
    const StandardsCheck check = checker().checkStandards(entry(), {}, *env.now);
    ASSERT_FALSE(check.results.empty());
    EXPECT_TRUE(EUCompliancePack::packItemID(check.results[0].standardID));
    const std::string prompt = requests().at(0).prompt;
    EXPECT_NE(prompt.find("<standards>\nS1: " + text::trimWhitespaceAndNewlines(check.results[0].text)),
              std::string::npos);
}

// Six pages qualify, at 10 to 60 minutes old. The other captures are all newer, and each misses
// one condition: viewport, source, text, being current, or product. If a filter were lost, its
// capture would push out a qualifying page and change the expected text.
TEST_F(StandardsCheckerTest, TheFourNewestCurrentDesktopPagesWithTextEnterTheMaterial) {
    std::vector<ScreenCapture> captures;
    for (int minutes : {1, 2, 3, 4, 5, 6}) captures.push_back(capture(minutes * 10, "Text " + std::to_string(minutes)));
    // Longer than a page may contribute: 5000 characters go in and 3000 come out.
    captures[0].pageText = std::string(5000, 'a');
    captures.push_back(capture(1, "Phone text", ScreenSource::crawl, CaptureViewport::phone));
    captures.push_back(capture(2, "Listing text", ScreenSource::storeListing));
    captures.push_back(capture(3, "Owner text", ScreenSource::owner, std::nullopt));
    captures.push_back(capture(4, ""));
    ScreenCapture old = capture(5, "Old text");
    old.isCurrent = false;
    captures.push_back(old);
    ScreenCapture other = capture(6, "Other product");
    other.productID = Uuid::random();
    captures.push_back(other);

    std::vector<ScreenCapture> newestFirst = captures;
    // A later time sorts first, so pagesMaterial is given its captures newest first.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const auto& a, const auto& b) { return a.capturedAt > b.capturedAt; });
    EXPECT_EQ(StandardsChecker::pagesMaterial(newestFirst, productID),
              "\n\n## Page https://trailmark.example/10 titled Page 10\n" + std::string(3000, 'a') +
                  "\n\n## Page https://trailmark.example/20 titled Page 20\nText 2"
                  "\n\n## Page https://trailmark.example/30 titled Page 30\nText 3"
                  "\n\n## Page https://trailmark.example/40 titled Page 40\nText 4");

    // The same limit is now tested through the store and a whole check, using just the six
    // qualifying captures.
    store.insertScreenCaptures({captures[0], captures[1], captures[2], captures[3], captures[4], captures[5]});
    setStandards({"Include analytics"});
    ai().answers = {reply(R"({"summary":"x","results":[]})")};
    checker().checkStandards(entry(), {}, *env.now);
    const std::string prompt = requests().at(0).prompt;
    // The closing tag straight after "Text 4" shows that the fourth page is the last one in the
    // prompt.
    EXPECT_NE(prompt.find("\nText 4\n</material>"), std::string::npos);
    EXPECT_EQ(prompt.find("Text 5"), std::string::npos);
}

} // namespace
} // namespace bw
