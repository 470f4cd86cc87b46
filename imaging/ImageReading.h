#pragma once

// Decoding pictures from outside (downloaded screenshots and icons, files in project folders, pictures the
// owner imports) within a bound. Only PNG, JPEG, WebP, GIF and ICO are read, told from the bytes; a header
// that claims more pixels than the decoding budget (base/ImageFormat.h) allows is refused before anything is
// decoded, and so is a JPEG whose scans would pass over its blocks more often than the budget allows; of an
// animation only the first frame is decoded, and a PNG (alone or in an icon file) is read by a reader that
// reads its pixels alone (imaging/PngReading.h), so a small file costs little time and memory whatever it
// claims. Safe to call from any thread.

#include "base/ImageFormat.h"

#include <QtGui/QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace bw::ImageReading {

// The largest file decodeFile() reads: no picture within the budget needs more.
inline constexpr std::uintmax_t maxFileBytes = std::uintmax_t{256} * 1024 * 1024;

// The image at `index` of the bytes (an icon file holds several; every other format one, or an animation's
// first frame), upright (its orientation tag applied) and at most maxPixelSize pixels on its longer side (never
// enlarged). Nothing when the bytes are not such an image, when its header claims more than the budget allows,
// or when it cannot be decoded. The pixels never point into the bytes.
std::optional<QImage> decode(std::string_view bytes, int maxPixelSize, std::size_t index = 0);

// Why the image at `index` of the bytes is not decoded for what decoding it would cost (base/ImageFormat.h);
// nothing when it may be, or when the bytes hold no such image (decode() tells that).
std::optional<ImageBudget::Refusal> budgetRefusal(std::string_view bytes, std::size_t index = 0);

// The same for the first image of a file; only a regular file of at most maxFileBytes is read (opening a FIFO
// or a device could wait for ever).
std::optional<QImage> decodeFile(const std::filesystem::path& path, int maxPixelSize);

} // namespace bw::ImageReading
