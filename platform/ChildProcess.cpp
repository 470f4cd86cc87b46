/*
 * Starts outside programs, either as a job watched by a forked keeper process or detached with
 * nothing watching. For a job, start() prepares the spawn data, forks the keeper and waits for its
 * first message; afterwards the object and the keeper talk over a socket, one-byte commands going
 * out and events coming back. receive() turns those events into exit_ and jobEnded_, and the
 * status and waiting methods go through it. end() kills the whole job and reaps the keeper; the
 * destructor and move assignment rely on it. Nothing here locks the object's state, so calls on
 * one object from several threads need ordering by the caller.
 */
#include "platform/ChildProcess.h"

#include "platform/ChildKeeper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace bw {

namespace {

using Clock = std::chrono::steady_clock;

// How long end() waits for the keeper to report every process gone before it kills the keeper itself.
constexpr std::chrono::seconds kEndBound{10};

std::string launchSentence(const std::string& program, int error)
{
    return "The program " + program + " could not be started: " + std::strerror(error) + ".";
}

[[noreturn]] void throwLaunchFailure(const std::string& program, int error)
{
    if (error == E2BIG) {
        throw ProcessError(ProcessError::Kind::argumentTooLong,
                           "The request is too long to pass to the program as an argument.", error);
    }
    throw ProcessError(ProcessError::Kind::launchFailed, launchSentence(program, error), error);
}

int pollMillis(Clock::time_point now, Clock::time_point until)
{
    // Zero makes poll return at once when the time is up.
    if (until <= now) return 0;
    // The cast rounds down, so one is added: with 0.4 ms left the wait is 1 ms, not a run of
    // zero-length polls. The cap of 3,600,000 ms keeps the value within int; callers that loop
    // simply poll again.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 1000 * 60 * 60));
}

void reapQuietly(pid_t pid)
{
    int status = 0;
    // Blocks until the process has ended. An error other than EINTR, such as the child having been
    // reaped already, also ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Everything posix_spawn needs, built before anything is started: the argument and environment vectors,
// the descriptors the child gets, and attributes that give the child every signal at its default with
// none blocked (this process ignores SIGPIPE, and an ignored signal passes on through exec).
class SpawnPlan {
public:
    SpawnPlan(const SpawnRequest& request, short groupFlag) : request_(request)
    {
        arguments_.push_back(request.executable);
        arguments_.insert(arguments_.end(), request.arguments.begin(), request.arguments.end());
        argv_ = cStrings(arguments_);
        // A request without an environment passes on this process's own through envp(); one that
        // is given but empty starts the program with no variables.
        if (request.environment) {
            environment_ = *request.environment;
            envp_ = cStrings(environment_);
        }
        planDescriptors();
        planAttributes(groupFlag);
    }
    ~SpawnPlan()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    // argv_ and envp_ point into strings this object owns, so a copy would hold pointers into the
    // original.
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    const std::string& program() const { return request_.executable; }
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return request_.environment ? envp_.data() : environ; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }
    bool searchPath() const { return request_.searchPath; }
    // The descriptors of this process that the child's are made from, ascending.
    const std::vector<int>& sources() const { return sources_; }

private:
    // The pointers stay valid only while the vector and its strings are left unchanged, so this
    // runs once they are complete. The closing null is what exec takes as the end of the list.
    static std::vector<char*> cStrings(std::vector<std::string>& strings)
    {
        std::vector<char*> out;
        out.reserve(strings.size() + 1);
        for (auto& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

    // Each requested descriptor is duplicated onto its number in the child. A source numbered at or below
    // the highest target is first copied above it, so no duplication overwrites another's source; the
    // numbers above 2 that no one asked for are closed, and so is everything above the highest target.
    void planDescriptors()
    {
        posix_spawn_file_actions_init(&actions_);
        // Starting at 2 means a source numbered 0 to 2 is moved even if only low targets are asked
        // for. With parent 1 for child 2 and parent 7 for child 1, highest is 2: source 1 is
        // copied to 3 or above, and 7 is used as it is.
        int highest = 2;
        for (const auto& d : request_.descriptors) highest = std::max(highest, d.child);
        for (const auto& d : request_.descriptors) {
            int source = d.parent;
            if (source <= highest) {
                int moved = ::fcntl(source, F_DUPFD_CLOEXEC, highest + 1);
                if (moved < 0) {
                    throw ProcessError(ProcessError::Kind::failed,
                                       "The program could not be started: a descriptor could not be passed.", errno);
                }
                // Owned by the plan, so the copies stay open until the spawn is done and close
                // with it.
                moved_.emplace_back(moved);
                source = moved;
            }
            // The source is above every target here, so the two numbers never match. The
            // duplication therefore makes a new descriptor without close-on-exec, which survives
            // into the program.
            posix_spawn_file_actions_adddup2(&actions_, source, d.child);
            sources_.push_back(source);
        }
        for (int number = 3; number <= highest; ++number) {
            bool asked = std::any_of(request_.descriptors.begin(), request_.descriptors.end(),
                                     [number](const auto& d) { return d.child == number; });
            if (!asked) posix_spawn_file_actions_addclose(&actions_, number);
        }
        // Actions run in the order they were added. This one closes the sources themselves, so it
        // has to follow the duplications.
        posix_spawn_file_actions_addclosefrom_np(&actions_, highest + 1);
        // The program is executed after these actions, so a relative path to it is looked up from
        // the working folder, not from this process's folder.
        if (request_.workingFolder) {
            folder_ = request_.workingFolder->string();
            posix_spawn_file_actions_addchdir_np(&actions_, folder_.c_str());
        }
        std::sort(sources_.begin(), sources_.end());
        sources_.erase(std::unique(sources_.begin(), sources_.end()), sources_.end());
    }

    void planAttributes(short groupFlag)
    {
        posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigfillset(&defaults);
        // The action of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        sigset_t emptyMask;
        sigemptyset(&emptyMask);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The keeper blocks all signals before it spawns. Without this empty mask the program
        // would inherit that and SIGTERM would stay pending.
        posix_spawnattr_setsigmask(&attributes_, &emptyMask);
        posix_spawnattr_setflags(&attributes_,
                                 static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | groupFlag));
    }

    // Held by reference: the request must outlive the plan.
    const SpawnRequest& request_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::string folder_;
    std::vector<FileDescriptor> moved_;
    std::vector<int> sources_;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

} // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this check, a move onto itself would close the descriptor and lose it.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FileDescriptor::reset()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Pipe makePipe()
{
    int fds[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread at that
    // moment cannot inherit the ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw ProcessError(ProcessError::Kind::failed, "The program could not be started: no pipe could be made.",
                           errno);
    }
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

void setNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    // The existing flags are kept. The flag belongs to the open file, so duplicates of this
    // descriptor become non-blocking too.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

ChildProcess ChildProcess::start(const SpawnRequest& request)
{
    SpawnPlan plan(request, POSIX_SPAWN_SETPGROUP);
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so one recv yields one whole event. Close-on-exec
    // keeps the program from holding the channel open after the keeper has left.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        throw ProcessError(ProcessError::Kind::failed, "The program could not be started: no channel could be made.",
                           errno);
    }
    FileDescriptor ours(pair[0]);
    FileDescriptor theirs(pair[1]);
    // Our own end is not in the list, so the keeper closes its copy. If it kept one, it would
    // never see the channel close when this process dies.
    std::vector<int> keep = plan.sources();
    keep.push_back(theirs.get());
    // The keeper closes the gaps while walking upwards: given 9 before 5, it would close 3 to 8
    // and lose 5.
    std::sort(keep.begin(), keep.end());

    keeper::Plan keeperPlan;
    keeperPlan.path = plan.program().c_str();
    keeperPlan.argv = plan.argv();
    keeperPlan.envp = plan.envp();
    keeperPlan.actions = plan.actions();
    keeperPlan.attributes = plan.attributes();
    keeperPlan.searchPath = plan.searchPath();
    keeperPlan.channel = theirs.get();
    keeperPlan.keep = keep.data();
    keeperPlan.keepCount = keep.size();

    pid_t keeper = ::fork();
    if (keeper < 0) {
        throw ProcessError(ProcessError::Kind::failed, "The program could not be started: no process could be made.",
                           errno);
    }
    if (keeper == 0) keeper::run(keeperPlan);
    // While this copy stayed open, recv would never report the end of the channel after the keeper
    // leaves.
    theirs.reset();

    ChildProcess child;
    child.keeper_ = keeper;
    child.channel_ = std::move(ours);
    // The first word says whether the program started; posix_spawn returns only once it has.
    keeper::Event event;
    ssize_t got = 0;
    while ((got = ::recv(child.channel_.get(), &event, sizeof event, 0)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof event) || event.kind != keeper::Event::started) {
        // The object already owns the keeper, so a failed start reaps it here before the error is
        // thrown.
        child.end();
        if (got == static_cast<ssize_t>(sizeof event) && event.kind == keeper::Event::spawnFailed) {
            throwLaunchFailure(request.executable, event.value);
        }
        throw ProcessError(ProcessError::Kind::failed, "The program " + request.executable + " could not be started.");
    }
    child.pid_ = event.value;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : keeper_(std::exchange(other.keeper_, -1)), pid_(std::exchange(other.pid_, -1)),
      channel_(std::move(other.channel_)), exit_(std::exchange(other.exit_, std::nullopt)),
      jobEnded_(std::exchange(other.jobEnded_, false))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The job held so far is killed first, which can block up to kEndBound.
        end();
        keeper_ = std::exchange(other.keeper_, -1);
        pid_ = std::exchange(other.pid_, -1);
        channel_ = std::move(other.channel_);
        exit_ = std::exchange(other.exit_, std::nullopt);
        jobEnded_ = std::exchange(other.jobEnded_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() { end(); }

void ChildProcess::receive()
{
    // Reads until nothing is queued, so an exit report sent just before the keeper left is stored
    // before the channel's end is seen.
    while (channel_ && !jobEnded_) {
        keeper::Event event;
        ssize_t got = ::recv(channel_.get(), &event, sizeof event, MSG_DONTWAIT);
        if (got == static_cast<ssize_t>(sizeof event)) {
            if (event.kind == keeper::Event::exited) exit_ = ChildExit{event.value, false};
            if (event.kind == keeper::Event::killed) exit_ = ChildExit{event.value, true};
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The keeper has left, and with it every process of the job. Should it have died before its work
        // was done, its zombie still holds the group's number: end the group before letting it go.
        jobEnded_ = true;
        if (keeper_ > 0) {
            ::kill(-keeper_, SIGKILL);
            reapQuietly(keeper_);
            keeper_ = -1;
        }
    }
}

void ChildProcess::send(char command) noexcept
{
    if (!channel_ || jobEnded_) return;
    // A keeper that has gone must not raise SIGPIPE here. The failed send is ignored, since
    // receive() notices the closed channel.
    while (::send(channel_.get(), &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

std::optional<ChildExit> ChildProcess::exitStatus()
{
    receive();
    return exit_;
}

bool ChildProcess::jobEnded()
{
    // The program's exit does not end the job: the keeper stays, with any helpers still running,
    // until it is told to end the job or the channel closes.
    receive();
    return jobEnded_;
}

void ChildProcess::terminate() { send(keeper::terminateCommand); }

void ChildProcess::kill() { send(keeper::endJobCommand); }

void ChildProcess::end() noexcept
{
    // Also covers a moved-from object and a keeper already reaped by receive(), so a second call
    // does nothing.
    if (keeper_ <= 0) return;
    send(keeper::endJobCommand);
    // Shorter than the keeper's own limit of 30 seconds, so this side gives up first.
    const auto bound = Clock::now() + kEndBound;
    while (!jobEnded_) {
        auto now = Clock::now();
        if (now >= bound) {
            // The keeper could not finish (a process stuck in the kernel): end it and its group, as far as
            // that goes.
            ::kill(-keeper_, SIGKILL);
            ::kill(keeper_, SIGKILL);
            reapQuietly(keeper_);
            keeper_ = -1;
            jobEnded_ = true;
            break;
        }
        pollfd wait{channel_.get(), POLLIN, 0};
        // An interrupted poll is no failure: receive() finds nothing and the loop goes on with the
        // time that remains. Other errors would repeat at once, so the keeper is killed instead.
        if (::poll(&wait, 1, pollMillis(now, bound)) < 0 && errno != EINTR) {
            ::kill(keeper_, SIGKILL);
            reapQuietly(keeper_);
            keeper_ = -1;
            jobEnded_ = true;
            break;
        }
        receive();
    }
    channel_.reset();
}

std::optional<ChildExit> ChildProcess::waitForExit(std::chrono::milliseconds bound)
{
    const auto until = Clock::now() + bound;
    // Reports are read before the clock is checked, so a bound of zero still picks up an exit
    // already sent. The result is empty if time runs out, which leaves the job running, or if the
    // keeper left without reporting an exit.
    while (!exitStatus() && !jobEnded_) {
        auto now = Clock::now();
        if (now >= until) break;
        pollfd wait{channel_.get(), POLLIN, 0};
        ::poll(&wait, 1, pollMillis(now, until));
    }
    return exit_;
}

void spawnDetached(const SpawnRequest& request)
{
    // A session of its own takes the program out of this process's group and away from its
    // terminal. No keeper is involved, so nothing here ends it later.
    SpawnPlan plan(request, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const char* program = plan.program().c_str();
    int rc = plan.searchPath() ? ::posix_spawnp(&pid, program, plan.actions(), plan.attributes(), plan.argv(), plan.envp())
                               : ::posix_spawn(&pid, program, plan.actions(), plan.attributes(), plan.argv(), plan.envp());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) throwLaunchFailure(request.executable, rc);
    // It runs on its own; reap it in the background so it leaves no zombie.
    std::thread([pid] { reapQuietly(pid); }).detach();
}

} // namespace bw
