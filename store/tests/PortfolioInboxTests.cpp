/*
 * Checks how a store turns launch-plan handoffs, dropped as files into an inbox folder, into
 * stored recommendations. The fixture lays out a temporary folder holding an inbox and a SQLite
 * file with one product in it. A test puts files there and runs importInbox, which reports on
 * files one by one, or importHandoffs, which gives only the number added. It then compares that
 * answer with the rows in the database and with what is left on disk, since a file's fate depends
 * on its result: taken files vanish, unknown products' files are renamed, and the others stay.
 */
#include "store/tests/PortfolioFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace bw::portfolio_inbox_tests {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Result = PortfolioStore::InboxFileResult;
using Outcome = PortfolioStore::HandoffImportOutcome;

// Each call draws a new random actionID, so two calls never give the same action. A test that
// wants a duplicate has to reuse one object.
LaunchPlanHandoff makeHandoff(const Uuid& productID, std::int64_t version = 1) {
    LaunchPlanHandoff handoff;
    handoff.version = version;
    handoff.actionID = Uuid::random();
    handoff.productID = productID;
    handoff.productName = "Trailmark";
    handoff.title = "Post the launch thread";
    handoff.channel = "Forum";
    handoff.notes = "Share the story";
    handoff.goal = "First 100 users";
    handoff.week = 2;
    handoff.sentAt = *parseInternetDateTime("2025-04-01T08:00:00Z");
    return handoff;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Members are initialised in the order they are declared, so folder has to stay above inbox, whose
// path is built from it.
class InboxTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    fs::path inbox = folder.path() / "Inbox";
    std::shared_ptr<PortfolioStore> store;
    Product product = makeProduct("Trailmark");

    void SetUp() override {
        // The folder must exist before the first put: an ofstream creates no directories, and
        // writeFile would fail without a word.
        fs::create_directory(inbox);
        // The Inbox folder lies beside the database file, which is where the store looks when an
        // import is given no folder.
        store = PortfolioStore::open(folder.path() / "portfolio.sqlite");
        insertOne(*store, product);
    }

    fs::path put(const std::string& name, const std::string& bytes) {
        writeFile(inbox / name, bytes);
        return inbox / name;
    }
    fs::path put(const std::string& name, const LaunchPlanHandoff& handoff) { return put(name, handoff.encoded()); }

    // The filter on origin leaves out recommendations that did not come from a handoff.
    std::vector<Recommendation> imported() {
        return fetchEvery<Recommendation>(*store, "WHERE \"origin\" = ?", {toSql(RecommendationOrigin::launchPlan)});
    }
    // Keyed by file name because the order of the reports follows the directory listing, which is
    // not fixed.
    std::map<std::string, Result> byName(const std::vector<PortfolioStore::InboxFileReport>& reports) {
        std::map<std::string, Result> out;
        for (const auto& report : reports) out[report.file.filename().string()] = report.result;
        return out;
    }
};

TEST_F(InboxTest, StoresInboxIsUsedAndMissingFoldersAreEmpty) {
    EXPECT_EQ(store->inboxFolder(), inbox);
    const auto handoff = makeHandoff(product.id);
    put("action.json", handoff);
    EXPECT_EQ(store->importHandoffs(std::nullopt, t0), 1);

    const auto recommendations = imported();
    ASSERT_EQ(recommendations.size(), 1u);
    EXPECT_EQ(recommendations[0].externalID, handoff.externalID());
    EXPECT_EQ(recommendations[0].status, RecommendationStatus::proposed);
    EXPECT_EQ(recommendations[0].createdAt, t0);
    EXPECT_FALSE(fs::exists(inbox / "action.json"));

    // Neither a folder that does not exist nor an in-memory store without a given folder is an
    // error; both count as zero added.
    EXPECT_EQ(store->importHandoffs(folder.path() / "nowhere", t0), 0);
    EXPECT_EQ(PortfolioStore::inMemory()->importHandoffs(std::nullopt, t0), 0);
}

TEST_F(InboxTest, ImportsExactlyTheValidFilesAndSaysWhyTheOthersStay) {
    const auto valid = makeHandoff(product.id);
    const auto versionZero = makeHandoff(product.id, 0);
    put("valid.json", valid);
    put("copy.json", valid); // the same action twice
    put("zero.json", versionZero);
    put("newer.json", makeHandoff(product.id, 2));
    put("broken.json", "{ not json");
    // Well-formed JSON naming a product that exists, but without the other fields. It has to come
    // out as malformed, not as added.
    put("partial.json", R"({"version": 1, "productID": ")" + product.id.text() + R"("})");
    // This name and the next two do not end in exactly ".json". They are passed over without a
    // report, although their contents are valid handoffs.
    put("upper.JSON", makeHandoff(product.id));
    put("notes.txt", makeHandoff(product.id));
    put("old.unmatched", makeHandoff(product.id));
    // One byte over the limit. The blanks would not parse either, so the result tooLarge shows
    // that the size decides before the contents do.
    put("big.json", std::string(PortfolioStore::maxInboxFileBytes + 1, ' '));

    // A link to a valid action elsewhere, a folder and a pipe are never read.
    writeFile(folder.path() / "outside.json", makeHandoff(product.id).encoded());
    fs::create_symlink(folder.path() / "outside.json", inbox / "link.json");
    fs::create_directory(inbox / "folder.json");
    writeFile(inbox / "folder.json" / "inner.json", makeHandoff(product.id).encoded());
    // Opening a pipe for reading normally blocks until a writer turns up, so an import that tried
    // to read this one would hang the test.
    ASSERT_EQ(::mkfifo((inbox / "pipe.json").c_str(), 0600), 0);

    const auto reports = store->importInbox(std::nullopt, t0);
    // The whole maps are compared, so a report for upper.JSON, notes.txt or old.unmatched would
    // fail the test just as a wrong result would.
    const std::map<std::string, Result> expected = {
        {"valid.json", Result::added},
        {"copy.json", Result::alreadyHere},
        {"zero.json", Result::added},
        {"newer.json", Result::unsupportedVersion},
        {"broken.json", Result::malformed},
        {"partial.json", Result::malformed},
        {"big.json", Result::tooLarge},
        {"link.json", Result::notRegularFile},
        {"folder.json", Result::notRegularFile},
        {"pipe.json", Result::notRegularFile},
    };
    auto results = byName(reports);
    // The listing order decides which of the two copies is counted as added.
    if (results["valid.json"] == Result::alreadyHere) std::swap(results["valid.json"], results["copy.json"]);
    EXPECT_EQ(results, expected);

    // Three files are taken but only two rows appear: valid.json and copy.json carry the same
    // action, and zero.json has its own.
    EXPECT_EQ(imported().size(), 2u);
    for (const char* taken : {"valid.json", "copy.json", "zero.json"}) EXPECT_FALSE(fs::exists(inbox / taken)) << taken;
    for (const char* left : {"newer.json", "broken.json", "partial.json", "upper.JSON", "notes.txt", "old.unmatched",
                             "big.json", "folder.json/inner.json"}) {
        EXPECT_TRUE(fs::exists(inbox / left)) << left;
    }
    EXPECT_TRUE(fs::is_symlink(inbox / "link.json"));
    EXPECT_TRUE(fs::exists(folder.path() / "outside.json"));
    EXPECT_TRUE(fs::is_fifo(inbox / "pipe.json"));

    // What stayed is tried again and stays again; nothing is added twice.
    EXPECT_EQ(store->importHandoffs(std::nullopt, t0 + 1s), 0);
    EXPECT_EQ(imported().size(), 2u);
}

TEST_F(InboxTest, UnknownProductsAreSetAsideReplacingAnOlderFileButNeverAFolder) {
    const Uuid unknown = Uuid::random();
    put("stray.json", makeHandoff(unknown));
    // This text is no handoff, so decoding stray.unmatched further down succeeds only if the newer
    // file has replaced it.
    put("stray.unmatched", "older");
    put("nested.json", makeHandoff(unknown));
    fs::create_directory(inbox / "nested.unmatched");
    writeFile(inbox / "nested.unmatched" / "keep.txt", "keep");

    const auto results = byName(store->importInbox(std::nullopt, t0));
    EXPECT_EQ(results.at("stray.json"), Result::unknownProduct);
    // The result describes the handoff, not the renaming: it is unknownProduct even though the
    // folder in the way keeps nested.json where it is.
    EXPECT_EQ(results.at("nested.json"), Result::unknownProduct);
    EXPECT_FALSE(fs::exists(inbox / "stray.json"));
    EXPECT_EQ(LaunchPlanHandoff::decode(readFile(inbox / "stray.unmatched")).productID, unknown);
    // The folder in the way is left whole, and so is the action's file.
    EXPECT_TRUE(fs::exists(inbox / "nested.unmatched" / "keep.txt"));
    EXPECT_TRUE(fs::exists(inbox / "nested.json"));
    EXPECT_TRUE(imported().empty());
}

TEST_F(InboxTest, ProductTestComesBeforeTheDuplicateTest) {
    const auto handoff = makeHandoff(product.id);
    const auto unknown = makeHandoff(Uuid::random());
    const auto again = makeHandoff(product.id);
    // Outcomes come back in the order of the input. The third entry repeats the first within one
    // batch and is already seen as a duplicate, while the unknown product between them does not
    // stop the rest.
    EXPECT_EQ(store->insertHandoffs({handoff, unknown, handoff, again}, t0),
              (std::vector{Outcome::added, Outcome::unknownProduct, Outcome::alreadyHere, Outcome::added}));

    // With its product deleted, an action that was stored earlier is reported as unknownProduct
    // rather than alreadyHere, and its file is set aside like that of any other unknown product.
    ASSERT_TRUE(store->deleteProduct(product.id));
    put("late.json", handoff);
    EXPECT_EQ(byName(store->importInbox(std::nullopt, t0)).at("late.json"), Result::unknownProduct);
    EXPECT_TRUE(fs::exists(inbox / "late.unmatched"));
}

TEST_F(InboxTest, ResultCountsOnlyAddedActions) {
    const auto before = makeHandoff(product.id);
    store->insertHandoffs({before}, t0);
    put("a.json", makeHandoff(product.id));
    put("b.json", before);
    put("c.json", makeHandoff(Uuid::random()));
    // Of the three files one is new, one was stored before and one names an unknown product, so
    // the count is 1.
    EXPECT_EQ(store->importHandoffs(inbox, t0), 1);
}

TEST_F(InboxTest, DatabaseErrorLeavesEveryFileInPlace) {
    put("a.json", makeHandoff(product.id));
    put("b.json", makeHandoff(Uuid::random()));
    // A TEMP trigger exists only on the connection that created it, so this works because the
    // import runs on the same connection. It makes every insert into recommendation fail.
    store->write([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON recommendation BEGIN SELECT RAISE(ABORT, 'full'); END");
    });
    EXPECT_THROW(store->importHandoffs(std::nullopt, t0), DatabaseError);
    EXPECT_TRUE(fs::exists(inbox / "a.json"));
    EXPECT_TRUE(fs::exists(inbox / "b.json"));
    // The handoff in b.json needs no insert, yet its file is not renamed either. Files may be
    // touched only after the database work for the whole batch has succeeded; otherwise a failed
    // import could lose actions.
    EXPECT_FALSE(fs::exists(inbox / "b.unmatched"));

    store->write([](Connection& c) { c.execute("DROP TRIGGER refuse"); });
    // With the trigger gone the same files are simply imported again: a.json is added, and b.json
    // does not count.
    EXPECT_EQ(store->importHandoffs(std::nullopt, t0), 1);
    EXPECT_FALSE(fs::exists(inbox / "a.json"));
}

} // namespace
} // namespace bw::portfolio_inbox_tests
