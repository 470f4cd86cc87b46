#pragma once

// What adding the owner's images as screens did: how many became screens, and which were left out and why.

#include <cstddef>
#include <string_view>
#include <vector>

namespace bw {

// Why one of the owner's images was left out.
enum class SkippedImageReason { notAnImage, tooLarge };

// The owner's sentence for a left-out image, to follow its file's name.
constexpr std::string_view sentence(SkippedImageReason reason) {
    switch (reason) {
    case SkippedImageReason::notAnImage: return "This isn't an image the app can read.";
    case SkippedImageReason::tooLarge: return "This image is wider or taller than 7680 pixels.";
    }
    return {};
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
