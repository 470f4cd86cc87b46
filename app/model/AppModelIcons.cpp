// Product icon discovery: each real product's icon, from its project folders first (the icon its code
// ships), else from its store listing or website, kept in the screen library beside a small record of
// where it came from, and decoded into the model's icon map for the views.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "base/ImageFormat.h"
#include "capture/ScreenImage.h"
#include "context/ProjectFiles.h"
#include "context/ProjectIconFinder.h"
#include "core/PortfolioEntry.h"
#include "store/ScreenLibrary.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

constexpr int projectSearchDepth = 8;
constexpr std::int64_t projectSearchEntries = 40000;
constexpr int largestIconSide = 512;
constexpr std::chrono::seconds keepFoundIcon{2592000};
constexpr std::chrono::seconds retryLookup{86400};
constexpr const char* webSource = "web";
constexpr std::chrono::milliseconds lookupTrip{50};

std::filesystem::path sourceRecordOf(const ScreenLibrary& library, const Uuid& productID) {
    return library.iconURL(productID).parent_path() / "icon-source";
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return bytes;
}

// What is known of a product's icon before anything is decided: the stored source, the project icon, and
// when the saved icon file was last written.
struct IconLook {
    std::optional<std::string> storedSource;
    std::optional<ProjectIcon> projectIcon;
    std::optional<Date> lastFound;
    // The saved icon file decoded, when there is one and the model does not hold the product's icon yet.
    QImage savedImage;
};

IconLook lookAtIcon(const ScreenLibrary& library, const PortfolioEntry& entry) {
    IconLook look;
    if (auto record = readFile(sourceRecordOf(library, entry.id()))) look.storedSource.emplace(record->begin(), record->end());
    look.projectIcon = ProjectIconFinder::findProjectIcon(entry.locations, projectSearchDepth, projectSearchEntries);
    std::error_code error;
    const auto written = std::filesystem::last_write_time(library.iconURL(entry.id()), error);
    if (!error) {
        look.lastFound = std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(written));
    }
    return look;
}

// The project signature: the plain path, "|", the whole seconds since 1970 of its modification date.
std::string signatureOf(const ProjectIcon& icon) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(icon.modified.time_since_epoch()).count();
    return icon.url.string() + "|" + std::to_string(seconds);
}

// The image in PNG, JPEG, WebP, GIF or ICO (told from its bytes; no other format is ever decoded, so a file
// that only claims to be an image draws nothing else into it); null for anything else.
QImage decodePixelImage(const std::vector<std::uint8_t>& data) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    const auto format = pixelImageFormat(bytes);
    if (!format) return QImage();
    return QImage::fromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                            std::string(*format).c_str());
}

// Project icon files that gave no icon, with the size and modification time they had then: such a file is
// not read again until it changes.
class FailedIconFiles {
public:
    struct Stamp {
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    bool contains(const std::filesystem::path& file, const Stamp& stamp) {
        const std::lock_guard lock(mutex_);
        const auto found = failed_.find(file);
        return found != failed_.end() && found->second == stamp;
    }
    void remember(const std::filesystem::path& file, const Stamp& stamp) {
        const std::lock_guard lock(mutex_);
        failed_[file] = stamp;
    }
    void forget(const std::filesystem::path& file) {
        const std::lock_guard lock(mutex_);
        failed_.erase(file);
    }

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, Stamp> failed_;
};

FailedIconFiles& failedIconFiles() {
    static FailedIconFiles files;
    return files;
}

// The project icon as PNG, at most the icon size: read only when it is a regular file no larger than what the
// folder readers take, and not at all while it is the same file that failed before.
std::optional<std::vector<std::uint8_t>> normalizedProjectIcon(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const FailedIconFiles::Stamp stamp{static_cast<std::int64_t>(info.st_size), info.st_mtim.tv_sec,
                                       info.st_mtim.tv_nsec};
    FailedIconFiles& failed = failedIconFiles();
    if (failed.contains(file, stamp)) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> png;
    if (static_cast<std::uint64_t>(info.st_size) <= ProjectFiles::readLimit) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done == bytes.size()) {
            png = ScreenImage::iconPNG(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                       largestIconSide);
        }
    }
    ::close(fd);
    if (png) {
        failed.forget(file);
    } else {
        failed.remember(file, stamp);
    }
    return png;
}

// Saves the icon and its source record, each failure ignored on its own; the decoded image (null when the
// data does not decode).
QImage keepIcon(const ScreenLibrary& library, const Uuid& productID, const std::vector<std::uint8_t>& data,
                const std::string& source) {
    try {
        library.saveIcon(data, productID);
    } catch (const std::exception&) {
    }
    const std::filesystem::path record = sourceRecordOf(library, productID);
    const std::filesystem::path temporary = record.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << source;
    }
    std::error_code error;
    std::filesystem::rename(temporary, record, error);
    if (error) std::filesystem::remove(temporary, error);
    return decodePixelImage(data);
}

void forgetIcon(const ScreenLibrary& library, const Uuid& productID) {
    std::error_code error;
    std::filesystem::remove(library.iconURL(productID), error);
    std::filesystem::remove(sourceRecordOf(library, productID), error);
}

QImage decodeIconFile(const ScreenLibrary& library, const Uuid& productID) {
    const std::optional<std::vector<std::uint8_t>> bytes = readFile(library.iconURL(productID));
    if (!bytes) return QImage();
    return decodePixelImage(*bytes);
}

// What is known of each product's icon, in the products' order; the saved icon is decoded for the products
// whose icon `held` does not name.
std::vector<IconLook> lookAtIcons(const ScreenLibrary& library, const std::vector<PortfolioEntry>& products,
                                  const std::set<Uuid>& held) {
    std::vector<IconLook> looks;
    looks.reserve(products.size());
    for (const PortfolioEntry& product : products) {
        IconLook look = lookAtIcon(library, product);
        if (look.lastFound && !held.contains(product.id())) look.savedImage = decodeIconFile(library, product.id());
        looks.push_back(std::move(look));
    }
    return looks;
}

using FoundIcon = std::optional<std::vector<std::uint8_t>>;

// The store or web icons of the products at `places`, looked up one after another; at least the first is. The
// lookups after the first end the trip once one of them found an icon or the trip has lasted `lookupTrip`, so
// that what a network finds shows as it comes; lookups that fail at once (behind a name server found silent,
// every lookup after the first) take one trip between them, not one each.
std::vector<FoundIcon> findIconsOnWorker(ModelEngines* engines,
                                         const std::shared_ptr<const std::vector<PortfolioEntry>>& products,
                                         const std::vector<std::size_t>& places, std::stop_token stop) {
    std::vector<FoundIcon> found;
    const auto began = std::chrono::steady_clock::now();
    for (const std::size_t place : places) {
        if (!found.empty() &&
            (found.back() || stop.stop_requested() || std::chrono::steady_clock::now() - began >= lookupTrip))
            break;
        found.push_back(engines->findIcon((*products)[place], stop));
    }
    return found;
}

// Every surface identifier, sorted, joined with "|".
std::string surfacesKey(const PortfolioEntry& entry) {
    std::vector<std::string> identifiers;
    for (const Surface& surface : entry.surfaces) identifiers.push_back(surface.identifier);
    std::sort(identifiers.begin(), identifiers.end());
    std::string key;
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        if (index > 0) key += "|";
        key += identifiers[index];
    }
    return key;
}

bool isLookupDue(std::optional<Date> lastFound, std::optional<Date> lastAttempt, bool force, Date now) {
    if (force) return true;
    // Compared as dates: the distant past minus now does not fit a duration.
    return (!lastFound || *lastFound < now - keepFoundIcon) && (!lastAttempt || *lastAttempt < now - retryLookup);
}

} // namespace

QCoro::Task<void> AppModel::refreshProductIcons() {
    std::vector<PortfolioEntry> walked;
    std::set<Uuid> held;
    for (const PortfolioEntry& product : entries()) {
        if (product.product.isSample) continue;
        if (icons().contains(product.id())) held.insert(product.id());
        walked.push_back(product);
    }
    if (walked.empty()) co_return;
    const auto shared = std::make_shared<const std::vector<PortfolioEntry>>(std::move(walked));
    const std::vector<PortfolioEntry>& products = *shared;
    const ScreenLibrary screens = library();
    ModelEngines* engineSet = &engines();
    // Every product is looked at in one go: a pass with nothing to find is one trip to a worker.
    const std::vector<IconLook> looks = co_await onWorker(workers(), &lookAtIcons, screens, products, held);

    // What this pass found is put into the model in one change each for the icons and the attempts, before
    // each wait and at the end, over whatever the model holds by then (another pass may have changed it). A
    // change costs what it carries, not what the model holds.
    IconMap foundIcons; // a null image takes the product's icon away
    IconAttemptMap madeAttempts;
    const auto publish = [&] {
        if (!foundIcons.empty()) updateIcons(std::exchange(foundIcons, {}));
        if (!madeAttempts.empty()) updateIconAttempts(std::exchange(madeAttempts, {}));
    };
    // The attempt the pass goes by: its own, else the model's.
    const auto attemptOf = [&](const Uuid& productID) -> std::optional<IconAttempt> {
        if (auto made = madeAttempts.find(productID); made != madeAttempts.end()) return made->second;
        const IconAttemptMap& attempts = iconAttempts();
        if (auto stored = attempts.find(productID); stored != attempts.end()) return stored->second;
        return std::nullopt;
    };
    // Whether the store or web lookup of the product at `index` is due at `moment`, and if so whether it is
    // forced (its saved icon came from a project folder that gives none now, or its surfaces changed).
    const auto lookupDue = [&](std::size_t index, Date moment) -> std::optional<bool> {
        const IconLook& look = looks[index];
        const std::optional<IconAttempt> attempt = attemptOf(products[index].id());
        const bool force = (look.storedSource && look.storedSource->starts_with("/")) ||
                           (attempt && attempt->key != surfacesKey(products[index]));
        const std::optional<Date> attemptDate = attempt ? std::optional<Date>(attempt->date) : std::nullopt;
        if (!isLookupDue(look.lastFound, attemptDate, force, moment)) return std::nullopt;
        return force;
    };
    // Lookups recorded as attempted and not yet made, with whether each is forced; lookups made and not yet
    // taken in, by the product's place in the walk.
    std::map<std::size_t, bool> claimed;
    std::map<std::size_t, FoundIcon> lookedUp;
    const auto holds = [&](const Uuid& productID) {
        if (auto found = foundIcons.find(productID); found != foundIcons.end()) return !found->second.isNull();
        return icons().contains(productID);
    };

    for (std::size_t index = 0; index < products.size(); ++index) {
        const PortfolioEntry& product = products[index];
        const IconLook& look = looks[index];
        const Uuid productID = product.id();
        // Set once the saved icon file was written or removed here: what was read of it before is stale.
        bool rewritten = false;

        bool settled = false;
        if (look.projectIcon) {
            const std::string signature = signatureOf(*look.projectIcon);
            if (look.storedSource == signature && (holds(productID) || !look.savedImage.isNull())) {
                if (!holds(productID)) foundIcons[productID] = look.savedImage;
                settled = true;
            }
            if (!settled) {
                const std::filesystem::path file = look.projectIcon->url;
                publish();
                const std::optional<std::vector<std::uint8_t>> data =
                    co_await onWorker(workers(), &normalizedProjectIcon, file);
                if (data) {
                    QImage image = co_await onWorker(workers(), &keepIcon, screens, productID, *data, signature);
                    rewritten = true;
                    foundIcons[productID] = std::move(image);
                    settled = true;
                }
            }
        }
        if (settled) continue;

        // The store listing or the website.
        const Date moment = now();
        std::optional<bool> dueForce;
        if (const auto claim = claimed.find(index); claim != claimed.end()) {
            dueForce = claim->second;
        } else {
            dueForce = lookupDue(index, moment);
            if (!dueForce && !attemptOf(productID)) madeAttempts[productID] = IconAttempt{surfacesKey(product), Date::min()};
        }
        if (dueForce) {
            const bool force = *dueForce;
            if (!claimed.contains(index)) {
                // This product's lookup and those of the products right after it that have nothing but a due
                // lookup to do are recorded as attempted before the first of them begins, and made in as few
                // trips as the lookups allow.
                for (std::size_t next = index; next < products.size(); ++next) {
                    const std::optional<bool> nextForce = next == index ? dueForce : lookupDue(next, moment);
                    if (next > index && (looks[next].projectIcon || !nextForce)) break;
                    claimed.emplace(next, *nextForce);
                    madeAttempts[products[next].id()] = IconAttempt{surfacesKey(products[next]), moment};
                }
            }
            publish();
            if (!lookedUp.contains(index)) {
                std::vector<std::size_t> places;
                for (std::size_t next = index; claimed.contains(next) && !lookedUp.contains(next); ++next)
                    places.push_back(next);
                const std::stop_token stop = stopToken();
                std::vector<FoundIcon> results =
                    co_await onWorker(workers(), &findIconsOnWorker, engineSet, shared, places, stop);
                for (std::size_t at = 0; at < results.size(); ++at) lookedUp.emplace(places[at], std::move(results[at]));
            }
            claimed.erase(index);
            const auto result = lookedUp.find(index);
            const FoundIcon found = std::move(result->second);
            lookedUp.erase(result);
            if (found) {
                const std::string source = webSource;
                foundIcons[productID] = co_await onWorker(workers(), &keepIcon, screens, productID, *found, source);
                rewritten = true;
            } else if (force) {
                co_await onWorker(workers(), &forgetIcon, screens, productID);
                rewritten = true;
                foundIcons[productID] = QImage();
            }
        }

        if (!holds(productID)) {
            QImage image;
            if (!rewritten) {
                image = look.savedImage;
            } else {
                publish();
                image = co_await onWorker(workers(), &decodeIconFile, screens, productID);
            }
            if (!image.isNull()) foundIcons[productID] = std::move(image);
        }
    }
    publish();
}

} // namespace bw
