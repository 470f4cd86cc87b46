#pragma once

// Store screenshot slides from a headline, a subline, one real product screen and the set's colours, at an
// exact pixel size, through the slide renderer; and their files, written and checked. Pure apart from the
// file written; safe from any thread.

#include "base/Error.h"
#include "slide-render/RenderModel.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// What one slide shows. Colours are hexadecimal text ("#RRGGBB" or "RRGGBB").
struct SlideArtwork {
    std::string headline;
    std::string subline;
    QImage screen;
    std::string background;
    std::optional<std::string> gradientEnd;
    std::string foreground;
    // Only the background and the screen, no text.
    bool plainScreen = false;

    // The colours: unreadable text falls back to white text on "#182B46"; the subline is the text colour at
    // alpha 0.86.
    RenderTheme theme() const;
};

struct RenderedSlide {
    QImage image; // opaque sRGB
    // The text did not fit even at the smallest headline size.
    bool textOverflows = false;
    // Where the screen was drawn (top-left origin); the zero rectangle when none.
    RenderRect screenRect;
    // The union of the headline and subline blocks; the zero rectangle when none.
    RenderRect textRect;
};

class ScreenshotRenderError : public Error {
public:
    enum class Kind { invalidSize, couldNotRender, couldNotWrite, verificationFailed };

    static ScreenshotRenderError invalidSize() { return ScreenshotRenderError(Kind::invalidSize); }
    static ScreenshotRenderError couldNotRender() { return ScreenshotRenderError(Kind::couldNotRender); }
    // `systemError`: the error number of the file-system call that failed (0: none did); its cause follows
    // the sentence ("The screenshot couldn't be written. The disk is full.").
    static ScreenshotRenderError couldNotWrite(int systemError = 0);
    static ScreenshotRenderError verificationFailed() { return ScreenshotRenderError(Kind::verificationFailed); }

    Kind kind() const { return kind_; }
    int systemError() const { return systemError_; }
    static std::string sentenceFor(Kind kind);
    bool operator==(const ScreenshotRenderError& other) const { return kind_ == other.kind_; }

private:
    explicit ScreenshotRenderError(Kind kind, const std::string& cause = {})
        : Error(cause.empty() ? sentenceFor(kind) : sentenceFor(kind) + " " + cause), kind_(kind) {}
    Kind kind_;
    int systemError_ = 0;
};

namespace ScreenshotRenderer {

inline constexpr std::int64_t maximumSide = 7680;
inline constexpr int decodeLimit = 16384;
inline constexpr double jpegQuality = 0.94;
inline constexpr std::string_view fallbackBackground = "#182B46";
inline constexpr double sublineAlpha = 0.86;
// The most memory one decoded picture may take, in megabytes.
inline constexpr int allocationLimitMegabytes = 256;

// The slide at exactly width × height pixels (each 1 to 7680). Throws ScreenshotRenderError.
RenderedSlide render(const SlideArtwork& artwork, std::int64_t width, std::int64_t height);
// Writes the image as a new file (JPEG at quality 0.94, or PNG), then reads it back to check its size,
// colour space and opacity. Throws ScreenshotRenderError couldNotWrite or verificationFailed.
void write(const QImage& image, const std::filesystem::path& path, bool jpeg);
// The picture in the bytes, upright and at most 16384 pixels on its longer side.
std::optional<QImage> loadImage(const std::vector<std::uint8_t>& bytes);

} // namespace ScreenshotRenderer

} // namespace bw
