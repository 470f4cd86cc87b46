#include "agents-cli/ProcessRunner.h"

#include "agents-cli/tests/FakeTool.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace bw;
namespace fs = std::filesystem;

namespace {

// Runs the fake tool in an empty private folder: it records a copy of every file in its working folder,
// and the test's own folder is the build folder.
ProcessResult runTool(const std::string& path, const std::vector<std::string>& arguments,
                      const std::optional<std::vector<std::uint8_t>>& input, const std::optional<fs::path>&,
                      double limit, std::stop_token stop = {}, ProcessRunner::Options options = {}) {
    return ProcessRunner::withTemporaryFolder([&](const fs::path& folder) {
        return ProcessRunner::run(path, arguments, input, folder, limit, stop, options);
    });
}

} // namespace

namespace {

ProcessResult sh(const std::string& script, std::optional<std::vector<std::uint8_t>> input = std::nullopt,
                 double limit = 30, std::stop_token stop = {}, ProcessRunner::Options options = {}) {
    return ProcessRunner::run("/bin/sh", {"-c", script}, input, std::nullopt, limit, stop, options);
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct TempDir {
    fs::path path = makePrivateTemporaryFolder("runner-test-");
    ~TempDir() { removeFolderQuietly(path); }
};

void writeExecutable(const fs::path& path, const std::string& body, mode_t mode = 0755) {
    std::ofstream(path) << body;
    ::chmod(path.c_str(), mode);
}

} // namespace

TEST(ProcessRunner, FindExecutableRules) {
    TempDir dir;
    auto tool = dir.path / "tool";
    auto plain = dir.path / "plain";
    auto other = dir.path / "other";
    writeExecutable(tool, "#!/bin/sh\n");
    writeExecutable(plain, "text", 0644);
    writeExecutable(other, "#!/bin/sh\n");
    struct Case {
        std::string configured;
        std::vector<std::string> candidates;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {" \n" + tool.string() + "\t\n", {other.string()}, tool.string()},      // trimmed and used
        {plain.string(), {other.string()}, std::nullopt},                       // not executable: no fallback
        {(dir.path / "missing").string(), {other.string()}, std::nullopt},
        {"", {plain.string(), (dir.path / "missing").string(), other.string(), tool.string()}, other.string()},
        {"  ", {plain.string()}, std::nullopt},
        {"", {dir.path.string()}, std::nullopt},                                // a folder is not a program
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessRunner::findExecutable(c.configured, c.candidates), c.expected) << c.configured;
}

TEST(ProcessRunner, EnvironmentIsExactlyTheListedVariables) {
    fake::FakeTool tool("claude");
    ::setenv("HTTPS_PROXY", "http://proxy.invalid", 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-secret", 1);
    ::setenv("USER", "fern", 1);
    ::unsetenv("LOGNAME");
    ::setenv("TMPDIR", "/tmp", 1);
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 30);
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ANTHROPIC_API_KEY");
    EXPECT_EQ(result.status, 0);
    auto environment = tool.lastCall().environment();
    std::sort(environment.begin(), environment.end());
    auto expected = ProcessRunner::childEnvironment(ProcessRunner::homeFolder(), tool.folder().string());
    std::vector<std::string> entries;
    for (const auto& [name, value] : expected) entries.push_back(name + "=" + value);
    EXPECT_EQ(environment, entries);
    std::vector<std::string> names;
    for (const auto& [name, value] : expected) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"HOME", "LANG", "PATH", "TMPDIR", "USER"}));

    auto env = ProcessRunner::childEnvironment("/home/fern", "/opt/node/bin");
    EXPECT_EQ(env["PATH"], "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/home/fern/.npm-global/bin:"
                           "/home/fern/.local/bin:/opt/node/bin");
    EXPECT_EQ(env["LANG"], "en_US.UTF-8");
    EXPECT_EQ(env["HOME"], "/home/fern");
}

TEST(ProcessRunner, LargeOutputsOnBothStreamsArriveWhole) {
    fake::FakeTool tool("codex");
    const std::size_t size = 8u * 1024u * 1024u;
    tool.scenario("flood 8388608\nexit 3\n");
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 60);
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.stdout, std::vector<std::uint8_t>(size, 'o'));
    EXPECT_EQ(result.stderr, std::vector<std::uint8_t>(size, 'e'));
}

TEST(ProcessRunner, InputIsDeliveredAndMissingInputReadsEndOfFile) {
    fake::FakeTool tool("claude");
    std::string big(300000, 'x');
    big += std::string("\0 tail", 6);
    EXPECT_EQ(runTool(tool.path(), {}, bytes(big), std::nullopt, 30).status, 0);
    EXPECT_EQ(tool.lastCall().input(), big);
    EXPECT_EQ(runTool(tool.path(), {}, std::nullopt, std::nullopt, 30).status, 0);
    EXPECT_EQ(tool.lastCall().input(), "");
    // A child that exits without reading a large input does not end the application.
    tool.scenario("skip-input\nexit 4\n");
    auto ignored = runTool(tool.path(), {}, bytes(std::string(4 << 20, 'y')), std::nullopt, 30);
    EXPECT_EQ(ignored.status, 4);
}

TEST(ProcessRunner, ArgumentsPassUnchangedAndSignalsStartAtTheirDefaults) {
    fake::FakeTool tool("codex");
    const std::vector<std::string> arguments{"", "two words", "$(touch x)", "'\"", "", "-"};
    std::signal(SIGPIPE, SIG_IGN); // as the runner leaves it; the child must not inherit it
    ProcessRunner::run(tool.path(), arguments, std::nullopt, std::nullopt, 30); // inherits this folder
    EXPECT_EQ(tool.lastCall().arguments(), arguments);
    EXPECT_EQ(tool.lastCall().workingFolder(), fs::current_path().string());
    EXPECT_EQ(tool.lastCall().ignoredStandardSignals(), 0u);
}

TEST(ProcessRunner, TimeLimitEndsTheChildAndReportsTimedOut) {
    fake::FakeTool tool("codex");
    tool.write("started.txt", "started\n");
    tool.scenario("stdout-file started.txt\nsleep 30\n");
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 3);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 15); // SIGTERM
    EXPECT_EQ(result.stdoutText(), "started\n");
    // A child that ends well within its limit is not stopped (the limit leaves room for a slow start).
    tool.scenario("sleep 0.2\n");
    auto quick = runTool(tool.path(), {}, std::nullopt, std::nullopt, 30);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.status, 0);
}

TEST(ProcessRunner, ChildIgnoringTerminationIsKilled) {
    fake::FakeTool tool("claude");
    tool.scenario("ignore-term\nsleep 30\n");
    ProcessRunner::Options options;
    options.killGrace = std::chrono::milliseconds(300);
    // The limit leaves the tool time to start and ignore the request to end, even on a busy machine.
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 3, {}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 9); // SIGKILL
}

TEST(ProcessRunner, GrandchildHoldingThePipesDoesNotHangTheRun) {
    fake::FakeTool tool("codex");
    tool.write("out.txt", "parent\n");
    tool.scenario("stdout-file out.txt\ngrandchild 20\nexit 0\n");
    auto begin = std::chrono::steady_clock::now();
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 60);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.stdoutText(), "parent\n");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    if (pid_t grandchild = tool.lastCall().grandchild(); grandchild > 0) ::kill(grandchild, SIGKILL);
}

TEST(ProcessRunner, TimeLimitAlsoEndsTheGrandchildren) {
    fake::FakeTool tool("claude");
    tool.scenario("grandchild 30\nsleep 30\n");
    // An empty working folder: the tool copies what it finds there before it forks.
    auto result = ProcessRunner::withTemporaryFolder([&](const fs::path& folder) {
        return runTool(tool.path(), {}, std::nullopt, folder, 2);
    });
    EXPECT_TRUE(result.timedOut);
    pid_t grandchild = tool.lastCall().grandchild();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(fake::processEnded(grandchild)); // the whole group got the termination request
}

TEST(ProcessRunner, StopTokenEndsTheRun) {
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        source.request_stop();
    });
    try {
        sh("exec sleep 30", std::nullopt, 60, source.get_token());
        ADD_FAILURE() << "expected a cancellation";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::cancelled);
    }
    stopper.join();
}

TEST(ProcessRunner, LaunchFailuresAndOversizedArguments) {
    try {
        ProcessRunner::run("/nonexistent/tool", {}, std::nullopt, std::nullopt, 5);
        ADD_FAILURE() << "expected a launch failure";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::launchFailed);
    }
    try {
        ProcessRunner::run("/bin/echo", {std::string(200000, 'a')}, std::nullopt, std::nullopt, 5);
        ADD_FAILURE() << "expected an argument error";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::argumentTooLong);
    }
}

TEST(ProcessRunner, TemporaryFoldersArePrivateAndRemoved) {
    fs::path seen;
    auto result = ProcessRunner::withTemporaryFolder([&](const fs::path& folder) {
        seen = folder;
        struct stat st{};
        EXPECT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(folder.filename().string().starts_with("Brackenwright-run-"));
        EXPECT_EQ(folder.filename().string().size(), std::string("Brackenwright-run-").size() + 36);
        return ProcessRunner::run("/bin/sh", {"-c", "pwd; touch made"}, std::nullopt, folder, 10);
    });
    EXPECT_EQ(result.stdoutText(), seen.string() + "\n");
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_THROW(ProcessRunner::withTemporaryFolder([&](const fs::path& folder) -> int {
                     seen = folder;
                     throw std::runtime_error("body failed");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_THROW(ProcessRunner::runInTemporaryFolder("/nonexistent/tool", {}, std::nullopt), ProcessError);
}

TEST(ProcessRunner, InvalidUtf8IsReplaced) {
    auto result = sh("printf 'ok\\377'");
    EXPECT_EQ(result.stdoutText(), "ok\uFFFD");
}

namespace {

// Every process of the call that the tool recorded: itself, the grandchild that holds the pipes and the
// helper in a session of its own.
std::vector<pid_t> jobProcesses(const fake::FakeCall& call) {
    std::vector<pid_t> out;
    for (pid_t pid : {call.pid(), call.grandchild(), call.sessionHelper()}) {
        if (pid > 0) out.push_back(pid);
    }
    return out;
}

// Runs the tool on a thread, stops the run once the tool has started everything it was asked to, and gives
// what the run threw.
std::optional<ProcessError::Kind> runAndStopWhenReady(const fake::FakeTool& tool, ProcessRunner::Options options = {}) {
    std::stop_source source;
    std::optional<ProcessError::Kind> thrown;
    std::thread run([&] {
        try {
            runTool(tool.path(), {}, std::nullopt, std::nullopt, 600, source.get_token(), options);
        } catch (const ProcessError& e) {
            thrown = e.kind();
        }
    });
    EXPECT_TRUE(waitUntil([&] { return !tool.calls().empty() && tool.lastCall().ready(); }));
    source.request_stop();
    run.join();
    return thrown;
}

} // namespace

TEST(ProcessRunner, NothingOfTheJobOutlivesItsLimit) {
    // The tool dies on SIGTERM; the helper that holds its pipes and the one that left for a session of its
    // own both ignore it.
    fake::FakeTool tool("codex");
    tool.scenario("grandchild 120\nsession-helper 120\nhelper-ignores-term\nsleep 120\n");
    ProcessRunner::Options options;
    options.killGrace = std::chrono::milliseconds(200);
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 4, {}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 15);
    auto processes = jobProcesses(tool.lastCall());
    ASSERT_EQ(processes.size(), 3u) << "the tool had not started its helpers within the limit";
    for (pid_t pid : processes) EXPECT_FALSE(processAlive(pid)) << pid;
}

TEST(ProcessRunner, NothingOfTheJobOutlivesAStop) {
    struct Case {
        const char* scenario;
        const char* what;
    };
    const Case cases[] = {
        {"grandchild 120\nsession-helper 120\nhelper-ignores-term\nsleep 120\n", "helpers ignore SIGTERM"},
        {"ignore-term\ngrandchild 120\nsession-helper 120\nsleep 120\n", "everything ignores SIGTERM"},
    };
    for (const auto& c : cases) {
        fake::FakeTool tool("claude");
        tool.scenario(c.scenario);
        ProcessRunner::Options options;
        options.killGrace = std::chrono::milliseconds(200);
        EXPECT_EQ(runAndStopWhenReady(tool, options), ProcessError::Kind::cancelled) << c.what;
        auto processes = jobProcesses(tool.lastCall());
        EXPECT_EQ(processes.size(), 3u) << c.what;
        for (pid_t pid : processes) EXPECT_FALSE(processAlive(pid)) << c.what << ": " << pid;
    }
}

TEST(ProcessRunner, TheProgramIsAskedToTerminateOnce) {
    fake::FakeTool tool("codex");
    tool.scenario("count-term\nsleep 120\n");
    ProcessRunner::Options options;
    options.killGrace = std::chrono::milliseconds(500);
    EXPECT_EQ(runAndStopWhenReady(tool, options), ProcessError::Kind::cancelled);
    EXPECT_EQ(fake::readText(tool.folder() / "codex.terms"), "T");
    EXPECT_FALSE(processAlive(tool.lastCall().pid()));
}

TEST(ProcessRunner, HelpersEndWithTheJobWhenTheToolExits) {
    fake::FakeTool tool("codex");
    tool.scenario("session-helper 120\nhelper-ignores-term\nexit 0\n");
    auto result = runTool(tool.path(), {}, std::nullopt, std::nullopt, 600);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    pid_t helper = tool.lastCall().sessionHelper();
    ASSERT_GT(helper, 0);
    EXPECT_FALSE(processAlive(helper));
}

TEST(ProcessRunner, OutputPastItsLimitEndsTheJobWithAnError) {
    fake::FakeTool tool("claude");
    tool.scenario("flood-forever\n");
    ProcessRunner::Options options;
    options.outputLimit = std::size_t{1} << 20;
    try {
        runTool(tool.path(), {}, std::nullopt, std::nullopt, 600, {}, options);
        ADD_FAILURE() << "expected an output error";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::outputTooLarge);
        EXPECT_NE(e.sentence().find("wrote more than 1 MiB to its standard output"), std::string::npos) << e.sentence();
    }
    EXPECT_FALSE(processAlive(tool.lastCall().pid()));
    EXPECT_EQ(ProcessRunner::Options{}.outputLimit, std::size_t{64} << 20);
}

TEST(ProcessRunner, AStopAskedForBeforeTheStartStartsNothing) {
    fake::FakeTool tool("codex");
    std::stop_source source;
    source.request_stop();
    // Nothing is even tried: a program that does not exist gives the cancellation, not a launch failure.
    for (const std::string& program : {tool.path(), std::string("/nonexistent/tool")}) {
        try {
            runTool(program, {}, std::nullopt, std::nullopt, 600, source.get_token());
            ADD_FAILURE() << "expected a cancellation";
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.kind(), ProcessError::Kind::cancelled) << program;
        }
    }
    EXPECT_TRUE(tool.calls().empty());
}

TEST(ProcessRunner, TheChildGetsNoDescriptorButItsStandardThree) {
    // A descriptor this process left open across exec, as libcurl's sockets are: the end of a pipe.
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);
    fake::FakeTool tool("claude");
    tool.scenario("sleep 120\n");
    std::stop_source source;
    std::thread run([&] {
        try {
            runTool(tool.path(), {}, std::nullopt, std::nullopt, 600, source.get_token());
        } catch (const ProcessError&) {
        }
    });
    ASSERT_TRUE(waitUntil([&] { return !tool.calls().empty() && tool.lastCall().ready(); }));
    EXPECT_EQ(tool.lastCall().descriptors(), (std::vector<std::string>{"0", "1", "2"}));
    // Nothing of the job (the tool, nor what starts and watches it) holds the writing end: once ours is
    // closed, the pipe reads its end.
    ::close(leaked[1]);
    pollfd hangUp{leaked[0], POLLIN, 0};
    EXPECT_EQ(::poll(&hangUp, 1, 30000), 1);
    char byte = 0;
    EXPECT_EQ(::read(leaked[0], &byte, 1), 0);
    ::close(leaked[0]);
    source.request_stop();
    run.join();
}

TEST(ProcessRunner, AShortProgramReturnsAsSoonAsItEndsEveryTime) {
    // The end of the program and the end of its job reach the runner close together, and however they fall
    // a run of a program that ends at once must never sit out its long limit. Runs on several threads at
    // once, as engines make them, so the two news arrive in every order.
    constexpr double limit = 120;
    constexpr int threads = 4;
    constexpr int runsEach = 100;
    std::atomic<int> failed{0};
    std::atomic<std::int64_t> longestMillis{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < runsEach; ++i) {
                const auto before = std::chrono::steady_clock::now();
                try {
                    auto result = ProcessRunner::run("/bin/true", {}, std::nullopt, std::nullopt, limit);
                    if (result.status != 0 || result.timedOut) ++failed;
                } catch (const ProcessError&) {
                    ++failed;
                }
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - before)
                                      .count();
                std::int64_t longest = longestMillis.load();
                while (took > longest && !longestMillis.compare_exchange_weak(longest, took)) {
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(failed.load(), 0);
    // A run that lost the news of the program's end waits for its whole limit; any other returns far sooner.
    EXPECT_LT(longestMillis.load(), static_cast<std::int64_t>(limit * 1000 / 2));
}
