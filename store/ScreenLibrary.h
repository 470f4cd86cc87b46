#pragma once

// The folder of screen images beside the database: one folder per product (named by the product id's
// text) holding its captured screens and its icon. Every operation goes straight to the file system; the
// library holds nothing but its root, so copies can be used from any thread at once.

#include "base/Error.h"
#include "base/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Reads one environment variable; nothing when it is unset (the store's reader).
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

enum class ScreenLibraryErrorCase {
    location,   // the default folder could not be found or made
    folder,     // a product folder could not be made
    write,      // an image could not be written
    unsafeName, // a file name that would leave the library
};

class ScreenLibraryError : public Error {
public:
    ScreenLibraryError(ScreenLibraryErrorCase errorCase, const std::string& sentence)
        : Error(sentence), case_(errorCase) {}
    ScreenLibraryErrorCase errorCase() const { return case_; }

private:
    ScreenLibraryErrorCase case_;
};

class ScreenLibrary {
public:
    // A library at the folder; nothing is checked or created.
    explicit ScreenLibrary(std::filesystem::path root) : root_(std::move(root)) {}

    // "Screens" beside the database: beside BRACKENWRIGHT_DATABASE when it is set and not empty, else in
    // the application's data folder (which is made when missing). Makes no folder of its own.
    static ScreenLibrary defaultLibrary(const EnvironmentReader& environment);
    static ScreenLibrary defaultLibrary();
    // The library used when the default one cannot be had: a new folder, private to the user, in the
    // temporary directory.
    static ScreenLibrary fallbackLibrary();

    const std::filesystem::path& root() const { return root_; }

    // Whether a stored relative name stays inside the library: not empty, not absolute, no "..".
    static bool isSafeRelativeName(std::string_view relativeName);
    // The file of a relative name (it need not exist); nothing for a name that would leave the library.
    std::optional<std::filesystem::path> fileURL(std::string_view relativeName) const;
    // The file's bytes; nothing when it is missing, unreadable or named unsafely.
    std::optional<std::vector<std::uint8_t>> imageData(std::string_view relativeName) const;
    // Writes a new screen image of the product ("<product>/<image>.png" for the extension "png", ".jpg"
    // for anything else) and returns its relative name. Throws ScreenLibraryError; no partial file stays.
    std::string save(const std::vector<std::uint8_t>& data, const Uuid& productID, std::string_view fileExtension,
                     const Uuid& imageID = Uuid::random()) const;
    // "<product>/icon", without extension.
    std::filesystem::path iconURL(const Uuid& productID) const;
    // Writes the product's icon, replacing an earlier one. Throws ScreenLibraryError.
    void saveIcon(const std::vector<std::uint8_t>& data, const Uuid& productID) const;
    // Removes each named file; what cannot be removed (or is named unsafely) stays. Never fails.
    void remove(const std::vector<std::string>& relativeNames) const noexcept;
    // Removes every entry of the root named by a UUID that is not in the set. Never fails.
    void removeFolders(const std::set<Uuid>& keeping) const noexcept;

private:
    std::filesystem::path root_;
};

} // namespace bw
