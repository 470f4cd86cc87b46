// Handing briefs to coding agents from the model: sending into project folders over the application's own
// engines, the state of a handoff, overrides and edits, the senders' polling, and starting an agent in a
// terminal.

#include "agents-cli/CodingTool.h"
#include "app/model/Editor.h"
#include "app/tests/BackgroundFixture.h"
#include "core/AIConnection.h"
#include "core/BriefContent.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/DesignBrief.h"
#include "core/EUDesign.h"
#include "core/HandoffBuilder.h"
#include "core/Roadmap.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace bw::testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Appended to a handed-off file to play the agent's reply. The polling test expects "Status: Done"
// to close the handoff and the text after it, "Alerts added.", to come back alone as the
// completion notes, without the heading or the status line.
constexpr std::string_view doneNotes = "\n## Completion notes\n\nStatus: Done\nAlerts added.\n";

// Binary mode keeps the bytes as they are, so a prompt with a line break compares exactly. A file
// that can't be opened gives an empty string rather than an error, and the comparison that follows
// then fails.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Makes the missing parent folders, replaces earlier content and then sets the exact mode,
// whatever the umask left. The default mode lets the owner read and write but not run the file, so
// scripts have to pass `executable`.
void writeFile(const fs::path& path, std::string_view text, fs::perms permissions = fs::perms::owner_read |
                                                                                      fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement. A
    // script still open for writing could not be started on Linux.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, permissions);
}

// Builds a brief in memory only; a test that needs it in the store saves it itself. The random
// lineage keeps handoffs and roadmap items of different briefs apart, and without an EU design or
// required questions nothing holds up the handoff.
DesignBrief briefOf(const Uuid& productID) {
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = Uuid::random();
    brief.version = 1;
    brief.productID = productID;
    brief.productName = "Trailmark";
    brief.content.title = "Trail alerts";
    brief.content.problem = "Closures surprise hikers.";
    brief.content.goal = "Warn them in time.";
    brief.createdAt = testNow - 1h;
    return brief;
}

// The model over the application's own engines, with one product and one project folder on disk.
struct HandoffRoundTrip : ::testing::Test {
    ModelHarness harness;
    Uuid productID;
    CodeLocation location;
    AppModel* model = nullptr;

    // Product and location go into the store before the model exists, and the closing reload
    // brings them in. The location has to carry the product's id, so the product is added first.
    void SetUp() override {
        productID = addProduct(*harness.store, "Trailmark");
        location.id = Uuid::random();
        location.productID = productID;
        location.path = harness.path("projects/trailmark");
        location.surfaces = {SurfaceKind::iPhone};
        location.createdAt = testNow - 24h;
        harness.store->saveCodeLocations({location}, std::nullopt);
        AppEnvironment environment = harness.environment();
        environment.engines = nullptr; // the application's own
        model = &harness.makeModel(std::move(environment));
        await(model->reload());
    }
};

TEST_F(HandoffRoundTrip, ABriefGoesToItsFolderAndItsCompletionNoteClosesItOnce) {
    const DesignBrief brief = briefOf(productID);
    harness.store->saveBrief(brief);

    // With no location chosen the call returns no value and only sets the message. The message is
    // cleared below so that the later check for no error speaks for the real send alone.
    EXPECT_EQ(await(model->handOffBrief(brief, {})), std::nullopt);
    EXPECT_EQ(model->errorMessage(), "Choose at least one code location.");
    model->setErrorMessage(std::nullopt);

    const auto sent = await(model->handOffBrief(brief, {location}));
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->size(), 1u);
    // A copy taken before the handoff is marked as pasted. It never changes afterwards, which is
    // what lets the checks below pass an outdated value to the model.
    const BriefHandoff handoff = sent->front();
    EXPECT_TRUE(handoff.filePath.starts_with(location.path + "/docs/briefs/"));
    EXPECT_TRUE(fs::exists(handoff.filePath));
    EXPECT_EQ(model->handoffsForLineage(brief.lineageID).size(), 1u);
    // The test made no roadmap item itself; sending the brief created it and put it in progress.
    EXPECT_EQ(model->roadmapItemForLineage(brief.lineageID)->stage, WorkStage::inProgress);
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // Pasted: the stored copy decides for an older value of the handoff.
    EXPECT_FALSE(model->handoffStatus(handoff));
    await(model->markHandoffPasted(handoff));
    EXPECT_TRUE(model->handoffStatus(handoff));
    // Pasting is not finishing: the brief becomes ready to ship only after the completion note has
    // been read.
    EXPECT_FALSE(model->isReadyToMarkShipped(brief.lineageID));

    // The agent's completion note: one poll closes it and reloads, a second one finds nothing more.
    std::ofstream(handoff.filePath, std::ios::binary | std::ios::app) << doneNotes;
    // Created after the send and the paste, so the count starts at zero and covers the polls
    // alone.
    QSignalSpy reloaded(model, &AppModel::handoffsChanged);
    await(model->pollSenders());
    EXPECT_EQ(reloaded.count(), 1);
    ASSERT_EQ(model->handoffs().size(), 1u);
    EXPECT_TRUE(model->handoffs().front().isDone);
    EXPECT_EQ(model->handoffs().front().completionNotes, "Alerts added.");
    EXPECT_TRUE(model->isReadyToMarkShipped(brief.lineageID));
    // The note is still in the file, but the handoff is already done, so this poll finds no change
    // and the count stays at 1.
    await(model->pollSenders());
    EXPECT_EQ(reloaded.count(), 1);

    // Shipping ends the readiness although the handoff stays done, and the shipping time comes
    // from the harness's clock.
    await(model->setBriefStage(WorkStage::shipped, brief, std::nullopt, std::nullopt));
    EXPECT_FALSE(model->isReadyToMarkShipped(brief.lineageID));
    EXPECT_EQ(model->roadmapItemForLineage(brief.lineageID)->shippedAt, testNow);
}

// The parent of the chosen folder is a regular file, so making the folder fails with the system's
// "Not a directory". Unlike a folder without write permission, this also fails when the tests run
// as root.
TEST_F(HandoffRoundTrip, AFolderThatCannotBeWrittenIsShownAndNothingIsRecorded) {
    writeFile(harness.path("projects/blocked"), "a file where the folder should be");
    CodeLocation blocked = location;
    // A new id keeps this location apart from the one the fixture stored. It is handed straight to
    // the model and not saved.
    blocked.id = Uuid::random();
    blocked.path = harness.path("projects/blocked/app");
    const DesignBrief brief = briefOf(productID);
    EXPECT_EQ(await(model->handOffBrief(brief, {blocked})), std::nullopt);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->errorMessage()->find("Not a directory"), std::string::npos) << *model->errorMessage();
    // The file comes before the records: when it can't be written, neither a handoff nor a roadmap
    // item is left behind.
    EXPECT_TRUE(model->handoffs().empty());
    EXPECT_FALSE(model->roadmapItemForLineage(brief.lineageID));
}

// Follows one brief through three states: overridden and let through, edited into a second
// version, and held back again because the override stayed with the first version.
TEST_F(HandoffRoundTrip, OverridesAndEditsOfRequiredQuestions) {
    DesignBrief brief = briefOf(productID);
    brief.content.euDesign = EUDesign{};
    // Set by hand rather than worked out from the design, so the check after the edit can tell a
    // list worked out anew from one copied over.
    brief.content.requiredQuestions = std::vector<std::string>{"Who processes payments?"};
    harness.store->saveBrief(brief);
    await(model->reload());

    // A reason made only of white space is ignored. The next call is trimmed at both ends, so "
    // Lawyer booked \n" is stored as "Lawyer booked".
    await(model->overrideRequiredQuestions(brief, " \n\t"));
    EXPECT_FALSE(model->briefs().front().content.handoffOverride);
    await(model->overrideRequiredQuestions(brief, "  Lawyer booked \n"));
    const DesignBrief overridden = model->briefs().front();
    // An override is written into the existing version: the id and version 1 stay, and no second
    // brief appears.
    EXPECT_EQ(overridden.id, brief.id);
    EXPECT_EQ(overridden.version, 1);
    EXPECT_EQ(overridden.content.handoffOverride, (RequiredOverride{"Lawyer booked", testNow}));
    EXPECT_TRUE(await(model->handOffBrief(overridden, {location})));

    // An edit is a new version without the override, its required questions worked out from its design.
    await(model->saveEditedBrief(overridden, overridden.content));
    // The content was passed back unchanged and still made version 2. Both versions are listed
    // with the newest first, so `front` is the edited one.
    ASSERT_EQ(model->briefs().size(), 2u);
    const DesignBrief edited = model->briefs().front();
    EXPECT_EQ(edited.version, 2);
    EXPECT_FALSE(edited.content.handoffOverride);
    EXPECT_EQ(edited.content.requiredQuestions, EUDesign{}.requiredQuestions({}));
    // The same call went through for the overridden version. The edited one has open required
    // questions and no reason, so it is refused with a message and no handoff is returned.
    EXPECT_EQ(await(model->handOffBrief(edited, {location})), std::nullopt);
    EXPECT_EQ(model->errorMessage(), "This brief has EU questions that are required before handoff. Answer them, or "
                                     "hand off anyway with a reason.");
}

// ---------------------------------------------------------------------------------------------------------
// The senders' polling, over scripted engines.

struct SenderPolling : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;

    // The harness's default environment is used here, so the model polls through
    // `harness.engines`, where each case plugs in its own functions.
    void SetUp() override {
        model = &harness.makeModel();
        await(model->reload());
    }
    // A change in the store that only a reload brings into the model.
    bool reloadedAfter(const std::function<void()>& poll) {
        // The number makes each marker unique. Without it, a standard that an earlier case's
        // reload had brought in would count as a reload in this one.
        const std::string marker = "Standard " + std::to_string(++standardsAdded);
        // Written straight to the store, behind the model's back. The model shows the marker only
        // if `poll` made it read the store again, so `poll` has to wait for its work to end before
        // it returns.
        harness.store->saveBuildStandards({BuildStandard{Uuid::random(), marker, true, 1, testNow}});
        poll();
        return std::any_of(model->buildStandards().begin(), model->buildStandards().end(),
                           [&](const BuildStandard& standard) { return standard.text == marker; });
    }
    int standardsAdded = 0;
};

TEST_F(SenderPolling, EitherSendersChangeReloadsAndFailuresStayQuiet) {
    // In each row a failure comes before the changed flag, because the scripted poll throws before
    // it returns. In the fourth row the handoff poll returns true and the review poll throws, and
    // the reload must still happen; in the last row both throw and nothing reloads.
    const struct {
        const char* name;
        bool handoffChanged;
        bool handoffFails;
        bool reviewChanged;
        bool reviewFails;
        bool reloads;
    } cases[] = {
        {"nothing finished", false, false, false, false, false},
        {"only a review finished", false, false, true, false, true},
        {"handoff check failed, review finished", false, true, true, false, true},
        {"handoff finished, review check failed", true, false, false, true, true},
        {"both failed", false, true, false, true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        std::vector<Date> asked;
        // The functions hold references to `asked` and `item`, which end with each turn of the
        // loop. Each turn replaces them, and they are cleared after the last one, because the
        // harness's engines live on.
        harness.engines->handoffPoll = [&](Date now) {
            asked.push_back(now);
            if (item.handoffFails) throw std::runtime_error("The store is unavailable.");
            return item.handoffChanged;
        };
        harness.engines->reviewPoll = [&](Date now) {
            asked.push_back(now);
            if (item.reviewFails) throw std::runtime_error("The store is unavailable.");
            return item.reviewChanged;
        };
        EXPECT_EQ(reloadedAfter([&] { await(model->pollSenders()); }), item.reloads);
        EXPECT_EQ(asked, (std::vector<Date>{testNow, testNow})); // both asked, in order, every time
        // Polling runs in the background, so a failed check neither shows a message nor asks for
        // consent.
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_FALSE(model->consentRequested());
    }
    harness.engines->handoffPoll = nullptr;
    harness.engines->reviewPoll = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Starting a coding agent in a terminal, with stand-ins for the terminal and the tool.

// Sets an environment variable for the test's life and puts the earlier value back.
class ScopedEnvironment {
public:
    // Notes the earlier value before changing it, copied into a string because the pointer from
    // `getenv` may not survive the next change. No value removes the variable, which is not the
    // same as setting it to an empty string. The change holds for the whole process and for the
    // programs it starts.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* earlier = std::getenv(name);
        saved_.emplace_back(name, earlier ? std::optional<std::string>(earlier) : std::nullopt);
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        // Goes backwards so that a name set twice ends at its first value. With PATH going from A
        // to B to C, the saved values are A and B; restoring B and then A leaves A, while the
        // other order would leave B.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    // One entry for each call of `set`, in call order; a missing value means the variable did not
    // exist before.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr auto executable = fs::perms::owner_all;

struct AgentLaunch : ::testing::Test {
    ModelHarness harness;
    // Declared after the harness and so destroyed before it: the variables are back to their
    // earlier values by the time the harness goes.
    ScopedEnvironment environment;
    fs::path project;
    fs::path tool;
    AppModel* model = nullptr;

    void SetUp() override {
        // The spaces and single quotes in the name make every start in this fixture depend on the
        // folder being quoted properly on its way to the shell.
        project = harness.path("project folder 'quoted'");
        fs::create_directories(project);
        fs::create_directories(harness.path("temporary"));
        // Sets the mode outright, so the umask can't leave the folder open to others.
        fs::permissions(harness.path("temporary"), fs::perms::owner_all);
        // The tool notes how many arguments it got and the first one, in the folder it was started in.
        tool = harness.path("bin/claude");
        // The prompt is written under another name and then renamed, which happens in one step. A
        // test that waits for prompt.txt therefore never reads half a prompt, and arguments.txt is
        // already complete by then.
        writeFile(tool,
                  "#!/bin/sh\nprintf '%s' \"$#\" > arguments.txt\nprintf '%s' \"$1\" > prompt.partial\n"
                  "mv prompt.partial prompt.txt\n",
                  executable);
        // The terminal runs what follows its "-e".
        writeFile(harness.path("bin/fake-terminal"), "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nexec \"$@\"\n",
                  executable);
        environment.set("TERMINAL", harness.path("bin/fake-terminal"));
        // With this unset and TMPDIR set, the launch folder is made under "temporary", where the
        // first test looks for leftovers.
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
        environment.set("TMPDIR", harness.path("temporary"));

        // The connection names the tool's path outright. Only this one is stored, which leaves the
        // other coding tool without a program for the failure test.
        AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
        plan.executablePath = tool.string();
        harness.store->saveConnection(plan);
        AppEnvironment made = harness.environment();
        // Points to a folder that is not created here, so tools installed in the real home folder
        // of whoever runs the tests don't count.
        made.homeFolder = harness.path("home");
        model = &harness.makeModel(std::move(made));
        await(model->reloadConnections());
    }
};

TEST_F(AgentLaunch, TheToolGetsThePromptAsOneArgumentAndNothingOfItRuns) {
    // Holds both kinds of quotes, a line break, two command substitutions and a command after a
    // semicolon. If a shell read any of it as code, the prompt would arrive changed or one of the
    // files x and y would appear.
    const std::string prompt = "Read docs/briefs/it's \"here\".md\nthen $(touch x) and `touch y`; exit 1";
    // A successful start leaves an earlier message standing, which the check after the start
    // confirms.
    model->setErrorMessage("Earlier");
    EXPECT_EQ(model->availableCodingTools(), std::vector<CodingTool>{CodingTool::claudeCode});
    EXPECT_TRUE(await(model->startCodingAgent(project.string(), prompt, CodingTool::claudeCode)));
    EXPECT_EQ(model->errorMessage(), "Earlier");

    // The start returns without waiting for the tool, so the test waits for the file the tool
    // writes last.
    ASSERT_TRUE(settle([&] { return fs::exists(project / "prompt.txt"); }));
    // This is the tool's argument count. A prompt split at its spaces or its line break would give
    // more than 1.
    EXPECT_EQ(contents(project / "arguments.txt"), "1");
    EXPECT_EQ(contents(project / "prompt.txt"), prompt);
    EXPECT_FALSE(fs::exists(project / "x"));
    EXPECT_FALSE(fs::exists(project / "y"));
    // A relative path, so this looks in the test process's own working folder, in case the
    // substitution ran there instead of in the project.
    EXPECT_FALSE(fs::exists("x"));
    // The launch script removed itself.
    EXPECT_TRUE(fs::is_empty(harness.path("temporary/Brackenwright-handoffs")));
}

// Each step breaks one thing and leaves the rest of the fixture working, so its message can be put
// down to that one cause. The blocks put the variables back before the next step begins.
TEST_F(AgentLaunch, EachFailureSaysWhyAndNothingStarts) {
    // No program for Codex: its plan connection is missing and none is in the usual places.
    EXPECT_FALSE(await(model->startCodingAgent(project.string(), "Go", CodingTool::codex)));
    EXPECT_EQ(model->errorMessage(),
              "Codex isn't installed on this computer. Copy the prompt into your coding chat instead.");

    // A missing folder, shown exactly as given (its spaces kept); the tool is checked first.
    const std::string missing = " " + harness.path("gone") + " ";
    EXPECT_FALSE(await(model->startCodingAgent(missing, "Go", CodingTool::codex)));
    EXPECT_EQ(model->errorMessage(),
              "Codex isn't installed on this computer. Copy the prompt into your coding chat instead.");
    EXPECT_FALSE(await(model->startCodingAgent(missing, "Go", CodingTool::claudeCode)));
    EXPECT_EQ(model->errorMessage(), "The folder " + missing + " couldn't be found. It may have been moved.");

    {
        ScopedEnvironment noTerminal;
        noTerminal.set("TERMINAL", std::nullopt);
        // A folder that was not made, so a search along PATH finds no terminal either once
        // TERMINAL is gone.
        noTerminal.set("PATH", harness.path("empty"));
        EXPECT_FALSE(await(model->startCodingAgent(project.string(), "Go", CodingTool::claudeCode)));
        EXPECT_EQ(model->errorMessage(),
                  "The terminal couldn't be found. Copy the prompt into your coding chat instead.");
    }
    {
        // A launch folder that others could write to is never used.
        ScopedEnvironment shared;
        fs::create_directories(harness.path("shared/Brackenwright-handoffs"));
        // Opens the existing launch folder to everybody. The fixture's terminal and tool still
        // work here, so the folder is the one reason for the refusal.
        fs::permissions(harness.path("shared/Brackenwright-handoffs"), fs::perms::all);
        shared.set("TMPDIR", harness.path("shared"));
        EXPECT_FALSE(await(model->startCodingAgent(project.string(), "Go", CodingTool::claudeCode)));
        ASSERT_TRUE(model->errorMessage());
        EXPECT_TRUE(model->errorMessage()->starts_with("Claude Code couldn't be started in the terminal. The handoff "
                                                       "folder "))
            << *model->errorMessage();
    }
    {
        // A terminal that can't be run.
        ScopedEnvironment broken;
        // The file may be executed, so it passes for a program until it is started; its text is
        // neither a binary nor a script with an interpreter line. The message then names the
        // terminal, where the block before named the handoff folder.
        writeFile(harness.path("bin/broken-terminal"), "not a program", executable);
        broken.set("TERMINAL", harness.path("bin/broken-terminal"));
        EXPECT_FALSE(await(model->startCodingAgent(project.string(), "Go", CodingTool::claudeCode)));
        ASSERT_TRUE(model->errorMessage());
        EXPECT_TRUE(model->errorMessage()->starts_with("Claude Code couldn't be started in the terminal. The terminal "))
            << *model->errorMessage();
    }
    EXPECT_FALSE(fs::exists(project / "prompt.txt"));
}

} // namespace
} // namespace bw::testsupport
