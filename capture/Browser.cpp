#include "capture/Browser.h"

#include "base/JsonCoding.h"
#include "base/Uuid.h"
#include "capture/CaptureError.h"

#include <QtCore/QDebug>
#include <QtCore/QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace bw {

namespace {

using namespace std::chrono_literals;

// How long the browser may take to start and answer.
constexpr auto startLimit = 30s;
// A profile folder nobody holds is left alone this long after it last changed, so one being set up by
// another process is never taken for a leftover; one without a lock file (made before folders had one, so
// possibly still in use) is left a day.
constexpr auto staleAfter = 60s;
constexpr auto unlockedStaleAfter = 24h;

static_assert(Browser::socketPathLimit + 1 == sizeof(sockaddr_un{}.sun_path),
              "a Unix socket's path is the address's path field less its terminating NUL");

// Inside a profile folder: the browser's own data, and the home, runtime and program folders its environment
// names.
std::filesystem::path dataFolder(const std::filesystem::path& profile) { return profile / "data"; }
std::filesystem::path homeFolder(const std::filesystem::path& profile) { return profile / "home"; }
std::filesystem::path runtimeFolder(const std::filesystem::path& profile) { return profile / "run"; }
std::filesystem::path programFolder(const std::filesystem::path& profile) { return profile / "bin"; }
// What the browser writes on its standard output and error.
std::filesystem::path outputFile(const std::filesystem::path& profile) { return profile / "output.log"; }
// How much of the end of that file is read for its last lines.
constexpr std::streamoff outputTail = 16 * 1024;

// The programs a browser hands an outside address to (a mail, news or other scheme it doesn't load itself).
// Each is shadowed by one that opens nothing, first on the browser's PATH.
constexpr const char* desktopOpeners[] = {
    "xdg-open", "xdg-email", "xdg-mime", "xdg-settings", "gio", "gvfs-open", "gnome-open", "kde-open",
    "kde-open5", "kfmclient", "exo-open", "mimeopen", "see", "run-mailcap", "sensible-browser",
    "x-www-browser", "www-browser",
};

// Addresses the browser would hand to another program rather than load: refused in the browser itself too
// (a frame that goes to one shows the browser's error page).
constexpr const char* outsideSchemes[] = {
    "mailto:*", "news:*", "snews:*", "nntp:*", "tel:*", "sms:*", "callto:*", "webcal:*", "irc:*",
    "magnet:*", "ssh:*", "file://*", "ftp://*",
};

// What the browser keeps of this process's environment: the language and the time zone.
bool passedOn(std::string_view entry) {
    for (std::string_view prefix : {"LANG=", "LANGUAGE=", "LC_", "TZ="}) {
        if (entry.starts_with(prefix)) return true;
    }
    return false;
}

void makeFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw BrowserError("The browser's profile folder couldn't be made: " + folder.string());
    }
}

// The profile's folders, and the openers that open nothing.
void prepareProfile(const std::filesystem::path& profile) {
    for (const auto& folder : {dataFolder(profile), homeFolder(profile), homeFolder(profile) / ".config",
                               homeFolder(profile) / ".cache", homeFolder(profile) / ".local",
                               homeFolder(profile) / ".local" / "share", homeFolder(profile) / ".local" / "state",
                               runtimeFolder(profile), programFolder(profile)}) {
        makeFolder(folder);
    }
    Json blocked = Json::array();
    for (const char* pattern : outsideSchemes) blocked.push_back(pattern);
    makeFolder(dataFolder(profile) / "Default");
    std::ofstream preferences(dataFolder(profile) / "Default" / "Preferences");
    preferences << json::dump(Json{{"policy", {{"url_blocklist", blocked}}}});
    if (!preferences.flush()) throw BrowserError("The browser's profile folder couldn't be prepared.");
    for (const char* name : desktopOpeners) {
        const std::filesystem::path path = programFolder(profile) / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0) throw BrowserError("The browser's profile folder couldn't be prepared.");
        const std::string_view script = "#!/bin/sh\nexit 1\n";
        const bool written = ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
        ::close(fd);
        if (!written) throw BrowserError("The browser's profile folder couldn't be prepared.");
    }
}

// Holds a profile or temporary folder's lock file for as long as the descriptor is open.
FileDescriptor lockFolder(const std::filesystem::path& folder) {
    FileDescriptor lock(::open((folder / Browser::profileLockName).c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        throw BrowserError("The browser's profile folder couldn't be made.");
    }
    return lock;
}

// The sandbox refuses to start as root; say so once.
void noteNoSandbox() {
    static std::once_flag said;
    std::call_once(said, [] {
        qWarning().noquote() << "Running as root: page capture starts Chromium without its sandbox "
                                "(--no-sandbox). Run the application as an ordinary user to keep it.";
    });
}

// The last `count` lines that are not blank of what the browser wrote.
std::vector<std::string> lastLines(const std::filesystem::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - outputTail);
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    std::vector<std::string> lines;
    std::size_t start = 0;
    if (from > 0) start = tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1; // a cut line
    while (start < tail.size()) {
        std::size_t end = tail.find('\n', start);
        if (end == std::string::npos) end = tail.size();
        std::string line = tail.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

// A line of the browser's log without its "[pid:thread:time:LEVEL:file.cc(line)] " head.
std::string withoutHead(const std::string& line) {
    if (line.starts_with('[')) {
        const std::size_t close = line.find("] ");
        if (close != std::string::npos) return line.substr(close + 2);
    }
    return line;
}

bool contains(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }

} // namespace

std::optional<std::string> Browser::startFailure(const std::vector<std::string>& lines) {
    const std::string lead = "The browser ended as it started: ";
    for (const std::string& line : lines) {
        if (contains(line, "/dev/shm")) {
            return lead + "it couldn't write to /dev/shm, the shared memory folder it needs. Give this user "
                          "write access to /dev/shm (in a container, mount a tmpfs there) and try again.";
        }
    }
    for (const std::string& line : lines) {
        if (const std::size_t at = line.find("error while loading shared libraries: "); at != std::string::npos) {
            std::string library = line.substr(at + std::string_view("error while loading shared libraries: ").size());
            library = library.substr(0, library.find(':'));
            return lead + "a library it needs is missing (" + library + "). Reinstall the chromium package.";
        }
        if (contains(line, "No space left on device")) return lead + "the disk is full.";
        if (contains(line, "No usable sandbox") || contains(line, "sandbox_host_linux") ||
            contains(line, "zygote_host_impl_linux")) {
            return lead + "its sandbox couldn't start (" + withoutHead(line) + ").";
        }
    }
    // Else its last words, passing over its complaints about a session bus it is not meant to have.
    constexpr std::size_t longest = 300;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (contains(*it, "dbus")) continue;
        std::string words = withoutHead(*it);
        if (words.size() > longest) {
            std::size_t cut = longest;
            while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
            words = words.substr(0, cut) + "…";
        }
        return lead + "it said “" + words + "”";
    }
    return std::nullopt;
}

bool Browser::runsAsRoot() { return ::geteuid() == 0; }

std::vector<std::string> Browser::arguments(const std::filesystem::path& profile, bool asRoot) {
    std::vector<std::string> list{
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + dataFolder(profile).string(),
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-crash-reporter",
        "--disable-breakpad",
        "--disable-extensions",
        "--disable-default-apps",
        "--disable-notifications",
        // Nothing reaches the desktop's keyring.
        "--password-store=basic",
        // Media waits for a user action; nothing is throttled while it is not visible.
        "--autoplay-policy=user-gesture-required",
        "--mute-audio",
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        // Overlay scrollbars take no width: the layout is exactly the viewport's.
        "--hide-scrollbars",
        // The first page's window has the size of every page opened later.
        "--window-size=1440,900",
        // No address-bar pop-ups are prepared for the headless window of each browsing context (pages of the
        // browser's own that cost a renderer and about a second of processor time apiece), and no spare
        // renderer is started ahead for the default browsing context, which captures after the first never
        // use.
        "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,"
        "SpareRendererForSitePerProcess",
    };
    // The sandbox refuses to start as root; anyone else keeps it.
    if (asRoot) list.push_back("--no-sandbox");
    list.push_back("about:blank");
    return list;
}

std::vector<std::string> Browser::environment(const std::filesystem::path& profile,
                                              const std::filesystem::path& temporary) {
    const std::string home = homeFolder(profile).string();
    std::vector<std::string> list{
        // Its own openers first; the system's folders serve the start script.
        "PATH=" + programFolder(profile).string() + ":/usr/bin:/bin",
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_STATE_HOME=" + home + "/.local/state",
        "XDG_RUNTIME_DIR=" + runtimeFolder(profile).string(),
        "TMPDIR=" + temporary.string(),
        // No session bus: nothing reaches the desktop's services through one.
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
    };
    for (char** entry = ::environ; entry && *entry; ++entry) {
        if (passedOn(*entry)) list.emplace_back(*entry);
    }
    return list;
}

std::unique_ptr<PrivateFolder> Browser::makeTemporaryFolder(const std::vector<std::filesystem::path>& bases) {
    // A name taken by chance is tried again with another; 48 random bits make that rare.
    constexpr int attempts = 8;
    std::string failure = "no temporary folder has a path short enough for the browser's sockets (at most " +
                          std::to_string(temporaryPathLimit) + " characters)";
    for (const std::filesystem::path& base : bases) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            std::string name = temporaryPrefix;
            const std::string random = Uuid::random().text();
            for (char c : random.substr(0, 8) + random.substr(9, 4)) {
                name += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
            }
            if ((base / name).string().size() > temporaryPathLimit) break;
            try {
                return std::make_unique<PrivateFolder>(base, name);
            } catch (const ProcessError& error) {
                failure = error.what();
                if (error.errorNumber() != EEXIST) break;
            }
        }
    }
    throw BrowserError("The browser's temporary folder couldn't be made: " + failure);
}

void Browser::removeStaleProfiles() {
    std::vector<std::filesystem::path> candidates;
    for (const std::filesystem::path& base : temporaryBases()) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with(profilePrefix) || name.starts_with(temporaryPrefix)) candidates.push_back(it->path());
        }
    }
    const auto now = std::chrono::system_clock::now();
    for (const std::filesystem::path& folder : candidates) {
        struct stat st{};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        const auto age = now - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (age < staleAfter) continue;
        FileDescriptor lock(::open((folder / profileLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (lock) {
            if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a browser of a live process
        } else if (errno != ENOENT || age < unlockedStaleAfter) {
            continue;
        }
        removeFolderQuietly(folder);
    }
}

std::shared_ptr<Browser> Browser::launch(const std::string& executable, RootCheck asRoot) {
    removeStaleProfiles();
    std::shared_ptr<Browser> browser(new Browser());
    try {
        browser->profile_ = std::make_unique<PrivateFolder>(profilePrefix);
    } catch (const std::exception& error) {
        throw BrowserError(std::string("The browser's profile folder couldn't be made: ") + error.what());
    }
    const std::filesystem::path& profile = browser->profile_->path();
    browser->profileLock_ = lockFolder(profile);
    browser->temporary_ = makeTemporaryFolder(temporaryBases());
    browser->temporaryLock_ = lockFolder(browser->temporary_->path());
    prepareProfile(profile);
    const bool root = asRoot && asRoot();
    if (root) noteNoSandbox();

    Pipe commands = makePipe();  // we write, the browser reads on its descriptor 3
    Pipe events = makePipe();    // the browser writes on its descriptor 4, we read
    FileDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    // What it writes goes to a file in its profile, which goes with it; read only when it fails to start.
    FileDescriptor output(::open(outputFile(profile).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));

    SpawnRequest request;
    request.executable = executable;
    request.searchPath = true;
    request.arguments = arguments(profile, root);
    request.environment = environment(profile, browser->temporary_->path());
    request.workingFolder = homeFolder(profile);
    request.descriptors = {{3, commands.read.get()}, {4, events.write.get()}};
    if (devNull) request.descriptors.push_back({0, devNull.get()});
    const int written = output ? output.get() : devNull.get();
    if (written >= 0) {
        request.descriptors.push_back({1, written});
        request.descriptors.push_back({2, written});
    }
    try {
        browser->process_ = std::make_unique<ChildProcess>(ChildProcess::start(request));
    } catch (const ProcessError& error) {
        // Chromium is recommended by the package, not required: everything but page capture works without it.
        if (error.kind() == ProcessError::Kind::launchFailed && error.errorNumber() == ENOENT) {
            throw BrowserError("Page capture needs Chromium, which isn't installed. Install the package chromium "
                               "(sudo apt-get install chromium), then capture again.");
        }
        throw BrowserError(std::string("The browser couldn't be started: ") + error.what());
    } catch (const std::exception& error) {
        throw BrowserError(std::string("The browser couldn't be started: ") + error.what());
    }
    commands.read.reset();
    events.write.reset();
    output.reset();
    browser->connection_ = std::make_unique<DevToolsConnection>(std::move(commands.write), std::move(events.read));
    // The first answer shows the browser is ready.
    try {
        browser->connection_->call("Browser.getVersion", Json::object(), {},
                                   DevToolsConnection::Clock::now() + startLimit);
    } catch (const BrowserError&) {
        // A browser that closed its end of the pipe is on its way out; give it a moment to be gone.
        const bool ended = browser->process_->waitForExit(2s).has_value();
        const std::vector<std::string> lines = lastLines(outputFile(profile), keptOutputLines);
        if (lines.empty()) throw;
        QStringList said;
        for (const std::string& line : lines) said << QString::fromStdString(line);
        qWarning().noquote() << "The browser" << QString::fromStdString(executable)
                             << (ended ? "ended as it started." : "did not answer as it started.")
                             << "Its last lines:\n" + said.join('\n');
        if (!ended) throw;
        if (auto why = startFailure(lines)) throw BrowserError(*why);
        throw;
    }
    return browser;
}

bool Browser::claimInitialPage() { return !initialPageClaimed_.exchange(true); }

void Browser::noteContext(const std::string& id) {
    const std::lock_guard lock(contextsMutex_);
    contexts_.insert(id);
}

bool Browser::madeContext(const std::string& id) const {
    const std::lock_guard lock(contextsMutex_);
    return contexts_.contains(id);
}

Browser::~Browser() {
    if (process_) {
        // The profile goes with the browser, so there is nothing a browser that closes on its own would save:
        // every process of the browser ends at once, and only then goes the profile folder.
        process_->end();
        process_.reset();
    }
    connection_.reset();
    profile_.reset();
    profileLock_.reset();
    temporary_.reset();
    temporaryLock_.reset();
}

} // namespace bw
