/*
 * Checks two senders against a real store and real folders on disk: one hands design briefs to
 * code folders, the other asks for standards reviews. Both follow the same path: a send writes
 * files into the chosen folders and stores one record for each, and a later poll reads those files
 * back and closes the records whose file has gained completion notes. The tests play the part of
 * whoever works in the folder by appending notes, deleting files or putting links and pipes in
 * their place. Time comes from the fixture's clock or is passed in, so dates can be compared
 * exactly.
 */
#include "context/ProjectFiles.h"
#include "core/BuildStandard.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"
#include "core/Roadmap.h"
#include "evolution/HandoffSender.h"
#include "evolution/StandardsReviewSender.h"
#include "evolution/tests/ResearchFixture.h"

#include <sys/stat.h>

namespace bw {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// Added to the end of a sent file to mark the work as finished. The polls are expected to keep
// just the two sentences in the middle: the heading, the status line and the final newline are not
// part of the stored notes.
constexpr std::string_view doneNotes = "\n## Completion notes\n\nStatus: Done\nAdded trail alerts.\nNot tested offline.\n";

// Keeps what the file already holds, so the notes land after the sent text. It makes no parent
// folders, so the file's folder must already exist.
void append(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

// Replaces the whole content and makes missing parent folders first, so tests can put files into a
// code folder before any send has created it.
void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Gives each test a product with two registered code folders inside a temporary directory. Neither
// folder exists on disk after setup; a test that finds one there knows that a send or the test
// itself made it.
class HandoffSendersTest : public ResearchFixture {
protected:
    TemporaryFolder projects;
    CodeLocation phone;
    CodeLocation web;

    void SetUp() override {
        // Has to stay first: the lines below use the store, the product ID and the clock, none of
        // which this class sets up itself.
        ResearchFixture::SetUp();
        phone = location("phone", {SurfaceKind::iPhone});
        web = location("web", {SurfaceKind::webApp});
        store.saveCodeLocations({phone, web}, std::nullopt);
    }

    // Builds the record only. It touches neither the disk nor the store, so a caller that needs
    // the location registered must save it.
    CodeLocation location(const std::string& folder, std::vector<SurfaceKind> surfaces) {
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = productID;
        location.path = (projects.path() / folder).string(); // stored without a final "/"
        location.surfaces = std::move(surfaces);
        location.createdAt = *env.now - 24h;
        return location;
    }

    // Each call draws a new lineage ID, so two briefs from here never share a handoff or a roadmap
    // item. To send the same brief twice, keep the returned value.
    DesignBrief brief(bool euDesign = false) {
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = Uuid::random();
        brief.version = 2;
        brief.productID = productID;
        brief.productName = "Trailmark";
        brief.content.title = "Trail alerts";
        brief.content.problem = "Closures surprise hikers.";
        brief.content.goal = "Warn them in time.";
        // Having a design at all, even one with no fields filled in, is what makes a send write
        // the compliance record.
        if (euDesign) brief.content.euDesign = EUDesign{};
        brief.createdAt = *env.now;
        return brief;
    }

    // A new sender is built on each call, so a poll can't lean on anything a previous sender
    // object remembered from its send.
    HandoffSender sender() const { return HandoffSender(storage, env.engine()); }
    StandardsReviewSender reviewSender() const { return StandardsReviewSender(storage, env.engine()); }

    // Gives back a copy, because the fetched list is gone once the loop ends; empty when the
    // lineage has no item.
    std::optional<RoadmapItem> roadmapItem(const Uuid& lineageID) {
        for (auto& item : store.fetchRoadmapItems()) {
            if (item.lineageID == lineageID) return item;
        }
        return std::nullopt;
    }

    // Saves the built-in standard at position 0 and the given texts after it in order, so two
    // texts get positions 1 and 2. The IDs are random, so tests that need them must read the
    // standards back.
    void setStandards(const std::vector<std::string>& texts) {
        std::vector<BuildStandard> standards{BuildStandards::builtInStandard(0)};
        std::int64_t position = 1;
        for (const auto& text : texts) {
            standards.push_back(BuildStandard{Uuid::random(), text, true, position++, *env.now - 24h});
        }
        store.saveBuildStandards(standards);
    }
};

// ---------------------------------------------------------------------------------------------------------
// The brief handoff sender.

TEST_F(HandoffSendersTest, TheChoiceOfFoldersIsCheckedFirstThenTheRequiredQuestions) {
    // This brief is refused for two reasons when no folder is chosen, so the error that comes back
    // shows which check runs first.
    DesignBrief blocked = brief(true);
    blocked.content.requiredQuestions = std::vector<std::string>{"Who processes payments?"};
    try {
        sender().send(blocked, {});
        // Reached only when nothing was thrown. FAIL records the failure and returns from the
        // test, so a wrongly accepted send can't go on to the checks below.
        FAIL() << "sent";
    } catch (const HandoffError& error) {
        EXPECT_EQ(error.kind(), HandoffError::Kind::nothingToSend);
        EXPECT_EQ(error.sentence(), "Choose at least one code location.");
    }
    try {
        sender().send(blocked, {phone});
        FAIL() << "sent";
    } catch (const HandoffError& error) {
        EXPECT_EQ(error.sentence(), "This brief has EU questions that are required before handoff. Answer them, or "
                                    "hand off anyway with a reason.");
    }
    // Both refusals came before any work: no folder was made and no row was stored.
    EXPECT_FALSE(fs::exists(phone.path));
    EXPECT_TRUE(store.fetchHandoffs().empty());

    // The question is still unanswered here; the recorded reason alone lets the same brief
    // through.
    blocked.content.handoffOverride = RequiredOverride{"Lawyer booked", *env.now};
    EXPECT_EQ(sender().send(blocked, {phone}).size(), 1u);
}

// The folders are sent as web then phone, the reverse of how they were registered, so the checks
// show that results follow the order of the choice. The clock's step matters too: without it the
// two send times would be equal and the strict comparison would fail.
TEST_F(HandoffSendersTest, SendingWritesTheFilesRecordsTheHandoffsAndStartsTheRoadmapItem) {
    *env.step = 10ms;
    const DesignBrief sent = brief(true);
    const Date before = *env.now;
    const auto handoffs = sender().send(sent, {web, phone});

    ASSERT_EQ(handoffs.size(), 2u);
    // Works out the expected files separately from the send. Entry i matches handoff i because
    // both lists follow the chosen order.
    const auto plans = HandoffBuilder::plans(sent, {web, phone}, {phone, web}, true);
    for (std::size_t i = 0; i < 2; ++i) {
        const CodeLocation& location = i == 0 ? web : phone;
        SCOPED_TRACE(location.path);
        const BriefHandoff& handoff = handoffs[i];
        EXPECT_EQ(handoff.locationID, location.id);
        EXPECT_EQ(handoff.locationPath, location.path);
        EXPECT_EQ(handoff.surfaces, location.surfaces);
        EXPECT_EQ(handoff.filePath, location.path + "/" + plans[i].relativeFile);
        EXPECT_EQ(handoff.prompt, plans[i].prompt);
        EXPECT_EQ(handoff.lineageID, sent.lineageID);
        EXPECT_EQ(handoff.version, 2);
        EXPECT_FALSE(handoff.isDone);
        EXPECT_FALSE(handoff.startedAt);
        EXPECT_EQ(readText(handoff.filePath), plans[i].fileContent);
        EXPECT_TRUE(readText(location.path + "/docs/EU_COMPLIANCE.md").starts_with("# "));
    }
    EXPECT_LT(handoffs[0].sentAt, handoffs[1].sentAt); // each record is dated when it is built
    EXPECT_NE(handoffs[0].id, handoffs[1].id);
    EXPECT_EQ(store.fetchHandoffs().size(), 2u);

    const auto item = roadmapItem(sent.lineageID);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->stage, WorkStage::inProgress);
    EXPECT_GT(item->startedAt, before);
}

TEST_F(HandoffSendersTest, ResendingLeavesTheFilesAndTheStoredHandoffAsTheyWere) {
    const DesignBrief sent = brief(true);
    const auto first = sender().send(sent, {phone});
    const std::string briefBytes = readText(first[0].filePath);
    const std::string recordBytes = readText(phone.path + "/docs/EU_COMPLIANCE.md");
    // Marked as started so that the second send has something to lose: the last check fails if
    // resending resets the row.
    store.markHandoffStarted(sent.lineageID, sent.version, phone.id, *env.now);

    *env.now += 24h;
    const auto second = sender().send(sent, {phone});
    // The second send returns a record with a new ID, yet the store keeps the first one. An ID
    // returned by a resend therefore can't be used to find the stored row.
    EXPECT_NE(second[0].id, first[0].id);
    EXPECT_EQ(readText(first[0].filePath), briefBytes);
    EXPECT_EQ(readText(phone.path + "/docs/EU_COMPLIANCE.md"), recordBytes);
    const auto stored = store.fetchHandoffs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, first[0].id);
    EXPECT_EQ(stored[0].sentAt, first[0].sentAt);
    EXPECT_TRUE(stored[0].startedAt);
}

TEST_F(HandoffSendersTest, FilesAlreadyThereAreNeverReplacedNorFollowed) {
    const DesignBrief sent = brief(true);
    // Worked out for phone but also used under web below, which relies on the relative path being
    // the same in both folders.
    const std::string relative = HandoffBuilder::plans(sent, {phone}, {phone, web}, true)[0].relativeFile;
    writeFile(phone.path + "/docs/EU_COMPLIANCE.md", "owner's record\n");
    writeFile(projects.path() / "outside.md", "outside\n");
    // A link can't be created in a missing folder, so the parents come first. This also makes the
    // docs folder that the second link needs.
    fs::create_directories(fs::path(web.path + "/" + relative).parent_path());
    fs::create_symlink(projects.path() / "outside.md", web.path + "/" + relative);
    // A link to a file that doesn't exist. A plain existence check follows links and would report
    // nothing there, and writing would then create the target outside the code folder.
    fs::create_symlink(projects.path() / "gone.md", web.path + "/docs/EU_COMPLIANCE.md");

    const auto handoffs = sender().send(sent, {phone, web});
    EXPECT_EQ(readText(phone.path + "/docs/EU_COMPLIANCE.md"), "owner's record\n");
    EXPECT_EQ(readText(projects.path() / "outside.md"), "outside\n");
    EXPECT_FALSE(fs::exists(projects.path() / "gone.md"));
    EXPECT_TRUE(fs::is_symlink(web.path + "/" + relative));
    ASSERT_EQ(handoffs.size(), 2u);
    EXPECT_EQ(handoffs[1].filePath, web.path + "/" + relative); // recorded all the same

    // The poll never reads through the link to the file outside the folder.
    append(projects.path() / "outside.md", doneNotes);
    EXPECT_FALSE(sender().poll(*env.now));
}

TEST_F(HandoffSendersTest, ABriefWithoutAnEUDesignWritesNoComplianceRecord) {
    sender().send(brief(), {phone});
    // The briefs folder checked next shows that the send did run, so the missing record isn't just
    // the result of nothing being written.
    EXPECT_FALSE(fs::exists(phone.path + "/docs/EU_COMPLIANCE.md"));
    EXPECT_TRUE(fs::exists(phone.path + "/docs/briefs"));
}

TEST_F(HandoffSendersTest, AFolderThatCannotBeMadeFailsTheSendWithNoRowsAndTheRoadmapUnchanged) {
    // An ordinary file takes the place of a parent folder, so "plain/app" can never be created
    // beneath it.
    writeFile(projects.path() / "plain", "a file where a folder should be");
    CodeLocation blocked = location("plain/app", {SurfaceKind::webApp});
    store.saveCodeLocations({blocked}, std::nullopt);
    const DesignBrief sent = brief(true);

    try {
        // The good folder goes first, so its files are already on disk when the second one fails.
        // Rows must therefore wait until every folder has been written, or phone would be left
        // with one.
        sender().send(sent, {phone, blocked});
        FAIL() << "sent";
    } catch (const ProjectFileError& error) {
        EXPECT_NE(error.sentence().find("Not a directory"), std::string::npos) << error.sentence();
    }
    EXPECT_TRUE(fs::exists(phone.path + "/docs/EU_COMPLIANCE.md")); // what was written stays
    EXPECT_TRUE(store.fetchHandoffs().empty());
    EXPECT_FALSE(roadmapItem(sent.lineageID));
}

TEST_F(HandoffSendersTest, OnlyAnAbsentOrPlannedRoadmapItemMovesToInProgress) {
    const struct {
        WorkStage stage;
        WorkStage after;
    } cases[] = {{WorkStage::planned, WorkStage::inProgress},
                 {WorkStage::inProgress, WorkStage::inProgress},
                 {WorkStage::shipped, WorkStage::shipped}};
    for (const auto& item : cases) {
        // A new brief for each case gives it a lineage of its own, so no case sees the roadmap
        // item or handoff of the one before.
        const DesignBrief sent = brief();
        const Date earlier = *env.now - 48h;
        store.setRoadmapStage(item.stage, sent.lineageID, productID,
                              item.stage == WorkStage::shipped ? std::optional<Date>(earlier) : std::optional<Date>(),
                              std::nullopt,
                              earlier);
        const auto before = roadmapItem(sent.lineageID);
        sender().send(sent, {phone});
        const auto after = roadmapItem(sent.lineageID);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->stage, item.after);
        if (item.stage == WorkStage::planned) {
            // The planned item was set up 48 hours earlier, so this shows that the start is dated
            // by the send and not by the older entry.
            EXPECT_EQ(after->startedAt, *env.now);
        } else {
            // Compares the whole item, so a send that kept the stage but changed a date would
            // still fail.
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(HandoffSendersTest, ACompletionNoteClosesTheHandoffOnce) {
    const auto handoffs = sender().send(brief(), {phone, web});
    const Date later = *env.now + 2h;
    EXPECT_FALSE(sender().poll(later));

    append(handoffs[0].filePath, doneNotes);
    // The other file disappears before the same poll. That must neither close its handoff nor stop
    // the finished one from being closed.
    fs::remove(handoffs[1].filePath);
    EXPECT_TRUE(sender().poll(later));
    for (const auto& stored : store.fetchHandoffs()) {
        if (stored.id == handoffs[0].id) {
            EXPECT_TRUE(stored.isDone);
            EXPECT_EQ(stored.completionNotes, "Added trail alerts.\nNot tested offline.");
            EXPECT_EQ(stored.completedAt, later);
            // Nobody marked this handoff as started, so closing it fills in the start with the
            // time of the poll.
            EXPECT_EQ(stored.startedAt, later);
        } else {
            EXPECT_FALSE(stored.isDone);
        }
    }
    // The notes are still in the file, but a closed handoff no longer counts as a change.
    EXPECT_FALSE(sender().poll(later + 1h));
}

TEST_F(HandoffSendersTest, PollingKeepsAStartTheOwnerRecorded) {
    const DesignBrief sent = brief();
    const auto handoffs = sender().send(sent, {phone});
    // The start is one hour after sending and the poll two hours after, so the two stored dates
    // can't be mistaken for each other.
    const Date started = *env.now + 1h;
    store.markHandoffStarted(sent.lineageID, sent.version, phone.id, started);
    append(handoffs[0].filePath, doneNotes);
    EXPECT_TRUE(sender().poll(started + 1h));
    const auto stored = store.fetchHandoffs().at(0);
    EXPECT_EQ(stored.startedAt, started);
    EXPECT_EQ(stored.completedAt, started + 1h);
}

TEST_F(HandoffSendersTest, PollingPassesOverPipesHugeFilesAndTextThatIsNotUtf8) {
    const auto handoffs = sender().send(brief(), {phone});
    const std::string path = handoffs[0].filePath;
    // Read before the file is replaced, so each variant below holds the real brief and differs
    // from a valid one in a single way.
    const std::string content = readText(path);

    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(sender().poll(*env.now)); // returns at once: nobody ever writes to the pipe

    // The pipe has to go first: opening it for writing would wait for a reader that never comes.
    fs::remove(path);
    // The padding alone is as long as the read limit, so with the brief and notes in front the
    // file is over it. The notes are complete, which leaves size as the only reason to pass over
    // it.
    writeFile(path, content + std::string(doneNotes) + std::string(ProjectFiles::readLimit, ' '));
    EXPECT_FALSE(sender().poll(*env.now));

    // The byte 0xFF can't occur in valid UTF-8, so one of them is enough to spoil the text.
    writeFile(path, content + "\xff" + std::string(doneNotes));
    EXPECT_FALSE(sender().poll(*env.now));

    // The same text without the flaw closes the handoff, which proves that the earlier polls left
    // it open and that the notes themselves were good.
    writeFile(path, content + std::string(doneNotes));
    EXPECT_TRUE(sender().poll(*env.now));
}

// ---------------------------------------------------------------------------------------------------------
// The standards review sender.

TEST_F(HandoffSendersTest, ReviewsNeedAFolderFirstThenAnOwnerStandard) {
    try {
        reviewSender().send(productID, "Trailmark", {}, *env.now);
        FAIL() << "sent";
    } catch (const HandoffError& error) {
        EXPECT_EQ(error.kind(), HandoffError::Kind::nothingToSend);
    }
    // Texts made only of spaces or line breaks don't count as standards, and neither does the
    // built-in one saved with them, so there is still nothing to review.
    setStandards({"  ", "\n"});
    try {
        reviewSender().send(productID, "Trailmark", {phone}, *env.now);
        FAIL() << "sent";
    } catch (const StandardsReviewError& error) {
        EXPECT_EQ(error.sentence(), "Switch on at least one Build Standard first.");
    }
    EXPECT_FALSE(fs::exists(phone.path));
    EXPECT_TRUE(store.fetchStandardsReviews().empty());
}

TEST_F(HandoffSendersTest, AReviewGoesToEachFolderWithOneSnapshotAndTime) {
    // The second text has spaces and a newline around it on purpose: the snapshot must hold it
    // exactly as the owner typed it, untrimmed.
    setStandards({"Include analytics", "  Copyright notice names our brand\n"});
    const auto reviews = reviewSender().send(productID, "Trailmark", {phone, web}, *env.now);
    ASSERT_EQ(reviews.size(), 2u);
    const auto owner = BuildStandards::ownerStandards(store.fetchBuildStandards());
    for (std::size_t i = 0; i < 2; ++i) {
        const CodeLocation& location = i == 0 ? phone : web;
        EXPECT_EQ(reviews[i].locationID, location.id);
        EXPECT_EQ(reviews[i].locationPath, location.path);
        EXPECT_TRUE(reviews[i].filePath.starts_with(location.path + "/docs/standards-reviews/"));
        EXPECT_TRUE(readText(reviews[i].filePath).find("Include analytics") != std::string::npos);
        EXPECT_EQ(reviews[i].sentAt, *env.now);
        ASSERT_EQ(reviews[i].standards.size(), 2u);
        EXPECT_EQ(reviews[i].standards[1], (ReviewedStandard{owner[1].id, "  Copyright notice names our brand\n"}));
    }
    EXPECT_EQ(reviews[0].standards, reviews[1].standards);
    EXPECT_EQ(store.fetchStandardsReviews().size(), 2u);

    // A second review in the same minute gets a file of its own; the first review's file is untouched.
    const std::string firstBytes = readText(reviews[0].filePath);
    // Unlike resending a brief, repeating a review adds a new file and a new row, which takes the
    // stored count from 2 to 3.
    const auto again = reviewSender().send(productID, "Trailmark", {phone}, *env.now);
    EXPECT_NE(again[0].filePath, reviews[0].filePath);
    EXPECT_EQ(readText(reviews[0].filePath), firstBytes);
    EXPECT_EQ(store.fetchStandardsReviews().size(), 3u);
}

TEST_F(HandoffSendersTest, TheEUPackAloneIsReviewedForAProductOfferedInTheEU) {
    // No owner standards are set up here, so the standards sent have to come from the EU pack.
    store.setProductEUMarket(productID, EUMarket::yes);
    const auto reviews = reviewSender().send(productID, "Trailmark", {phone}, *env.now);
    ASSERT_EQ(reviews.size(), 1u);
    // Needed because the loop below would pass on an empty list without checking anything.
    EXPECT_FALSE(reviews[0].standards.empty());
    for (const auto& standard : reviews[0].standards) EXPECT_TRUE(EUCompliancePack::packItemID(standard.id));
}

TEST_F(HandoffSendersTest, ACompletedReviewIsClosedAndADeletedOneStaysOpen) {
    setStandards({"Include analytics"});
    const auto reviews = reviewSender().send(productID, "Trailmark", {phone, web}, *env.now);
    append(reviews[1].filePath, doneNotes);
    // The first review loses its file and the second gets the notes, so a poll that stopped at the
    // missing file would never reach the finished one.
    fs::remove(reviews[0].filePath);
    const Date later = *env.now + 3h;
    EXPECT_TRUE(reviewSender().poll(later));
    for (const auto& stored : store.fetchStandardsReviews()) {
        // Covers both rows in one check: the review with notes must be done and the one whose file
        // is gone must not be.
        EXPECT_EQ(stored.isDone, stored.id == reviews[1].id);
        if (stored.isDone) {
            EXPECT_EQ(stored.completionNotes, "Added trail alerts.\nNot tested offline.");
            EXPECT_EQ(stored.completedAt, later);
        }
    }
    EXPECT_FALSE(reviewSender().poll(later));
}

} // namespace
} // namespace bw
