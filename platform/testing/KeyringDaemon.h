#pragma once

// Test support: a gnome-keyring daemon of our own on the private session bus that the test command starts
// (scripts/test.sh runs CTest under dbus-run-session), with a login keyring (the default collection)
// unlocked by a password on its standard input. Its files live in a private temporary home, so no real
// keyring is ever touched.

#include "platform/ChildProcess.h"
#include "platform/PrivateFolder.h"

#include <optional>
#include <string>

namespace bw {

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
    PrivateFolder home_{"bw-keyring-"};
    std::optional<ChildProcess> daemon_;
};

} // namespace bw
