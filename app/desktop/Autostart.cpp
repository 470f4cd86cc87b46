/*
 * Builds the command for a start at login, wraps it in a desktop entry and installs or removes
 * that entry as a single file. An argument passes through two layers of escaping in a fixed order,
 * command quoting first and string-value escaping second. Installing writes a staging file,
 * flushes it and renames it over the entry, so the final path holds the earlier entry or the
 * complete new one. Errors on that way are thrown as AutostartError with a sentence to show.
 */
#include "app/desktop/Autostart.h"

#include "base/Text.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace bw {

namespace {

constexpr std::string_view reservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

// An empty argument still becomes a pair of quotes, so it isn't lost from the command. A percent
// sign is doubled with or without quotes: 50% turns into 50%%, while a b$ turns into "a b\$".
std::string quoted(std::string_view argument) {
    const bool needsQuotes = argument.empty() || argument.find_first_of(reservedCharacters) != std::string_view::npos;
    std::string out;
    if (needsQuotes) out += '"';
    for (char character : argument) {
        if (needsQuotes && (character == '"' || character == '`' || character == '$' || character == '\\')) out += '\\';
        out += character;
        if (character == '%') out += '%';
    }
    if (needsQuotes) out += '"';
    return out;
}

// A string value of a desktop entry.
std::string stringValue(std::string_view text) {
    std::string out;
    for (char character : text) {
        switch (character) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += character;
        }
    }
    return out;
}

AutostartError failure(std::string_view what, int error) {
    return AutostartError("Brackenwright couldn't " + std::string(what) + " its autostart entry: " +
                          std::strerror(error) + ".");
}

void makeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw failure("create the folder of", error.value());
}

} // namespace

// The order matters because a reader undoes the string value first and the quoting second. For
// /a$b the quoting gives "/a\$b", and the second layer doubles that backslash to "/a\\$b".
std::string desktopExecArgument(std::string_view argument) { return stringValue(quoted(argument)); }

std::string desktopExecLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        // The line is empty only before the first argument, since even an empty argument adds two
        // quotes.
        if (!line.empty()) line += ' ';
        line += desktopExecArgument(argument);
    }
    return line;
}

std::string autostartEntryText(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brackenwright\n"
           "Comment=Scheduled research runs while Brackenwright is open\n"
           "Exec=" +
           desktopExecLine({executable, std::string(loginArgument)}) +
           "\n"
           "Icon=brackenwright\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string currentExecutable() {
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !link.empty()) return link.string();
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

std::filesystem::path Autostart::defaultFile() {
    std::filesystem::path config;
    // A relative or empty XDG_CONFIG_HOME counts as unset.
    if (const char* configured = std::getenv("XDG_CONFIG_HOME"); configured && *configured == '/') {
        config = configured;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    } else {
        config = std::filesystem::temp_directory_path();
    }
    return config / "autostart" / "brackenwright.desktop";
}

// A failed lookup reads as disabled. What the entry contains, such as the executable it starts,
// isn't looked at.
bool Autostart::isEnabled() const {
    std::error_code error;
    return std::filesystem::is_regular_file(file_, error);
}

void Autostart::setEnabled(bool enabled, const std::string& executable) const {
    if (!enabled) {
        // An entry that is already gone counts as removed, so disabling twice succeeds.
        if (::unlink(file_.c_str()) != 0 && errno != ENOENT) throw failure("remove", errno);
        return;
    }
    // Checked before the disk is touched, so a refusal leaves an existing entry and its folder as
    // they were.
    if (!text::isValidUtf8(executable)) {
        throw AutostartError("Brackenwright can't open at login from this folder: its path isn't UTF-8 text, which a "
                             "startup entry needs. Move Brackenwright to a folder whose name is.");
    }
    makeFolders(file_.parent_path());
    // A new file beside the entry, never one that is there already, then moved over the entry.
    std::random_device random;
    // The same folder keeps the rename within one file system. The name ends in .new, so a
    // leftover isn't taken for a desktop entry.
    const std::filesystem::path staging =
        file_.parent_path() / ("." + file_.filename().string() + "." + std::to_string(random()) + ".new");
    const int descriptor = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) throw failure("write", errno);
    const std::string text = autostartEntryText(executable);
    std::size_t written = 0;
    // A write may take only part of the text, so each round goes on from the count so far.
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Kept before the cleanup, whose own calls may change errno.
            const int error = errno;
            ::close(descriptor);
            ::unlink(staging.c_str());
            throw failure("write", error);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(staging.c_str());
        throw failure("write", error);
    }
    if (::rename(staging.c_str(), file_.c_str()) != 0) {
        const int error = errno;
        ::unlink(staging.c_str());
        throw failure("write", error);
    }
}

} // namespace bw
