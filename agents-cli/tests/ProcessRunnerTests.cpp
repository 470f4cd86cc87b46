#include "agents-cli/ProcessRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace bw;
namespace fs = std::filesystem;

namespace {

ProcessResult sh(const std::string& script, std::optional<std::vector<std::uint8_t>> input = std::nullopt,
                 double limit = 30, std::stop_token stop = {}, ProcessRunner::Options options = {}) {
    return ProcessRunner::run("/bin/sh", {"-c", script}, input, std::nullopt, limit, stop, options);
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct TempDir {
    fs::path path = ProcessRunner::makePrivateTemporaryFolder("runner-test-");
    ~TempDir() { ProcessRunner::removeFolderQuietly(path); }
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
    ::setenv("HTTPS_PROXY", "http://proxy.invalid", 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-secret", 1);
    ::setenv("USER", "fern", 1);
    ::unsetenv("LOGNAME");
    ::setenv("TMPDIR", "/tmp", 1);
    auto result = sh("env");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ANTHROPIC_API_KEY");
    std::vector<std::string> names;
    std::istringstream lines(result.stdoutText());
    for (std::string line; std::getline(lines, line);) {
        auto name = line.substr(0, line.find('='));
        if (name != "PWD" && name != "SHLVL" && name != "_") names.push_back(name); // set by the shell itself
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HOME", "LANG", "PATH", "TMPDIR", "USER"}));
    auto env = ProcessRunner::childEnvironment("/home/fern", "/opt/node/bin");
    EXPECT_EQ(env["PATH"], "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/home/fern/.npm-global/bin:"
                           "/home/fern/.local/bin:/opt/node/bin");
    EXPECT_EQ(env["LANG"], "en_US.UTF-8");
}

TEST(ProcessRunner, LargeOutputsOnBothStreamsArriveWhole) {
    const std::size_t size = 8u * 1024u * 1024u;
    auto result = sh("head -c 8388608 /dev/zero | tr '\\0' a; head -c 8388608 /dev/zero | tr '\\0' b >&2; exit 3");
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.timedOut);
    ASSERT_EQ(result.stdout.size(), size);
    ASSERT_EQ(result.stderr.size(), size);
    EXPECT_EQ(result.stdout.back(), 'a');
    EXPECT_EQ(result.stderr.front(), 'b');
}

TEST(ProcessRunner, InputIsDeliveredAndMissingInputReadsEndOfFile) {
    std::string big(300000, 'x');
    auto echoed = sh("cat", bytes(big));
    EXPECT_EQ(echoed.stdout.size(), big.size());
    auto none = sh("cat; echo done");
    EXPECT_EQ(none.stdoutText(), "done\n");
    // A child that exits without reading a large input does not end the application.
    auto ignored = sh("exit 0", bytes(std::string(1 << 20, 'y')));
    EXPECT_EQ(ignored.status, 0);
}

TEST(ProcessRunner, TimeLimitEndsTheChildAndReportsTimedOut) {
    auto result = sh("echo started; exec sleep 30", std::nullopt, 1);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 15); // SIGTERM
    EXPECT_EQ(result.stdoutText(), "started\n");
    auto quick = sh("exit 0", std::nullopt, 1);
    EXPECT_FALSE(quick.timedOut);
}

TEST(ProcessRunner, ChildIgnoringTerminationIsKilled) {
    ProcessRunner::Options options;
    options.killGrace = std::chrono::milliseconds(300);
    auto result = sh("trap '' TERM; while true; do sleep 0.1; done", std::nullopt, 0.5, {}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 9); // SIGKILL
}

TEST(ProcessRunner, GrandchildHoldingThePipesDoesNotHangTheRun) {
    auto begin = std::chrono::steady_clock::now();
    auto result = sh("sleep 30 & echo parent; exit 0");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stdoutText(), "parent\n");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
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
