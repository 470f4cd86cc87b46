#pragma once

// The slide's fonts and text setting. Slides use Inter, embedded in the binary, so a slide looks the same on
// every machine; scripts that Inter lacks fall back to the installed fonts. Every text is left-aligned and set
// at a fixed line height. A QGuiApplication (any platform, the offscreen one too) must exist before text is
// measured or drawn. Sizes are pixels on the 72-dpi devices this component measures and draws on.

#include "slide-render/RenderModel.h"

#include <QFont>
#include <QString>

#include <optional>
#include <string_view>

class QPainter;
class QPaintDevice;
class QColor;

namespace bw::SlideRenderer {

enum class FontWeight {
    // The interface font.
    regular,
    // Its bold face.
    bold,
    // Its heaviest text face.
    heavy,
};

// The slide font at a size in pixels; Helvetica (or what the system maps it to) when Inter is missing.
QFont font(FontWeight weight, double size);

struct ParagraphStyle {
    // Every line is set at exactly this height.
    double lineHeight = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

ParagraphStyle paragraphStyle(double lineHeight, Qt::Alignment alignment);

// The text as the layout takes it: UTF-8 decoded, every line break (CR LF, CR, LF, NEL, paragraph
// separator) one line separator.
QString layoutText(std::string_view text);

// The height the text takes when wrapped at the width: its number of lines times the line height; 0 for an
// empty text.
double textHeight(const QString& text, const QFont& font, const ParagraphStyle& style, double width);

// The width of the text set on one line (of its widest line when it has line breaks).
double lineWidth(const QString& text, const QFont& font);

// Sets the text in the frame from its top: wrapped at the frame's width, lines at the style's height, each
// line's descent resting on its bottom. Lines that do not fit the frame's height are not drawn. The range,
// when given, gets its own colour.
void drawText(QPainter& painter, QPaintDevice& device, const QString& text, const QFont& font,
              const ParagraphStyle& style, const RenderRect& frame, const QColor& color,
              const std::optional<TextRange>& highlight = std::nullopt, const QColor& highlightColor = {});

} // namespace bw::SlideRenderer
