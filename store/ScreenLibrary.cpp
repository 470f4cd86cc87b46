#include "store/ScreenLibrary.h"

#include "platform/FileWriting.h"
#include "store/PortfolioStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(ScreenLibraryErrorCase errorCase, const std::string& sentence) {
    throw ScreenLibraryError(errorCase, sentence);
}

std::string systemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Makes the product folder (and the root); a folder made a moment before by someone else is no error. A
// product folder that is a link is refused, so nothing is written outside the library.
void makeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    const auto status = fs::symlink_status(folder, error);
    if (error || !fs::is_directory(status)) {
        fail(ScreenLibraryErrorCase::folder, "The folder for screen images could not be made: " + folder.string() +
                                                 (error ? " (" + error.message() + ")." : "."));
    }
}

// Writes the bytes to a new temporary file in the target's folder, then moves it into place, so a reader
// sees the whole file or none. `replace` allows an existing file of that name to be replaced.
void writeAtomically(const fs::path& target, const std::vector<std::uint8_t>& data, bool replace) {
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(ScreenLibraryErrorCase::write, "The image could not be saved: " + systemMessage(errno) + ".");
    }
    int error = writeAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
        if (replace) {
            if (std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
        } else {
            error = moveWithoutReplacing(temporary.c_str(), target.c_str());
        }
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail(ScreenLibraryErrorCase::write, "The image could not be saved: " + systemMessage(error) + ".");
    }
}

} // namespace

ScreenLibrary ScreenLibrary::defaultLibrary(const EnvironmentReader& environment) {
    if (auto database = environment(PortfolioStore::databaseVariable); database && !database->empty()) {
        return ScreenLibrary(fs::path(*database).parent_path() / "Screens");
    }
    try {
        return ScreenLibrary(PortfolioStore::defaultDatabasePath(environment).parent_path() / "Screens");
    } catch (const Error& e) {
        fail(ScreenLibraryErrorCase::location, e.sentence());
    }
}

ScreenLibrary ScreenLibrary::defaultLibrary() {
    return defaultLibrary(processEnvironment());
}

ScreenLibrary ScreenLibrary::fallbackLibrary() {
    // Never a fixed name in a shared folder: a new folder, mode 0700, that nobody else can have prepared.
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "BrackenwrightScreens-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        fail(ScreenLibraryErrorCase::location,
             "No folder for screen images could be made: " + systemMessage(errno) + ".");
    }
    return ScreenLibrary(fs::path(pattern));
}

bool ScreenLibrary::isSafeRelativeName(std::string_view relativeName) {
    if (relativeName.empty() || relativeName.front() == '/') return false;
    if (relativeName.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= relativeName.size()) {
        const std::size_t end = std::min(relativeName.find('/', start), relativeName.size());
        if (relativeName.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<fs::path> ScreenLibrary::fileURL(std::string_view relativeName) const {
    if (!isSafeRelativeName(relativeName)) return std::nullopt;
    return root_ / fs::path(std::string(relativeName));
}

std::optional<std::vector<std::uint8_t>> ScreenLibrary::imageData(std::string_view relativeName) const {
    auto file = fileURL(relativeName);
    if (!file) return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(*file, error)) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string ScreenLibrary::save(const std::vector<std::uint8_t>& data, const Uuid& productID,
                                std::string_view fileExtension, const Uuid& imageID) const {
    const std::string name =
        productID.text() + "/" + imageID.text() + "." + (fileExtension == "png" ? "png" : "jpg");
    makeFolder(root_ / productID.text());
    writeAtomically(root_ / name, data, false);
    return name;
}

fs::path ScreenLibrary::iconURL(const Uuid& productID) const {
    return root_ / productID.text() / "icon";
}

void ScreenLibrary::saveIcon(const std::vector<std::uint8_t>& data, const Uuid& productID) const {
    makeFolder(root_ / productID.text());
    writeAtomically(iconURL(productID), data, true);
}

void ScreenLibrary::remove(const std::vector<std::string>& relativeNames) const noexcept {
    for (const std::string& name : relativeNames) {
        try {
            if (auto file = fileURL(name)) {
                std::error_code error;
                fs::remove(*file, error);
            }
        } catch (...) {
            // Whatever could not be removed stays; the next name is handled.
        }
    }
}

void ScreenLibrary::removeFolders(const std::set<Uuid>& keeping) const noexcept {
    try {
        std::error_code error;
        fs::directory_iterator entries(root_, error);
        if (error) return;
        std::vector<fs::path> doomed;
        for (const fs::directory_entry& entry : entries) {
            auto id = Uuid::parse(entry.path().filename().string());
            if (id && !keeping.contains(*id)) doomed.push_back(entry.path());
        }
        for (const fs::path& path : doomed) {
            fs::remove_all(path, error);
        }
    } catch (...) {
        // Whatever could not be removed stays.
    }
}

} // namespace bw
