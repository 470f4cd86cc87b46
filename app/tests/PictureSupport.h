#pragma once

// Pictures for the tests that store or import screens.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace bw::testsupport {

// The PNG file of a picture of one colour.
inline QByteArray pngOf(QSize size, QColor colour = QColor(30, 120, 90)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace bw::testsupport
