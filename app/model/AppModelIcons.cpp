// Product icon discovery: each real product's icon, from its project folders first (the icon its code
// ships), else from its store listing or website, kept in the screen library beside a small record of
// where it came from, and decoded into the model's icon map for the views.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/ModelEngines.h"
#include "context/ProjectIconFinder.h"
#include "core/PortfolioEntry.h"
#include "store/ScreenLibrary.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace bw {

namespace {

constexpr int projectSearchDepth = 8;
constexpr std::int64_t projectSearchEntries = 40000;
constexpr int largestIconSide = 512;
constexpr int smallestIconWidth = 32;
constexpr std::chrono::seconds keepFoundIcon{2592000};
constexpr std::chrono::seconds retryLookup{86400};
constexpr const char* webSource = "web";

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

// The image as PNG, at most `largestSide` on its longer side; none when it does not decode or is narrower
// than an icon can be.
std::optional<std::vector<std::uint8_t>> normalizeIcon(const std::vector<std::uint8_t>& data, int largestSide) {
    QImage image = QImage::fromData(data.data(), static_cast<int>(data.size()));
    if (image.isNull() || image.width() < smallestIconWidth) return std::nullopt;
    if (std::max(image.width(), image.height()) > largestSide) {
        image = image.scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

std::optional<std::vector<std::uint8_t>> normalizedProjectIcon(const std::filesystem::path& file) {
    const std::optional<std::vector<std::uint8_t>> bytes = readFile(file);
    if (!bytes) return std::nullopt;
    return normalizeIcon(*bytes, largestIconSide);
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
    return QImage::fromData(data.data(), static_cast<int>(data.size()));
}

void forgetIcon(const ScreenLibrary& library, const Uuid& productID) {
    std::error_code error;
    std::filesystem::remove(library.iconURL(productID), error);
    std::filesystem::remove(sourceRecordOf(library, productID), error);
}

QImage decodeIconFile(const ScreenLibrary& library, const Uuid& productID) {
    const std::optional<std::vector<std::uint8_t>> bytes = readFile(library.iconURL(productID));
    if (!bytes) return QImage();
    return QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
}

std::optional<std::vector<std::uint8_t>> findIconOnWorker(ModelEngines* engines, const PortfolioEntry& entry,
                                                          std::stop_token stop) {
    return engines->findIcon(entry, std::move(stop));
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
    const std::vector<PortfolioEntry> current = entries();
    const ScreenLibrary screens = library();
    ModelEngines* engineSet = &engines();
    for (const PortfolioEntry& product : current) {
        if (product.product.isSample) continue;
        const Uuid productID = product.id();
        const IconLook look = co_await onWorker(workers(), &lookAtIcon, screens, product);

        bool settled = false;
        if (look.projectIcon) {
            const std::string signature = signatureOf(*look.projectIcon);
            if (look.storedSource == signature) {
                QImage image;
                if (auto known = icons().find(productID); known != icons().end()) image = known->second;
                if (image.isNull()) image = co_await onWorker(workers(), &decodeIconFile, screens, productID);
                if (!image.isNull()) {
                    IconMap updated = icons();
                    updated[productID] = std::move(image);
                    setIcons(std::move(updated));
                    settled = true;
                }
            }
            if (!settled) {
                const std::filesystem::path file = look.projectIcon->url;
                const std::optional<std::vector<std::uint8_t>> data =
                    co_await onWorker(workers(), &normalizedProjectIcon, file);
                if (data) {
                    QImage image = co_await onWorker(workers(), &keepIcon, screens, productID, *data, signature);
                    IconMap updated = icons();
                    if (image.isNull()) {
                        updated.erase(productID);
                    } else {
                        updated[productID] = std::move(image);
                    }
                    setIcons(std::move(updated));
                    settled = true;
                }
            }
        }
        if (settled) continue;

        // The store listing or the website.
        const std::string key = surfacesKey(product);
        const IconAttemptMap& attempts = iconAttempts();
        const auto attempt = attempts.find(productID);
        const bool hasAttempt = attempt != attempts.end();
        const bool force = (look.storedSource && look.storedSource->starts_with("/")) ||
                           (hasAttempt && attempt->second.key != key);
        const std::optional<Date> attemptDate = hasAttempt ? std::optional<Date>(attempt->second.date) : std::nullopt;
        const Date moment = now();
        if (isLookupDue(look.lastFound, attemptDate, force, moment)) {
            IconAttemptMap updated = iconAttempts();
            updated[productID] = IconAttempt{key, moment};
            setIconAttempts(std::move(updated));
            const std::stop_token stop = stopToken();
            const std::optional<std::vector<std::uint8_t>> found =
                co_await onWorker(workers(), &findIconOnWorker, engineSet, product, stop);
            if (found) {
                const std::string source = webSource;
                QImage image = co_await onWorker(workers(), &keepIcon, screens, productID, *found, source);
                IconMap icons = this->icons();
                if (image.isNull()) {
                    icons.erase(productID);
                } else {
                    icons[productID] = std::move(image);
                }
                setIcons(std::move(icons));
            } else if (force) {
                co_await onWorker(workers(), &forgetIcon, screens, productID);
                IconMap icons = this->icons();
                icons.erase(productID);
                setIcons(std::move(icons));
            }
        } else if (!hasAttempt) {
            IconAttemptMap updated = iconAttempts();
            updated[productID] = IconAttempt{key, Date::min()};
            setIconAttempts(std::move(updated));
        }

        if (!icons().contains(productID)) {
            QImage image = co_await onWorker(workers(), &decodeIconFile, screens, productID);
            if (!image.isNull()) {
                IconMap updated = icons();
                updated[productID] = std::move(image);
                setIcons(std::move(updated));
            }
        }
    }
}

} // namespace bw
