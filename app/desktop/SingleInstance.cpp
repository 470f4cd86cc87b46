#include "app/desktop/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return std::filesystem::path(runtime) / "brackenwright";
    }
    return std::filesystem::temp_directory_path() / ("brackenwright-" + std::to_string(::getuid()));
}

std::filesystem::path SingleInstance::socketPath() const { return folder_ / socketName; }

SingleInstance::Outcome SingleInstance::claim(const std::function<std::optional<std::string>(const char*)>& environment) {
    if (environment("BRACKENWRIGHT_DATABASE")) return Outcome::skipped;
    if (!preparePrivateFolder(folder_)) {
        // Without a private folder there is nothing safe to coordinate through; this copy runs on.
        return Outcome::first;
    }
    const std::filesystem::path lockPath = folder_ / lockName;
    lockFile_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile_ < 0) return Outcome::first;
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
