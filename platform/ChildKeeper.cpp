#include "platform/ChildKeeper.h"

// Everything here runs in a fork of an application that may have many threads, so it makes system calls
// and nothing else: no allocation, no locks, no formatting of the C library.

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw::keeper {

namespace {

// How long the keeper keeps ending a job whose processes will not go (one stuck in the kernel) before it
// gives up and leaves.
constexpr long kEndingSeconds = 30;

struct Keeper {
    pid_t self = -1;
    // The program's process group (numbered after the keeper), or 0 when the keeper could not give the
    // program a group of its own apart from itself.
    pid_t group = 0;
    pid_t program = -1;
    int channel = -1;
    int childSignals = -1;  // a signalfd for SIGCHLD, or -1
    bool reported = false;
};

void sendEvent(int channel, Event::Kind kind, std::int32_t value)
{
    Event event{kind, value};
    while (::send(channel, &event, sizeof event, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Calls `visit` with the number of each entry of an open folder of /proc whose name is a number (a
// descriptor in /proc/self/fd, a process in /proc), from where the listing stands.
template <class Visit>
void forEachNumberedEntry(int folder, Visit visit)
{
    alignas(8) char buffer[4096];
    while (true) {
        long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got <= 0) return;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
            unsigned short length = 0;
            __builtin_memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            at += length;
            long value = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c != '\0' && number; ++c) {
                number = *c >= '0' && *c <= '9' && value < INT_MAX / 10;
                value = value * 10 + (*c - '0');
            }
            if (number) visit(value);
        }
    }
}

// Closes every descriptor from `low` to `high`.
void closeRange(unsigned low, unsigned high)
{
    if (low > high) return;
    if (::close_range(low, high, 0) == 0) return;
    // Kernels before 5.9: close what /proc lists, or everything up to the descriptor limit.
    int listing = static_cast<int>(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing < 0) {
        long limit = ::sysconf(_SC_OPEN_MAX);
        unsigned last = limit > 0 && limit < 65536 ? static_cast<unsigned>(limit) - 1 : 65535u;
        for (unsigned fd = low; fd <= high && fd <= last; ++fd) ::close(static_cast<int>(fd));
        return;
    }
    // Closing while listing may hide entries from the listing: list again until a pass closes nothing.
    for (bool closed = true; closed;) {
        closed = false;
        ::lseek(listing, 0, SEEK_SET);
        forEachNumberedEntry(listing, [&](long entry) {
            auto fd = static_cast<unsigned long>(entry);
            if (fd >= low && fd <= high && entry != listing) {
                ::close(static_cast<int>(entry));
                closed = true;
            }
        });
    }
    ::close(listing);
}

// Closes every descriptor above 2 but those in `keep` (ascending).
void closeAllBut(const int* keep, std::size_t count)
{
    unsigned next = 3;
    for (std::size_t i = 0; i < count; ++i) {
        if (keep[i] < 0 || static_cast<unsigned>(keep[i]) < next) continue;
        closeRange(next, static_cast<unsigned>(keep[i]) - 1);
        next = static_cast<unsigned>(keep[i]) + 1;
    }
    closeRange(next, UINT_MAX);
}

char* appendNumber(char* at, long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) *at++ = digits[--count];
    return at;
}

char* appendText(char* at, const char* text)
{
    while (*text != '\0') *at++ = *text++;
    return at;
}

// The parent's process id in the text of /proc/<pid>/stat ("pid (name) state ppid ..."), or -1.
long parentInStat(const char* text, long length)
{
    long close = -1;
    for (long i = 0; i < length; ++i) {
        if (text[i] == ')') close = i;
    }
    // ") S 123"
    long at = close + 4;
    if (close < 0 || at >= length) return -1;
    long value = 0;
    bool any = false;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        any = true;
    }
    return any ? value : -1;
}

// Calls `visit` with the id of each direct child of the keeper. Every one of them is the keeper's own until
// it reaps it, so its id cannot be reused meanwhile and signalling it is safe.
template <class Visit>
void forEachChild(pid_t self, Visit visit)
{
    char path[64];
    char* end = appendText(path, "/proc/self/task/");
    end = appendNumber(end, self);
    end = appendText(end, "/children");
    *end = '\0';
    int listing = ::open(path, O_RDONLY | O_CLOEXEC);
    if (listing >= 0) {
        char buffer[4096];
        long value = 0;
        bool inNumber = false;
        while (true) {
            ssize_t got = ::read(listing, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] >= '0' && buffer[i] <= '9') {
                    value = value * 10 + (buffer[i] - '0');
                    inNumber = true;
                } else if (inNumber) {
                    visit(static_cast<pid_t>(value));
                    value = 0;
                    inNumber = false;
                }
            }
        }
        if (inNumber) visit(static_cast<pid_t>(value));
        ::close(listing);
        return;
    }
    // Kernels without the children list: look for our children among all processes.
    int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    forEachNumberedEntry(proc, [self, &visit](long pid) {
        char statPath[64];
        char* statEnd = appendText(statPath, "/proc/");
        statEnd = appendNumber(statEnd, pid);
        statEnd = appendText(statEnd, "/stat");
        *statEnd = '\0';
        int stat = ::open(statPath, O_RDONLY | O_CLOEXEC);
        if (stat < 0) return;
        char text[256];
        ssize_t read = ::read(stat, text, sizeof text);
        ::close(stat);
        if (read > 0 && parentInStat(text, read) == self) visit(static_cast<pid_t>(pid));
    });
    ::close(proc);
}

void drainSignals(int childSignals)
{
    if (childSignals < 0) return;
    signalfd_siginfo info[8];
    while (::read(childSignals, info, sizeof info) > 0) {
    }
}

// Reaps every child that has ended; reports the program's end once.
void reap(Keeper& keeper)
{
    while (true) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0) {
            if (errno == EINTR) continue;
            return; // no children left
        }
        if (info.si_pid == 0) return;
        if (info.si_pid == keeper.program && !keeper.reported) {
            keeper.reported = true;
            sendEvent(keeper.channel, info.si_code == CLD_EXITED ? Event::exited : Event::killed, info.si_status);
        }
    }
}

// Sends `signal` to the program's group, and to every process the keeper parents that is not in it: to the
// whole group of one that leads a group (a helper that made a session of its own), else to it alone. Each
// process gets the signal once.
void signalJob(const Keeper& keeper, int signal)
{
    if (keeper.group > 0) ::kill(-keeper.group, signal);
    forEachChild(keeper.self, [&keeper, signal](pid_t child) {
        const pid_t group = ::getpgid(child);
        if (group == child) {
            ::kill(-child, signal);
        } else if (keeper.group <= 0 || group != keeper.group) {
            ::kill(child, signal);
        }
    });
}

long monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec);
}

// Kills every process of the job until none is left, then leaves. A process whose parent dies in the
// meantime becomes the keeper's child and is killed in the next round.
[[noreturn]] void endJob(Keeper& keeper)
{
    const long giveUp = monotonicSeconds() + kEndingSeconds;
    while (true) {
        signalJob(keeper, SIGKILL);
        reap(keeper);
        siginfo_t info{};
        int rc = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc != 0 && errno == ECHILD) break;
        if (rc == 0 && info.si_pid != 0) continue; // one has ended: reap it and look again
        if (monotonicSeconds() >= giveUp) break;
        // Children remain that have not ended yet: wait a moment for one to end or be handed over.
        pollfd wake{keeper.childSignals, POLLIN, 0};
        ::poll(&wake, keeper.childSignals >= 0 ? 1 : 0, 10);
        drainSignals(keeper.childSignals);
    }
    ::_exit(0);
}

} // namespace

void run(const Plan& plan) noexcept
{
    // No handler of the application may run here; SIGCHLD is read from a signalfd. An application that
    // ignores SIGCHLD would have its children reaped unseen, so the keeper takes the default back.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction defaultAction{};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &defaultAction, nullptr);

    // The application's descriptors (its connections among them) are none of the keeper's business.
    closeAllBut(plan.keep, plan.keepCount);

    // Orphans of the job come to the keeper rather than to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    Keeper keeper;
    keeper.self = ::getpid();
    keeper.channel = plan.channel;

    // The program's group takes the keeper's number: the keeper makes the group, starts the program in it
    // and goes back to the application's group, leaving the program's group to the job.
    const pid_t home = ::getpgrp();
    const bool madeGroup = ::setpgid(0, 0) == 0;
    if (madeGroup) ::posix_spawnattr_setpgroup(plan.attributes, keeper.self);
    pid_t program = -1;
    int rc = plan.searchPath ? ::posix_spawnp(&program, plan.path, plan.actions, plan.attributes, plan.argv, plan.envp)
                             : ::posix_spawn(&program, plan.path, plan.actions, plan.attributes, plan.argv, plan.envp);
    if (madeGroup && ::setpgid(0, home) == 0 && ::getpgrp() == home) keeper.group = keeper.self;

    const int channelOnly[] = {plan.channel};
    closeAllBut(channelOnly, 1);
    if (rc != 0) {
        sendEvent(keeper.channel, Event::spawnFailed, rc);
        ::_exit(0);
    }
    keeper.program = program;
    sendEvent(keeper.channel, Event::started, program);

    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    keeper.childSignals = ::signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);

    while (true) {
        pollfd watched[2] = {{keeper.channel, POLLIN, 0}, {keeper.childSignals, POLLIN, 0}};
        // Without a signalfd, look for ended children now and then.
        int ready = ::poll(watched, keeper.childSignals >= 0 ? 2 : 1, keeper.childSignals >= 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR) endJob(keeper);
        drainSignals(keeper.childSignals);
        reap(keeper);
        if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char command = 0;
            ssize_t got = ::recv(keeper.channel, &command, 1, MSG_DONTWAIT);
            if (got == 1 && command == terminateCommand) {
                signalJob(keeper, SIGTERM);
            } else if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            } else {
                endJob(keeper); // told to, or the application is gone
            }
        }
    }
}

} // namespace bw::keeper
