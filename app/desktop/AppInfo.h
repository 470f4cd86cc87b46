#pragma once

// What the application knows about itself and where it keeps its diagnostics.

#include "app/model/AppEnvironment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// "com.brackenwright.brackenwright": the name of the application's desktop entry (without ".desktop"), which its
// windows name as their desktop file and its notices as their desktop entry.
std::string applicationIdentifier();

// The version ("0.1.0") and build number the binary was built with; none when the build gave none.
std::optional<std::string> applicationVersion();
std::optional<std::string> applicationBuild();
// The commit ("1a2b3c4") the tree was configured at; none outside a git checkout.
std::optional<std::string> applicationCommit();
// The address of the update feed the build names; none: the build checks for no updates.
std::optional<std::string> updateFeedAddress();

// The feedback endpoint the build names, "https://<host>/api/feedback.php"; none: the build has none (or a
// host that is not a plain host name with an optional port), and feedback is offered by mail only.
std::optional<std::string> feedbackEndpoint();
// The e-mail address that receives feedback and support report drafts; empty when the build names none.
std::string supportAddress();

// "Debian GNU/Linux 12 (bookworm)": the running system's name and version.
std::string operatingSystemVersion();
// The processor's name as /proc/cpuinfo gives it ("AMD Ryzen 7 5800X 8-Core Processor"), else the running
// architecture ("arm64").
std::string processorLabel();
// The processor's name in the text of /proc/cpuinfo: its first "model name", else its "Model", else
// `architecture`.
std::string processorName(std::string_view cpuinfo, const std::string& architecture);

// Where crash reports are written: $XDG_STATE_HOME/Brackenwright/crash-reports (XDG_STATE_HOME falls back to
// ~/.local/state).
std::filesystem::path crashReportFolder();
// recentCrashReports(folder, count) is declared with ApplicationFacts.

// All of the above, for the model and the views; the crash reports are read from crashReportFolder() each time
// they are asked for.
ApplicationFacts applicationFacts();

} // namespace bw
