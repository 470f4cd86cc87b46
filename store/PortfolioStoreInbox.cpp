// The launch-plan inbox: the companion app leaves one JSON file per action in the inbox folder; each new
// action becomes an awaiting recommendation of its product. Files are read here, outside the database;
// the database half is one write; a file is removed or set aside only after that write has committed.

#include "core/LaunchPlanHandoff.h"
#include "core/Product.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>

namespace bw {

namespace {

// Which file was read: a file replaced under the same name after reading is left for the next import.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileIdentity identityOf(const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

using Result = PortfolioStore::InboxFileResult;

struct ReadFile {
    Result result = Result::unreadable;
    std::string bytes;
    FileIdentity identity;
};

// Reads a plain file of at most `limit` bytes, never following a link and never blocking on a pipe.
ReadFile readInboxFile(const std::filesystem::path& path, std::uintmax_t limit) {
    ReadFile out;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return out;
    if (!S_ISREG(status.st_mode)) {
        out.result = Result::notRegularFile;
        return out;
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        out.result = errno == ELOOP ? Result::notRegularFile : Result::unreadable;
        return out;
    }
    if (::fstat(file.get(), &status) != 0) return out;
    if (!S_ISREG(status.st_mode)) {
        out.result = Result::notRegularFile;
        return out;
    }
    if (static_cast<std::uintmax_t>(status.st_size) > limit) {
        out.result = Result::tooLarge;
        return out;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return out;
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > limit) {
            out.result = Result::tooLarge;
            return out;
        }
    }
    out.result = Result::added; // read; what becomes of it is decided later
    out.bytes = std::move(bytes);
    out.identity = identityOf(status);
    return out;
}

// Whether the path still names the very file that was read.
bool isSameFile(const std::filesystem::path& path, const FileIdentity& identity) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && identityOf(status) == identity;
}

struct KeptFile {
    std::size_t reportIndex = 0;
    FileIdentity identity;
};

} // namespace

std::vector<PortfolioStore::HandoffImportOutcome> PortfolioStore::insertHandoffs(
    const std::vector<LaunchPlanHandoff>& handoffs, Date createdAt) {
    return write([&](Connection& c) {
        std::vector<HandoffImportOutcome> outcomes;
        outcomes.reserve(handoffs.size());
        for (const LaunchPlanHandoff& handoff : handoffs) {
            if (!records::fetchByKey<Product>(c, handoff.productID)) {
                outcomes.push_back(HandoffImportOutcome::unknownProduct);
                continue;
            }
            auto existing = c.queryOne("SELECT COUNT(*) FROM \"recommendation\" WHERE \"externalID\" = ?",
                                       {toSql(handoff.externalID())});
            if (existing && fromSql<std::int64_t>((*existing)[0], "count") > 0) {
                outcomes.push_back(HandoffImportOutcome::alreadyHere);
                continue;
            }
            records::insert(c, handoff.makeRecommendation(Uuid::random(), createdAt));
            outcomes.push_back(HandoffImportOutcome::added);
        }
        return outcomes;
    });
}

std::vector<PortfolioStore::InboxFileReport> PortfolioStore::importInbox(
    const std::optional<std::filesystem::path>& folder, Date now) {
    std::vector<InboxFileReport> reports;
    const std::optional<std::filesystem::path> inbox = folder ? folder : inboxFolder_;
    if (!inbox) return reports;

    // The folder's direct entries, hidden ones included, in the order listed; an unreadable folder is empty.
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(*inbox, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }

    std::vector<LaunchPlanHandoff> handoffs;
    std::vector<KeptFile> kept;
    for (const auto& path : entries) {
        if (path.extension() != ".json") continue;
        ReadFile file = readInboxFile(path, maxInboxFileBytes);
        if (file.result != Result::added) {
            reports.push_back({path, file.result});
            continue;
        }
        LaunchPlanHandoff handoff;
        try {
            handoff = LaunchPlanHandoff::decode(file.bytes);
        } catch (const std::exception&) {
            reports.push_back({path, Result::malformed});
            continue;
        }
        if (handoff.version >= LaunchPlanHandoff::unsupportedVersion) {
            reports.push_back({path, Result::unsupportedVersion});
            continue;
        }
        kept.push_back({reports.size(), file.identity});
        reports.push_back({path, Result::added});
        handoffs.push_back(std::move(handoff));
    }
    if (handoffs.empty()) return reports;

    // A database error leaves every file where it is, to be tried again.
    const std::vector<HandoffImportOutcome> outcomes = insertHandoffs(handoffs, now);

    for (std::size_t i = 0; i < kept.size(); ++i) {
        InboxFileReport& report = reports[kept[i].reportIndex];
        // A file replaced since it was read holds another action: it stays for the next import.
        const bool unchanged = isSameFile(report.file, kept[i].identity);
        switch (outcomes[i]) {
        case HandoffImportOutcome::added:
        case HandoffImportOutcome::alreadyHere:
            report.result = outcomes[i] == HandoffImportOutcome::added ? Result::added : Result::alreadyHere;
            if (unchanged) ::unlink(report.file.c_str());
            break;
        case HandoffImportOutcome::unknownProduct: {
            report.result = Result::unknownProduct;
            if (!unchanged) break;
            // Renaming replaces a file or link of that name; a folder of that name is never removed.
            std::filesystem::path target = report.file;
            target.replace_extension("unmatched");
            std::filesystem::rename(report.file, target, error);
            break;
        }
        }
    }
    return reports;
}

std::int64_t PortfolioStore::importHandoffs(const std::optional<std::filesystem::path>& folder, Date now) {
    std::int64_t added = 0;
    for (const InboxFileReport& report : importInbox(folder, now)) {
        if (report.result == InboxFileResult::added) ++added;
    }
    return added;
}

} // namespace bw
