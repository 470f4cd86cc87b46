#include "agents-cli/ProcessRunner.h"

#include "base/Text.h"
#include "base/Uuid.h"

#include <cerrno>
#include <climits>
#include <utility>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>


extern char** environ;

namespace bw::ProcessRunner {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel's limit on one argument or environment string (32 pages of 4 KiB, MAX_ARG_STRLEN).
constexpr std::size_t kMaxArgumentBytes = 131072;

std::string decode(const std::vector<std::uint8_t>& bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text::isValidUtf8(raw)) return std::string(raw);
    return text::toUtf8(text::toUtf32(raw)); // malformed sequences become U+FFFD
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw ProcessError(ProcessError::Kind::failed, "The program could not be started: no pipe could be made.", errno);
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// Owns a spawned child until it is reaped; ends its group if the run is abandoned by an exception.
struct Child {
    pid_t pid = -1;
    Fd pidfd;
    bool reaped = false;
    int status = 0;

    void signalGroup(int sig) const {
        // The group's id is the child's pid; while the child is unreaped the id cannot be reused.
        ::kill(-pid, sig);
        if (!reaped && pidfd) pidfdSendSignal(pidfd.get(), sig);
    }

    // Non-blocking; true once the child has exited and been reaped.
    bool tryReap() {
        if (reaped) return true;
        siginfo_t info{};
        int rc = pidfd ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG)
                       : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
        if (rc != 0) {
            if (errno == EINTR) return false;
            reaped = true; // nothing left to wait for
            return true;
        }
        if (info.si_pid == 0) return false;
        reaped = true;
        status = info.si_status; // exit code, or the signal number when a signal ended it
        return true;
    }

    ~Child() {
        if (pid > 0 && !reaped) {
            signalGroup(SIGKILL);
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
            }
        }
    }
};

std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int pollMillis(Clock::time_point now, std::optional<Clock::time_point> until) {
    if (!until) return -1;
    if (*until <= now) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

} // namespace

std::optional<std::string> findExecutable(const std::string& configuredPath, const std::vector<std::string>& candidates) {
    auto isExecutableFile = [](const std::string& path) {
        struct stat st{};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
        return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    std::string trimmed = text::trimWhitespaceAndNewlines(configuredPath);
    if (!trimmed.empty()) {
        if (isExecutableFile(trimmed)) return trimmed;
        return std::nullopt;
    }
    for (const auto& candidate : candidates) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

void initDefaultSignalAttributes(posix_spawnattr_t& attributes, short flags) {
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::map<std::string, std::string> childEnvironment(const std::string& home, const std::string& toolFolder) {
    std::map<std::string, std::string> env;
    env["HOME"] = home;
    std::string path = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:" + home + "/.npm-global/bin:" +
                       home + "/.local/bin";
    if (!toolFolder.empty()) path += ":" + toolFolder;
    env["PATH"] = path;
    env["LANG"] = "en_US.UTF-8";
    for (const char* name : {"USER", "LOGNAME", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    return env;
}

ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::optional<std::vector<std::uint8_t>>& input,
                  const std::optional<std::filesystem::path>& workingFolder, double timeLimitSeconds,
                  std::stop_token stop, const Options& options) {
    // The kernel refuses a single argument longer than MAX_ARG_STRLEN; say so plainly.
    for (const auto& argument : arguments) {
        if (argument.size() + 1 > kMaxArgumentBytes) {
            throw ProcessError(ProcessError::Kind::argumentTooLong,
                               "The request is too long to pass to the program as an argument.", E2BIG);
        }
    }
    // Writing to a child that closed its input must fail with EPIPE rather than end the application.
    std::signal(SIGPIPE, SIG_IGN);

    Pipe out = makePipe();
    Pipe err = makePipe();
    Pipe in = makePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    std::string folder = workingFolder ? workingFolder->string() : std::string();
    if (workingFolder) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    posix_spawnattr_t attributes;
    initDefaultSignalAttributes(attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::string home = homeFolder();
    std::string toolFolder = std::filesystem::path(executable).parent_path().string();
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : childEnvironment(home, toolFolder)) envStrings.push_back(name + "=" + value);
    std::vector<std::string> argStrings;
    argStrings.push_back(executable);
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    auto argv = cStrings(argStrings);
    auto envp = cStrings(envStrings);

    Child child;
    int rc = ::posix_spawn(&child.pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        child.pid = -1;
        if (rc == E2BIG) {
            throw ProcessError(ProcessError::Kind::argumentTooLong,
                               "The request is too long to pass to the program as an argument.", rc);
        }
        throw ProcessError(ProcessError::Kind::launchFailed,
                           "The program " + executable + " could not be started: " + std::strerror(rc) + ".", rc);
    }
    child.pidfd = Fd(pidfdOpen(child.pid));
    in.read.reset();
    out.write.reset();
    err.write.reset();

    // A stop request wakes the poll loop through an eventfd.
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::stop_callback onStop(stop, [fd = wake.get()] {
        if (fd >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
        }
    });

    setNonBlocking(out.read.get());
    setNonBlocking(err.read.get());
    setNonBlocking(in.write.get());

    ProcessResult result;
    const std::vector<std::uint8_t> noInput;
    const std::vector<std::uint8_t>& pending = input ? *input : noInput;
    std::size_t written = 0;
    if (pending.empty()) in.write.reset(); // the child reads end of file at once

    auto start = Clock::now();
    auto limit = std::chrono::duration<double>(timeLimitSeconds > 0 ? timeLimitSeconds : 0);
    auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                std::min(limit, std::chrono::duration<double>(std::chrono::hours(24 * 365))));
    std::optional<Clock::time_point> killAt;
    std::optional<Clock::time_point> drainUntil;
    bool terminating = false;
    bool cancelled = false;
    std::uint8_t buffer[65536];

    auto beginTermination = [&](Clock::time_point now) {
        if (terminating) return;
        terminating = true;
        child.signalGroup(SIGTERM);
        killAt = now + options.killGrace;
    };

    while (true) {
        auto now = Clock::now();
        if (!child.reaped && child.tryReap()) drainUntil = now + options.drainAfterExit;
        bool pipesOpen = out.read || err.read;
        if (child.reaped && (!pipesOpen || (drainUntil && now >= *drainUntil))) break;

        if (!child.reaped) {
            if (stop.stop_requested() && !cancelled) {
                cancelled = true;
                beginTermination(now);
            }
            if (now >= deadline && !terminating) {
                result.timedOut = true;
                beginTermination(now);
            }
            if (killAt && now >= *killAt) {
                child.signalGroup(SIGKILL);
                killAt.reset();
            }
        }

        pollfd fds[5];
        int count = 0;
        auto add = [&](int fd, short events) {
            fds[count].fd = fd;
            fds[count].events = events;
            fds[count].revents = 0;
            return count++;
        };
        int outIndex = out.read ? add(out.read.get(), POLLIN) : -1;
        int errIndex = err.read ? add(err.read.get(), POLLIN) : -1;
        int inIndex = in.write ? add(in.write.get(), POLLOUT) : -1;
        int pidIndex = (!child.reaped && child.pidfd) ? add(child.pidfd.get(), POLLIN) : -1;
        if (wake && !cancelled) add(wake.get(), POLLIN);

        std::optional<Clock::time_point> next;
        auto consider = [&](std::optional<Clock::time_point> t) {
            if (t && (!next || *t < *next)) next = t;
        };
        if (!child.reaped) {
            if (!terminating) consider(deadline);
            consider(killAt);
            // Without a pidfd, look for the exit now and then.
            if (!child.pidfd) consider(now + std::chrono::milliseconds(50));
        } else {
            consider(drainUntil);
        }
        int ready = ::poll(fds, static_cast<nfds_t>(count), pollMillis(now, next));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw ProcessError(ProcessError::Kind::failed, "The program's output could not be read.", errno);
        }
        (void)pidIndex;

        auto drain = [&](Fd& fd, int index, std::vector<std::uint8_t>& into) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            while (true) {
                ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
                if (n > 0) {
                    into.insert(into.end(), buffer, buffer + n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
                fd.reset(); // end of file or a read error
                return;
            }
        };
        drain(out.read, outIndex, result.stdout);
        drain(err.read, errIndex, result.stderr);

        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            while (written < pending.size()) {
                ssize_t n = ::write(in.write.get(), pending.data() + written, pending.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                written = pending.size(); // the child stopped reading; the rest is dropped
            }
            if (written >= pending.size()) in.write.reset();
        }
    }

    result.status = child.status;
    if (cancelled) throw ProcessError(ProcessError::Kind::cancelled, "The job was stopped.");
    return result;
}

std::filesystem::path temporaryBase() {
    auto isFolder = [](const char* value) {
        struct stat st{};
        return value && *value && ::lstat(value, &st) == 0 && S_ISDIR(st.st_mode);
    };
    // The runtime folder is private to the user by design; otherwise the temporary folder, where what we
    // make is itself private.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isFolder(runtime)) {
        struct stat st{};
        if (::lstat(runtime, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) return runtime;
    }
    if (const char* tmp = std::getenv("TMPDIR"); isFolder(tmp)) return tmp;
    return "/tmp";
}

std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path base = temporaryBase();
    fs::path folder = base / (prefix + Uuid::random().text());
    // mkdir fails when anything already has that name, so a folder someone else made is never reused.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw ProcessError(ProcessError::Kind::folderFailed,
                           "A temporary folder could not be made: " + std::string(std::strerror(errno)) + ".", errno);
    }
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        throw ProcessError(ProcessError::Kind::folderFailed, "A temporary folder could not be made private.");
    }
    return folder;
}

void removeFolderQuietly(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

ProcessResult runInTemporaryFolder(const std::string& executable, const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::uint8_t>>& input, std::stop_token stop) {
    return withTemporaryFolder([&](const std::filesystem::path& folder) {
        return run(executable, arguments, input, folder, 900, stop);
    });
}

} // namespace bw::ProcessRunner

namespace bw {

std::string ProcessResult::stdoutText() const { return ProcessRunner::decode(stdout); }
std::string ProcessResult::stderrText() const { return ProcessRunner::decode(stderr); }

} // namespace bw
