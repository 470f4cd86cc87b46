#pragma once

// Decoding a PNG from outside at a cost its size bounds. Only the pixels of its one still picture and what says
// how to show their colours (a colour profile of at most maxProfileBytes, the sRGB mark, gamma and primaries)
// are read: text, animation frames and any other chunk are skipped unread, so a few kilobytes can never inflate
// to hundreds of megabytes of text. Whatever its depth and colour type, the picture decodes to 8 bits a channel
// (RGB32, or ARGB32 where it has transparency), so its pixels take 4 bytes each and no more.

#include <QtGui/QImage>

#include <cstddef>
#include <optional>
#include <string_view>

namespace bw::PngReading {

inline constexpr std::size_t maxProfileBytes = std::size_t{1} << 20;

// The picture of PNG bytes of at most maxWidth × maxHeight pixels; nothing for bytes that are not such a PNG,
// are cut short or are damaged.
std::optional<QImage> decode(std::string_view bytes, std::uint32_t maxWidth, std::uint32_t maxHeight);

} // namespace bw::PngReading
