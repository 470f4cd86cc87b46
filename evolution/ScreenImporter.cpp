/*
 * Takes the bytes of a picture the owner chose and turns them into a PNG in the screen library
 * plus a capture record in the store. The checks run from cheap to costly: byte count, the
 * dimensions in the header, the decoding budget, and only then the full decode and the device's
 * shape rules. An accepted picture is redrawn at its own size by the slide renderer, written to a
 * temporary folder, read back and saved. The library file is saved before the record is inserted,
 * so a failed insert has to take that file away again.
 */
#include "evolution/ScreenImporter.h"

#include "base/ImageFormat.h"
#include "core/ScreenCapture.h"
#include "evolution/ScreenImport.h"
#include "evolution/ScreenshotRenderer.h"
#include "evolution/ScreenshotStory.h"
#include "imaging/ImageReading.h"
#include "store/PortfolioStore.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace bw {

namespace {

// Also the answer when the header or the picture can't be read, which is why it names the formats
// as well as the limits.
constexpr std::string_view tooLarge = "Choose a PNG or JPEG image under 64 MB and 60 megapixels.";

// A folder private to the user in the system's temporary folder, removed with the object.
class PrivateFolder {
public:
    PrivateFolder() {
        // mkdtemp needs six X characters at the end and replaces them in place, so the pattern is
        // a mutable string and becomes the path only after the call has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-screen-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path_ = pattern;
    }
    ~PrivateFolder() {
        // Destructors are noexcept by default, so a throwing remove_all would end the program;
        // this overload reports into the error code instead.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScreenshotRenderError::couldNotWrite();
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

ScreenshotScreenImporter::ScreenshotScreenImporter(std::shared_ptr<PortfolioStore> store, ScreenLibrary library,
                                                   EngineEnvironment environment)
    : store_(std::move(store)), library_(std::move(library)), environment_(std::move(environment)) {
    // Tests the member, because the parameter has already been moved from.
    if (!store_) throw std::invalid_argument("ScreenshotScreenImporter needs a store");
}

std::optional<std::string> ScreenshotScreenImporter::importScreen(const std::vector<std::uint8_t>& bytes,
                                                                  const Surface& surface,
                                                                  ScreenshotDevice device) const {
    if (bytes.size() > maximumBytes) throw ScreenshotSetError::problem(std::string(tooLarge));
    // Read only as the format the bytes show: a guessing reader may take them for a picture that draws other
    // files into itself.
    // The size as stored in the file, before its orientation is applied, from its header alone (a reader asked
    // for the size may read much more: a PNG's texts, for one).
    const auto header = readImageHeader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!header) throw ScreenshotSetError::problem(std::string(tooLarge));
    const ImagePixelSize stored = header->images.front();
    // Checking the sides first bounds the product at 16384 x 16384 = 268,435,456. A 10000 x 6000
    // picture has exactly 60,000,000 pixels and passes; 10000 x 6001 is refused.
    if (stored.width < 1 || stored.height < 1 || stored.width > maximumSide || stored.height > maximumSide ||
        stored.width * stored.height > maximumPixels)
        throw ScreenshotSetError::problem(std::string(tooLarge));

    // Within those limits, a picture whose decoding would cost more than the budget allows is refused with the
    // limit it met.
    if (const auto refused =
            ImageReading::budgetRefusal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        throw ScreenshotSetError::problem(std::string(sentence(skippedReason(*refused))));

    const std::optional<QImage> picture = ScreenshotRenderer::loadImage(bytes);
    if (!picture) throw ScreenshotSetError::problem(std::string(tooLarge));

    // From here on the size of the decoded picture counts, not the one in the header. A usable
    // picture may still carry a note, which is returned at the end.
    const ScreenshotImageCheck check = ScreenshotRules::checkImage(picture->width(), picture->height(), device);
    if (!check.usable) throw ScreenshotSetError::problem(check.note.value_or("This image doesn't match this device."));

    // No words and a plain screen: only the picture is drawn, on white, with the output size equal
    // to the picture's.
    const SlideArtwork artwork{.headline = {},
                               .subline = {},
                               .screen = *picture,
                               .background = "#FFFFFF",
                               .gradientEnd = std::nullopt,
                               .foreground = "#FFFFFF",
                               .plainScreen = true};
    const RenderedSlide rendered = ScreenshotRenderer::render(artwork, picture->width(), picture->height());

    // Lives until the function returns or throws, so the temporary PNG goes away on either path.
    const PrivateFolder temporary;
    const std::filesystem::path file = temporary.path() / (environment_.newID().text() + ".png");
    ScreenshotRenderer::write(rendered.image, file, false);
    const std::vector<std::uint8_t> png = readFile(file);

    const std::string fileName = library_.save(png, surface.productID, "png", environment_.newID());
    ScreenCapture capture;
    capture.id = environment_.newID();
    capture.productID = surface.productID;
    capture.surfaceID = surface.id;
    capture.source = ScreenSource::owner;
    capture.deviceClass = device;
    capture.viewport = std::nullopt;
    capture.fileName = fileName;
    capture.pixelWidth = picture->width();
    capture.pixelHeight = picture->height();
    capture.isCurrent = true;
    capture.capturedAt = environment_.clock();
    // Without a record nothing would refer to the saved file, so it is removed before the same
    // exception goes on to the caller.
    try {
        store_->insertScreenCaptures({capture});
    } catch (...) {
        library_.remove({fileName});
        throw;
    }
    return check.note;
}

} // namespace bw
