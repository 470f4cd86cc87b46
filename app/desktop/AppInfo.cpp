// The build passes BW_APP_ID, BW_APP_VERSION, BW_APP_BUILD, BW_APP_COMMIT, BW_UPDATE_FEED, BW_FEEDBACK_HOST and
// BW_SUPPORT_ADDRESS to this file alone.

#include "app/desktop/AppInfo.h"

#include <QString>
#include <QSysInfo>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace bw {

std::string applicationIdentifier() { return BW_APP_ID; }

std::optional<std::string> applicationVersion() {
#ifdef BW_APP_VERSION
    if (std::string version = BW_APP_VERSION; !version.empty()) return version;
#endif
    return std::nullopt;
}

std::optional<std::string> applicationBuild() {
#ifdef BW_APP_BUILD
    if (std::string build = BW_APP_BUILD; !build.empty()) return build;
#endif
    return std::nullopt;
}

std::optional<std::string> applicationCommit() {
#ifdef BW_APP_COMMIT
    if (std::string commit = BW_APP_COMMIT; !commit.empty()) return commit;
#endif
    return std::nullopt;
}

std::optional<std::string> updateFeedAddress() {
#ifdef BW_UPDATE_FEED
    if (std::string feed = BW_UPDATE_FEED; !feed.empty()) return feed;
#endif
    return std::nullopt;
}

std::optional<std::string> feedbackEndpoint() {
#ifdef BW_FEEDBACK_HOST
    const std::string host = BW_FEEDBACK_HOST;
    // A host name or address with an optional port, and nothing that could change the path or the user.
    const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':';
    });
    if (plain) return "https://" + host + "/api/feedback.php";
#endif
    return std::nullopt;
}

std::string supportAddress() {
#ifdef BW_SUPPORT_ADDRESS
    return BW_SUPPORT_ADDRESS;
#else
    return {};
#endif
}

std::string operatingSystemVersion() { return QSysInfo::prettyProductName().toStdString(); }

std::string processorName(std::string_view cpuinfo, const std::string& architecture) {
    // The first "model name" line (x86) or, failing that, "Model" (many ARM boards): "key<tabs>: value".
    for (const std::string_view key : {std::string_view("model name"), std::string_view("Model")}) {
        std::size_t start = 0;
        while (start < cpuinfo.size()) {
            std::size_t end = cpuinfo.find('\n', start);
            if (end == std::string_view::npos) end = cpuinfo.size();
            const std::string_view line = cpuinfo.substr(start, end - start);
            start = end + 1;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view name = line.substr(0, colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            if (name != key) continue;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
                value.remove_suffix(1);
            if (!value.empty()) return std::string(value);
        }
    }
    return architecture;
}

std::string processorLabel() {
    std::ifstream input("/proc/cpuinfo");
    std::stringstream text;
    text << input.rdbuf();
    return processorName(text.str(), QSysInfo::currentCpuArchitecture().toStdString());
}

std::filesystem::path crashReportFolder() {
    std::filesystem::path state;
    if (const char* configured = std::getenv("XDG_STATE_HOME"); configured && *configured == '/') {
        state = configured;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        state = std::filesystem::temp_directory_path();
    }
    return state / "Brackenwright" / "crash-reports";
}

ApplicationFacts applicationFacts() {
    ApplicationFacts facts;
    facts.version = applicationVersion();
    facts.build = applicationBuild();
    facts.commit = applicationCommit();
    facts.system = operatingSystemVersion();
    facts.processor = processorLabel();
    facts.recentCrashReports = [](std::size_t count) { return recentCrashReports(crashReportFolder(), count); };
    facts.feedbackEndpoint = feedbackEndpoint();
    facts.supportAddress = supportAddress();
    facts.crashReportFolder = crashReportFolder();
    return facts;
}

} // namespace bw
