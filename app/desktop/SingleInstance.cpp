#include "app/desktop/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

constexpr const char* lockName = "instance.lock";
constexpr const char* socketName = "instance.socket";
constexpr QByteArrayView showRequest = "show\n";
// How long a later copy tries to reach the first, which may still be starting its listener.
constexpr int connectAttempts = 40;
constexpr int connectWaitMilliseconds = 50;

// Whether the path is a folder (not a link) of this user's that no one else may write into; with `privateOnly`,
// that no one else may even enter.
bool isOwnFolder(const std::filesystem::path& folder, bool privateOnly) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) return false;
    return (status.st_mode & (privateOnly ? 077 : 022)) == 0;
}

std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
    if (!value || !value->starts_with('/')) return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> homeFolder(const std::function<std::optional<std::string>(const char*)>& environment) {
    if (auto home = absolute(environment("HOME"))) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

// The folder, made private to the user; false when it is missing and can't be made, or is not the user's own
// private folder.
bool preparePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) return false;
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    // The lock goes with the descriptor: the next copy may start once this one is gone.
    if (lockFile_ >= 0) ::close(lockFile_);
}

std::filesystem::path SingleInstance::defaultFolder() {
    return defaultFolder([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    });
}

std::filesystem::path SingleInstance::defaultFolder(
    const std::function<std::optional<std::string>(const char*)>& environment) {
    if (auto runtime = absolute(environment("XDG_RUNTIME_DIR")); runtime && isOwnFolder(*runtime, true)) {
        return *runtime / "brackenwright";
    }
    // Never a shared folder such as /tmp, where another user could take the name first: the user's own cache
    // folder, else data folder.
    const std::optional<std::filesystem::path> home = homeFolder(environment);
    std::vector<std::filesystem::path> candidates;
    if (auto cache = absolute(environment("XDG_CACHE_HOME"))) {
        candidates.push_back(*cache);
    } else if (home) {
        candidates.push_back(*home / ".cache");
    }
    if (auto data = absolute(environment("XDG_DATA_HOME"))) {
        candidates.push_back(*data);
    } else if (home) {
        candidates.push_back(*home / ".local" / "share");
    }
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        std::filesystem::create_directories(candidate, error);
        if (isOwnFolder(candidate, false)) return candidate / "brackenwright";
    }
    // Nowhere to be trusted: claim() finds that out and lets this copy run unguarded.
    return candidates.empty() ? std::filesystem::path() : candidates.front() / "brackenwright";
}

std::filesystem::path SingleInstance::socketPath() const { return folder_ / socketName; }

SingleInstance::Outcome SingleInstance::claim(const std::function<std::optional<std::string>(const char*)>& environment) {
    if (environment("BRACKENWRIGHT_DATABASE")) return Outcome::skipped;
    if (folder_.empty() || !preparePrivateFolder(folder_)) {
        // Without a private folder there is nothing safe to coordinate through; this copy runs on.
        return Outcome::first;
    }
    const std::filesystem::path lockPath = folder_ / lockName;
    lockFile_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (lockFile_ < 0) return Outcome::first;
    struct stat lockStatus {};
    if (::fstat(lockFile_, &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode) || lockStatus.st_uid != ::getuid()) {
        ::close(lockFile_);
        lockFile_ = -1;
        return Outcome::first;
    }
    if (::flock(lockFile_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFile_);
        lockFile_ = -1;
        askFirstToShow();
        return Outcome::another;
    }
    listen();
    return Outcome::first;
}

void SingleInstance::listen() {
    // Only the lock holder gets here, so a socket file left there is a crashed copy's.
    QLocalServer::removeServer(QString::fromStdString(socketPath().string()));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(socketPath().string()))) return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // One short request; anything else is dropped.
                const QByteArray request = peer->read(showRequest.size() + 1);
                if (request == showRequest) emit activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askFirstToShow() const {
    for (int attempt = 0; attempt < connectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketPath().string()));
        if (socket.waitForConnected(connectWaitMilliseconds)) {
            socket.write(showRequest.data(), showRequest.size());
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        ::usleep(static_cast<useconds_t>(connectWaitMilliseconds) * 1000);
    }
    return false;
}

std::unique_ptr<SingleInstance> ensureSingleInstance() {
    auto guard = std::make_unique<SingleInstance>(SingleInstance::defaultFolder());
    const auto environment = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
    switch (guard->claim(environment)) {
    case SingleInstance::Outcome::skipped: return nullptr;
    case SingleInstance::Outcome::another: std::exit(0);
    case SingleInstance::Outcome::first: break;
    }
    return guard;
}

} // namespace bw
