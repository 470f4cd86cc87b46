#include "platform/testing/KeyringDaemon.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace bw {

using namespace std::chrono_literals;

namespace {

// Asks the bus daemon; nothing here starts a service on demand.
std::optional<std::uint32_t> secretServiceOwnerPid()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);  // the name has no owner
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

} // namespace

TemporaryFolder::TemporaryFolder()
{
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-keyring-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("could not create a temporary folder");
        }
    path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

bool hasDbusSession()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && *address != '\0';
}

std::string KeyringDaemon::start()
{
        if (secretServiceOwnerPid()) {
            return "a Secret Service already runs on this session bus; refusing to use a real keyring "
                   "(run the tests under dbus-run-session, as scripts/test.sh does)";
        }
        const std::string home = home_.path.string();
        std::filesystem::create_directories(home_.path / "data");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("HOME=") && !variable.starts_with("XDG_")) {
                environment.emplace_back(variable);
            }
        }
        environment.push_back("HOME=" + home);
        environment.push_back("XDG_DATA_HOME=" + home + "/data");
        environment.push_back("XDG_CONFIG_HOME=" + home + "/config");
        environment.push_back("XDG_CACHE_HOME=" + home + "/cache");
        environment.push_back("XDG_RUNTIME_DIR=" + home);
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program = "gnome-keyring-daemon";
        std::string foreground = "--foreground";
        std::string unlock = "--unlock";
        std::string components = "--components=secrets";
        char* argv[] = {program.data(), foreground.data(), unlock.data(), components.data(), nullptr};

        int password[2];
        if (pipe2(password, O_CLOEXEC) != 0) {
            return "could not create a pipe";
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, password[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(password[0]);
        if (spawned != 0) {
            close(password[1]);
            pid_ = -1;
            return "could not start gnome-keyring-daemon (is the gnome-keyring package installed?)";
        }
        const std::string_view text = "test-keyring-password";
        const bool written = write(password[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(password[1]);
        if (!written) {
            return "could not hand the password to gnome-keyring-daemon";
        }

        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "gnome-keyring-daemon exited at start";
            }
            if (const auto owner = secretServiceOwnerPid()) {
                if (static_cast<pid_t>(*owner) != pid_) {
                    return "another process took the Secret Service name";
                }
                return {};
            }
            std::this_thread::sleep_for(20ms);
        }
        return "gnome-keyring-daemon did not register on the session bus";
    }

KeyringDaemon::~KeyringDaemon()
{
        // The keyring library keeps its connection to the service it found; forget this daemon.
        secret_service_disconnect();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }


} // namespace bw
