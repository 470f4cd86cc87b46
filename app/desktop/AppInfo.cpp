// The build passes BW_APP_VERSION, BW_APP_BUILD, BW_UPDATE_FEED, BW_FEEDBACK_HOST and BW_SUPPORT_ADDRESS to this
// file alone.

#include "app/desktop/AppInfo.h"

#include <QString>
#include <QSysInfo>

#include <algorithm>
#include <cstdlib>

namespace bw {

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

std::string processorLabel() {
    const std::string architecture = QSysInfo::buildCpuArchitecture().toStdString();
    if (architecture == "x86_64") return "Intel";
    if (architecture == "arm64") return "ARM";
    return architecture;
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
    facts.system = operatingSystemVersion();
    facts.processor = processorLabel();
    facts.recentCrashReports = [](std::size_t count) { return recentCrashReports(crashReportFolder(), count); };
    facts.feedbackEndpoint = feedbackEndpoint();
    facts.supportAddress = supportAddress();
    facts.crashReportFolder = crashReportFolder();
    return facts;
}

} // namespace bw
