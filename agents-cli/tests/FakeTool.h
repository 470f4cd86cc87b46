#pragma once

// Sets up the fake coding-agent tool (tests/fake-tool) under a tool's name in a private folder and reads
// back what it recorded.

#include "agents-cli/ProcessRunner.h"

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
    // The process the tool forked, when it did.
    pid_t grandchild() const {
        auto text = readText(folder / "grandchild");
        return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
    }
};

// Whether a process has ended (gone, or a zombie waiting for its new parent), waiting up to a few seconds
// for it to go.
inline bool processEnded(pid_t pid) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
        auto close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
        ::usleep(50000);
    }
    return false;
}

class FakeTool {
public:
    explicit FakeTool(const std::string& name)
        : folder_(ProcessRunner::makePrivateTemporaryFolder("fake-tool-")), path_(folder_ / name) {
        std::filesystem::copy_file(BW_FAKE_AGENT_TOOL, path_);
        ::chmod(path_.c_str(), 0755);
    }
    ~FakeTool() { ProcessRunner::removeFolderQuietly(folder_); }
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
