#pragma once

#include "capture/DevTools.h"
#include "platform/ChildProcess.h"
#include "platform/PrivateFolder.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace bw {

// One headless Chromium, started by this process and driven over the DevTools pipe (never a TCP port), with a
// fresh private profile folder, the sandbox on unless this process runs as root, and no network of its own
// beyond the pages it is sent to. Destroying it closes the browser, ends every process it started and removes
// its profile folder. Captures on one browser take turns (captureLock).
class Browser {
public:
    // The program started: "chromium" on the PATH.
    static constexpr const char* defaultExecutable = "chromium";

    // Throws BrowserError when the browser cannot be started or does not answer.
    static std::shared_ptr<Browser> launch(const std::string& executable = defaultExecutable);

    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    DevToolsConnection& connection() { return *connection_; }
    std::mutex& captureLock() { return captureLock_; }
    // The browser's process id and its profile folder.
    pid_t pid() const { return process_->pid(); }
    const std::filesystem::path& profileFolder() const { return profile_->path(); }

    // The prefix of every profile folder's name (in temporaryBase()).
    static constexpr const char* profilePrefix = "bw-browser-";

private:
    Browser() = default;

    std::unique_ptr<PrivateFolder> profile_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    std::mutex captureLock_;
};

} // namespace bw
