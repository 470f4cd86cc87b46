#include "platform/ChildProcess.h"
#include "platform/PrivateFolder.h"
#include "platform/testing/Processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace bw {
namespace {

using namespace std::chrono_literals;

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

pid_t readPid(const std::filesystem::path& path)
{
    const std::string text = readText(path);
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// Reads what a pipe holds until its end, for at most `bound`.
std::string readToEnd(int fd, std::chrono::seconds bound = 60s)
{
    std::string out;
    const auto until = std::chrono::steady_clock::now() + bound;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// A job whose program ignores SIGTERM and starts a helper in a session of its own that ignores it too. Each
// writes its process id to a file in `folder` once it runs.
SpawnRequest stubbornJob(const std::filesystem::path& folder)
{
    const auto script = folder / "job.sh";
    std::ofstream(script) << "trap '' TERM\n"
                             "setsid sh -c 'echo $$ > helper.tmp && mv helper.tmp helper && exec sleep 120' "
                             "</dev/null >/dev/null 2>&1 &\n"
                             "echo $$ > main.tmp && mv main.tmp main\n"
                             "exec sleep 120\n";
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {script.string()};
    request.workingFolder = folder;
    return request;
}

bool stubbornJobRuns(const std::filesystem::path& folder)
{
    return readPid(folder / "main") > 0 && readPid(folder / "helper") > 0;
}

TEST(ChildProcess, ExtraPipesReachTheirNumbersAndNothingElseLeaks)
{
    Pipe toChild = makePipe();
    Pipe fromChild = makePipe();
    // The sources sit at each other's target numbers, so a careless order of duplication would mix them up.
    ASSERT_EQ(::dup2(toChild.read.get(), 61), 61);
    ASSERT_EQ(::dup2(fromChild.write.get(), 60), 60);
    FileDescriptor toChildRead(61);
    FileDescriptor fromChildWrite(60);
    toChild.read.reset();
    fromChild.write.reset();
    // A descriptor this process left open across exec.
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);

    SpawnRequest request;
    request.executable = "/bin/bash";
    request.arguments = {"-c", "read line <&60; echo \"got $line\" >&61"};
    request.descriptors = {{60, toChildRead.get()}, {61, fromChildWrite.get()}};
    ChildProcess child = ChildProcess::start(request);
    toChildRead.reset();
    fromChildWrite.reset();
    ::close(leaked[1]);

    // Neither the program nor its keeper holds the leaked pipe's writing end.
    pollfd hangUp{leaked[0], POLLIN, 0};
    EXPECT_EQ(::poll(&hangUp, 1, 30000), 1);
    char byte = 0;
    EXPECT_EQ(::read(leaked[0], &byte, 1), 0);
    ::close(leaked[0]);

    const std::string line = "hello\n";
    ASSERT_EQ(::write(toChild.write.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    toChild.write.reset();
    EXPECT_EQ(readToEnd(fromChild.read.get()), "got hello\n");
    EXPECT_EQ(child.waitForExit(60s), (ChildExit{0, false}));
}

TEST(ChildProcess, ReportsHowTheProgramEnded)
{
    struct Case {
        const char* script;
        ChildExit expected;
    };
    const Case cases[] = {
        {"exit 7", {7, false}},
        {"kill -KILL $$", {9, true}},
        {"true", {0, false}},
    };
    for (const auto& c : cases) {
        SpawnRequest request;
        request.executable = "sh";
        request.searchPath = true;
        request.arguments = {"-c", c.script};
        ChildProcess child = ChildProcess::start(request);
        EXPECT_GT(child.pid(), 0);
        EXPECT_EQ(child.waitForExit(60s), c.expected) << c.script;
        child.end();
        EXPECT_TRUE(child.jobEnded());
    }
}

TEST(ChildProcess, LaunchFailuresSayWhy)
{
    SpawnRequest request;
    request.executable = "/nonexistent/program";
    try {
        ChildProcess::start(request);
        ADD_FAILURE() << "expected a launch failure";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kind(), ProcessError::Kind::launchFailed);
        EXPECT_EQ(e.errorNumber(), ENOENT);
        EXPECT_EQ(e.sentence(), "The program /nonexistent/program could not be started: No such file or directory.");
    }
}

TEST(ChildProcess, EndingTheJobEndsEveryProcessOfIt)
{
    PrivateFolder folder("child-process-test-");
    ChildProcess child = ChildProcess::start(stubbornJob(folder.path()));
    ASSERT_TRUE(waitUntil([&] { return stubbornJobRuns(folder.path()); }));
    const pid_t main = readPid(folder.path() / "main");
    const pid_t helper = readPid(folder.path() / "helper");
    EXPECT_EQ(main, child.pid());

    child.terminate();
    // Both ignore the request; ending the job does not ask.
    child.end();
    EXPECT_TRUE(child.jobEnded());
    EXPECT_EQ(child.exitStatus(), (ChildExit{9, true}));
    EXPECT_FALSE(processAlive(main));
    EXPECT_FALSE(processAlive(helper));
}

TEST(ChildProcess, TheJobEndsWhenTheApplicationDies)
{
    PrivateFolder folder("child-process-test-");
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        // The stand-in application starts the job and dies without a word.
        ChildProcess child = ChildProcess::start(stubbornJob(folder.path()));
        waitUntil([&] { return stubbornJobRuns(folder.path()); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(application, &status, 0), application);
    const pid_t main = readPid(folder.path() / "main");
    const pid_t helper = readPid(folder.path() / "helper");
    ASSERT_GT(main, 0);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(main) && !processAlive(helper); }));
}

TEST(ChildProcess, DetachedProgramsGetOnlyTheStandardDescriptors)
{
    PrivateFolder folder("child-process-test-");
    // A descriptor this process left open across exec, numbered where the shell opens none of its own.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int leaked = ::fcntl(pipeEnds[1], F_DUPFD, 100);
    ASSERT_GE(leaked, 100);
    ::close(pipeEnds[1]);
    SpawnRequest request;
    request.executable = "/bin/sh";
    // The shell's own descriptors while it waits for ls, which writes them to a file.
    request.arguments = {"-c", "ls /proc/$$/fd > fds.tmp && mv fds.tmp fds"};
    request.workingFolder = folder.path();
    spawnDetached(request);
    ::close(leaked);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(folder.path() / "fds"); }));
    const std::string listed = "\n" + readText(folder.path() / "fds");
    EXPECT_NE(listed.find("\n0\n1\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << listed;
    // Nothing holds the pipe's writing end any more.
    pollfd hangUp{pipeEnds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&hangUp, 1, 30000), 1);
    ::close(pipeEnds[0]);
}

} // namespace
} // namespace bw
