#pragma once

#include "platform/ChildProcess.h"
#include "platform/PrivateFolder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

// How one finished run of a child process ended.
struct ProcessResult {
    // The exit code after a normal exit; the signal number when a signal ended the child.
    std::int32_t status = 0;
    std::vector<std::uint8_t> stdout;
    std::vector<std::uint8_t> stderr;
    // The time limit ran out while the child was still running, so it was asked to terminate.
    bool timedOut = false;

    // The buffers as UTF-8 with invalid sequences replaced by U+FFFD.
    std::string stdoutText() const;
    std::string stderrText() const;

    bool operator==(const ProcessResult&) const = default;
};

// Starts one program as a job of its own (a ChildProcess) with exactly the environment of childEnvironment,
// feeds it optional input, collects both outputs whole and ends it at a time limit. At the limit (or when
// the stop token asks) the program's group and the job's other processes get SIGTERM, and after a short
// grace every process of the job gets SIGKILL, whatever became of the program. After the program has
// exited the runner waits only briefly for its pipes, so a helper that keeps them open cannot hang the
// run; when the run ends, every process the job started ends with it, also those that left the group.
// No shell runs: arguments pass unchanged.
namespace ProcessRunner {

struct Options {
    // Time from SIGTERM to SIGKILL.
    std::chrono::milliseconds killGrace{std::chrono::seconds(3)};
    // How long to keep reading the pipes after the child exited.
    std::chrono::milliseconds drainAfterExit{std::chrono::milliseconds(500)};
    // The most bytes taken from each of standard output and standard error; a program that writes more
    // is ended and the run fails with ProcessError (outputTooLarge).
    std::size_t outputLimit = std::size_t{64} << 20;
};

// A configured path (trimmed) must itself be an executable file; only when it is empty are the
// candidates tried, in order.
std::optional<std::string> findExecutable(const std::string& configuredPath, const std::vector<std::string>& candidates);

// The child's whole environment: HOME, PATH, LANG, and USER, LOGNAME and TMPDIR when this process has
// them. PATH lists the system folders, the user's ~/.local/bin and npm global bin, and the tool's own
// folder (so "#!/usr/bin/env node" scripts installed beside their node run).
std::map<std::string, std::string> childEnvironment(const std::string& homeFolder,
                                                    const std::string& toolFolder = {});

// The user's home folder ($HOME, else the password database).
std::string homeFolder();

// Blocks until the child has exited, its outputs are collected and every process of its job has ended.
// Throws ProcessError on launch failure, on cancellation (a stop token already set starts nothing) and
// when an output passes its limit, each after the job has ended.
ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::optional<std::vector<std::uint8_t>>& input,
                  const std::optional<std::filesystem::path>& workingFolder, double timeLimitSeconds,
                  std::stop_token stop = {}, const Options& options = {});

// A new private folder "Brackenwright-run-<UUID>" (mode 0700, created exclusively) in the user's runtime
// or temporary folder, removed with everything in it when the body returns or fails.
template <class Body>
auto withTemporaryFolder(Body&& body) -> decltype(body(std::filesystem::path{}));

// Runs in a fresh temporary folder with a 900-second limit.
ProcessResult runInTemporaryFolder(const std::string& executable, const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::uint8_t>>& input, std::stop_token stop = {});

template <class Body>
auto withTemporaryFolder(Body&& body) -> decltype(body(std::filesystem::path{})) {
    PrivateFolder folder("Brackenwright-run-");
    return body(folder.path());
}

} // namespace ProcessRunner

} // namespace bw
