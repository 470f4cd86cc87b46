/*
 * Turns web pages, App Store listing screenshots and the owner's image files into ScreenCapture
 * records whose image files lie in the screen library. The three paths share an order: obtain the
 * pictures, save their files, then write the records to the store in one call, and take the files
 * away again when that fails, so no file is left without a record. Crawl and listing captures
 * replace the surface's earlier ones of the same source, while the owner's images are added to
 * what is there. collectScreens drives the first two paths and turns their exceptions into a
 * stored capture state; importScreens drives the third and lets errors through.
 */
#include "evolution/ScreenCollector.h"

#include "base/Text.h"
#include "base/Url.h"
#include "capture/AppStoreScreenshots.h"
#include "capture/CaptureError.h"
#include "capture/CrawlPlanner.h"
#include "capture/WebPageCapturer.h"
#include "core/PortfolioEntry.h"
#include "core/ScreenshotRules.h"
#include "evolution/RunError.h"
#include "imaging/ImageReading.h"
#include "slide-render/SlideFiles.h"
#include "store/PortfolioStore.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace bw {

namespace {

// The device classes an owner's image may be matched against by its pixel size. An iPhone surface
// also offers iPad, and the web kinds share the Mac's class.
std::vector<ScreenshotDevice> candidateDevices(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return {ScreenshotDevice::iPhone, ScreenshotDevice::iPad};
    case SurfaceKind::android: return {ScreenshotDevice::phone, ScreenshotDevice::tablet, ScreenshotDevice::chromebook};
    case SurfaceKind::mac:
    case SurfaceKind::webApp:
    case SurfaceKind::website: return {ScreenshotDevice::mac};
    }
    return {ScreenshotDevice::mac};
}

// An empty file gives an empty vector; nullopt is kept for a file that can't be opened or a read
// that breaks off.
std::optional<std::vector<std::uint8_t>> readFileIfPresent(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A private file name in the temporary folder, removed with the object whatever happened.
class TemporaryFile {
public:
    explicit TemporaryFile(const Uuid& id) : path_(std::filesystem::temp_directory_path() / (id.text() + ".png")) {}
    ~TemporaryFile() {
        // The error_code overload keeps the destructor from throwing, which would end the process
        // while another exception unwinds. A file that was never written is no error here.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would name the same path, and the first of the two destroyed would delete the file
    // under the other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

ScreenCollector::ScreenCollector(std::shared_ptr<PortfolioStore> store, ScreenLibrary library,
                                 std::shared_ptr<const PageCapturing> capturer, FetchFunction listingFetch,
                                 EngineEnvironment environment)
    : store_(std::move(store)), library_(std::move(library)), capturer_(std::move(capturer)),
      listingFetch_(std::move(listingFetch)), environment_(std::move(environment)) {
    // The members are tested because the parameters have already been moved from.
    if (!store_) throw std::invalid_argument("ScreenCollector needs a store");
    if (!capturer_) throw std::invalid_argument("ScreenCollector needs a page capturer");
}

void ScreenCollector::collectScreens(const PortfolioEntry& entry, std::stop_token stop) const {
    // One pass: its captures share what the capturer starts (one browser), closed when the pass ends.
    const std::unique_ptr<const PageCapturing> pass = capturer_->pass();
    for (const Surface& surface : entry.surfaces) {
        if (stop.stop_requested()) return;
        // Passed over before any attempt, so an Android surface gets no capture state either.
        if (surface.kind == SurfaceKind::android) continue;
        // Stays empty when the capture succeeds, so saving the state then clears an error left by
        // an earlier attempt.
        std::optional<std::string> failure;
        try {
            if (isWeb(surface.kind)) {
                captureWebSurface(surface, stop, *pass);
            } else {
                captureStoreListing(surface, stop);
            }
        } catch (const std::exception& error) {
            // An EngineStopped lands here too, but its text is never stored: a stop request can't
            // be withdrawn, so the check that follows returns.
            failure = error.what();
        }
        // A stopped surface was not really attempted: its earlier state stays.
        if (stop.stop_requested()) return;
        try {
            store_->saveCaptureState(SurfaceCaptureState{
                .surfaceID = surface.id,
                .productID = surface.productID,
                .lastAttemptAt = environment_.clock(),
                .lastError = failure,
            });
        } catch (const std::exception&) {
            // The next attempt records its state again.
        }
    }
}

void ScreenCollector::captureWebSurface(const Surface& surface, std::stop_token stop) const {
    // The temporary pass lives until the end of this full expression, so it outlasts the whole
    // capture.
    captureWebSurface(surface, std::move(stop), *capturer_->pass());
}

void ScreenCollector::captureWebSurface(const Surface& surface, std::stop_token stop,
                                        const PageCapturing& capturer) const {
    const std::string address = text::trimWhitespaceAndNewlines(surface.identifier);
    const auto url = Url::parse(address);
    if (!url || !url->hasHost()) throw CaptureError::notAWebAddress();

    struct Taken {
        CapturedPage page;
        CaptureViewport viewport;
    };
    // Pictures stay in memory until both batches are done, so a stop or a failed desktop capture
    // leaves the library and the store untouched.
    std::vector<Taken> taken;
    // The address at both viewports at once: the desktop capture's failure is the surface's, the phone
    // capture's is dropped.
    std::vector<CaptureOutcome> first =
        capturer.captureAll({{address, CaptureViewport::desktop}, {address, CaptureViewport::phone}}, stop);
    taken.push_back({first[0].takePage(), CaptureViewport::desktop});
    if (first[1].succeeded()) {
        taken.push_back({first[1].takePage(), CaptureViewport::phone});
    } else if (stop.stop_requested()) {
        throw EngineStopped();
    }
    // The further pages the desktop capture links to, at each viewport, at once; a failing capture is left
    // out, and the others keep the order asked.
    std::vector<CaptureRequest> further;
    // This reference points into taken and is last used to pick the pages. It must not be used
    // once taken grows again below, since push_back may move the elements.
    const CapturedPage& desktop = taken.front().page;
    for (const std::string& page : CrawlPlanner::pickPages(desktop.links, desktop.finalURL, furtherPages)) {
        // Requests go page by page, with that page's viewports side by side: three further pages
        // at two viewports make six requests, and at most eight records with the first two
        // captures.
        for (CaptureViewport viewport : allCases<CaptureViewport>) further.push_back({page, viewport});
    }
    if (stop.stop_requested()) throw EngineStopped();
    std::vector<CaptureOutcome> outcomes = capturer.captureAll(further, stop);
    if (stop.stop_requested()) throw EngineStopped();
    for (std::size_t index = 0; index < further.size(); ++index) {
        // Outcomes are matched to requests by index, which is where the viewport of a capture
        // comes from.
        if (outcomes[index].succeeded()) taken.push_back({outcomes[index].takePage(), further[index].viewport});
    }

    std::vector<ScreenCapture> records;
    std::vector<std::string> saved;
    try {
        for (const Taken& capture : taken) {
            const std::string fileName =
                library_.save(capture.page.screen.jpeg, surface.productID, "jpg", environment_.newID());
            // Noted right after the save, so the file is removed even if building its record or
            // saving the next file throws.
            saved.push_back(fileName);
            records.push_back(ScreenCapture{
                .id = environment_.newID(),
                .productID = surface.productID,
                .surfaceID = surface.id,
                .source = ScreenSource::crawl,
                .deviceClass = std::nullopt,
                .viewport = capture.viewport,
                .pageURL = capture.page.finalURL,
                .pageTitle = capture.page.title,
                .pageText = text::truncateGraphemes(capture.page.text, ScreenCapture::pageTextLimit),
                .fileName = fileName,
                .pixelWidth = capture.page.screen.width,
                .pixelHeight = capture.page.screen.height,
                .isCurrent = true,
                .capturedAt = environment_.clock(),
            });
        }
        // The files of the captures this makes obsolete go once the write has committed.
        store_->replaceScreenCaptures(surface.id, ScreenSource::crawl, records, library_);
    } catch (...) {
        library_.remove(saved); // no record names them
        throw;
    }
}

void ScreenCollector::captureStoreListing(const Surface& surface, std::stop_token stop) const {
    const std::string bundleID = text::trimWhitespaceAndNewlines(surface.identifier);
    // Returning normally counts as a successful attempt for collectScreens: the state is stored
    // without an error, and earlier screens stay.
    if (bundleID.empty()) return;
    const AppStoreScreenshots listing{listingFetch_};
    const std::vector<EncodedScreen> screens = listing.screens(bundleID, listingScreens);
    // Going on with no records would replace the surface's current listing screens with nothing.
    if (screens.empty()) return;
    // The download isn't given the stop token, so a request made meanwhile is noticed here, before
    // any file is saved.
    if (stop.stop_requested()) throw EngineStopped();

    // Web and Android surfaces don't reach this through collectScreens, which leaves Mac listings
    // as desktop and iPhone listings as phone.
    const CaptureViewport viewport =
        surface.kind == SurfaceKind::mac ? CaptureViewport::desktop : CaptureViewport::phone;
    std::vector<ScreenCapture> records;
    std::vector<std::string> saved;
    try {
        for (const EncodedScreen& screen : screens) {
            const std::string fileName = library_.save(screen.jpeg, surface.productID, "jpg", environment_.newID());
            saved.push_back(fileName);
            records.push_back(ScreenCapture{
                .id = environment_.newID(),
                .productID = surface.productID,
                .surfaceID = surface.id,
                .source = ScreenSource::storeListing,
                .deviceClass = std::nullopt,
                .viewport = viewport,
                .pageURL = {},
                .pageTitle = {},
                .pageText = {},
                .fileName = fileName,
                .pixelWidth = screen.width,
                .pixelHeight = screen.height,
                .isCurrent = true,
                .capturedAt = environment_.clock(),
            });
        }
        // Replaces by source, so the surface's crawled and owner's screens are not part of this
        // write.
        store_->replaceScreenCaptures(surface.id, ScreenSource::storeListing, records, library_);
    } catch (...) {
        library_.remove(saved);
        throw;
    }
}

std::variant<ScreenCapture, SkippedImageReason> ScreenCollector::ownerCapture(const std::vector<std::uint8_t>& image,
                                                                              const Surface& surface) const {
    // The budget is checked on the encoded bytes, before the decoding whose cost it limits.
    if (const auto refused =
            ImageReading::budgetRefusal(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())))
        return skippedReason(*refused);
    const auto decoded = SlideRenderer::loadImage(image, decodeLimit);
    if (!decoded || decoded->isNull()) return SkippedImageReason::notAnImage;
    // A side of exactly 7680 pixels passes and 7681 is refused. This bound is lower than
    // decodeLimit, so a picture 9000 pixels wide can be decoded and still be turned away with the
    // precise reason.
    if (decoded->width() > largestOwnerSide || decoded->height() > largestOwnerSide)
        return SkippedImageReason::tooLarge;
    const std::int64_t width = decoded->width();
    const std::int64_t height = decoded->height();
    // Transparent areas are filled with opaque white, the four ones being the colour and its
    // alpha.
    const auto opaque = SlideRenderer::flatten(*decoded, 1, 1, 1, 1);
    if (!opaque) throw RenderError::couldNotWrite();

    // The renderer writes to a path while the library takes bytes, so the PNG makes a detour
    // through this file. Declaring it before the write means it is removed on a failed write, read
    // or save as well.
    const TemporaryFile temporary(environment_.newID());
    SlideRenderer::write(*opaque, temporary.path(), RenderOutput::Format::png());
    const auto bytes = readFileIfPresent(temporary.path());
    if (!bytes) throw RenderError::couldNotWrite();
    // Saved last, after every check that can refuse the image, so a skipped image leaves no file.
    // From here the caller owns the file: it has to store the record or remove the file, as
    // importScreens does.
    const std::string fileName = library_.save(*bytes, surface.productID, "png", environment_.newID());

    return ScreenCapture{
        .id = environment_.newID(),
        .productID = surface.productID,
        .surfaceID = surface.id,
        .source = ScreenSource::owner,
        .deviceClass = ScreenshotRules::matchingDevice(width, height, candidateDevices(surface.kind)),
        .viewport = std::nullopt,
        .pageURL = {},
        .pageTitle = {},
        .pageText = {},
        .fileName = fileName,
        .pixelWidth = width,
        .pixelHeight = height,
        .isCurrent = true,
        .capturedAt = environment_.clock(),
    };
}

ScreenImport ScreenCollector::importScreens(const std::vector<std::vector<std::uint8_t>>& images,
                                            const Surface& surface) const {
    std::vector<ScreenCapture> records;
    std::vector<SkippedImage> skipped;
    try {
        for (std::size_t index = 0; index < images.size(); ++index) {
            auto outcome = ownerCapture(images[index], surface);
            if (auto* record = std::get_if<ScreenCapture>(&outcome)) {
                records.push_back(std::move(*record));
            } else {
                // The index counts all images passed, not the skipped ones: with three images of
                // which the second is unreadable, added is 2 and the one skipped entry has index
                // 1.
                skipped.push_back({.index = index, .reason = std::get<SkippedImageReason>(outcome)});
            }
        }
        // One insert for the whole import, after the last image, so an error at any image leaves
        // the store unchanged.
        store_->insertScreenCaptures(records);
    } catch (...) {
        // The names come from the records gathered so far, whose files ownerCapture has already
        // saved.
        std::vector<std::string> saved;
        for (const ScreenCapture& record : records) saved.push_back(record.fileName);
        library_.remove(saved); // nothing of this import is stored
        throw;
    }
    return {.added = records.size(), .skipped = std::move(skipped)};
}

} // namespace bw
