// Reading PRODUCT.md files into a product's capabilities and knowledge state, and the audit of open proposals
// that follows a change.

#include "evolution/tests/ResearchFixture.h"

#include "evolution/KnowledgeSync.h"
#include "evolution/RunError.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace bw::knowledge_sync_tests {
namespace {

using namespace testsupport;

// Each test gets a temporary folder to hold the product's code, next to the fixture's store, clock
// and scripted model replies. Tests write PRODUCT.md files there, register folders as code
// locations, run a sync and then read the store back through the helpers, which keep only the rows
// of productID.
class KnowledgeSyncTest : public ResearchFixture {
protected:
    TemporaryFolder project;

    // Built anew on every call, so one sync can't hand anything to the next through the object.
    // What a second sync knows about the first has to come from the store.
    KnowledgeSync knowledge() { return KnowledgeSync(runner().performer()); }

    // Creates the parent folders first, because ofstream doesn't make directories. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before a sync
    // reads it. Writing the same path again replaces the whole file.
    void writeFile(const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((project.path() / relative).parent_path());
        std::ofstream(project.path() / relative) << text;
    }

    // Passes the locations the product already has back together with the new one. The clock
    // stands still within a test, so createdAt moves on by 1 ms for each location already there:
    // with two present, the third gets now + 2 ms.
    void addLocation(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        auto locations = entry().locations;
        locations.push_back(CodeLocation{.id = env.engine().newID(), .productID = productID,
                                         .path = folder.string(), .bookmark = {}, .surfaces = {}, .note = "",
                                         .createdAt = *env.now + 1ms * static_cast<int>(locations.size())});
        store.saveCodeLocations(locations, std::nullopt);
    }

    // Dismissed capabilities are included, which the test about dismissal relies on.
    std::vector<ProductCapability> capabilities() {
        std::vector<ProductCapability> out;
        for (auto& capability : store.fetchCapabilities()) {
            if (capability.productID == productID) out.push_back(capability);
        }
        return out;
    }
    // Sorted: capabilities made by one sync share their time.
    std::vector<std::string> capabilityTitles() {
        std::vector<std::string> out;
        for (const auto& capability : capabilities()) out.push_back(capability.title);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Throws when nothing has the title, so a missing capability fails at the lookup and not in a
    // later comparison of empty fields.
    ProductCapability capabilityTitled(const std::string& title) {
        for (const auto& capability : capabilities()) {
            if (capability.title == title) return capability;
        }
        throw std::runtime_error("no capability " + title);
    }
    std::optional<InventoryState> inventory() {
        for (auto& state : store.fetchInventoryStates()) {
            if (state.productID == productID) return state;
        }
        return std::nullopt;
    }

    // Stores the recommendation and returns it, so a test can look it up again by ID. createdAt
    // grows by a minute per ID handed out, which makes a later call produce a newer recommendation
    // while the clock stands still. The newest-first labels R1 and R2 in the audit depend on that.
    Recommendation addRecommendation(std::string title, RecommendationStatus status,
                                     std::optional<std::string> note = std::nullopt) {
        Recommendation r;
        r.id = env.engine().newID();
        r.productID = productID;
        r.title = std::move(title);
        // Reads r.title because title has already been moved from.
        r.proposedChange = "Change " + r.title + ".";
        r.status = status;
        r.possiblyBuilt = std::move(note);
        r.createdAt = *env.now + 1min * static_cast<int>(*env.lastID);
        insert(std::vector<Recommendation>{r});
        return r;
    }
    // An empty result means the recommendation is stored without a note. A recommendation that
    // isn't stored throws instead, so a lost row can't pass for a cleared note.
    std::optional<std::string> noteOf(const Recommendation& r) {
        for (const auto& stored : store.fetchRecommendations()) {
            if (stored.id == r.id) return stored.possiblyBuilt;
        }
        throw std::runtime_error("no recommendation");
    }
};

const std::string header = "<!-- brackenwright-format: 1 -->\n# Product: Trailmark\n";

// Covers two ways of having no file: first no code location at all, then a location whose folder
// exists but holds no PRODUCT.md. The open proposal is there so that the absence of a job isn't
// merely due to having no proposals.
TEST_F(KnowledgeSyncTest, WithoutAKnowledgeFileTheStateIsEmptyAndNoJobRuns) {
    addRecommendation("Offline maps", RecommendationStatus::proposed);
    EXPECT_FALSE(knowledge().syncKnowledge(entry(), *env.now));
    // Only the product and the time are set, so comparing whole states also checks that the paths,
    // summary, gaps, improvements and skipped count keep their defaults.
    InventoryState empty;
    empty.productID = productID;
    empty.syncedAt = *env.now;
    EXPECT_EQ(inventory(), empty);

    addLocation(project.path() / "empty");
    *env.now += 1h;
    EXPECT_FALSE(knowledge().syncKnowledge(entry(), *env.now));
    // The time is renewed even though the sync returned false, so syncedAt tells when the files
    // were last looked at, not when they last changed.
    EXPECT_EQ(inventory()->syncedAt, *env.now);
    EXPECT_TRUE(requests().empty());
}

TEST_F(KnowledgeSyncTest, FilesBecomeCapabilitiesAndOneInventoryState) {
    std::string improvements;
    std::string gaps;
    // Forty of each, so that the cap on improvements shows while the gaps pass uncut.
    for (int i = 1; i <= 40; ++i) {
        improvements += "- Improvement " + std::to_string(i) + "\n";
        gaps += "- Gap " + std::to_string(i) + "\n";
    }
    // One repository whose file covers two sub-folders, and a second folder with its own file.
    writeFile("repo/PRODUCT.md", header +
                                     "Last updated: 2026-02-01\n## What this app does\nMaps for hikers.\n"
                                     "## Platforms\n- iPhone: ios\n- Android: android\n"
                                     "## Capabilities\n"
                                     "- [built] Offline maps (iPhone, Mac): Download regions. Files: ios/Maps.swift\n"
                                     "- [partial] Track recording: Records the route.\n"
                                     "- [built] OFFLINE-maps: A second spelling.\n"
                                     "this line is not a capability\n"
                                     "## Known gaps\n" + gaps + "## Improvements\n" + improvements);
    writeFile("site/PRODUCT.md", header + "Last updated: 2026-03-01\n## What this app does\nAnd a site.\n"
                                          "## Capabilities\n- [built] Trail search: Finds trails.\n"
                                          "- [built] Track Recording: Again.\n");
    // Neither sub-folder has a PRODUCT.md of its own. The file in their parent folder serves both
    // and must be counted once, which is why two paths are expected below for three locations.
    addLocation(project.path() / "repo" / "ios");
    addLocation(project.path() / "repo" / "android");
    addLocation(project.path() / "site");
    EXPECT_TRUE(knowledge().syncKnowledge(entry(), *env.now));

    // Five well-formed lines give three capabilities. "OFFLINE-maps" repeats "Offline maps"
    // despite its capitals and hyphen, and "Track Recording" in the second file repeats the first
    // file's entry. The first spelling stays.
    EXPECT_EQ(capabilityTitles(), (std::vector<std::string>{"Offline maps", "Track recording", "Trail search"}));
    const ProductCapability maps = capabilityTitled("Offline maps");
    EXPECT_EQ(maps.surfaces, std::vector<SurfaceKind>{SurfaceKind::iPhone}); // the product has no Mac surface
    // The text from "Files:" on is cut off the detail and becomes the evidence.
    EXPECT_EQ(maps.detail, "Download regions.");
    EXPECT_EQ(maps.evidence, std::vector<std::string>{"ios/Maps.swift"});
    EXPECT_EQ(maps.source, CapabilitySource::project);
    EXPECT_EQ(maps.createdAt, *env.now);

    const InventoryState state = inventory().value();
    ASSERT_EQ(state.filePaths.size(), 2u);
    // Both sides are normalised, so the same file spelled with extra dot steps still compares
    // equal.
    EXPECT_EQ(std::filesystem::path(state.filePaths[0]).lexically_normal(),
              (project.path() / "repo" / "PRODUCT.md").lexically_normal());
    // One date stands for both files: 2026-03-01, the later of the two.
    EXPECT_EQ(state.fileUpdated, "2026-03-01");
    EXPECT_EQ(state.summary, "Maps for hikers. And a site.");
    EXPECT_EQ(state.knownGaps.size(), 40u);
    // Kept in file order up to 30, so improvements 31 to 40 are dropped.
    ASSERT_EQ(state.improvements.size(), 30u);
    EXPECT_EQ(state.improvements.back(), "Improvement 30");
    // Counts the one line under Capabilities that doesn't have the form of an entry. The repeated
    // capabilities were readable and don't count as skipped.
    EXPECT_EQ(state.skippedLines, 1);
    EXPECT_EQ(state.syncedAt, *env.now);
}

TEST_F(KnowledgeSyncTest, OnlyAChangedSignatureRunsTheAudit) {
    writeFile("PRODUCT.md", header + "## Capabilities\n- [built] Offline maps: Download regions.\n");
    addLocation(project.path());
    // An audit asks the model only when there is an open proposal to compare. Without this one the
    // request counts below would stay at 0.
    addRecommendation("Offline regions", RecommendationStatus::proposed);
    ai().answers = {reply(R"({"matches":[]})")};

    EXPECT_TRUE(knowledge().syncKnowledge(entry(), *env.now));
    EXPECT_EQ(requests().size(), 1u);
    // The same file again: nothing changed, no audit.
    EXPECT_FALSE(knowledge().syncKnowledge(entry(), *env.now));
    EXPECT_EQ(requests().size(), 1u);
    // Only the detail changes: the audit runs.
    writeFile("PRODUCT.md", header + "## Capabilities\n- [built] Offline maps: Download whole regions.\n");
    EXPECT_TRUE(knowledge().syncKnowledge(entry(), *env.now));
    EXPECT_EQ(requests().size(), 2u);
    // The second prompt carries the new detail, so the audit works from the capabilities of this
    // sync and not from those of the one before.
    EXPECT_NE(requests()[1].prompt.text().find("Offline maps: Download whole regions."), std::string::npos);
}

// The file goes on listing the dismissed capability, so the second sync meets it again. It must
// leave the dismissed row in place, still dismissed, and add no second one beside it.
TEST_F(KnowledgeSyncTest, ADismissedCapabilityIsNotCreatedAgain) {
    writeFile("PRODUCT.md", header + "## Capabilities\n- [built] Offline maps: Download regions.\n"
                                     "- [built] Trail search: Finds trails.\n");
    addLocation(project.path());
    knowledge().syncKnowledge(entry(), *env.now);
    store.dismissCapability(capabilityTitled("Offline maps"));
    *env.now += 1h;
    knowledge().syncKnowledge(entry(), *env.now);
    EXPECT_EQ(capabilityTitles(), (std::vector<std::string>{"Offline maps", "Trail search"}));
    EXPECT_TRUE(capabilityTitled("Offline maps").isDismissed);
    // A capability that isn't dismissed is written anew by the sync, even with an unchanged line.
    // Its createdAt is therefore the time of the latest sync, not of its first appearance.
    EXPECT_EQ(capabilityTitled("Trail search").createdAt, *env.now);
}

// ----- The audit

ProductCapability capability(const Uuid& productID, std::string title, bool dismissed = false) {
    // Made in memory and not stored: the audit works on the list it is given. The detail "Works."
    // is what appears after each title in the expected prompt.
    return ProductCapability{.id = Uuid::random(), .productID = productID, .title = std::move(title),
                             .detail = "Works.", .surfaces = {}, .status = CapabilityStatus::built,
                             .evidence = {}, .source = CapabilitySource::project, .isDismissed = dismissed,
                             .recommendationID = std::nullopt, .createdAt = {}};
}

TEST_F(KnowledgeSyncTest, TheAuditMarksMatchedProposalsOnly) {
    const auto older = addRecommendation("Offline regions", RecommendationStatus::proposed, "Earlier note.");
    const auto newer = addRecommendation("Route export", RecommendationStatus::proposed);
    const auto accepted = addRecommendation("Trail search", RecommendationStatus::accepted, "From its proposal.");
    const auto parked = addRecommendation("Parked idea", RecommendationStatus::parked);
    const std::vector<ProductCapability> listed = {capability(productID, "Offline maps"),
                                                   capability(productID, "Hidden", true),
                                                   capability(productID, "Trail search")};
    // R1 is "Route export", the newer proposal, and R2 is "Offline regions". R3 belongs to nothing
    // that was sent and must do no harm. R1 has several entries, and the last one stands.
    ai().answers = {reply(R"({"matches":[)"
                          R"({"recommendationID":"R2","capability":"Offline maps","note":""},)"
                          R"({"recommendationID":"R1","capability":"offline maps","note":"Case differs."},)"
                          R"({"recommendationID":"R3","capability":"Offline maps","note":"No such label."},)"
                          R"({"recommendationID":"R1","capability":"Trail search","note":"First."},)"
                          R"({"recommendationID":"R1","capability":"Hidden","note":"Dismissed."},)"
                          R"({"recommendationID":"R1","capability":"Trail search","note":"Second."}]})")};
    knowledge().auditRecommendations(entry(), listed);

    ASSERT_EQ(requests().size(), 1u);
    const AgentRequest sent = requests()[0];
    EXPECT_EQ(sent.type, AgentJobType::auditRecommendations);
    EXPECT_EQ(sent.schemaName, "inventory_audit");
    // The instructions and the schema are compared whole, so any change of wording there needs the
    // expected texts changed too.
    EXPECT_EQ(sent.system, expectedText("audit-system.txt"));
    EXPECT_EQ(sent.schema, expectedText("inventory-audit-schema.json"));
    // Proposals newest first; accepted and parked ones are not sent.
    EXPECT_EQ(sent.prompt, "<capabilities>\nOffline maps: Works.\nTrail search: Works.\n</capabilities>\n\n"
                           "<proposals>\nR1: Route export. Change Route export.\n"
                           "R2: Offline regions. Change Offline regions.\n</proposals>");
    // The match came with an empty note, so a sentence is made from the capability's title.
    EXPECT_EQ(noteOf(older), "Looks like Offline maps.");
    EXPECT_EQ(noteOf(newer), "Second.");
    // This one had a note and wasn't sent, yet the note is gone: an audit also clears
    // recommendations that are no longer open.
    EXPECT_EQ(noteOf(accepted), std::nullopt);
    EXPECT_EQ(noteOf(parked), std::nullopt);

    // The next audit that doesn't repeat a match clears its note.
    ai().answers = {reply(R"({"matches":[{"recommendationID":"R1","capability":"Trail search","note":"Again."}]})")};
    knowledge().auditRecommendations(entry(), listed);
    EXPECT_EQ(noteOf(older), std::nullopt);
    EXPECT_EQ(noteOf(newer), "Again.");
}

// Two cases end without a request: a capability but no open proposal, then an open proposal whose
// only counterpart is dismissed. Both still clear the notes, because a note without a current
// match is out of date.
TEST_F(KnowledgeSyncTest, NothingToCompareClearsNotesWithoutAJob) {
    const auto accepted = addRecommendation("Trail search", RecommendationStatus::accepted, "Stale.");
    knowledge().auditRecommendations(entry(), {capability(productID, "Trail search")});
    EXPECT_EQ(noteOf(accepted), std::nullopt);

    const auto proposed = addRecommendation("Offline", RecommendationStatus::proposed, "Stale too.");
    knowledge().auditRecommendations(entry(), {capability(productID, "Trail search", true)});
    EXPECT_EQ(noteOf(proposed), std::nullopt);
    EXPECT_TRUE(requests().empty());
}

TEST_F(KnowledgeSyncTest, AnUnusableAuditKeepsTheEarlierNotes) {
    const auto proposed = addRecommendation("Offline", RecommendationStatus::proposed, "Earlier.");
    // The match lacks its capability and note, so the reply can't be read. The failure has to come
    // before any note is touched, or the earlier ones would be lost to a bad reply.
    ai().answers = {reply(R"({"matches":[{"recommendationID":"R1"}]})")};
    // The inner catch checks the kind of error and throws it on. Without the rethrow EXPECT_THROW
    // would see no exception and fail.
    EXPECT_THROW(
        try { knowledge().auditRecommendations(entry(), {capability(productID, "Offline maps")}); } catch (
            const RunError& error) {
            EXPECT_EQ(error.kind(), RunError::Kind::unusableResponse);
            throw;
        },
        RunError);
    EXPECT_EQ(noteOf(proposed), "Earlier.");
}

} // namespace
} // namespace bw::knowledge_sync_tests
