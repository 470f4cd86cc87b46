// Routes, editors and the records of pending work: their equality and identifiers decide when a view is
// rebuilt and when a sheet is replaced.

#include "app/model/AIConsentNeeded.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/model/Route.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace bw {
namespace {

// Checks how small values compare, hash and name themselves, using two fixed identifiers. Routes
// and work progress go into unordered sets, where equality and hash must agree for duplicates to
// collapse. Editors are checked through the text of id(), with payloads built so that mixing up
// two identifiers changes the expected string. Each test builds its own values, so their order
// does not matter.
const Uuid idA = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid idB = *Uuid::parse("22222222-2222-4222-8222-222222222222");

TEST(Route, EqualityComparesTheCaseAndItsPayload) {
    EXPECT_EQ(Route::overview(), Route::overview());
    EXPECT_EQ(Route(), Route::overview());
    EXPECT_NE(Route::product(idA), Route::product(idB));
    EXPECT_EQ(Route::product(idA), Route::product(idA));
    // The same identifier under another case must still differ, or a product's page and a brief's
    // page would count as one route.
    EXPECT_NE(Route::product(idA), Route::brief(idA));
    EXPECT_EQ(Route::product(idA).id(), idA);
    // A route without a payload reports no identifier instead of an empty one.
    EXPECT_EQ(Route::decisions().id(), std::nullopt);

    // Four routes go in, with product(idA) twice, so three stay. Brief and product share idA and
    // must both survive.
    const std::unordered_set<Route> routes = {Route::product(idA), Route::brief(idA), Route::overview(),
                                              Route::product(idA)};
    EXPECT_EQ(routes.size(), 3u);
    // Equal routes must hash alike. The reverse is not asserted, since different routes may share
    // a hash.
    EXPECT_EQ(std::hash<Route>{}(Route::exploration(idB)), std::hash<Route>{}(Route::exploration(idB)));
}

TEST(PortfolioLayout, ReadsOnlyItsExactRawText) {
    EXPECT_EQ(parsePortfolioLayout("Grid"), PortfolioLayout::grid);
    EXPECT_EQ(parsePortfolioLayout("Board"), PortfolioLayout::board);
    // Matching is case-sensitive, and unknown text gives no layout instead of a default one.
    EXPECT_EQ(parsePortfolioLayout("grid"), std::nullopt);
    EXPECT_EQ(rawValue(PortfolioLayout::board), "Board");
}

// Sets the product's identifier and leaves the rest at its defaults, which is enough for the
// editor identifiers checked below.
PortfolioEntry entryWithID(const Uuid& id) {
    PortfolioEntry entry;
    entry.product.id = id;
    return entry;
}

TEST(Editor, IdentifiersNameTheCaseAndWhatItEdits) {
    Recommendation first;
    first.id = idA;
    Recommendation second;
    second.id = idB;
    DesignBrief brief;
    // The brief's own identifier and its lineage differ, so the cases show which one is used:
    // markShipped takes the lineage (idB), editBrief and sendToProject the brief itself (idA).
    brief.id = idA;
    brief.lineageID = idB;
    CodeLocation location;
    location.id = idB;

    // Declining joins the identifiers in the given order without a separator, and an empty list
    // leaves the bare prefix. A new exploration leaves its product out, so its identifier is the
    // same for each product.
    const std::vector<std::pair<Editor, std::string>> cases = {
        {Editor::product(entryWithID(idA)), "product-" + idA.text()},
        {Editor::goal(entryWithID(idA)), "goal-" + idA.text()},
        {Editor::provider(ProviderConnections{AIProvider::kimi, {}}), "provider-kimi"},
        {Editor::provider(ProviderConnections{AIProvider::openAI, {}}), "provider-openAI"},
        {Editor::decline({first, second}), "decline-" + idA.text() + idB.text()},
        {Editor::decline({}), "decline-"},
        {Editor::markShipped(brief), "shipped-" + idB.text()},
        {Editor::editBrief(brief), "edit-brief-" + idA.text()},
        {Editor::sendToProject(brief), "send-" + idA.text()},
        {Editor::opportunityBrief(idB), "opportunity-brief-" + idB.text()},
        {Editor::editCodeLocation({entryWithID(idA), location}), "edit-location-" + idB.text()},
        {Editor::addIdea({}), "add-idea"},
        {Editor::newExploration(idA), "new-exploration"},
        {Editor::newProduct(), "new"},
        {Editor::appStoreConnect(), "app-store-connect"},
        {Editor::supportReport(), "support-report"},
    };
    for (const auto& [editor, id] : cases) EXPECT_EQ(editor.id(), id);
    // The expected strings above are built with text() too, so this pins the text form itself.
    EXPECT_EQ(idA.text(), "11111111-1111-4111-8111-111111111111");
}

TEST(Editor, DetectingCodeIsOneSheetPerProductWhateverTheFolder) {
    const Editor first = Editor::detectCode({entryWithID(idA), "/home/owner/one", std::nullopt});
    const Editor second = Editor::detectCode({entryWithID(idA), "/home/owner/two", idB});
    EXPECT_EQ(first.id(), second.id());
    EXPECT_EQ(first.id(), "detect-code-" + idA.text());
    // Asserted before the next line dereferences the pointer; payloadAs gives null when asked for
    // a type the editor does not hold.
    ASSERT_NE(second.payloadAs<Editor::DetectCode>(), nullptr);
    EXPECT_EQ(second.payloadAs<Editor::DetectCode>()->rootPath, "/home/owner/two");
    EXPECT_EQ(second.payloadAs<PortfolioEntry>(), nullptr);
}

TEST(SegmentResearchProgress, ExpectsTheMeanOfFinishedSegmentsElseTheTypicalDuration) {
    SegmentResearchProgress progress;
    EXPECT_EQ(progress.secondsPerSegment(), std::nullopt);
    progress.typicalSeconds = 90;
    EXPECT_EQ(progress.secondsPerSegment(), 90);
    // The mean of the finished segments, (30 + 50) / 2 = 40, takes precedence over the typical 90.
    progress.finished = {30, 50};
    EXPECT_EQ(progress.secondsPerSegment(), 40);
}

TEST(WorkProgress, ComparesAndHashesEveryField) {
    const WorkProgress planned{WorkStage::shipped, std::nullopt, std::nullopt};
    WorkProgress shipped = planned;
    shipped.shippedAt = dateFromSeconds(1'700'000'000);
    EXPECT_NE(planned, shipped);
    WorkProgress measured = shipped;
    measured.verdict = OutcomeVerdict::improved;
    EXPECT_NE(shipped, measured);
    // Shipped goes in twice, so four insertions leave three values.
    const std::unordered_set<WorkProgress> set = {planned, shipped, measured, shipped};
    EXPECT_EQ(set.size(), 3u);
}

TEST(AIConsentNeeded, SaysWhatTheOwnerMustReadFirst) {
    // what() returns a C string, so the characters are compared; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(AIConsentNeeded().what(),
                 "Nothing is sent to AI until you've read what leaves your computer. Open Help \u203a Get Started.");
}

} // namespace
} // namespace bw
