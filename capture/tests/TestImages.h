/*
 * Makes image files in memory and reads them back, so that tests can compare sizes and pixels
 * without files on disk: solidImage fills a picture, imageFile encodes it, and decoded turns
 * result bytes into a QImage again.
 */
#pragma once

// Image files made in memory for the capture tests.

#include "imaging/testing/NoisyPicture.h"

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
    // The writer works through the buffer into data, so data is complete once write returns.
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    writer.write(image);
    return data.toStdString();
}

inline std::string solidImage(int width, int height, const char* format, QColor color = Qt::blue) {
    // ARGB32 has an alpha channel, which a transparent colour needs.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return imageFile(image, format);
}

inline QImage decoded(const std::vector<std::uint8_t>& bytes) {
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace bw::testsupport
