// A stand-in for the coding-agent command-line tools, used by the tests.
//
// It is copied into a private folder under the name of the tool it plays ("claude", "codex") and reads what
// to do from the file "<name>.scenario" beside it, because the runner gives it a scrubbed environment. Each
// line of the scenario is "directive value"; a directive written "first-argument:directive" applies only
// to calls whose first argument is that text, and wins over the unprefixed one.
//
//   stdout-file NAME   write the file NAME (beside the tool) to standard output
//   stderr-file NAME   the same for standard error
//   flood BYTES        write BYTES of 'o' to standard output and of 'e' to standard error, interleaved
//   skip-input         do not read standard input
//   ignore-term        ignore SIGTERM
//   count-term         note each SIGTERM in "<name>.terms" beside the tool (one "T" each) and carry on
//   grandchild SECONDS fork a process that keeps both output pipes open for SECONDS
//   session-helper SECONDS
//                      start a helper in a session of its own (setsid, then a second fork whose parent exits,
//                      as daemons do) that lives for SECONDS with its standard streams on /dev/null
//   helper-ignores-term
//                      the grandchild and the session helper ignore SIGTERM
//   flood-forever      write to standard output until stopped
//   sleep SECONDS      wait before exiting
//   exit CODE          exit status (0 by default)
//
// Every call is recorded in "<name>.calls/<n>/" (n counts from 1): "args" (the arguments without the
// program, each followed by a NUL), "stdin", "cwd", "env" (each "NAME=value" followed by a NUL), "sigign"
// (the mask of signals it started with ignored), "fds" (the descriptors open when it started, each followed
// by a NUL), "files/" (a copy of every regular file in the working folder, at most its first MiB: a test
// that runs in the build folder has the test program there), "pid" (its own id), "grandchild"
// and "session-helper" (the ids of the processes it started), and last "ready", once everything it was asked
// to start runs.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Where count-term notes the requests (set before the handler is).
std::string termsPath;

std::string readFile(const std::string& path, std::size_t limit = std::string::npos) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[65536];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeFile(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, content.data(), content.size());
    ::close(fd);
}

std::string readAllInput() {
    std::string out;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void pause(double seconds) {
    if (seconds <= 0) return;
    timespec left{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::map<std::string, std::string> readScenario(const std::string& path, const std::string& firstArgument) {
    std::map<std::string, std::string> general;
    std::map<std::string, std::string> specific;
    std::string text = readFile(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        std::size_t colon = key.rfind(':');
        if (colon == std::string::npos) {
            general[key] = value;
        } else if (key.substr(0, colon) == firstArgument) {
            specific[key.substr(colon + 1)] = value;
        }
    }
    for (auto& [key, value] : specific) general[key] = value;
    return general;
}

std::string record(const std::string& calls, int argc, char** argv, const std::string& input) {
    ::mkdir(calls.c_str(), 0700);
    std::string folder;
    for (int n = 1;; ++n) {
        folder = calls + "/" + std::to_string(n);
        if (::mkdir(folder.c_str(), 0700) == 0) break;
        if (errno != EEXIST) return {};
    }
    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += argv[i];
        args.push_back('\0');
    }
    writeFile(folder + "/args", args);
    writeFile(folder + "/stdin", input);
    char cwd[4096];
    writeFile(folder + "/cwd", ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string());
    std::string env;
    for (char** entry = environ; *entry; ++entry) {
        env += *entry;
        env.push_back('\0');
    }
    writeFile(folder + "/env", env);
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
            fds += entry->d_name;
            fds.push_back('\0');
        }
        ::closedir(dir);
    }
    writeFile(folder + "/fds", fds);
    writeFile(folder + "/pid", std::to_string(::getpid()));
    // The signals it started with ignored, as the kernel shows them (a hexadecimal mask).
    std::string status = readFile("/proc/self/status");
    auto at = status.find("SigIgn:");
    if (at != std::string::npos) {
        auto begin = status.find_first_not_of(" \t", at + 7);
        writeFile(folder + "/sigign", status.substr(begin, status.find('\n', begin) - begin));
    }
    std::string files = folder + "/files";
    ::mkdir(files.c_str(), 0700);
    if (DIR* dir = ::opendir(".")) {
        while (dirent* entry = ::readdir(dir)) {
            struct stat st {};
            if (::lstat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode)) {
                writeFile(files + "/" + entry->d_name, readFile(entry->d_name, std::size_t{1} << 20));
            }
        }
        ::closedir(dir);
    }
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 120;
    self[length] = '\0';
    std::string path(self);
    std::string folder = path.substr(0, path.rfind('/'));
    std::string name = path.substr(path.rfind('/') + 1);

    auto scenario = readScenario(folder + "/" + name + ".scenario", argc > 1 ? argv[1] : "");
    auto has = [&](const char* key) { return scenario.count(key) > 0; };
    auto number = [&](const char* key) { return has(key) ? std::atof(scenario[key].c_str()) : 0.0; };

    if (has("ignore-term")) std::signal(SIGTERM, SIG_IGN);
    if (has("count-term")) {
        // Before anything is recorded, so no request can come before the handler.
        termsPath = folder + "/" + name + ".terms";
        std::signal(SIGTERM, [](int) {
            int fd = ::open(termsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                [[maybe_unused]] auto written = ::write(fd, "T", 1);
                ::close(fd);
            }
        });
    }
    std::string input = has("skip-input") ? std::string() : readAllInput();
    std::string call = record(folder + "/" + name + ".calls", argc, argv, input);

    if (has("stdout-file")) {
        std::string out = readFile(folder + "/" + scenario["stdout-file"]);
        writeAll(STDOUT_FILENO, out.data(), out.size());
    }
    if (has("stderr-file")) {
        std::string err = readFile(folder + "/" + scenario["stderr-file"]);
        writeAll(STDERR_FILENO, err.data(), err.size());
    }
    if (has("flood")) {
        auto total = static_cast<std::size_t>(number("flood"));
        const std::string o(4096, 'o');
        const std::string e(4096, 'e');
        for (std::size_t done = 0; done < total; done += 4096) {
            std::size_t chunk = std::min<std::size_t>(4096, total - done);
            writeAll(STDOUT_FILENO, o.data(), chunk);
            writeAll(STDERR_FILENO, e.data(), chunk);
        }
    }
    if (has("grandchild")) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (has("helper-ignores-term")) std::signal(SIGTERM, SIG_IGN);
            pause(number("grandchild"));
            ::_exit(0);
        }
        if (pid > 0) writeFile(call + "/grandchild", std::to_string(pid));
    }
    if (has("session-helper")) {
        pid_t middle = ::fork();
        if (middle == 0) {
            ::setsid();
            int nothing = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(nothing, fd);
            pid_t helper = ::fork();
            if (helper == 0) {
                if (has("helper-ignores-term")) std::signal(SIGTERM, SIG_IGN);
                pause(number("session-helper"));
                ::_exit(0);
            }
            if (helper > 0) writeFile(call + "/session-helper", std::to_string(helper));
            ::_exit(0);
        }
        while (middle > 0 && ::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    writeFile(call + "/ready", "ready");
    if (has("flood-forever")) {
        const std::string z(65536, 'z');
        while (true) writeAll(STDOUT_FILENO, z.data(), z.size());
    }
    pause(number("sleep"));
    return static_cast<int>(number("exit"));
}
