#pragma once

// Sets up the fake coding-agent tool (tests/fake-tool) under a tool's name in a private folder and reads
// back what it recorded.

#include "agents-cli/ProcessRunner.h"
#include "platform/testing/Processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bw::fake {

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// What one call of the fake tool saw.
struct FakeCall {
    std::filesystem::path folder;

    std::vector<std::string> arguments() const { return splitNul(readText(folder / "args")); }
    std::string input() const { return readText(folder / "stdin"); }
    std::string workingFolder() const { return readText(folder / "cwd"); }
    std::vector<std::string> environment() const { return splitNul(readText(folder / "env")); }
    // The regular files of its working folder while it ran, by name.
    std::vector<std::string> fileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "files")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string file(const std::string& name) const { return readText(folder / "files" / name); }
    // The mask of signals ignored when it started, in hexadecimal.
    std::string ignoredSignals() const { return readText(folder / "sigign"); }
    // Which of the standard signals (1 to 31; SIGPIPE among them) it started with ignored, as a mask.
    unsigned long long ignoredStandardSignals() const {
        auto mask = ignoredSignals();
        return mask.empty() ? ~0ULL : (std::stoull(mask, nullptr, 16) & 0x7fffffffULL);
    }
    // The descriptors open when it started.
    std::vector<std::string> descriptors() const { return splitNul(readText(folder / "fds")); }
    // Its own process id, and those of the processes it started, when it did.
    pid_t pid() const { return number("pid"); }
    pid_t grandchild() const { return number("grandchild"); }
    pid_t sessionHelper() const { return number("session-helper"); }
    // Everything it was asked to start runs.
    bool ready() const { return std::filesystem::exists(folder / "ready"); }

private:
    pid_t number(const char* name) const {
        auto text = readText(folder / name);
        return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
    }
};

// Whether a process has ended (gone, or a zombie waiting for its new parent), waiting a while for it to go.
inline bool processEnded(pid_t pid) {
    return waitUntil([pid] { return !processAlive(pid); }, std::chrono::seconds(30));
}

class FakeTool {
public:
    explicit FakeTool(const std::string& name)
        : folder_(makePrivateTemporaryFolder("fake-tool-")), path_(folder_ / name) {
        std::filesystem::copy_file(BW_FAKE_AGENT_TOOL, path_);
        ::chmod(path_.c_str(), 0755);
    }
    ~FakeTool() { removeFolderQuietly(folder_); }
    FakeTool(const FakeTool&) = delete;
    FakeTool& operator=(const FakeTool&) = delete;

    std::string path() const { return path_.string(); }
    const std::filesystem::path& folder() const { return folder_; }

    // The scenario lines (see FakeAgentTool.cpp).
    void scenario(const std::string& lines) const { write(path_.filename().string() + ".scenario", lines); }
    // A file beside the tool, for "stdout-file" and "stderr-file".
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }

    std::vector<FakeCall> calls() const {
        std::vector<FakeCall> out;
        auto base = folder_ / (path_.filename().string() + ".calls");
        for (int n = 1; std::filesystem::exists(base / std::to_string(n)); ++n) out.push_back({base / std::to_string(n)});
        return out;
    }
    FakeCall lastCall() const {
        auto all = calls();
        if (all.empty()) {
            ADD_FAILURE() << "the fake tool was not called";
            return {folder_ / "none"};
        }
        return all.back();
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

} // namespace bw::fake
