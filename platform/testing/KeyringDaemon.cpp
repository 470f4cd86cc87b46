#include "platform/testing/KeyringDaemon.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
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
    const std::string home = home_.path().string();
    std::filesystem::create_directories(home_.path() / "data");
    SpawnRequest request;
    request.executable = "gnome-keyring-daemon";
    request.searchPath = true;
    request.arguments = {"--foreground", "--unlock", "--components=secrets"};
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
    request.environment = std::move(environment);

    try {
        Pipe password = makePipe();
        FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
        request.descriptors = {{STDIN_FILENO, password.read.get()},
                               {STDOUT_FILENO, nothing.get()},
                               {STDERR_FILENO, nothing.get()}};
        daemon_.emplace(ChildProcess::start(request));
        password.read.reset();
        const std::string_view text = "test-keyring-password";
        if (::write(password.write.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return "could not hand the password to gnome-keyring-daemon";
        }
    } catch (const ProcessError& error) {
        return "could not start gnome-keyring-daemon (is the gnome-keyring package installed?): " + error.sentence();
    }

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (daemon_->exitStatus()) {
            daemon_.reset();
            return "gnome-keyring-daemon exited at start";
        }
        if (const auto owner = secretServiceOwnerPid()) {
            if (static_cast<pid_t>(*owner) != daemon_->pid()) {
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
    if (daemon_) {
        daemon_->terminate();
        daemon_->waitForExit(10s);
        daemon_->end(); // and whatever it started
    }
}

} // namespace bw
