#pragma once

// The format of image bytes from outside, told from the bytes alone. Only formats that hold nothing but pixels
// are named: a reader left to guess may pick a format that draws other files into the picture (SVG images
// that name a local file, for one), and a name or suffix says nothing about what the bytes are.

#include <optional>
#include <string_view>

namespace bw {

// "png", "jpeg", "webp", "gif" or "ico" (the image readers' names of those formats) by the bytes' signature;
// nothing for anything else.
inline std::optional<std::string_view> pixelImageFormat(std::string_view bytes) {
    const auto startsWith = [bytes](std::string_view signature, std::size_t at = 0) {
        return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
    };
    using namespace std::string_view_literals;
    if (startsWith("\x89PNG\r\n\x1A\n"sv)) return "png";
    if (startsWith("\xFF\xD8\xFF"sv)) return "jpeg";
    if (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8)) return "webp";
    if (startsWith("GIF87a"sv) || startsWith("GIF89a"sv)) return "gif";
    // An icon directory: reserved zero, type 1 and at least one image.
    if (startsWith("\x00\x00\x01\x00"sv) && bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0)) return "ico";
    return std::nullopt;
}

} // namespace bw
