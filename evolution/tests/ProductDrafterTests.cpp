// Drafting a product's goal and profile: the job, and what is saved beside the owner's settled work.

#include "evolution/tests/ResearchFixture.h"

#include "evolution/ProductDrafter.h"

#include <algorithm>

namespace bw {
namespace {

using namespace testsupport;

// A reply whose texts need trimming and whose lists hold blank entries. In the raw string \n stays
// two characters, a JSON escape that turns into a line break only when the reply is parsed.
// AnUnusableDraftSavesNothing edits this text by searching it, so keyJourneys must stay the last
// key and the purpose must keep its exact spelling.
const std::string fullDraft =
    R"({"purpose":" Get hikers home.\n","targetUsers":"Hikers","successLooksLike":"Safe trips",)"
    R"("longTermDirection":"Europe","constraints":"","positioning":"  Offline first ",)"
    R"("features":["  Maps ","   ","Tracks"],"keyJourneys":["\n","Plan a hike "]})";

class ProductDrafterTest : public ResearchFixture {
protected:
    // Only the material test writes here and passes the path on; the other tests draft with no
    // folders.
    TemporaryFolder project;

    // No network here: every outside page is passed over.
    static ProductContextBuilder offlineBuilder() {
        return ProductContextBuilder{[](const std::string&) -> std::string { throw std::runtime_error("offline"); }};
    }
    // Made anew for each call. Set ai().answers before drafting, since the reply is taken while
    // draft runs.
    ProductDrafter drafter() { return ProductDrafter(runner().performer(), offlineBuilder()); }

    // Oldest version first, so back() is the newest and the size tells whether a draft added one.
    std::vector<ProductGoal> goals(const Uuid& product) {
        return store.read([&](Connection& c) {
            return records::fetchAll<ProductGoal>(c, "WHERE productID = ? ORDER BY version", {toSql(product)});
        });
    }
    std::vector<ProductProfile> profiles(const Uuid& product) {
        return store.read([&](Connection& c) {
            return records::fetchAll<ProductProfile>(c, "WHERE productID = ? ORDER BY version", {toSql(product)});
        });
    }
    // Reads the entry afresh, so it reflects what a test has inserted by then. An unknown id
    // throws instead of giving an empty entry that would be drafted as if it were real.
    PortfolioEntry entryOf(const Uuid& id) {
        for (auto& candidate : store.fetchPortfolioEntries()) {
            if (candidate.id() == id) return candidate;
        }
        throw std::runtime_error("no product");
    }
    // Has neither goal nor profile, unlike the fixture's own product, whose confirmed goal would
    // be kept.
    Uuid bareProduct() {
        return store.saveProduct(ProductDraft{.name = "Bare", .summary = "Nothing yet.", .identifiers = {}},
                                 std::nullopt, *env.now);
    }
};

TEST_F(ProductDrafterTest, TheJobQuotesTheProductMaterial) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // drafter reads the folder.
    std::ofstream(project.path() / "README.md") << "# Trailmark\nOffline hiking maps.\n";
    ai().answers = {reply(fullDraft)};
    const std::vector<std::filesystem::path> folders{project.path()};
    drafter().draft(entry(), folders);

    ASSERT_EQ(requests().size(), 1u);
    const AgentRequest sent = requests()[0];
    EXPECT_EQ(sent.type, AgentJobType::draftGoalAndProfile);
    EXPECT_EQ(sent.schemaName, "product_goal_and_profile");
    EXPECT_FALSE(sent.webAccess);
    EXPECT_EQ(sent.system, expectedText("draft-system.txt"));
    EXPECT_EQ(sent.schema, expectedText("product-goal-and-profile-schema.json"));
    // Built a second time from the same entry and folder, so the comparison pins how the material
    // is wrapped and not its wording.
    const OutsideText material = offlineBuilder().productMaterial(entry(), folders);
    // The material is outside text, cleaned whole (here only its trailing line break goes).
    EXPECT_EQ(sent.prompt, "<product_material>\n" + PromptText::material(material) +
                               "\n</product_material>\n\nDraft this product's goal and profile.");
    EXPECT_EQ(PromptText::material(material) + "\n", material.uncleaned());
    // The comparison above would also hold if both builds passed over the README; this shows that
    // it was read.
    EXPECT_NE(sent.prompt.text().find("Offline hiking maps."), std::string::npos);
    EXPECT_EQ(store.fetchRecentJobs(1).at(0).productID, productID);
}

// The fixture's product already has a confirmed goal, and the profile saved here counts as the
// owner's, so neither half of the draft may be stored.
TEST_F(ProductDrafterTest, AConfirmedGoalAndAnOwnersProfileAreKept) {
    store.saveProfile(ProfileDraft{.positioning = "Mine", .features = {"A"}, .keyJourneys = {}}, productID, *env.now);
    ai().answers = {reply(fullDraft)};
    EXPECT_EQ(drafter().draft(entry(), {}), (DraftSaveOutcome{.keptConfirmedGoal = true, .keptOwnerProfile = true}));
    // The AI is asked even though nothing of its reply ends up saved.
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(goals(productID).size(), 1u);
    EXPECT_EQ(profiles(productID).size(), 1u);
}

TEST_F(ProductDrafterTest, DraftsAddTheNextVersionsTrimmed) {
    // An unconfirmed goal at version 3 and an AI profile at version 2.
    const Uuid id = bareProduct();
    std::vector<ProductGoal> oldGoals;
    for (int v = 1; v <= 3; ++v) {
        // Without a confirmation date the goal is open to a newer draft; a confirmed one would be
        // kept and no version 4 added.
        oldGoals.push_back(ProductGoal::make(env.engine().newID(), id, v, GoalDraft{"Old", "", "", "", ""},
                                             std::nullopt, *env.now - 1h));
    }
    insert(oldGoals);
    std::vector<ProductProfile> oldProfiles;
    for (int v = 1; v <= 2; ++v) {
        // The AI source matters: an owner's profile would be kept, as in the test above.
        oldProfiles.push_back(ProductProfile{.id = env.engine().newID(), .productID = id, .version = v,
                                             .positioning = "Old", .features = {}, .keyJourneys = {},
                                             .source = ProfileSource::ai, .createdAt = *env.now - 1h});
    }
    insert(oldProfiles);
    ai().answers = {reply(fullDraft)};
    // The default outcome means that neither the goal nor the profile was held back.
    EXPECT_EQ(drafter().draft(entryOf(id), {}), DraftSaveOutcome{});

    // Goal and profile count their versions separately: 3 + 1 gives 4 here, 2 + 1 gives 3 for the
    // profile.
    const ProductGoal goal = goals(id).back();
    EXPECT_EQ(goal.version, 4);
    EXPECT_EQ(goal.purpose, "Get hikers home.");
    EXPECT_EQ(goal.confirmedAt, std::nullopt);
    EXPECT_EQ(goal.createdAt, *env.now);
    const ProductProfile profile = profiles(id).back();
    EXPECT_EQ(profile.version, 3);
    EXPECT_EQ(profile.positioning, "Offline first");
    // "  Maps " is trimmed to "Maps", while "   " trims to nothing and is dropped, which leaves
    // two of the three entries.
    EXPECT_EQ(profile.features, (std::vector<std::string>{"Maps", "Tracks"}));
    EXPECT_EQ(profile.keyJourneys, std::vector<std::string>{"Plan a hike"});
    EXPECT_EQ(profile.source, ProfileSource::ai);

    // A product with neither gets version 1 of each; only the purpose is needed.
    const Uuid bare = store.saveProduct(ProductDraft{.name = "Bare two", .summary = "", .identifiers = {}},
                                        std::nullopt, *env.now);
    // Every key is present though most are empty: an empty value is accepted, a missing key is not
    // (see AnUnusableDraftSavesNothing).
    ai().answers = {reply(R"({"purpose":"Help.","targetUsers":"","successLooksLike":"","longTermDirection":"",)"
                          R"("constraints":"","positioning":"","features":[],"keyJourneys":[]})")};
    drafter().draft(entryOf(bare), {});
    ASSERT_EQ(goals(bare).size(), 1u);
    EXPECT_EQ(goals(bare)[0].version, 1);
    EXPECT_EQ(goals(bare)[0].targetUsers, "");
    ASSERT_EQ(profiles(bare).size(), 1u);
    EXPECT_EQ(profiles(bare)[0].version, 1);
    EXPECT_TRUE(profiles(bare)[0].features.empty());
}

TEST_F(ProductDrafterTest, AnUnusableDraftSavesNothing) {
    const Uuid id = bareProduct();
    std::string missingJourneys = fullDraft;
    // Cuts from the comma before keyJourneys to the end, closing brace included; the brace is put
    // back below, so the JSON stays well formed and only the key is missing.
    missingJourneys.erase(missingJourneys.find(R"(,"keyJourneys")"));
    missingJourneys += "}";
    std::string blankPurpose = fullDraft;
    // The new purpose parses to blanks and line breaks only, so it is empty once trimmed.
    blankPurpose.replace(blankPurpose.find(R"(" Get hikers home.\n")"), std::string(R"(" Get hikers home.\n")").size(),
                         R"(" \n \n")");
    for (const std::string& bad : {missingJourneys, blankPurpose}) {
        ai().answers = {reply(bad)};
        try {
            drafter().draft(entryOf(id), {});
            // Reached only when no error was thrown. It records a failure without ending the test,
            // so the checks below still run.
            ADD_FAILURE() << bad;
        } catch (const DraftError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The AI's draft couldn't be used. Add a description or project folder, then try again.");
        }
        // Nothing is saved by halves: the first bad draft has a usable purpose and the second a
        // usable profile, yet neither is stored.
        EXPECT_TRUE(goals(id).empty());
        EXPECT_TRUE(profiles(id).empty());
    }
}

} // namespace
} // namespace bw
