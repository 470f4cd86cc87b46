#pragma once

// Inside ChildProcess: the keeper process that starts a job's program and ends the job. Nothing outside
// platform/ChildProcess.cpp uses this.

#include <cstddef>
#include <cstdint>
#include <spawn.h>

namespace bw::keeper {

// What the keeper tells the application over its channel, one message each.
struct Event {
    enum Kind : std::int32_t {
        started = 1,      // value: the program's process id
        spawnFailed = 2,  // value: the error number of posix_spawn
        exited = 3,       // value: the exit code
        killed = 4,       // value: the signal that ended the program
    };
    std::int32_t kind = 0;
    std::int32_t value = 0;
};

// What the application tells the keeper, one byte each. The channel's end counts as endJob.
inline constexpr char terminateCommand = 'T';
inline constexpr char endJobCommand = 'K';

// Everything the keeper needs, prepared before the fork: the keeper itself allocates nothing.
struct Plan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const posix_spawn_file_actions_t* actions = nullptr;
    posix_spawnattr_t* attributes = nullptr;
    bool searchPath = false;
    // The keeper's end of the channel (a SOCK_SEQPACKET socket).
    int channel = -1;
    // Descriptors above 2 to keep open until the program has started, in ascending order (the channel
    // among them).
    const int* keep = nullptr;
    std::size_t keepCount = 0;
};

// Runs in the child of fork(): only async-signal-safe calls. Starts the program, reports its start and
// its end, and ends the job when told to or when the channel closes.
[[noreturn]] void run(const Plan& plan) noexcept;

} // namespace bw::keeper
