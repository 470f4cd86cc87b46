#pragma once

// One copy of the application per user: the first copy holds an exclusive lock on a file in a folder only the
// user owns for as long as it lives and listens on a local socket beside it. A later copy that finds the lock taken
// asks the first, over that socket, to show its window and then ends, before it opens the database. Two copies
// started together settle it through the lock, so they never both open the database.
//
// A copy started with BRACKENWRIGHT_DATABASE set (to anything, even nothing) skips the guard: it runs on a
// database of its own beside the usual one.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;

namespace bw {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        first,   // this copy holds the lock and listens; it goes on starting
        skipped, // BRACKENWRIGHT_DATABASE is set: no guard
        another, // another copy runs; it was asked to show its window (or could not be reached)
    };

    // The lock and socket live in `folder` (created private to the user when missing).
    explicit SingleInstance(std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder for the application's lock: $XDG_RUNTIME_DIR/brackenwright when the runtime folder is the
    // user's own and private, else "brackenwright" in the user's own cache folder ($XDG_CACHE_HOME or
    // ~/.cache), else data folder ($XDG_DATA_HOME or ~/.local/share); never a folder other users share.
    // `environment` reads a variable; the first form reads the process's.
    static std::filesystem::path defaultFolder();
    static std::filesystem::path defaultFolder(
        const std::function<std::optional<std::string>(const char*)>& environment);

    // Takes the lock, or asks the copy holding it to show its window. `environment` reads a variable.
    Outcome claim(const std::function<std::optional<std::string>(const char*)>& environment);

    // The socket's path, for tests.
    std::filesystem::path socketPath() const;

signals:
    // Another copy asked this one to show its window.
    void activationRequested();

private:
    bool askFirstToShow() const;
    void listen();

    std::filesystem::path folder_;
    int lockFile_ = -1;
    QLocalServer* server_ = nullptr;
};

// The application's guard: in the default folder; when another copy runs, ends this process with status 0.
// Answers the guard (none when skipped); it must live as long as the process.
std::unique_ptr<SingleInstance> ensureSingleInstance();

} // namespace bw
