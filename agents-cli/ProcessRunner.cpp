#include "agents-cli/ProcessRunner.h"

#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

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

int pollMillis(Clock::time_point now, std::optional<Clock::time_point> until) {
    if (!until) return -1;
    if (*until <= now) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

std::string sizeText(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// The kernel refuses a single argument longer than MAX_ARG_STRLEN; say so plainly.
void checkArguments(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument.size() + 1 > kMaxArgumentBytes) {
            throw ProcessError(ProcessError::Kind::argumentTooLong,
                               "The request is too long to pass to the program as an argument.", E2BIG);
        }
    }
}

// Wakes the run's wait when a stop is asked for.
struct WakeOnStop {
    int fd;
    void operator()() const {
        if (fd < 0) return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    }
};

// One run of a program, from launch until every process of its job has ended.
class Run {
public:
    Run(const std::string& executable, const std::vector<std::string>& arguments,
        const std::optional<std::vector<std::uint8_t>>& input,
        const std::optional<std::filesystem::path>& workingFolder, double timeLimitSeconds, std::stop_token stop,
        const Options& options)
        : executable_(executable), arguments_(arguments), workingFolder_(workingFolder), stop_(std::move(stop)),
          options_(options), input_(input ? &*input : nullptr), limit_(timeLimitSeconds) {}

    ProcessResult execute() {
        launch();
        try {
            while (true) {
                auto now = Clock::now();
                noteExit(now);
                if (finished(now)) break;
                enforceLimits(now);
                waitForActivity(now);
                readOutput(out_.read, outReady_, result_.stdout, "standard output");
                readOutput(err_.read, errReady_, result_.stderr, "standard error");
                writeInput();
            }
        } catch (const std::bad_alloc&) {
            child_->end();
            throw ProcessError(ProcessError::Kind::outputTooLarge,
                               "There was not enough memory for the output of " + executable_ + ", so it was stopped.");
        } catch (...) {
            child_->end();
            throw;
        }
        child_->end(); // whatever the program left behind ends with it
        if (overflow_) throw *overflow_;
        if (cancelled_) throw ProcessError(ProcessError::Kind::cancelled, "The job was stopped.");
        result_.status = exit_->status;
        return std::move(result_);
    }

private:
    // Pipes for the three standard streams, the program started as a job, the stop request wired to wake
    // the wait, and the time limit set.
    void launch() {
        checkArguments(arguments_);
        // A stop asked for before the start starts nothing.
        if (stop_.stop_requested()) throw ProcessError(ProcessError::Kind::cancelled, "The job was stopped.");
        // Writing to a child that closed its input must fail with EPIPE rather than end the application.
        std::signal(SIGPIPE, SIG_IGN);

        out_ = makePipe();
        err_ = makePipe();
        in_ = makePipe();
        SpawnRequest request;
        request.executable = executable_;
        request.arguments = arguments_;
        std::vector<std::string> environment;
        std::string toolFolder = std::filesystem::path(executable_).parent_path().string();
        for (const auto& [name, value] : childEnvironment(homeFolder(), toolFolder)) {
            environment.push_back(name + "=" + value);
        }
        request.environment = std::move(environment);
        request.workingFolder = workingFolder_;
        request.descriptors = {{STDIN_FILENO, in_.read.get()},
                               {STDOUT_FILENO, out_.write.get()},
                               {STDERR_FILENO, err_.write.get()}};
        child_.emplace(ChildProcess::start(request));
        in_.read.reset();
        out_.write.reset();
        err_.write.reset();

        wake_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        onStop_.emplace(stop_, WakeOnStop{wake_.get()});

        setNonBlocking(out_.read.get());
        setNonBlocking(err_.read.get());
        setNonBlocking(in_.write.get());
        if (!input_ || input_->empty()) in_.write.reset(); // the child reads end of file at once

        auto limit = std::chrono::duration<double>(limit_ > 0 ? limit_ : 0);
        deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::min(
                                       limit, std::chrono::duration<double>(std::chrono::hours(24 * 365))));
    }

    // Once the program has ended, the pipes get a short while to drain.
    void noteExit(Clock::time_point now) {
        if (exit_) return;
        // Each question takes in what the keeper has sent since the last one, and its exit message may arrive
        // between two of them: ask whether the job ended first, and read the exit after, so a message taken in
        // by the first question is seen by the second (the keeper sends nothing more until it is asked to end
        // the job, so a lost message would leave the wait to sit out the limit).
        const bool jobEnded = child_->jobEnded();
        exit_ = child_->exitStatus();
        if (exit_) {
            drainUntil_ = now + options_.drainAfterExit;
        } else if (jobEnded) {
            throw ProcessError(ProcessError::Kind::failed, "The program " + executable_ + " ended unexpectedly.");
        }
    }

    bool finished(Clock::time_point now) const {
        bool pipesOpen = out_.read || err_.read;
        return exit_ && (!pipesOpen || now >= drainUntil_);
    }

    // The stop request and the time limit ask the job to terminate; the grace after that ends it.
    void enforceLimits(Clock::time_point now) {
        if (exit_) return;
        if (stop_.stop_requested() && !cancelled_) {
            cancelled_ = true;
            beginTermination(now);
        }
        if (now >= deadline_ && !terminating_) {
            result_.timedOut = true;
            beginTermination(now);
        }
        if (killAt_ && now >= *killAt_) {
            child_->kill();
            killAt_.reset();
        }
    }

    void beginTermination(Clock::time_point now) {
        if (terminating_) return;
        terminating_ = true;
        child_->terminate();
        killAt_ = now + options_.killGrace;
    }

    // Sleeps until a pipe is ready, the program ends, a stop is asked for, or the next moment of the clock
    // that matters comes.
    void waitForActivity(Clock::time_point now) {
        pollfd fds[5];
        nfds_t count = 0;
        auto add = [&](int fd, short events) {
            fds[count] = {fd, events, 0};
            return static_cast<int>(count++);
        };
        int outIndex = out_.read ? add(out_.read.get(), POLLIN) : -1;
        int errIndex = err_.read ? add(err_.read.get(), POLLIN) : -1;
        int inIndex = in_.write ? add(in_.write.get(), POLLOUT) : -1;
        if (!exit_) add(child_->events(), POLLIN);
        if (wake_ && !cancelled_) add(wake_.get(), POLLIN);

        std::optional<Clock::time_point> next;
        auto consider = [&](std::optional<Clock::time_point> t) {
            if (t && (!next || *t < *next)) next = t;
        };
        if (!exit_) {
            if (!terminating_) consider(deadline_);
            consider(killAt_);
        } else {
            consider(drainUntil_);
        }
        int ready = ::poll(fds, count, pollMillis(now, next));
        if (ready < 0 && errno != EINTR) {
            throw ProcessError(ProcessError::Kind::failed, "The program's output could not be read.", errno);
        }
        auto revents = [&](int index) -> short { return ready > 0 && index >= 0 ? fds[index].revents : 0; };
        outReady_ = revents(outIndex) & (POLLIN | POLLHUP | POLLERR);
        errReady_ = revents(errIndex) & (POLLIN | POLLHUP | POLLERR);
        inReady_ = revents(inIndex) & (POLLOUT | POLLHUP | POLLERR);
    }

    // Takes what a pipe holds; its end of file closes it. Past the limit the job is ended.
    void readOutput(FileDescriptor& pipe, bool ready, std::vector<std::uint8_t>& into, const char* stream) {
        if (!ready || !pipe) return;
        while (true) {
            ssize_t n = ::read(pipe.get(), buffer_, sizeof buffer_);
            if (n > 0) {
                auto size = static_cast<std::size_t>(n);
                if (size > options_.outputLimit - into.size()) {
                    overflow(stream);
                    pipe.reset();
                    return;
                }
                into.insert(into.end(), buffer_, buffer_ + size);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            pipe.reset(); // end of file or a read error
            return;
        }
    }

    void overflow(const char* stream) {
        if (!overflow_) {
            overflow_ = ProcessError(ProcessError::Kind::outputTooLarge,
                                     "The program " + executable_ + " wrote more than " +
                                         sizeText(options_.outputLimit) + " to its " + stream +
                                         ", so it was stopped.");
        }
        terminating_ = true;
        killAt_.reset();
        child_->kill();
    }

    // Feeds the input while the program takes it; a program that stops reading drops the rest.
    void writeInput() {
        if (!inReady_ || !in_.write) return;
        const auto& pending = *input_;
        while (written_ < pending.size()) {
            ssize_t n = ::write(in_.write.get(), pending.data() + written_, pending.size() - written_);
            if (n > 0) {
                written_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            written_ = pending.size(); // the child stopped reading; the rest is dropped
        }
        if (written_ >= pending.size()) in_.write.reset();
    }

    const std::string& executable_;
    const std::vector<std::string>& arguments_;
    const std::optional<std::filesystem::path>& workingFolder_;
    std::stop_token stop_;
    const Options& options_;
    const std::vector<std::uint8_t>* input_;
    double limit_;

    Pipe out_;
    Pipe err_;
    Pipe in_;
    std::optional<ChildProcess> child_;
    FileDescriptor wake_;
    std::optional<std::stop_callback<WakeOnStop>> onStop_;

    ProcessResult result_;
    std::optional<ChildExit> exit_;
    std::optional<ProcessError> overflow_;
    Clock::time_point deadline_{};
    Clock::time_point drainUntil_{};
    std::optional<Clock::time_point> killAt_;
    std::size_t written_ = 0;
    bool terminating_ = false;
    bool cancelled_ = false;
    bool outReady_ = false;
    bool errReady_ = false;
    bool inReady_ = false;
    std::uint8_t buffer_[65536];
};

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
    return Run(executable, arguments, input, workingFolder, timeLimitSeconds, std::move(stop), options).execute();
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
