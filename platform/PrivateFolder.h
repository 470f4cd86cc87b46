#pragma once

// Private temporary folders: made exclusively, mode 0700, never reused.

#include <filesystem>
#include <string>
#include <vector>

namespace bw {

// Where private folders are made: $XDG_RUNTIME_DIR when it is ours and closed to others, else $TMPDIR,
// else /tmp (folders made there are themselves mode 0700).
std::filesystem::path temporaryBase();
// Every place temporaryBase() may choose from, in its order of preference and each once: the runtime folder
// when it qualifies, $TMPDIR when it is a folder, and /tmp.
std::vector<std::filesystem::path> temporaryBases();

// A new private folder "<prefix><UUID>" (mode 0700, created exclusively) in temporaryBase(). Throws
// ProcessError (folderFailed) when it cannot be made.
std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix);
// A new private folder `name` (mode 0700, created exclusively) in `base`. Throws ProcessError (folderFailed,
// with the errno, EEXIST when the name is taken) when it cannot be made.
std::filesystem::path makePrivateFolder(const std::filesystem::path& base, const std::string& name);

// Removes a folder with everything in it, ignoring errors.
void removeFolderQuietly(const std::filesystem::path& folder);

// A private temporary folder, removed with everything in it when the object goes.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& prefix) : path_(makePrivateTemporaryFolder(prefix)) {}
    PrivateFolder(const std::filesystem::path& base, const std::string& name) : path_(makePrivateFolder(base, name)) {}
    ~PrivateFolder() { removeFolderQuietly(path_); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace bw
