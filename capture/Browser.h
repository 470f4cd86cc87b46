#pragma once

#include "capture/DevTools.h"
#include "platform/ChildProcess.h"
#include "platform/PrivateFolder.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace bw {

// One headless Chromium, started by this process and driven over the DevTools pipe (never a TCP port), with a
// fresh private profile folder, the sandbox on unless this process runs as root, and no network of its own
// beyond the pages it is sent to. It runs with an environment of its own: no session bus, no display, no
// desktop opener it could hand an address to, its home and XDG folders inside the profile folder, and a
// temporary folder of its own (kept apart, with a short path, since the browser makes Unix sockets in it).
// Destroying it ends every process the browser started, at once, and then removes both folders. Captures on
// one browser may run at once, each in a browsing context of its own.
class Browser {
public:
    // The program started: "chromium" on the PATH.
    static constexpr const char* defaultExecutable = "chromium";

    // Whether this process runs as root (the sandbox cannot start then).
    using RootCheck = bool (*)();
    static bool runsAsRoot();

    // Removes the profile folders of earlier browsers that no process holds any more, then starts the
    // browser. As root, the log says once that the browser runs without its sandbox. Throws BrowserError when
    // the browser cannot be started or does not answer; when it ends as it starts, the log gets the last
    // lines it wrote and the error says why it ended where they tell.
    static std::shared_ptr<Browser> launch(const std::string& executable = defaultExecutable,
                                           RootCheck asRoot = &runsAsRoot);

    // Why a browser that ended as it started did, in a sentence for the owner, from the last lines it wrote:
    // the cause when the lines tell one (a /dev/shm it cannot write, a missing library, a sandbox that cannot
    // start, a full disk), else its last words; nothing when it wrote nothing.
    static std::optional<std::string> startFailure(const std::vector<std::string>& lastLines);
    // How many of the last lines the browser writes as it starts are kept for the log.
    static constexpr std::size_t keptOutputLines = 20;

    // The browser's arguments for a profile folder; the sandbox is turned off only for root.
    static std::vector<std::string> arguments(const std::filesystem::path& profile, bool asRoot);
    // The browser's whole environment for a profile folder and a temporary folder.
    static std::vector<std::string> environment(const std::filesystem::path& profile,
                                                const std::filesystem::path& temporary);

    // The longest path the browser's temporary folder may have. The browser makes its process-singleton
    // socket at <temporary folder>/org.chromium.Chromium.XXXXXX/SingletonSocket and aborts at start when that
    // path doesn't fit a Unix socket address (107 bytes without the terminating NUL).
    static constexpr std::size_t socketPathLimit = 107;
    static constexpr std::string_view singletonSocketTail = "/org.chromium.Chromium.XXXXXX/SingletonSocket";
    static constexpr std::size_t temporaryPathLimit = socketPathLimit - singletonSocketTail.size();

    // A new private temporary folder "<temporaryPrefix><12 random hex digits>" in the first of `bases` where
    // its path is at most temporaryPathLimit long. Throws BrowserError when it can be made in none of them.
    static std::unique_ptr<PrivateFolder> makeTemporaryFolder(const std::vector<std::filesystem::path>& bases);

    // Removes every profile and temporary folder of ours in temporaryBases() that no live browser object
    // holds (one left by a process that was killed); folders in use, and anything not a folder of this user,
    // stay.
    static void removeStaleProfiles();

    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Whether the caller is the first to ask: the browser starts with one blank page (in its default browsing
    // context, which nothing has used yet), which the first capture may take instead of opening one.
    bool claimInitialPage();

    // The browsing contexts captures made on this browser. The starting page is in none of them (it is in
    // the browser's default one), which tells it apart from a page another capture has just opened.
    void noteContext(const std::string& id);
    bool madeContext(const std::string& id) const;

    DevToolsConnection& connection() { return *connection_; }
    // The browser's process id and its profile folder.
    pid_t pid() const { return process_->pid(); }
    const std::filesystem::path& profileFolder() const { return profile_->path(); }
    // The folder the browser's TMPDIR names.
    const std::filesystem::path& temporaryFolder() const { return temporary_->path(); }

    // The prefix of every profile folder's name (in temporaryBase()).
    static constexpr const char* profilePrefix = "bw-browser-";
    // The prefix of every temporary folder's name (in one of temporaryBases()).
    static constexpr const char* temporaryPrefix = "bw-tmp-";
    // The file in a profile or temporary folder that its owner holds locked for as long as it is in use.
    static constexpr const char* profileLockName = ".bw-in-use";

private:
    Browser() = default;

    std::unique_ptr<PrivateFolder> profile_;
    FileDescriptor profileLock_;
    std::unique_ptr<PrivateFolder> temporary_;
    FileDescriptor temporaryLock_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    std::atomic<bool> initialPageClaimed_{false};
    mutable std::mutex contextsMutex_;
    std::set<std::string> contexts_;
};

} // namespace bw
