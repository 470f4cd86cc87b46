/*
 * Rehearses an export in memory. For each destination, make takes the slides meant for it, checks
 * their wording, prepares, draws and encodes them, and has validateImage decode the encoded bytes
 * again. Findings collect in one ScreenshotExportCheck, where only the requirements decide whether
 * a destination is ready; changes and suggestions merely inform. reportText turns that result into
 * text, while checkPlayIcon stands apart and shares just the decoding helper with validateImage.
 */
#include "evolution/ScreenshotExportCheck.h"

#include "base/Text.h"
#include "evolution/ScreenshotExport.h"
#include "slide-render/SlideFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>

namespace bw {

namespace {

struct Opened {
    QByteArray format;
    QImage image;
};

// fromRawData does not copy, so the bytes must outlive the reader; they do, because the reader
// ends with this call and the decoded image owns its pixels. Failure shows in the contents: an
// unrecognised file gives an empty format and a broken one a null image, so callers test both.
std::optional<Opened> open(const std::vector<std::uint8_t>& bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Orientation metadata is not applied, so width and height are those of the stored pixels.
    reader.setAutoTransform(false);
    // The format is asked for before read, while the buffer still stands at the start of the
    // image.
    Opened opened{reader.format(), {}};
    opened.image = reader.read();
    return opened;
}

} // namespace

// Returns the first problem only. Undecodable input is ruled out first, because the later checks
// need real pixels.
std::optional<std::string> ScreenshotExportCheck::validateImage(const std::vector<std::uint8_t>& bytes,
                                                                const ScreenshotRule& destination,
                                                                std::int64_t width, std::int64_t height) {
    const std::optional<Opened> opened = open(bytes);
    if (!opened || (opened->format != "png" && opened->format != "jpeg")) return "Use a readable PNG or JPEG.";
    if (opened->image.isNull()) return "Use a readable PNG or JPEG.";
    // The limit concerns the encoded file, not the decoded pixels; a file of exactly playByteLimit
    // bytes passes.
    if (destination.store == ScreenshotRules::googlePlay &&
        static_cast<std::int64_t>(bytes.size()) > ScreenshotSetExporter::playByteLimit)
        return "Image exceeds " + std::to_string(ScreenshotSetExporter::playByteLimit) + " bytes.";
    if (opened->image.width() != width || opened->image.height() != height)
        return "Image dimensions do not match the destination.";
    // This goes by the pixel format, not the pixel values: an image with an alpha channel is
    // refused even when each pixel is fully opaque.
    if (opened->image.hasAlphaChannel()) return "Output must be opaque.";
    // An image that carries no colour information has an invalid colour space and is refused like
    // one in a different space.
    const QColorSpace space = opened->image.colorSpace();
    if (!space.isValid() || space != QColorSpace(QColorSpace::SRgb)) return "Output must use sRGB.";
    return std::nullopt;
}

ScreenshotExportCheck ScreenshotExportCheck::make(const ScreenshotSet& set,
                                                  const std::vector<ScreenshotRule>& destinations,
                                                  const std::vector<ScreenCapture>& screens,
                                                  const ScreenLibrary& library, bool jpeg,
                                                  const SlideWording& wording) {
    ScreenshotExportCheck check;
    // Without this case the loop would add no requirement and the report would say "Ready." for an
    // empty choice.
    if (destinations.empty()) {
        check.requirements.push_back("Choose a destination.");
        check.suggestions.emplace_back(generalAdvice);
        return check;
    }
    for (const ScreenshotRule& destination : destinations) {
        const std::string label = destination.store + ", " + destination.name;
        // The count taken here is compared at the end of the pass; any requirement added in
        // between keeps this destination from being ready.
        const std::size_t before = check.requirements.size();
        if (auto problem = ScreenshotSetExporter::screenProblem(set, destination, screens))
            check.requirements.push_back(label + ": " + *problem);
        // With a maximum of 8 and 10 slides, i runs over 8 and 9 and the line lists slides 9 and
        // 10 by headline. A negative maximum counts as 0, which also keeps the cast to an unsigned
        // index from wrapping round.
        if (destination.maximum < static_cast<std::int64_t>(set.slides.size())) {
            std::vector<std::string> omitted;
            for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(destination.maximum, 0));
                 i < set.slides.size(); ++i)
                omitted.push_back(std::to_string(i + 1) + ". " + set.slides[i].headline);
            check.changes.push_back(label + " omits: " + text::join(omitted, "; "));
            check.suggestions.push_back(label + ": check the shortened story still includes the essential points.");
        }
        // If slidesForDestination throws, this stays empty, so the loop below does nothing and the
        // recorded requirement stands for the whole destination.
        std::vector<ScreenshotSlide> slides;
        try {
            slides = ScreenshotSetExporter::slidesForDestination(set, destination);
        } catch (const std::exception& error) {
            check.requirements.push_back(label + ": " + error.what());
        }
        for (std::size_t i = 0; i < slides.size(); ++i) {
            const std::string output = label + ", output " + std::to_string(i + 1);
            // Wording comes before drawing, so its problems are listed even when the slide then
            // can't be rendered.
            for (const std::string& problem : ScreenshotSetExporter::wordingProblems(slides[i], destination, wording))
                check.requirements.push_back(output + ": " + problem);
            std::optional<PreparedOutput> prepared;
            std::optional<RenderedSlide> rendered;
            try {
                prepared = ScreenshotSetExporter::prepareOutput(slides[i], set, i, destination, screens, library);
                rendered = ScreenshotRenderer::render(prepared->artwork, prepared->size.width, prepared->size.height);
            } catch (const std::exception& error) {
                check.requirements.push_back(output + ": " + error.what());
                // The checks below read prepared and rendered, which may be empty after a failure;
                // the remaining slides are still tried.
                continue;
            }
            if (rendered->textOverflows)
                check.requirements.push_back(output + ": text overflows. Shorten the headline or subline.");
            // The check needs the encoded bytes, since the file size and the stored colour space
            // exist only after encoding.
            const auto bytes = jpeg ? SlideRenderer::jpegData(rendered->image, ScreenshotRenderer::jpegQuality)
                                    : SlideRenderer::pngData(rendered->image);
            if (!bytes) {
                check.requirements.push_back(output + ": couldn't encode the image.");
            } else if (auto problem =
                           validateImage(*bytes, destination, prepared->size.width, prepared->size.height)) {
                check.requirements.push_back(output + ": " + *problem);
            }
            if (destination.plainScreen && (!slides[i].headline.empty() || !slides[i].subline.empty())) {
                check.changes.push_back(output + ": plain screen; headline and subline are omitted from the image: " +
                                        slides[i].headline + " / " + slides[i].subline);
            }
            if (prepared->capture.source == ScreenSource::storeListing)
                check.suggestions.push_back(output + ": replace the listing capture with an original screen when "
                                                     "available.");
        }
        // An unchanged count means that neither the destination nor any of its outputs broke a
        // requirement.
        if (check.requirements.size() == before) {
            check.readyDestinationIDs.push_back(destination.id);
        } else {
            check.changes.push_back(label + ": this destination will be omitted until its requirements are fixed.");
        }
    }
    // Added on both ways out of this method, so suggestions are never empty and reportText needs
    // no substitute line for them.
    check.suggestions.emplace_back(generalAdvice);
    return check;
}

std::string ScreenshotExportCheck::reportText(const ScreenshotExportCheck& check) {
    return text::join(
        {
            "Store requirements",
            check.requirements.empty() ? std::string("Ready.") : text::join(check.requirements, "\n"),
            "Export changes",
            check.changes.empty() ? std::string("No slides or captions omitted.") : text::join(check.changes, "\n"),
            "Editorial suggestions",
            text::join(check.suggestions, "\n"),
        },
        "\n\n");
}

// Each failure gives the same sentence, which states the whole rule. Missing or oversized bytes
// are turned away before anything is decoded.
std::optional<std::string> ScreenshotExportCheck::checkPlayIcon(const std::optional<std::vector<std::uint8_t>>& bytes) {
    const std::string problem = "Use a 512 × 512 PNG with an alpha channel, under 1 MB, in Play Console.";
    if (!bytes || static_cast<std::int64_t>(bytes->size()) > ScreenshotRules::playIconMaxBytes) return problem;
    const std::optional<Opened> opened = open(*bytes);
    if (!opened || opened->format != "png" || opened->image.isNull()) return problem;
    const QImage& image = opened->image;
    // A depth of 32 bits means four 8-bit channels here, so a palette image or one with 16 bits
    // per channel fails even at the right size.
    if (image.width() != ScreenshotRules::playIconSize.width || image.height() != ScreenshotRules::playIconSize.height ||
        image.depth() != 32 || !image.hasAlphaChannel())
        return problem;
    return std::nullopt;
}

} // namespace bw
