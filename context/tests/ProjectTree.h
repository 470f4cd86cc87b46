/*
 * Puts real files, folders, links and FIFOs into a temporary folder that each ProjectTree object
 * owns, for tests that need a project on disk. The methods that create an entry take a path
 * relative to the root, make its missing parent folders and return the full path, while touch
 * needs the entry to exist already. snapshot works on any folder and gives a sorted map, so two of
 * them compare with ==.
 */
#pragma once

// Test support: a project folder generated on disk, in a private temporary folder removed afterwards.

#include "base/Date.h"
#include "platform/PrivateFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include <chrono>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>

namespace bw::testsupport {

namespace fs = std::filesystem;

class ProjectTree {
public:
    const fs::path& root() const { return folder_.path(); }
    // A `relative` with a leading slash would replace the root under std::filesystem's rules, so
    // pass it without one.
    fs::path operator/(const std::string& relative) const { return root() / relative; }

    // Writes a file (and its folders) below the root.
    fs::path file(const std::string& relative, const std::string& content = "") {
        const fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("could not write " + path.string());
        return path;
    }
    fs::path folder(const std::string& relative) {
        const fs::path path = root() / relative;
        fs::create_directories(path);
        return path;
    }
    // A symbolic link below the root pointing at `target` (as written).
    fs::path link(const std::string& relative, const fs::path& target) {
        const fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        // The target need not exist; a relative one is resolved from the link's own folder, not
        // from the root.
        fs::create_symlink(target, path);
        return path;
    }
    // A FIFO below the root.
    fs::path fifo(const std::string& relative) {
        const fs::path path = root() / relative;
        fs::create_directories(path.parent_path());
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("could not make a FIFO");
        return path;
    }
    // Sets a file's modification time.
    void touch(const std::string& relative, Date when) {
        const auto since = when.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        // What is left after the whole seconds: 1.5 s after the epoch gives 1 second and
        // 500,000,000 nanoseconds.
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
        const struct timespec time = {seconds.count(), nanoseconds.count()};
        const struct timespec times[2] = {time, time};
        // Without AT_SYMLINK_NOFOLLOW a link's target would get the time instead of the link.
        if (::utimensat(AT_FDCWD, (root() / relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            throw std::runtime_error("could not set the time of " + relative);
        }
    }

    // Every file below `folder` (relative path → bytes), links as "-> target"; for byte-for-byte comparisons.
    static std::map<std::string, std::string> snapshot(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = fs::relative(it->path(), folder).string();
            // Asked first because the other two tests follow links, so a link to a file would be
            // recorded as that file's bytes.
            if (it->is_symlink()) {
                files[relative] = "-> " + fs::read_symlink(it->path()).string();
            } else if (it->is_regular_file()) {
                std::ifstream in(it->path(), std::ios::binary);
                files[relative] = std::string(std::istreambuf_iterator<char>(in), {});
            } else if (it->is_directory()) {
                // The slash and empty value make even an empty folder count in a comparison; a
                // FIFO matches no branch and is left out.
                files[relative + "/"] = "";
            }
        }
        return files;
    }

private:
    PrivateFolder folder_{"bw-project-"};
};

} // namespace bw::testsupport
