#pragma once

// What the application knows about itself and where it keeps its diagnostics.

#include "app/model/AppEnvironment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// The version ("0.1.0") and build number the binary was built with; none when the build gave none.
std::optional<std::string> applicationVersion();
std::optional<std::string> applicationBuild();
// The address of the update feed the build names; none: the build checks for no updates.
std::optional<std::string> updateFeedAddress();

// The feedback endpoint the build names, "https://<host>/api/feedback.php"; none: the build has none (or a
// host that is not a plain host name with an optional port), and feedback is offered by mail only.
std::optional<std::string> feedbackEndpoint();
// The e-mail address that receives feedback and support report drafts; empty when the build names none.
std::string supportAddress();

// "Debian GNU/Linux 12 (bookworm)": the running system's name and version.
std::string operatingSystemVersion();
// The processor the binary was built for: "Intel" for x86-64, "ARM" for 64-bit ARM, else the
// architecture's own name.
std::string processorLabel();

// Where crash reports are written: $XDG_STATE_HOME/Brackenwright/crash-reports (XDG_STATE_HOME falls back to
// ~/.local/state).
std::filesystem::path crashReportFolder();
// recentCrashReports(folder, count) is declared with ApplicationFacts.

// All of the above, for the model and the views; the crash reports are read from crashReportFolder() each time
// they are asked for.
ApplicationFacts applicationFacts();

} // namespace bw
