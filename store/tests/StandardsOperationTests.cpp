/*
 * Exercises the store's handling of code locations, brief handoffs, build standards, the standards
 * pack and the checks and reviews made against them. The fixture stores two products first,
 * because locations and handoffs that name an unknown product are refused, and several tests use
 * such a row to force a failure. The pattern is to save, read back and compare whole values, which
 * also checks the order of the fetched list. Where a call takes a list or replaces a row, a
 * failing case shows that the entire call is undone.
 */
#include "store/tests/MarketFixtures.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace testsupport;

// The helpers below build values only and store nothing. Apart from the ids they fill in fixed
// defaults, so a test spells out just the fields it is about.
class HandoffAndStandardsTest : public ::testing::Test {
protected:
    std::shared_ptr<PortfolioStore> store = PortfolioStore::inMemory();
    Product product = makeProduct("Trailmark");
    Product other = makeProduct("Pocket Ledger");

    void SetUp() override { insertAll(*store, std::vector{product, other}); }

    // The creation time is a parameter because fetchCodeLocations returns locations oldest first,
    // and the tests compare whole lists.
    CodeLocation location(std::string path, Date createdAt = t0) {
        return CodeLocation{Uuid::random(), product.id, std::move(path), {}, {SurfaceKind::iPhone}, "", createdAt};
    }

    // Lineage, version and folder are parameters because saveHandoff recognises a repeat by these
    // three together. The id is fresh on each call, so two handoffs with the same three values
    // still differ in id. The folder id need not belong to a stored location.
    BriefHandoff handoff(const Uuid& lineageID, std::int64_t version, const Uuid& locationID, std::string prompt) {
        BriefHandoff h;
        h.id = Uuid::random();
        h.lineageID = lineageID;
        h.version = version;
        h.productID = product.id;
        h.locationID = locationID;
        h.locationPath = "/src/trail";
        h.surfaces = {SurfaceKind::iPhone};
        h.filePath = "/src/trail/docs/brief.md";
        h.prompt = std::move(prompt);
        h.sentAt = t0;
        return h;
    }

    // The position given here matters only until the standard is saved, since saveBuildStandards
    // numbers the standards by their place in the list.
    BuildStandard standard(std::string text, std::int64_t position, Date createdAt = t0) {
        return BuildStandard{Uuid::random(), std::move(text), true, position, createdAt};
    }

    // Keeps the order of the list, so comparing the texts checks the sequence as well as the
    // content.
    std::vector<std::string> textsOf(const std::vector<BuildStandard>& standards) {
        std::vector<std::string> texts;
        for (const auto& s : standards) texts.push_back(s.text);
        return texts;
    }
};

TEST_F(HandoffAndStandardsTest, CodeLocationsAreSavedReplacedAndRemoved) {
    const auto first = location("/src/trail", t0 + 1h);
    const auto second = location("/src/web", t0);
    // With no id to replace, the call only adds. The list comes back with second before first,
    // because t0 is earlier than t0 + 1h.
    store->saveCodeLocations({first, second}, std::nullopt);
    EXPECT_EQ(store->fetchCodeLocations(), (std::vector{second, first}));

    // Sub-projects found in a folder replace it; one of them may carry the replaced id itself.
    auto reused = first;
    // The new location keeps the id of first, which is also passed as the id to replace. The save
    // must therefore leave the new row standing under that id and not delete it together with the
    // old one.
    reused.path = "/src/trail/app";
    const auto sibling = location("/src/trail/widget", t0 + 2h);
    store->saveCodeLocations({reused, sibling}, first.id);
    EXPECT_EQ(store->fetchCodeLocations(), (std::vector{second, reused, sibling}));
    // A replaced id that is gone is no obstacle.
    const auto more = location("/src/more", t0 + 3h);
    store->saveCodeLocations({more}, Uuid::random());
    // The four are second, reused, sibling and more.
    EXPECT_EQ(store->fetchCodeLocations().size(), 4u);

    // A failing save restores the replaced location.
    auto orphan = location("/src/orphan");
    // No product has this id, so the insert fails. The call was also asked to replace second,
    // which must still be there afterwards.
    orphan.productID = Uuid::random();
    EXPECT_THROW(store->saveCodeLocations({orphan}, second.id), DatabaseError);
    EXPECT_TRUE(fetch<CodeLocation>(*store, second.id));

    // Removing a folder leaves the handoffs sent to it.
    store->saveHandoff({handoff(Uuid::random(), 1, second.id, "p")});
    store->deleteCodeLocation(second.id);
    // The repeated call finds no row and must pass without an error.
    store->deleteCodeLocation(second.id);
    EXPECT_FALSE(fetch<CodeLocation>(*store, second.id));
    EXPECT_EQ(store->fetchHandoffs().size(), 1u);
}

TEST_F(HandoffAndStandardsTest, HandingTheSameBriefToTheSameFolderAgainKeepsOneRow) {
    const Uuid lineage = Uuid::random();
    const Uuid folder = Uuid::random();
    const auto first = handoff(lineage, 1, folder, "first");
    store->saveHandoff({first});
    // The start is recorded before the brief is sent again, so the test can show that a repeat
    // does not reset it.
    store->markHandoffStarted(lineage, 1, folder, t0 + 1h);

    // Same lineage, version and folder as the first handoff but a new id, so it counts as a
    // repeat. Every field changed below is either taken over by the stored row or ignored, and the
    // checks tell which.
    auto again = handoff(lineage, 1, folder, "second");
    again.sentAt = t0 + 2h;
    again.surfaces = {SurfaceKind::mac};
    again.filePath = "/src/trail/docs/brief-2.md";
    again.locationPath = "/elsewhere";
    // This one differs from the first only in the folder and the next only in the version. One
    // difference is enough for a row of its own, so the table ends with three rows.
    const auto otherFolder = handoff(lineage, 1, Uuid::random(), "other folder");
    const auto nextVersion = handoff(lineage, 2, folder, "next version");
    store->saveHandoff({again, otherFolder, nextVersion});

    EXPECT_EQ(rowCount(*store, "briefHandoff"), 3);
    // The row is looked up under the first id, which survives the repeat. Prompt, file path and
    // surfaces come from the new handoff; the sending time, location path and start time stay as
    // they were.
    const auto stored = fetch<BriefHandoff>(*store, first.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->prompt, "second");
    EXPECT_EQ(stored->filePath, "/src/trail/docs/brief-2.md");
    EXPECT_EQ(stored->surfaces, std::vector{SurfaceKind::mac});
    EXPECT_EQ(stored->sentAt, t0);
    EXPECT_EQ(stored->locationPath, "/src/trail");
    EXPECT_EQ(stored->startedAt, t0 + 1h);
    // The id of the repeat is dropped, so a caller cannot find the row through it.
    EXPECT_FALSE(fetch<BriefHandoff>(*store, again.id));
}

TEST_F(HandoffAndStandardsTest, TheFirstStartStaysAndUnknownHandoffsChangeNothing) {
    const auto sent = handoff(Uuid::random(), 3, Uuid::random(), "p");
    store->saveHandoff({sent});
    store->markHandoffStarted(sent.lineageID, 3, sent.locationID, t0 + 1h);
    store->markHandoffStarted(sent.lineageID, 3, sent.locationID, t0 + 2h);
    // Version 4 was never sent. Marking it started matches no row, throws nothing and leaves
    // version 3 alone.
    store->markHandoffStarted(sent.lineageID, 4, sent.locationID, t0 + 3h);
    EXPECT_EQ(fetch<BriefHandoff>(*store, sent.id)->startedAt, t0 + 1h);

    auto done = *fetch<BriefHandoff>(*store, sent.id);
    done.isDone = true;
    done.completionNotes = "Shipped";
    store->updateHandoff(done);
    EXPECT_EQ(store->fetchHandoffs(), std::vector{done});
    // Unlike markHandoffStarted, an update insists on its row. The handoff names a stored product,
    // so the missing row is the reason for the error.
    EXPECT_THROW(store->updateHandoff(handoff(Uuid::random(), 1, Uuid::random(), "never sent")), DatabaseError);
}

TEST_F(HandoffAndStandardsTest, AFailingHandoffUndoesTheOnesBeforeIt) {
    auto orphan = handoff(Uuid::random(), 1, Uuid::random(), "p");
    orphan.productID = Uuid::random();
    // The valid handoff comes first on purpose: it has been written by the time the orphan fails,
    // so a count of zero proves the rollback.
    EXPECT_THROW(store->saveHandoff({handoff(Uuid::random(), 1, Uuid::random(), "p"), orphan}), DatabaseError);
    EXPECT_EQ(rowCount(*store, "briefHandoff"), 0);
}

TEST_F(HandoffAndStandardsTest, SavingStandardsRenumbersAndKeepsTheBuiltInOne) {
    // The built-in standard is stored by the migrations.
    const auto builtIn = *fetch<BuildStandard>(*store, BuildStandards::builtInStandardID);
    // The positions 5 and 9 are deliberately not list positions. After the save they are 0 and 1,
    // following the order {a, b} and not the creation times, which run the other way.
    const auto a = standard("Include analytics", 5, t0 + 1h);
    const auto b = standard("Billing through Stripe", 9, t0);
    store->saveBuildStandards({a, b});
    auto stored = store->fetchBuildStandards();
    // Two standards were passed and three are stored: the built-in one stays although the list
    // left it out.
    ASSERT_EQ(stored.size(), 3u);
    // Positions 0 and 1, and the built-in one at its own position: equal positions by creation time.
    EXPECT_EQ(fetch<BuildStandard>(*store, a.id)->position, 0);
    EXPECT_EQ(fetch<BuildStandard>(*store, b.id)->position, 1);
    EXPECT_EQ(fetch<BuildStandard>(*store, builtIn.id)->position, builtIn.position);

    // A new order, with the built-in one renamed and switched off in the list.
    auto renamed = builtIn;
    renamed.text = "Follow what pages say";
    renamed.isOn = false;
    store->saveBuildStandards({b, renamed, a});
    EXPECT_EQ(textsOf(store->fetchBuildStandards()),
              (std::vector<std::string>{"Billing through Stripe", std::string(BuildStandards::builtInText),
                                        "Include analytics"}));
    EXPECT_FALSE(fetch<BuildStandard>(*store, builtIn.id)->isOn);
    EXPECT_EQ(fetch<BuildStandard>(*store, builtIn.id)->position, 1);

    // An empty list leaves only the built-in standard, where it was.
    store->saveBuildStandards({});
    // Standards missing from the list are deleted, which removes a and b. The built-in one keeps
    // position 1 from the previous save.
    stored = store->fetchBuildStandards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, builtIn.id);
    EXPECT_EQ(stored[0].position, 1);
}

TEST_F(HandoffAndStandardsTest, ThePackSettingHasADefaultUntilSaved) {
    // No row exists yet, so the values come from a default. The count of zero below shows that
    // reading does not store it.
    const auto pack = store->fetchStandardsPack();
    EXPECT_EQ(pack.id, "eu-compliance");
    EXPECT_FALSE(pack.appliesToAll);
    EXPECT_TRUE(pack.offItemIDs.empty());
    EXPECT_EQ(rowCount(*store, "standardsPack"), 0);
    store->saveStandardsPack({"eu-compliance", true, {"EU-CONSENT-01"}});
    // A second save under the same id replaces the whole setting: the item switched off before is
    // gone, and there is still one row.
    store->saveStandardsPack({"eu-compliance", true, {}});
    EXPECT_EQ(store->fetchStandardsPack(), (StandardsPackSetting{"eu-compliance", true, {}}));
    EXPECT_EQ(rowCount(*store, "standardsPack"), 1);
}

TEST_F(HandoffAndStandardsTest, TheStandardsOfAProductAddThePackWhereItApplies) {
    auto off = standard("Dark mode", 0);
    off.isOn = false;
    store->saveBuildStandards({off});
    // The list holds the built-in standard as well as the switched-off one, so the expected sizes
    // are computed from it instead of written as numbers.
    const auto owners = store->fetchBuildStandards();
    // The size of the full pack is taken with no items switched off. It must be above zero, or the
    // cases with and without the pack would expect the same size.
    const auto packSize = EUCompliancePack::standards(EUMarket::yes, StandardsPackSetting{}).size();
    ASSERT_GT(packSize, 0u);

    struct Case {
        std::optional<EUMarket> market;
        bool appliesToAll;
        std::size_t expected;
    };
    // The pack is added when the product's answer is yes, or when the setting applies to all even
    // though no answer is given. The last case leaves the setting applying to all, so the check
    // after the loop shows that even then a missing product gets no pack.
    for (const Case& c : std::vector<Case>{{EUMarket::yes, false, owners.size() + packSize},
                                           {EUMarket::no, false, owners.size()},
                                           {std::nullopt, false, owners.size()},
                                           {std::nullopt, true, owners.size() + packSize}}) {
        // Both the setting and the answer are written anew on each pass, so no case depends on the
        // one before it.
        store->saveStandardsPack({"eu-compliance", c.appliesToAll, {}});
        store->setProductEUMarket(product.id, c.market);
        const auto standards = store->fetchStandardsForProductID(product.id);
        EXPECT_EQ(standards.size(), c.expected);
        // The owner's standards come first, switched-off ones included.
        EXPECT_EQ(std::vector(standards.begin(), standards.begin() + static_cast<long>(owners.size())), owners);
    }
    // A product that is gone gets only the owner's standards.
    EXPECT_EQ(store->fetchStandardsForProductID(Uuid::random()), owners);
}

TEST_F(HandoffAndStandardsTest, TheEUAnswerOfAProductThatIsGoneWritesNothing) {
    store->setProductEUMarket(product.id, EUMarket::yes);
    EXPECT_EQ(fetch<Product>(*store, product.id)->euMarket, EUMarket::yes);
    // Passing no value clears a stored answer, which leaves the product unanswered and not set to
    // no.
    store->setProductEUMarket(product.id, std::nullopt);
    EXPECT_EQ(fetch<Product>(*store, product.id)->euMarket, std::nullopt);
    try {
        // The missing product is reported as a StoreError with a sentence to show, where other
        // tests here expect a DatabaseError. An exception of another type would escape the handler
        // and fail the test.
        store->setProductEUMarket(Uuid::random(), EUMarket::no);
        FAIL() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.sentence(), "That product no longer exists.");
    }
}

TEST_F(HandoffAndStandardsTest, AProductKeepsOnlyItsLatestCheck) {
    const StandardsCheck first{Uuid::random(), product.id, "first", {}, t0};
    const StandardsCheck second{Uuid::random(), product.id, "second", {}, t0 + 1h};
    const StandardsCheck others{Uuid::random(), other.id, "other", {}, t0 + 2h};
    store->replaceStandardsCheck(first);
    store->replaceStandardsCheck(others);
    // Replacing works per product: second takes the place of first, while the other product's
    // check, saved in between, stays. The list comes back newest first, t0 + 2h before t0 + 1h.
    store->replaceStandardsCheck(second);
    EXPECT_EQ(store->fetchStandardsChecks(), (std::vector{others, second}));
    // A failed insert (the id is taken) restores the deleted check.
    EXPECT_THROW(store->replaceStandardsCheck(StandardsCheck{second.id, other.id, "clash", {}, t0}), DatabaseError);
    // The failing check named the other product, so that product's stored check had to go before
    // the insert hit the taken id. Finding it here again shows that the deletion was undone too.
    EXPECT_EQ(store->fetchStandardsChecks(), (std::vector{others, second}));
}

TEST_F(HandoffAndStandardsTest, StandardsReviewsAreInsertedWholeOrNotAtAll) {
    const StandardsReview first{Uuid::random(), product.id, Uuid::random(), "/src", {SurfaceKind::mac}, "/src/r.md",
                                "prompt", {}, t0, false, "", std::nullopt};
    auto second = first;
    second.id = Uuid::random();
    second.sentAt = t0 + 1h;
    // An empty list is accepted and writes nothing.
    store->insertStandardsReviews({});
    store->insertStandardsReviews({first});
    // The new review precedes the duplicate, so it is already inserted when the call fails. If it
    // had stayed, the fetch below would show it and inserting it again would repeat its id.
    EXPECT_THROW(store->insertStandardsReviews({second, first}), DatabaseError);
    EXPECT_EQ(store->fetchStandardsReviews(), std::vector{first});
    store->insertStandardsReviews({second});
    EXPECT_EQ(store->fetchStandardsReviews(), (std::vector{second, first}));

    auto done = first;
    done.isDone = true;
    done.completedAt = t0 + 2h;
    store->updateStandardsReview(done);
    EXPECT_EQ(fetch<StandardsReview>(*store, first.id), done);
    auto never = first;
    never.id = Uuid::random();
    // The copy has an id that was never inserted. The update throws and does not add a row, so the
    // count stays at two.
    EXPECT_THROW(store->updateStandardsReview(never), DatabaseError);
    EXPECT_EQ(rowCount(*store, "standardsReview"), 2);
}

TEST_F(HandoffAndStandardsTest, UpdatingABriefNeedsItsRow) {
    auto brief = makeBrief(product.id, Uuid::random(), 1, {});
    // An update before the insert fails, which shows that updateBrief never creates the row
    // itself.
    EXPECT_THROW(store->updateBrief(brief), DatabaseError);
    insertOne(*store, brief);
    brief.content.handoffOverride = RequiredOverride{"ship it", t0};
    store->updateBrief(brief);
    EXPECT_EQ(fetch<DesignBrief>(*store, brief.id), brief);
}

} // namespace
} // namespace bw
