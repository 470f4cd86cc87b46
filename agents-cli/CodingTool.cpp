#include "agents-cli/CodingTool.h"

#include "agents-cli/ProcessRunner.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "platform/ChildProcess.h"
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

std::string_view storedValue(CodingTool tool) {
    switch (tool) {
    case CodingTool::claudeCode: return "claudeCode";
    case CodingTool::codex: return "codex";
    }
    return "claudeCode";
}

std::string title(CodingTool tool) { return tool == CodingTool::claudeCode ? "Claude Code" : "Codex"; }

std::optional<CodingTool> parseCodingTool(std::string_view text) { return parseStored<CodingTool>(text); }

std::string programName(CodingTool tool) { return tool == CodingTool::claudeCode ? "claude" : "codex"; }

std::vector<std::string> candidatePaths(CodingTool tool, const std::string& home) {
    switch (tool) {
    case CodingTool::claudeCode:
        return {home + "/.local/bin/claude", "/usr/local/bin/claude", "/usr/bin/claude", home + "/.npm-global/bin/claude"};
    case CodingTool::codex:
        return {"/usr/local/bin/codex", "/usr/bin/codex", home + "/.npm-global/bin/codex", home + "/.local/bin/codex"};
    }
    return {};
}

std::optional<std::string> resolveExecutable(CodingTool tool, const std::string& configuredPath, const std::string& home) {
    return ProcessRunner::findExecutable(configuredPath, candidatePaths(tool, home));
}

namespace CodingTerminal {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw ProcessError(ProcessError::Kind::folderFailed, what + ": " + std::strerror(error) + ".", error);
}

bool onPath(const std::string& name, std::string& found) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) {
            found = name;
            return true;
        }
        return false;
    }
    const char* path = std::getenv("PATH");
    for (const auto& dir : text::split(path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            found = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

std::string shellQuoted(std::string_view text) { return "'" + text::replaceAll(text, "'", "'\\''") + "'"; }

std::string script(const std::string& programPath, const std::string& folderPath, const std::string& prompt) {
    std::string bare = text::replaceAll(folderPath, "\"", "");
    std::string out;
    out += "#!/bin/bash -l\n";
    out += "rm -f -- \"$0\"\n";
    out += "clear\n";
    out += "cd -- " + shellQuoted(folderPath) + " || { echo " + shellQuoted("Brackenwright couldn't open " + bare + ".") +
           "; exit 1; }\n";
    out += "exec " + shellQuoted(programPath) + " " + shellQuoted(prompt) + "\n";
    return out;
}

std::filesystem::path handoffFolder() {
    std::filesystem::path folder = temporaryBase() / "Brackenwright-handoffs";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("The handoff folder could not be made", errno);
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) fail("The handoff folder could not be read", errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        throw ProcessError(ProcessError::Kind::folderFailed,
                           "The handoff folder " + folder.string() + " is not private to you, so it was not used.");
    }
    return folder;
}

std::filesystem::path writeTerminalHandoff(const std::string& programPath, const std::string& folderPath,
                                           const std::string& prompt) {
    auto folder = handoffFolder();
    std::string body = script(programPath, folderPath, prompt);
    std::filesystem::path file = folder / ("start-" + Uuid::random().text().substr(0, 8) + ".command");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) fail("The launch script could not be written", errno);
    std::size_t done = 0;
    while (done < body.size()) {
        ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = errno;
            ::close(fd);
            ::unlink(file.c_str());
            fail("The launch script could not be written", error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0700) != 0) {
        int error = errno;
        ::close(fd);
        fail("The launch script's permissions could not be set", error);
    }
    if (::close(fd) != 0) fail("The launch script could not be written", errno);
    return file;
}

std::optional<std::string> findTerminal() {
    std::string found;
    if (const char* configured = std::getenv("TERMINAL"); configured && *configured && onPath(configured, found)) return found;
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "kitty", "alacritty",
                             "foot", "xterm"}) {
        if (onPath(name, found)) return found;
    }
    return std::nullopt;
}

std::vector<std::string> terminalArguments(const std::string& terminal, const std::string& scriptPath) {
    std::string name = std::filesystem::path(terminal).filename().string();
    // gnome-terminal takes the command after "--"; xfce4-terminal's "-e" takes one command text that it
    // splits itself, so it gets "-x"; kitty and foot take the command as plain arguments; the others
    // (x-terminal-emulator among them) take "-e" followed by the program and its arguments.
    if (name == "gnome-terminal") return {terminal, "--", scriptPath};
    if (name == "xfce4-terminal") return {terminal, "-x", scriptPath};
    if (name == "kitty" || name == "foot") return {terminal, scriptPath};
    return {terminal, "-e", scriptPath};
}

void openInTerminal(const std::filesystem::path& scriptPath) {
    auto terminal = findTerminal();
    if (!terminal) {
        throw ProcessError(ProcessError::Kind::launchFailed, "No terminal application was found on this computer.");
    }
    std::vector<std::string> args = terminalArguments(*terminal, scriptPath.string());
    SpawnRequest request;
    request.executable = *terminal;
    request.arguments.assign(args.begin() + 1, args.end());
    // The terminal and the shell in it start in a session of their own with default signal dispositions,
    // an empty mask (this process ignores SIGPIPE, and an ignored signal would otherwise pass on through
    // exec) and none of this process's descriptors but the standard three.
    try {
        spawnDetached(request);
    } catch (const ProcessError& e) {
        throw ProcessError(ProcessError::Kind::launchFailed,
                           "The terminal " + *terminal + " could not be started: " + std::strerror(e.errorNumber()) +
                               ".",
                           e.errorNumber());
    }
}

} // namespace CodingTerminal

} // namespace bw
