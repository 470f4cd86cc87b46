#pragma once

#include "imaging/testing/NoisyPicture.h"
#include "slide-render/RenderModel.h"

#include <QColor>
#include <QColorSpace>
#include <QImage>

#include <cmath>
#include <cstdint>

namespace bw::testsupport {

// A picture of one colour, tagged sRGB.
inline QImage solidPicture(int width, int height, const QColor& color,
                           QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    image.fill(color);
    return image;
}

inline RenderImage placed(const QImage& image, ImageRole role, ImagePlacement placement = ImagePlacement::inset) {
    RenderImage picture;
    picture.image = image;
    picture.role = role;
    picture.placement = placement;
    return picture;
}

// A portrait phone canvas without safe margins.
inline const RenderCanvas phone{1290, 2796, EdgeFractions::zero()};

inline RenderTheme plainTheme(const RenderColor& background) {
    return {background, RenderColor::white(), {1, 1, 1, 0.86}, {1, 0.8, 0, 1}, std::nullopt};
}

// Whether two colours differ by at most `tolerance` in every channel (0...255).
inline bool near(QColor actual, QColor expected, int tolerance = 2) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace bw::testsupport
