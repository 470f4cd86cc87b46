#pragma once

#include "base/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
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

class ProcessError : public Error {
public:
    enum class Kind {
        launchFailed,     // no such program, not executable, ...
        argumentTooLong,  // an argument or the whole list exceeds what the kernel takes
        cancelled,        // the caller's stop token asked the run to end
        folderFailed,     // a private temporary folder could not be made
        failed,           // a system call failed
    };
    ProcessError(Kind kind, const std::string& sentence, int errorNumber = 0)
        : Error(sentence), kind_(kind), errorNumber_(errorNumber) {}
    Kind kind() const { return kind_; }
    int errorNumber() const { return errorNumber_; }

private:
    Kind kind_;
    int errorNumber_;
};

// Starts one program as a child process with exactly the environment of childEnvironment, feeds it
// optional input, collects both outputs whole and ends it at a time limit. The child runs in its own
// process group: at the limit (or when the stop token asks) the group gets SIGTERM, then SIGKILL after a
// short grace. After the child has exited the runner waits only briefly for its pipes, so a grandchild
// that keeps them open cannot hang the run. No shell runs: arguments pass unchanged.
namespace ProcessRunner {

struct Options {
    // Time from SIGTERM to SIGKILL.
    std::chrono::milliseconds killGrace{std::chrono::seconds(3)};
    // How long to keep reading the pipes after the child exited.
    std::chrono::milliseconds drainAfterExit{std::chrono::milliseconds(500)};
};

// A configured path (trimmed) must itself be an executable file; only when it is empty are the
// candidates tried, in order.
std::optional<std::string> findExecutable(const std::string& configuredPath, const std::vector<std::string>& candidates);

// The child's whole environment: HOME, PATH, LANG, and USER, LOGNAME and TMPDIR when this process has
// them. PATH lists the system folders, the user's ~/.local/bin and npm global bin, and the tool's own
// folder (so "#!/usr/bin/env node" scripts installed beside their node run).
std::map<std::string, std::string> childEnvironment(const std::string& homeFolder,
                                                    const std::string& toolFolder = {});

// Spawn attributes for a child that must start with every signal at its default disposition and none
// blocked (this process ignores SIGPIPE, and an ignored signal passes on through exec), plus `flags`.
// The caller destroys the attributes.
void initDefaultSignalAttributes(posix_spawnattr_t& attributes, short flags);

// The user's home folder ($HOME, else the password database).
std::string homeFolder();

// Blocks until the child has exited and its outputs are collected. Throws ProcessError on launch failure
// or cancellation (after the child has been ended).
ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::optional<std::vector<std::uint8_t>>& input,
                  const std::optional<std::filesystem::path>& workingFolder, double timeLimitSeconds,
                  std::stop_token stop = {}, const Options& options = {});

// A new private folder "Brackenwright-run-<UUID>" (mode 0700, created exclusively) in the user's runtime
// or temporary folder, removed with everything in it when the body returns or fails.
template <class Body>
auto withTemporaryFolder(Body&& body) -> decltype(body(std::filesystem::path{}));

std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix);
// Where private folders are made: $XDG_RUNTIME_DIR when it is ours and closed to others, else $TMPDIR,
// else /tmp (folders made there are themselves mode 0700).
std::filesystem::path temporaryBase();
void removeFolderQuietly(const std::filesystem::path& folder);

// Runs in a fresh temporary folder with a 900-second limit.
ProcessResult runInTemporaryFolder(const std::string& executable, const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::uint8_t>>& input, std::stop_token stop = {});

template <class Body>
auto withTemporaryFolder(Body&& body) -> decltype(body(std::filesystem::path{})) {
    auto folder = makePrivateTemporaryFolder("Brackenwright-run-");
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() { removeFolderQuietly(folder); }
    } cleanup{folder};
    return body(folder);
}

} // namespace ProcessRunner

} // namespace bw
