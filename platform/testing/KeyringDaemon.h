#pragma once

// Test support: a gnome-keyring daemon of our own on the private session bus that the test command starts
// (scripts/test.sh runs CTest under dbus-run-session), with a login keyring (the default collection)
// unlocked by a password on its standard input. Its files live in a private temporary home, so no real
// keyring is ever touched.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace bw {

// A private folder (mode 0700) that is removed with everything in it.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// True when this process has a session bus address.
bool hasDbusSession();

class KeyringDaemon {
public:
    // Empty when started; otherwise why the test cannot run. Refuses to run when a Secret Service already
    // owns the bus name (that would be a real keyring); the message then begins "a Secret Service already
    // runs".
    std::string start();
    ~KeyringDaemon();

private:
    TemporaryFolder home_;
    pid_t pid_ = -1;
};

} // namespace bw
