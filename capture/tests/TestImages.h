#pragma once

// Image files made in memory for the capture tests.

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <cstdint>
#include <string>
#include <vector>

namespace bw::testsupport {

inline std::string imageFile(const QImage& image, const char* format,
                             QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    writer.write(image);
    return data.toStdString();
}

inline std::string solidImage(int width, int height, const char* format, QColor color = Qt::blue) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return imageFile(image, format);
}

// A picture as a photo is: every pixel its own colour, so its file is as large as a real one of its size.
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

inline QImage decoded(const std::vector<std::uint8_t>& bytes) {
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace bw::testsupport
