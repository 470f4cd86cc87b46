#pragma once

// Private temporary folders: made exclusively, mode 0700, never reused.

#include <filesystem>
#include <string>

namespace bw {

// Where private folders are made: $XDG_RUNTIME_DIR when it is ours and closed to others, else $TMPDIR,
// else /tmp (folders made there are themselves mode 0700).
std::filesystem::path temporaryBase();

// A new private folder "<prefix><UUID>" (mode 0700, created exclusively) in temporaryBase(). Throws
// ProcessError (folderFailed) when it cannot be made.
std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix);

// Removes a folder with everything in it, ignoring errors.
void removeFolderQuietly(const std::filesystem::path& folder);

// A private temporary folder, removed with everything in it when the object goes.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& prefix) : path_(makePrivateTemporaryFolder(prefix)) {}
    ~PrivateFolder() { removeFolderQuietly(path_); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace bw
