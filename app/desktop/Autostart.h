#pragma once

// Opening the application at login: an XDG autostart entry, `brackenwright.desktop` in the user's autostart
// folder, whose command starts this executable with `--login`, so the application knows it was started at
// login.

#include "base/Error.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class AutostartError : public Error {
public:
    using Error::Error;
};

// The argument that marks a start at login.
inline constexpr std::string_view loginArgument = "--login";

// One argument of an Exec line by the desktop-entry rules: quoted when it holds a reserved character (with ",
// `, $ and \ escaped inside the quotes), % doubled; then escaped as a string value (\ doubled, line breaks and
// tabs as \n, \r and \t).
std::string desktopExecArgument(std::string_view argument);
// The arguments joined by single spaces.
std::string desktopExecLine(const std::vector<std::string>& arguments);
// The whole autostart entry for the executable.
std::string autostartEntryText(const std::string& executable);
// The path of the running program as the file system holds it (its bytes, which need not be UTF-8); Qt's
// own text form of it replaces bytes that are not UTF-8.
std::string currentExecutable();

class Autostart {
public:
    explicit Autostart(std::filesystem::path file) : file_(std::move(file)) {}
    // $XDG_CONFIG_HOME/autostart/brackenwright.desktop (XDG_CONFIG_HOME falls back to ~/.config).
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }
    // The entry exists.
    bool isEnabled() const;
    // Writes the entry for the executable (atomically, through a new file beside it) or removes it. Throws
    // AutostartError with the sentence to show, also for an executable whose path is not UTF-8: an entry can
    // hold only UTF-8 text, and a mangled path would never start.
    void setEnabled(bool enabled, const std::string& executable) const;

private:
    std::filesystem::path file_;
};

} // namespace bw
