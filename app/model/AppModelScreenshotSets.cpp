// Store screenshot sets: saving the set the workspace edits, telling which store device a captured screen
// shows, and having AI draft the slides of a set.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/ModelEngines.h"
#include "app/model/ScreenshotSetWork.h"
#include "evolution/ScreenImporter.h"
#include "evolution/ProductPrompt.h"
#include "evolution/ScreenshotExportCheck.h"
#include "evolution/ScreenshotStory.h"
#include "core/PortfolioEntry.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotRules.h"
#include "core/ScreenshotSet.h"
#include "store/PortfolioStore.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

// The work the operations below hand to the workers (named functions: see onWorker).

void saveSet(const std::shared_ptr<PortfolioStore>& store, const ScreenshotSet& set) { store->saveScreenshotSet(set); }

void storeDeviceClass(const std::shared_ptr<PortfolioStore>& store, const Uuid& captureID, ScreenshotDevice device) {
    store->setScreenDeviceClass(captureID, device);
}

// A product no longer in the portfolio fails with the store's sentence.
ScreenshotSet draftSetOnWorker(ModelEngines* engines, const std::optional<PortfolioEntry>& entry,
                               const ScreenshotSet& set, std::stop_token stop) {
    if (!entry) throw StoreError::productNotFound();
    return engines->draftScreenshotStory(*entry, set, std::move(stop));
}

std::vector<ScreenshotSet> fetchSets(const std::shared_ptr<PortfolioStore>& store, const Uuid& productID) {
    return store->fetchScreenshotSets(productID);
}

// The whole file, when it is a regular file (links followed) of at most the importer's limit; otherwise
// the reason, for the owner. Read with the descriptor that was checked, so a file swapped in between is
// never read.
struct ReadScreenFile {
    std::vector<std::uint8_t> bytes;
    std::string problem;
};

ReadScreenFile readScreenFile(const std::filesystem::path& file) {
    ReadScreenFile read;
    // Non-blocking, so a pipe or device named like an image cannot hold the worker.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        read.problem = "The file couldn't be opened.";
        return read;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        read.problem = "Choose an image file, not a folder or device.";
        return read;
    }
    if (static_cast<std::uint64_t>(status.st_size) > ScreenshotScreenImporter::maximumBytes) {
        ::close(descriptor);
        read.problem = "Choose a PNG or JPEG image under 64 MB and 60 megapixels.";
        return read;
    }
    // One byte more than the size checked tells a file that grew meanwhile.
    read.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t got = 0;
    while (got < read.bytes.size()) {
        const ssize_t count = ::read(descriptor, read.bytes.data() + got, read.bytes.size() - got);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            read.bytes.clear();
            read.problem = "The file couldn't be read.";
            return read;
        }
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (got > static_cast<std::size_t>(status.st_size)) {
        read.bytes.clear();
        read.problem = "The file changed while it was read. Add it again.";
        return read;
    }
    read.bytes.resize(got);
    return read;
}

// The file read and imported; the problem or the importer's remark, or none.
struct ImportedScreen {
    bool added = false;
    std::optional<std::string> remark;
};

ImportedScreen importScreenOnWorker(const std::shared_ptr<PortfolioStore>& store, const ScreenLibrary& library,
                                    const std::filesystem::path& file, const Surface& surface, ScreenshotDevice device,
                                    const EngineEnvironment& environment) {
    ReadScreenFile read = readScreenFile(file);
    if (!read.problem.empty()) return {false, read.problem};
    const ScreenshotScreenImporter importer(store, library, environment);
    std::optional<std::string> remark = importer.importScreen(read.bytes, surface, device);
    return {true, std::move(remark)};
}

ScreenshotExportCheck checkExportOnWorker(const ScreenshotSet& set, const std::vector<ScreenshotRule>& destinations,
                                          const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                                          bool jpeg, const SlideWording& wording) {
    return ScreenshotExportCheck::make(set, destinations, screens, library, jpeg, wording);
}

ScreenshotExportReport exportOnWorker(const ScreenshotSet& set, const std::vector<ScreenshotRule>& destinations,
                                      const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                                      const std::filesystem::path& folder, bool jpeg, const SlideWording& wording) {
    return ScreenshotSetExporter::exportScreenshotSet(set, destinations, screens, library, folder, jpeg, wording);
}

} // namespace

QCoro::Task<bool> AppModel::saveScreenshotSet(ScreenshotSet set) {
    const std::shared_ptr<PortfolioStore> db = store();
    // The workspace still holds the set; nothing else changed, so nothing is read again.
    const bool saved = co_await routedWork(*this, &saveSet, db, set);
    co_return saved;
}

QCoro::Task<bool> AppModel::setScreenDeviceClass(ScreenCapture screen, ScreenshotDevice device) {
    const ScreenshotImageCheck check = ScreenshotRules::checkImage(screen.pixelWidth, screen.pixelHeight, device);
    if (!check.usable) {
        setErrorMessage(check.note);
        co_return false;
    }
    // A fitting shape that will be scaled is accepted without a word.
    const std::shared_ptr<PortfolioStore> db = store();
    const bool stored = co_await routedWork(*this, &storeDeviceClass, db, screen.id, device);
    co_await reload();
    co_return stored;
}

QCoro::Task<std::optional<ScreenshotSet>> AppModel::draftScreenshotStory(Uuid productID, ScreenshotSet set) {
    const std::optional<PortfolioEntry> product = entry(productID);
    ModelEngines* drafter = &engines();
    const std::stop_token stop = stopToken();
    std::optional<ScreenshotSet> result = co_await routedWork(*this, &draftSetOnWorker, drafter, product, set, stop);
    // The job changed usage and limits, whatever its outcome; the rest of the model is as it was.
    co_await reloadConnections();
    co_return result;
}

QCoro::Task<std::vector<ScreenshotSet>> AppModel::screenshotSets(Uuid productID) {
    const std::shared_ptr<PortfolioStore> db = store();
    std::optional<std::vector<ScreenshotSet>> sets = co_await routedWork(*this, &fetchSets, db, productID);
    co_return sets ? std::move(*sets) : std::vector<ScreenshotSet>{};
}

QCoro::Task<std::optional<std::string>> AppModel::importScreenshotScreen(std::filesystem::path file, Surface surface,
                                                                         ScreenshotDevice device) {
    const std::string name = file.filename().string();
    const std::shared_ptr<PortfolioStore> db = store();
    const ScreenLibrary screens = library();
    EngineEnvironment environment;
    // The worker dates the new screen with the moment the import began.
    const Date began = now();
    environment.clock = [began] { return began; };
    const Attempt<ImportedScreen> imported =
        co_await attemptedWork(*this, &importScreenOnWorker, db, screens, file, surface, device, environment);
    if (!imported.succeeded()) co_return fileLine(name, imported.sentence());
    if (imported.value->added) co_await reload();
    if (!imported.value->remark) co_return std::nullopt;
    co_return fileLine(name, *imported.value->remark);
}

SlideWording AppModel::slideWording(const Uuid& productID) const {
    const std::optional<PortfolioEntry> product = entry(productID);
    return SlideWording(product ? promptSummary(*product) : std::string());
}

QCoro::Task<ScreenshotExportCheck> AppModel::checkScreenshotExport(ScreenshotSet set,
                                                                   std::vector<ScreenshotRule> destinations,
                                                                   std::vector<ScreenCapture> screens, bool jpeg) {
    const ScreenLibrary folder = library();
    const SlideWording wording = slideWording(set.productID);
    ScreenshotExportCheck check;
    try {
        check = co_await onWorker(workers(), &checkExportOnWorker, set, destinations, screens, folder, jpeg, wording);
    } catch (...) {
        // Only a model that is going refuses the work; an empty check offers nothing to export.
    }
    co_return check;
}

QCoro::Task<ScreenshotExportOutcome> AppModel::exportScreenshotSet(ScreenshotSet set,
                                                                   std::vector<ScreenshotRule> destinations,
                                                                   std::vector<ScreenCapture> screens,
                                                                   std::filesystem::path folder, bool jpeg) {
    const ScreenLibrary screenFolder = library();
    const SlideWording wording = slideWording(set.productID);
    Attempt<ScreenshotExportReport> report = co_await attemptedWork(*this, &exportOnWorker, set, destinations, screens,
                                                                    screenFolder, folder, jpeg, wording);
    ScreenshotExportOutcome outcome;
    if (report.succeeded()) {
        outcome.report = std::move(*report.value);
    } else {
        outcome.failure = report.sentence();
    }
    co_return outcome;
}

} // namespace bw
