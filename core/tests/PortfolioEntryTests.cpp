/*
 * Pins how a product's stored state is boiled down to one status, one next-step text and a setup
 * checklist. The builders below make goals, schedules and runs with just the parts the rules look
 * at; PortfolioEntry combines them, and SetupProgress::make reads the entry together with two
 * flags for privacy and AI. Both rule sets depend on order: the first matching condition decides
 * the status, and the first required step not yet done is the next one. Confirmation is a date
 * that is set or unset, not a flag.
 */
#include "core/PortfolioEntry.h"
#include "core/SetupProgress.h"

#include <gtest/gtest.h>

namespace bw::portfolio_entry_tests {
namespace {

const Uuid productID = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Date now = *parseIso("2026-03-01T09:30:00Z");

Product product() { return Product{productID, "Notes", "", false, now, std::nullopt}; }

ProductGoal goal(bool confirmed) {
    return ProductGoal::make(Uuid::random(), productID, 1, GoalDraft{"Grow", "", "", "", ""},
                             confirmed ? std::optional<Date>(now) : std::nullopt, now);
}

RunSchedule schedule(bool confirmed) {
    RunSchedule s = RunSchedule::suggested(productID);
    // Switched off in both variants, so tests that treat the schedule as chosen show that
    // confirmation counts and not the switch.
    s.isEnabled = false;
    s.confirmedAt = confirmed ? std::optional<Date>(now) : std::nullopt;
    return s;
}

ProductRun run(std::optional<RunStep> step) {
    ProductRun r = ProductRun::started(Uuid::random(), productID, RunTrigger::manual, now);
    r.currentStep = step;
    return r;
}

// Exposes the arguments the tests vary and fills the rest with empty values; locations and lastRun
// are assigned afterwards where a test needs them.
PortfolioEntry entry(std::optional<ProductGoal> g, std::optional<RunSchedule> s, std::optional<ProductRun> active,
                     std::int64_t waiting, std::int64_t briefs) {
    return PortfolioEntry(product(), {}, std::move(g), std::nullopt, {}, {}, std::nullopt, std::move(s),
                          std::move(active), std::nullopt, waiting, briefs);
}

TEST(AttentionState, Texts) {
    // Both arrays follow the order of allCases, so a new or moved case needs the same change here.
    const char* stored[] = {"needsYou", "researching", "beingBuilt", "quiet"};
    const char* titles[] = {"Your turn", "Researching", "Being built", "Quiet"};
    for (std::size_t i = 0; i < allCases<AttentionState>.size(); ++i) {
        EXPECT_EQ(storedValue(allCases<AttentionState>[i]), stored[i]);
        EXPECT_EQ(parseAttentionState(stored[i]), allCases<AttentionState>[i]);
        EXPECT_EQ(title(allCases<AttentionState>[i]), titles[i]);
    }
    EXPECT_EQ(parseAttentionState("Quiet"), std::nullopt);
    EXPECT_EQ(progressText(RunStep::research), "Researching against the goal, step 2 of 6");
}

TEST(PortfolioEntry, StatusAndNextStep) {
    struct Row {
        const char* name;
        PortfolioEntry entry;
        AttentionState status;
        std::string nextStep;
    };
    // The rows run in order of precedence: active run, goal, waiting recommendations, briefs,
    // schedule. The first row has no goal and four waiting, yet the run wins; the row with one
    // waiting and two briefs shows that a decision comes before building. 1200 is printed without
    // a separator, and -1 counts as zero.
    const Row rows[] = {
        {"active run wins", entry(std::nullopt, std::nullopt, run(RunStep::research), 4, 0),
         AttentionState::researching, progressText(RunStep::research)},
        {"run before its first step", entry(std::nullopt, std::nullopt, run(std::nullopt), 0, 0),
         AttentionState::researching, "Starting research"},
        {"no goal", entry(std::nullopt, std::nullopt, std::nullopt, 0, 0), AttentionState::needsYou,
         "Set this product's goal"},
        {"unconfirmed goal", entry(goal(false), schedule(true), std::nullopt, 0, 0), AttentionState::needsYou,
         "Confirm this product's goal"},
        {"one waiting", entry(goal(true), std::nullopt, std::nullopt, 1, 2), AttentionState::needsYou,
         "1 recommendation waiting for your decision"},
        {"many waiting", entry(goal(true), std::nullopt, std::nullopt, 1200, 0), AttentionState::needsYou,
         "1200 recommendations waiting for your decision"},
        {"one brief", entry(goal(true), std::nullopt, std::nullopt, 0, 1), AttentionState::beingBuilt,
         "1 design brief being built"},
        {"three briefs", entry(goal(true), std::nullopt, std::nullopt, 0, 3), AttentionState::beingBuilt,
         "3 design briefs being built"},
        {"no schedule", entry(goal(true), std::nullopt, std::nullopt, 0, 0), AttentionState::quiet,
         "Goal confirmed. Choose a research schedule"},
        {"unconfirmed schedule", entry(goal(true), schedule(false), std::nullopt, 0, 0), AttentionState::quiet,
         "Goal confirmed. Choose a research schedule"},
        {"confirmed schedule, switched off", entry(goal(true), schedule(true), std::nullopt, 0, 0),
         AttentionState::quiet, "Nothing needs you right now"},
        {"negative counts count as none", entry(goal(true), schedule(true), std::nullopt, -1, -1),
         AttentionState::quiet, "Nothing needs you right now"},
    };
    for (const Row& row : rows) {
        // Adds the row's name to failures, as the two checks share one place for all rows.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.entry.entryStatus(), row.status);
        EXPECT_EQ(row.entry.nextStepText(), row.nextStep);
    }
}

TEST(PortfolioEntry, ConstructorSortsSurfacesStably) {
    auto surface = [](SurfaceKind kind, std::string identifier) {
        return Surface{Uuid::random(), productID, kind, std::move(identifier), now};
    };
    // The two iPhone surfaces are apart and the website comes first, so the expected order 1, 3,
    // 2, 0 shows both the sorting by kind and that equal kinds keep their order.
    std::vector<Surface> given = {surface(SurfaceKind::website, "w"), surface(SurfaceKind::iPhone, "first"),
                                  surface(SurfaceKind::mac, "m"), surface(SurfaceKind::iPhone, "second")};
    PortfolioEntry e(product(), given, std::nullopt, std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, 0, 0);
    EXPECT_EQ(e.surfaces, (std::vector<Surface>{given[1], given[3], given[2], given[0]}));
    EXPECT_TRUE(e.hasSurface(SurfaceKind::mac));
    EXPECT_FALSE(e.hasSurface(SurfaceKind::android));

    e.surfaces = given; // later assignment keeps its order
    EXPECT_EQ(e.surfaces, given);

    PortfolioEntry empty = entry(std::nullopt, std::nullopt, std::nullopt, 0, 0);
    for (SurfaceKind kind : allCases<SurfaceKind>) EXPECT_FALSE(empty.hasSurface(kind));
}

TEST(PortfolioEntry, LocationOrderMatters) {
    CodeLocation a{Uuid::random(), productID, "/a", {}, {}, "", now};
    CodeLocation b{Uuid::random(), productID, "/b", {}, {}, "", now};
    PortfolioEntry one = entry(std::nullopt, std::nullopt, std::nullopt, 0, 0);
    // Copied instead of built anew, so that the order of the locations is the one difference.
    PortfolioEntry two = one;
    one.locations = {a, b};
    two.locations = {b, a};
    EXPECT_NE(one, two);
}

TEST(SetupStep, NumbersAndTitles) {
    const char* titles[] = {"Know what leaves your computer", "Connect an AI account", "Add your first product",
                            "Point to its code",         "Confirm its goal",      "Choose when it's researched",
                            "Run the first research"};
    // The numbers are stored values, so a step must keep its number; 7 and -1, just outside the
    // range, parse to nothing instead of being clamped.
    for (std::int64_t n = 0; n < 7; ++n) {
        auto step = parseSetupStep(n);
        ASSERT_TRUE(step);
        EXPECT_EQ(storedNumber(*step), n);
        EXPECT_EQ(title(*step), titles[n]);
    }
    EXPECT_EQ(parseSetupStep(7), std::nullopt);
    EXPECT_EQ(parseSetupStep(-1), std::nullopt);
}

TEST(SetupProgress, WithoutAProduct) {
    SetupProgress progress = SetupProgress::make(true, true, std::nullopt);
    EXPECT_EQ(progress.done, (std::set<SetupStep>{SetupStep::privacy, SetupStep::ai}));
    EXPECT_EQ(progress.nextStep(), SetupStep::product);
    EXPECT_EQ(progress.doneCount(), 2u);
    // Seven steps exist but six are required; code is the optional one.
    EXPECT_EQ(SetupProgress::requiredStepCount, 6u);
    // These four steps belong to a product and share one reason; the three below can be done
    // without one.
    for (SetupStep step : {SetupStep::code, SetupStep::goal, SetupStep::schedule, SetupStep::firstRun})
        EXPECT_EQ(progress.blockedReason(step), "Add a product first.");
    for (SetupStep step : {SetupStep::privacy, SetupStep::ai, SetupStep::product})
        EXPECT_EQ(progress.blockedReason(step), std::nullopt);

    EXPECT_EQ(SetupProgress::make(false, false, std::nullopt).nextStep(), SetupStep::privacy);
}

TEST(SetupProgress, WithAProduct) {
    PortfolioEntry unconfirmed = entry(goal(false), std::nullopt, std::nullopt, 0, 0);
    // AI is missing as well, but the goal is reported first; once it is confirmed, the AI account
    // becomes the reason.
    EXPECT_EQ(SetupProgress::make(true, false, unconfirmed).blockedReason(SetupStep::firstRun),
              "Confirm the product's goal first.");
    PortfolioEntry confirmed = entry(goal(true), schedule(false), std::nullopt, 0, 0);
    SetupProgress noAI = SetupProgress::make(true, false, confirmed);
    EXPECT_EQ(noAI.blockedReason(SetupStep::firstRun), "Connect an AI account first.");
    EXPECT_FALSE(noAI.isDone(SetupStep::schedule)); // an unconfirmed schedule does not count
    EXPECT_EQ(noAI.nextStep(), SetupStep::ai);

    // There is no last run here: a waiting recommendation is taken as proof that research has run.
    // The setup is complete although code is not done.
    PortfolioEntry waiting = entry(goal(true), schedule(true), std::nullopt, 1, 0);
    SetupProgress complete = SetupProgress::make(true, true, waiting);
    EXPECT_TRUE(complete.isDone(SetupStep::firstRun));
    EXPECT_FALSE(complete.isDone(SetupStep::code));
    EXPECT_TRUE(complete.isComplete());
    EXPECT_EQ(complete.nextStep(), std::nullopt);
    EXPECT_EQ(complete.doneCount(), 6u);
    EXPECT_EQ(complete.blockedReason(SetupStep::firstRun), std::nullopt);

    PortfolioEntry withCode = entry(goal(true), schedule(true), std::nullopt, 0, 0);
    withCode.locations = {CodeLocation{Uuid::random(), productID, "/a", {}, {}, "", now}};
    withCode.lastRun = run(std::nullopt);
    withCode.lastRun->status = RunStatus::succeeded;
    SetupProgress all = SetupProgress::make(true, true, withCode);
    EXPECT_TRUE(all.isDone(SetupStep::code));
    EXPECT_TRUE(all.isDone(SetupStep::firstRun));
    // Code is now done too, yet the count stays at six, since optional work is not counted.
    EXPECT_EQ(all.doneCount(), 6u);
    EXPECT_TRUE(all.isComplete());

    // A first run that is still going or that failed has not run the research: the step stays to do.
    for (RunStatus status : {RunStatus::running, RunStatus::failed}) {
        // No recommendation is waiting, so the run's own status decides. Five of the six required
        // steps are done and firstRun is the one left.
        PortfolioEntry tried = entry(goal(true), schedule(true), std::nullopt, 0, 0);
        tried.lastRun = run(RunStep::research);
        tried.lastRun->status = status;
        const SetupProgress progress = SetupProgress::make(true, true, tried);
        EXPECT_FALSE(progress.isDone(SetupStep::firstRun)) << storedValue(status);
        EXPECT_EQ(progress.nextStep(), SetupStep::firstRun) << storedValue(status);
        EXPECT_EQ(progress.doneCount(), 5u) << storedValue(status);
    }

    // Code is never the next step.
    SetupProgress noCode = SetupProgress::make(true, true, entry(goal(true), std::nullopt, std::nullopt, 0, 0));
    EXPECT_EQ(noCode.nextStep(), SetupStep::schedule);
}

} // namespace
} // namespace bw::portfolio_entry_tests
