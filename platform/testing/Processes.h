#pragma once

// Test support for tests of child processes: waiting on a condition, and whether a process still runs.

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace bw {

// Waits until `condition` holds, looking every few milliseconds, for at most `bound`.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds bound = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        ::usleep(10000);
    }
    return true;
}

// Whether a process runs now (a zombie does not).
inline bool processAlive(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const auto close = stat.rfind(')');
    return !stat.empty() && !(close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

} // namespace bw
