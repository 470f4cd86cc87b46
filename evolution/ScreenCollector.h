#pragma once

// Fills the screen library with a product's screens as its users meet them: its web pages captured at both
// viewports with a small crawl of the same site, its App Store listing's screenshots, and image files the
// owner adds.

#include "core/ScreenCapture.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"
#include "evolution/ScreenImport.h"
#include "platform/Fetch.h"
#include "store/ScreenLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

namespace bw {

class PageCapturing;
struct Surface;

class ScreenCollector final : public ScreenCollecting {
public:
    // `capturer` loads pages (the headless browser in the application); `listingFetch` downloads the App Store
    // lookup and its screenshots. Throws std::invalid_argument without a store or a capturer.
    ScreenCollector(std::shared_ptr<PortfolioStore> store, ScreenLibrary library,
                    std::shared_ptr<const PageCapturing> capturer, FetchFunction listingFetch,
                    EngineEnvironment environment = {});

    // Every surface in the entry's order: web surfaces are captured, App Store surfaces get their listing's
    // screenshots, Android surfaces are skipped. Each surface attempted records its SurfaceCaptureState (the
    // failure's sentence, or none). Throws nothing. Blocks while pages load, so it belongs on a worker thread;
    // a stop request ends it where it stands, and the surface it was working on keeps its earlier screens and
    // state. The whole collection is one pass of the capturer (one browser, closed when it returns).
    void collectScreens(const PortfolioEntry& entry, std::stop_token stop = {}) const override;

    // Adds the owner's images to the surface as current screens, each redrawn opaque on white and stored as
    // PNG at its own size. Images that are not images, or wider or taller than 7680 pixels, are skipped.
    // Returns the number added and each image skipped with why. Throws the renderer's, the library's and the
    // store's errors; nothing is inserted then.
    ScreenImport importScreens(const std::vector<std::vector<std::uint8_t>>& images, const Surface& surface) const;

    // One surface of each kind; each throws what stopped it. A web surface's captures are one pass of the
    // capturer, asked in two batches: the address at both viewports, then the further pages it links to.
    void captureWebSurface(const Surface& surface, std::stop_token stop) const;
    void captureStoreListing(const Surface& surface, std::stop_token stop) const;
    // The owner's image as a record with its file saved, or why the data is not a usable image.
    std::variant<ScreenCapture, SkippedImageReason> ownerCapture(const std::vector<std::uint8_t>& image,
                                                                 const Surface& surface) const;

    static constexpr std::size_t furtherPages = 3;
    static constexpr std::size_t listingScreens = 6;
    static constexpr int decodeLimit = 16384;
    static constexpr std::int64_t largestOwnerSide = 7680;

private:
    void captureWebSurface(const Surface& surface, std::stop_token stop, const PageCapturing& capturer) const;

    std::shared_ptr<PortfolioStore> store_;
    ScreenLibrary library_;
    std::shared_ptr<const PageCapturing> capturer_;
    FetchFunction listingFetch_;
    EngineEnvironment environment_;
};

} // namespace bw
