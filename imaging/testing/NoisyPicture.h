#pragma once

// A picture as a photo is, for tests of what reads and writes pictures: every pixel its own colour, so its file
// is as large as a real one of its size (a flat picture of the same size packs into a few kilobytes).

#include <QImage>

#include <cstdint>

namespace bw::testsupport {

inline QImage noisyPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    return image;
}

} // namespace bw::testsupport
