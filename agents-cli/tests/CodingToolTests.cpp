#include "agents-cli/CodingTool.h"

#include "agents-cli/ProcessRunner.h"
#include "agents-cli/tests/FakeTool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sstream>

using namespace bw;
namespace fs = std::filesystem;

TEST(CodingTool, StoredValuesAndCandidates) {
    EXPECT_EQ(parseCodingTool("codex"), CodingTool::codex);
    EXPECT_EQ(parseCodingTool("Codex"), std::nullopt);
    EXPECT_EQ(parseCodingTool("claudeCode"), CodingTool::claudeCode);
    EXPECT_EQ(title(CodingTool::claudeCode), "Claude Code");
    auto claude = candidatePaths(CodingTool::claudeCode, "/home/fern");
    auto codex = candidatePaths(CodingTool::codex, "/home/fern");
    EXPECT_EQ(claude.front(), "/home/fern/.local/bin/claude"); // the home folder first for Claude Code
    EXPECT_EQ(codex.back(), "/home/fern/.local/bin/codex");    // and last for Codex
}

TEST(CodingTerminal, ScriptQuotesEverythingFromOutside) {
    std::string text = CodingTerminal::script("/usr/bin/claude", "/work/it's \"here\"", "don't\nstop $(x)");
    EXPECT_EQ(text,
              "#!/bin/bash -l\n"
              "rm -f -- \"$0\"\n"
              "clear\n"
              "cd -- '/work/it'\\''s \"here\"' || { echo 'Brackenwright couldn'\\''t open /work/it'\\''s here.'; exit 1; }\n"
              "exec '/usr/bin/claude' 'don'\\''t\nstop $(x)'\n");
}

TEST(CodingTerminal, LaunchScriptDeliversThePromptByteForByteAndRunsNothingElse) {
    auto work = makePrivateTemporaryFolder("terminal-test-");
    auto project = work / "proj $(touch x) `touch y`";
    fs::create_directories(project);
    // The "tool" records its one argument and where it ran.
    auto tool = work / "tool";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (work / "argument").string() << "\"\npwd > \""
                        << (work / "folder").string() << "\"\n";
    ::chmod(tool.c_str(), 0755);
    std::string prompt = "Say \"hi\" and don't $(touch x) `touch z` \\ $HOME\nline two\n";
    auto file = CodingTerminal::writeTerminalHandoff(tool.string(), project.string(), prompt);
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto name = file.filename().string();
    EXPECT_TRUE(name.starts_with("start-") && name.ends_with(".command") && name.size() == 6 + 8 + 8) << name;
    EXPECT_NE(CodingTerminal::writeTerminalHandoff(tool.string(), project.string(), prompt), file);

    auto result = ProcessRunner::run("/bin/bash", {file.string()}, std::nullopt, work, 20);
    EXPECT_EQ(result.status, 0) << result.stderrText();
    std::ifstream argument(work / "argument");
    std::stringstream received;
    received << argument.rdbuf();
    EXPECT_EQ(received.str(), prompt);
    EXPECT_FALSE(fs::exists(file)); // deleted itself
    EXPECT_FALSE(fs::exists(work / "x"));
    EXPECT_FALSE(fs::exists(project / "x"));
    EXPECT_FALSE(fs::exists(project / "z"));
    EXPECT_FALSE(fs::exists(work / "y"));
    removeFolderQuietly(work);
}

TEST(CodingTerminal, MissingFolderIsReportedAndTheToolNotStarted) {
    auto work = makePrivateTemporaryFolder("terminal-test-");
    auto file = CodingTerminal::writeTerminalHandoff("/bin/echo", (work / "gone \"dir\"").string(), "hello");
    auto result = ProcessRunner::run("/bin/bash", {file.string()}, std::nullopt, work, 20);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.stdoutText().find("Brackenwright couldn't open " + (work / "gone dir").string() + "."),
              std::string::npos)
        << result.stdoutText();
    removeFolderQuietly(work);
}

TEST(CodingTerminal, TerminalArgumentsKeepTheScriptOneArgument) {
    struct Case {
        std::string terminal;
        std::vector<std::string> expected;
    };
    const std::string script = "/run/user/1000/Brackenwright-handoffs/start-0A1B2C3D.command";
    const Case cases[] = {
        {"/usr/bin/x-terminal-emulator", {"/usr/bin/x-terminal-emulator", "-e", script}},
        {"/usr/bin/gnome-terminal", {"/usr/bin/gnome-terminal", "--", script}},
        {"/usr/bin/xfce4-terminal", {"/usr/bin/xfce4-terminal", "-x", script}},
        {"/usr/bin/kitty", {"/usr/bin/kitty", script}},
        {"/usr/bin/foot", {"/usr/bin/foot", script}},
        {"/usr/bin/konsole", {"/usr/bin/konsole", "-e", script}},
        {"/usr/bin/xterm", {"/usr/bin/xterm", "-e", script}},
    };
    for (const auto& c : cases) EXPECT_EQ(CodingTerminal::terminalArguments(c.terminal, script), c.expected) << c.terminal;
}

TEST(CodingTerminal, OpensTheScriptInTheUsersTerminalWithDefaultSignals) {
    fake::FakeTool terminal("xterm");
    const char* previous = std::getenv("TERMINAL");
    std::string saved = previous ? previous : "";
    ::setenv("TERMINAL", terminal.path().c_str(), 1);
    EXPECT_EQ(CodingTerminal::findTerminal(), terminal.path());
    std::signal(SIGPIPE, SIG_IGN); // as the process runner leaves it
    CodingTerminal::openInTerminal("/tmp/start-0A1B2C3D.command");
    if (previous) {
        ::setenv("TERMINAL", saved.c_str(), 1);
    } else {
        ::unsetenv("TERMINAL");
    }
    // The terminal runs detached; wait for its record.
    for (int attempt = 0; attempt < 200 && terminal.calls().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(terminal.calls().size(), 1u);
    auto call = terminal.lastCall();
    for (int attempt = 0; attempt < 200 && call.ignoredSignals().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(call.arguments(), (std::vector<std::string>{"-e", "/tmp/start-0A1B2C3D.command"}));
    EXPECT_EQ(call.ignoredStandardSignals(), 0u);
}

TEST(CodingTerminal, TheTerminalGetsNoDescriptorButItsStandardThree) {
    // A descriptor this process left open across exec, as libcurl's sockets are.
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);
    fake::FakeTool terminal("xterm");
    const char* previous = std::getenv("TERMINAL");
    std::string saved = previous ? previous : "";
    ::setenv("TERMINAL", terminal.path().c_str(), 1);
    CodingTerminal::openInTerminal("/tmp/start-0A1B2C3D.command");
    if (previous) {
        ::setenv("TERMINAL", saved.c_str(), 1);
    } else {
        ::unsetenv("TERMINAL");
    }
    ::close(leaked[0]);
    ::close(leaked[1]);
    ASSERT_TRUE(waitUntil([&] { return !terminal.calls().empty() && terminal.lastCall().ready(); }));
    EXPECT_EQ(terminal.lastCall().descriptors(), (std::vector<std::string>{"0", "1", "2"}));
}
