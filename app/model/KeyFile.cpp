#include "app/model/KeyFile.h"

#include <QFuture>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

KeyFileText refused(std::string sentence) { return {std::nullopt, std::move(sentence)}; }

KeyFileText unreadable(int error) {
    return refused("That file couldn't be read (" + std::string(std::strerror(error)) + ").");
}

KeyFileText notAKeyFile() { return refused("That isn't a regular file, so it can't be a key file."); }

KeyFileText tooLarge() { return refused("That file is too large to be a key file (more than 1 MB)."); }

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// What the reading thread and the time limit race to deliver: the first one wins.
struct PendingRead {
    QPromise<KeyFileText> promise;
    std::atomic_bool settled = false;

    void settle(KeyFileText outcome) {
        if (settled.exchange(true)) return;
        promise.addResult(std::move(outcome));
        promise.finish();
    }
};

} // namespace

KeyFileText readKeyFileNow(const std::filesystem::path& file) {
    // Looked at before it is opened: opening a FIFO or a device waits for a writer or acts on the device.
    struct stat before {};
    if (::stat(file.c_str(), &before) != 0) return unreadable(errno);
    if (!S_ISREG(before.st_mode)) return notAKeyFile();
    if (before.st_size > largestKeyFile) return tooLarge();
    const Descriptor input{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (input.fd < 0) return unreadable(errno);
    struct stat opened {};
    if (::fstat(input.fd, &opened) != 0) return unreadable(errno);
    if (!S_ISREG(opened.st_mode)) return notAKeyFile();
    std::string bytes;
    char buffer[16384];
    while (static_cast<std::int64_t>(bytes.size()) <= largestKeyFile) {
        const ssize_t got = ::read(input.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return unreadable(errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // It may have grown since it was looked at.
    if (static_cast<std::int64_t>(bytes.size()) > largestKeyFile) return tooLarge();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return refused("That file isn't UTF-8 text, so it can't be a key file.");
    return {std::move(bytes), {}};
}

QCoro::Task<KeyFileText> readKeyFile(std::filesystem::path file, std::chrono::milliseconds limit) {
    auto pending = std::make_shared<PendingRead>();
    pending->promise.start();
    QFuture<KeyFileText> outcome = pending->promise.future();
    // A thread of its own rather than a pool's: a read that never returns holds nothing anyone waits for.
    std::thread([pending, file] { pending->settle(readKeyFileNow(file)); }).detach();
    // Goes with the wait: a read that ends first, or a caller that stops waiting, leaves no timer behind.
    QTimer limitReached;
    limitReached.setSingleShot(true);
    QObject::connect(&limitReached, &QTimer::timeout, [pending] {
        pending->settle(refused("That file took too long to read, so it wasn't used."));
    });
    limitReached.start(limit);
    co_return co_await outcome;
}

} // namespace bw
