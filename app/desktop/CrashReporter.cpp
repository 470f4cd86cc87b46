/*
 * Leaves a text report with the signal's name and the call stack when a fatal signal hits the
 * process, then lets that signal end it. installCrashReporter does the preparation while the
 * process is still healthy: it fills static buffers, sets up a separate signal stack and registers
 * onCrash. onCrash takes the folder and version from those buffers and builds the report with
 * helpers that work in fixed storage.
 */
#include "app/desktop/CrashReporter.h"

#include "app/desktop/AppInfo.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>

namespace bw {

namespace {

// Everything the handler needs is prepared here beforehand: it may only make system calls.
char crashFolder[4096];
char crashVersion[256];
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
alignas(16) char crashStack[64 * 1024];

// One byte is kept back for the terminator, so text that doesn't fit is cut and the buffer stays a
// valid string. `used` carries the position from call to call.
void appendText(char* buffer, std::size_t size, std::size_t& used, const char* text) {
    while (*text && used + 1 < size) buffer[used++] = *text++;
    buffer[used] = '\0';
}

// Digits come out lowest first and are copied backwards: 120 is stored as 0, 2, 1. The do loop
// gives zero its one digit.
void appendNumber(char* buffer, std::size_t size, std::size_t& used, unsigned long long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0 && used + 1 < size) buffer[used++] = digits[--count];
    buffer[used] = '\0';
}

// Gives up at the first error, so a full disk can't keep a crashing process in this loop.
void writeText(int fd, const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

const char* crashSignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (bad memory access)";
    case SIGBUS: return "SIGBUS (bad memory access)";
    case SIGILL: return "SIGILL (bad instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "fatal signal";
    }
}

void onCrash(int signal) {
    // The 96 extra bytes hold the name after the folder, at most 60 characters with two 20-digit
    // numbers.
    char path[sizeof crashFolder + 96];
    std::size_t used = 0;
    path[0] = '\0';
    appendText(path, sizeof path, used, crashFolder);
    appendText(path, sizeof path, used, "/Brackenwright-");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    appendNumber(path, sizeof path, used, static_cast<unsigned long long>(now.tv_sec));
    appendText(path, sizeof path, used, "-");
    appendNumber(path, sizeof path, used, static_cast<unsigned long long>(::getpid()));
    appendText(path, sizeof path, used, ".txt");
    // An existing file is never overwritten. If the open fails, the report is skipped but the
    // signal is still raised below.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Brackenwright ");
        writeText(fd, crashVersion);
        writeText(fd, " ended with ");
        writeText(fd, crashSignalName(signal));
        writeText(fd, "\n\nCall stack:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // The signal's own course: the default action, raised again.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

} // namespace

bool installCrashReporter(const std::filesystem::path& folder) {
    static bool installed = false;
    if (installed) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return false;
    ::chmod(folder.c_str(), 0700);
    const std::string text = folder.string();
    // The terminator counts, so 4095 bytes is the longest path accepted. A cut path would name
    // another folder.
    if (text.size() + 1 > sizeof crashFolder) return false;
    std::memcpy(crashFolder, text.c_str(), text.size() + 1);
    const std::string version = applicationVersion().value_or("?") + " (" + applicationBuild().value_or("?") + ")";
    // Copies at most 255 bytes; the last byte of the static buffer stays zero and ends the string.
    std::strncpy(crashVersion, version.c_str(), sizeof crashVersion - 1);
    // No core dump: it would hold the keys and texts in memory.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The first call loads what backtrace needs, which the handler could not do.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    // A stack of its own, so a stack overflow can still be reported.
    stack_t stack{};
    // A signal stack belongs to the thread that sets it, here the caller's.
    stack.ss_sp = crashStack;
    stack.ss_size = sizeof crashStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = onCrash;
    // With SA_RESETHAND, the same signal raised again inside onCrash doesn't enter it a second
    // time.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    // Registered last, when the buffers and the stack that onCrash relies on are ready.
    for (int signal : crashSignals) ::sigaction(signal, &action, nullptr);
    installed = true;
    return true;
}

} // namespace bw
