#pragma once

// What adding the owner's images as screens did: how many became screens, and which were left out and why.

#include "base/ImageFormat.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Why one of the owner's images was left out: not a picture at all, one wider or taller than a screen is kept
// at, or one whose decoding would cost more than the decoding budget allows (base/ImageFormat.h), by the limit
// it met.
enum class SkippedImageReason { notAnImage, tooLarge, tooManyPixels, fileTooSmall, tooManyScans };

// The owner's sentence for a left-out image, to follow its file's name.
constexpr std::string_view sentence(SkippedImageReason reason) {
    switch (reason) {
    case SkippedImageReason::notAnImage: return "This isn't an image the app can read.";
    case SkippedImageReason::tooLarge: return "This image is wider or taller than 7680 pixels.";
    case SkippedImageReason::tooManyPixels:
        return "This image has more pixels than the app reads: at most 67 megapixels.";
    case SkippedImageReason::fileTooSmall:
        return "This image claims more than 10 megapixels in a file too small to hold them, so it wasn't read.";
    case SkippedImageReason::tooManyScans:
        return "This JPEG is saved in more passes than the app reads. Save it again as a PNG or a plain JPEG.";
    }
    return {};
}

// The reason for a picture the decoding budget refuses.
constexpr SkippedImageReason skippedReason(ImageBudget::Refusal refusal) {
    switch (refusal) {
    case ImageBudget::Refusal::tooManyPixels: return SkippedImageReason::tooManyPixels;
    case ImageBudget::Refusal::fileTooSmall: return SkippedImageReason::fileTooSmall;
    case ImageBudget::Refusal::tooManyScans: return SkippedImageReason::tooManyScans;
    }
    return SkippedImageReason::notAnImage;
}

// The owner's line for one of their files that was left out, or added with a remark: the file's name, ": " and
// the sentence. Every way of adding the owner's pictures names its files so.
inline std::string fileLine(std::string_view fileName, std::string_view sentence) {
    std::string line(fileName);
    line += ": ";
    line += sentence;
    return line;
}

struct SkippedImage {
    std::size_t index = 0; // its place among the images passed
    SkippedImageReason reason = SkippedImageReason::notAnImage;

    friend bool operator==(const SkippedImage&, const SkippedImage&) = default;
};

struct ScreenImport {
    std::size_t added = 0;
    std::vector<SkippedImage> skipped; // in the order the images were passed

    friend bool operator==(const ScreenImport&, const ScreenImport&) = default;
};

} // namespace bw
