// The experience tab's operations: capturing a product's screens, reviewing one journey through them with
// AI, adding the owner's own screenshots, removing a screen, and the look-ups the tab reads.

#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/Lookup.h"
#include "app/model/ModelEngines.h"
#include "app/model/OperationFrame.h"
#include "core/ExperienceReview.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ScreenCapture.h"
#include "evolution/ExperienceReviewer.h"
#include "store/PortfolioStore.h"
#include "store/ScreenLibrary.h"
#include "store/StoreError.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace bw {

namespace {

constexpr const char* someFilesNotImages = "Some of those files couldn't be read as images, so they weren't added.";

void collectOnWorker(ModelEngines* engines, const PortfolioEntry& entry, std::stop_token stop) {
    engines->collectScreens(entry, std::move(stop));
}

// A product no longer in the portfolio fails with the store's sentence, one without screens with the review's.
void reviewOnWorker(ModelEngines* engines, const std::optional<PortfolioEntry>& entry, std::stop_token stop) {
    if (!entry) throw StoreError::productNotFound();
    if (!engines->reviewExperience(*entry, std::move(stop))) throw ExperienceError::noScreens();
}

ScreenImport importOnWorker(ModelEngines* engines, const std::vector<std::vector<std::uint8_t>>& images,
                            const Surface& surface) {
    return engines->importScreenshots(images, surface);
}

// The chosen files that could be read: each one's name and whole contents, in order.
struct ReadFiles {
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> contents;
};

// A file that can't be read (missing, not a regular file, unreadable) is left out.
ReadFiles readFiles(const std::vector<std::filesystem::path>& files) {
    ReadFiles read;
    for (const std::filesystem::path& file : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) continue;
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        read.names.push_back(file.filename().string());
        read.contents.push_back(std::move(bytes));
    }
    return read;
}

// The owner's message when images were left out: the general sentence, then, after a blank line, one line per
// file naming it and saying why.
std::string skippedMessage(const ScreenImport& imported, const std::vector<std::string>& names) {
    std::string message = someFilesNotImages;
    message += '\n';
    for (const SkippedImage& skipped : imported.skipped) {
        if (skipped.index >= names.size()) continue;
        message += '\n';
        message += fileLine(names.at(skipped.index), sentence(skipped.reason));
    }
    return message;
}

// The image files go only once the write has committed.
std::vector<std::string> removeOnWorker(const std::shared_ptr<PortfolioStore>& store, const Uuid& screenID,
                                        const ScreenLibrary& library) {
    return store->removeScreenCapture(screenID, library);
}

} // namespace

std::vector<ScreenCapture> AppModel::screensForProduct(const Uuid& productID) const {
    std::vector<ScreenCapture> found;
    for (const ScreenCapture& screen : screens()) {
        if (screen.productID == productID && screen.isCurrent) found.push_back(screen);
    }
    return found;
}

std::vector<ExperienceReview> AppModel::experienceReviewsForProduct(const Uuid& productID) const {
    std::vector<ExperienceReview> found;
    for (const ExperienceReview& review : reviews()) {
        if (review.productID == productID) found.push_back(review);
    }
    return found;
}

std::optional<SurfaceCaptureState> AppModel::captureStateForSurface(const Uuid& surfaceID) const {
    return firstMatchingID(captureStates(), surfaceID, &SurfaceCaptureState::surfaceID);
}

std::optional<ScreenCapture> AppModel::screenWithID(const Uuid& screenID) const {
    return firstMatchingID(screens(), screenID);
}

QCoro::Task<void> AppModel::captureScreens(Uuid productID) {
    const BusyMark mark(*this, BusySet::capturingProducts, productID);
    if (!mark.claimed()) co_return;

    if (const std::optional<PortfolioEntry> product = entry(productID)) {
        try {
            ModelEngines* collector = &engines();
            const std::stop_token stop = stopToken();
            co_await onWorker(workers(), &collectOnWorker, collector, *product, stop);
        } catch (...) {
            // The collector keeps each surface's outcome in its capture state; the tab shows it from there.
        }
    }
    co_await reload();
}

QCoro::Task<void> AppModel::reviewExperience(Uuid productID) {
    const BusyMark mark(*this, BusySet::reviewingProducts, productID);
    if (!mark.claimed()) co_return;

    const std::optional<PortfolioEntry> product = entry(productID);
    ModelEngines* reviewer = &engines();
    const std::stop_token stop = stopToken();
    co_await routedWork(*this, &reviewOnWorker, reviewer, product, stop);
    co_await reload();
    // The review's job changed usage and limits, whatever its outcome.
    co_await reloadConnections();
}

QCoro::Task<void> AppModel::importScreenshots(Surface surface, std::vector<std::filesystem::path> files) {
    ReadFiles read;
    try {
        read = co_await onWorker(workers(), &readFiles, files);
    } catch (...) {
        co_return; // the model is going
    }
    if (read.contents.empty()) co_return;

    ModelEngines* collector = &engines();
    const std::optional<ScreenImport> imported =
        co_await routedWork(*this, &importOnWorker, collector, read.contents, surface);
    if (imported && imported->added < read.contents.size()) setErrorMessage(skippedMessage(*imported, read.names));
    co_await reload();
}

QCoro::Task<void> AppModel::removeScreen(Uuid screenID) {
    const std::shared_ptr<PortfolioStore> db = store();
    const ScreenLibrary screenFolder = library();
    const std::optional<std::vector<std::string>> removed =
        co_await routedWork(*this, &removeOnWorker, db, screenID, screenFolder);
    static_cast<void>(removed);
    co_await reload();
}

} // namespace bw
