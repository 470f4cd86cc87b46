#pragma once

// Child processes: owned descriptors and pipes, and programs started as jobs of their own.

#include "base/Error.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bw {

class ProcessError : public Error {
public:
    enum class Kind {
        launchFailed,     // no such program, not executable, ...
        argumentTooLong,  // an argument or the whole list exceeds what the kernel takes
        cancelled,        // the caller's stop token asked the run to end
        folderFailed,     // a private temporary folder could not be made
        outputTooLarge,   // the program wrote more than the run takes, so it was ended
        failed,           // a system call failed
    };
    ProcessError(Kind kind, const std::string& sentence, int errorNumber = 0)
        : Error(sentence), kind_(kind), errorNumber_(errorNumber)
    {
    }
    Kind kind() const { return kind_; }
    int errorNumber() const { return errorNumber_; }

private:
    Kind kind_;
    int errorNumber_;
};

// An owned file descriptor, closed when the object goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// A pipe whose ends are both closed on exec. Throws ProcessError when none can be made.
Pipe makePipe();
void setNonBlocking(int fd);

// What to start. No shell runs: the arguments reach the program unchanged.
struct SpawnRequest {
    // A path; with searchPath, a bare name is looked up on this process's PATH.
    std::string executable;
    // The arguments after the program's name.
    std::vector<std::string> arguments;
    // The child's whole environment, "NAME=value" each; none passes on this process's.
    std::optional<std::vector<std::string>> environment;
    // Where the child starts; none keeps this process's current folder.
    std::optional<std::filesystem::path> workingFolder;
    // Each given descriptor of this process becomes the child's descriptor of the given number (a pipe's end
    // as standard input, or as descriptor 3 for a program that talks over extra pipes). Standard descriptors
    // (0 to 2) not listed are inherited; every other descriptor is closed in the child.
    struct Descriptor {
        int child;
        int parent;
    };
    std::vector<Descriptor> descriptors;
    bool searchPath = false;
};

// How a program ended.
struct ChildExit {
    // The exit code after a normal exit; the signal number when a signal ended the program.
    int status = 0;
    bool signalled = false;
    bool operator==(const ChildExit&) const = default;
};

// A program started as a job of its own: every signal at its default disposition and none blocked, in a
// process group of its own, with no descriptor but those asked for.
//
// A small keeper process (a fork of this one that runs no code but system calls) starts the program and
// stays its parent. The keeper is a child subreaper: every descendant of the job whose parent ends becomes
// the keeper's child, also one that left the group with setsid, so the keeper can name each one and ending
// the job ends all of them, process group or not. The program's group is numbered after the keeper, which
// outlives it, so signalling the group can never reach a stranger that reused a number. Without the
// subreaper (a kernel that refuses it) the group and the keeper's own children are still ended.
//
// The keeper also notices when this process dies and then ends the job, so no tool outlives the
// application. Destroying the object ends the job.
class ChildProcess {
public:
    // Throws ProcessError (launchFailed, argumentTooLong, failed) when the program cannot be started.
    static ChildProcess start(const SpawnRequest& request);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The program's process id.
    pid_t pid() const { return pid_; }

    // Readable (for poll) when the keeper has news: the program ended, or the whole job did. Call
    // exitStatus() or jobEnded() then; neither blocks.
    int events() const { return channel_.get(); }
    std::optional<ChildExit> exitStatus();
    bool jobEnded();

    // Asks every process of the job to terminate: SIGTERM to the program's group and to every process the
    // keeper parents.
    void terminate();
    // Has the keeper end every process of the job with SIGKILL, whatever became of the program; returns at
    // once. The job has ended when jobEnded() turns true.
    void kill();
    // Ends every process of the job (as kill()) and waits until all are gone.
    void end() noexcept;

    // Waits up to `bound` for the program to end.
    std::optional<ChildExit> waitForExit(std::chrono::milliseconds bound);

private:
    ChildProcess() = default;
    void receive();
    void send(char command) noexcept;

    pid_t keeper_ = -1;
    pid_t pid_ = -1;
    FileDescriptor channel_;
    std::optional<ChildExit> exit_;
    bool jobEnded_ = false;
};

// Starts a program that is meant to outlive this one (a terminal window): in a session of its own, every
// signal at its default and none blocked, with no descriptor but 0 to 2 and those asked for, reaped in the
// background. Throws ProcessError when it cannot be started.
void spawnDetached(const SpawnRequest& request);

} // namespace bw
