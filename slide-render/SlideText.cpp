/*
 * Measures and draws slide text with QTextLayout on a fixed line grid, where the style's line
 * height, not the font's own, sets the distance between baselines. Text goes through layoutText()
 * first, so that its line breaks are ones QTextLayout obeys. textHeight() and drawText() share one
 * wrapping option; given the same font and width they break lines alike, which lets a measured
 * height serve as a drawing frame. The font family is registered once for the process, while the
 * measuring device exists once per thread.
 */
#include "slide-render/SlideText.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

// The embedded Inter faces (generated at configure time from the installed font package).
static void initSlideFontResource() { Q_INIT_RESOURCE(slide_fonts); }

namespace bw::SlideRenderer {
namespace {

// The family the embedded faces registered under; empty when none could be registered.
const QString& embeddedFamily() {
    static std::once_flag once;
    static QString family;
    // Concurrent first callers wait here until the family is set. Afterwards it is only read, so
    // returning a reference needs no lock.
    std::call_once(once, [] {
        // The fonts' resource has to be registered before the ":/" paths below can be opened.
        initSlideFontResource();
        for (const char* face : {"Inter-Regular.otf", "Inter-Bold.otf", "Inter-ExtraBold.otf"}) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/slide-render/fonts/") + face);
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            // A face that fails to load is skipped, and the first family name found is kept;
            // font() then selects among the faces by weight.
            if (family.isEmpty() && !families.isEmpty()) family = families.first();
        }
    });
    return family;
}

// Measuring needs a device of the drawing's resolution: 72 dots per inch, so a point is a pixel.
QPaintDevice& measuringDevice() {
    // One device per thread, so that parallel measurements do not share a paint device.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

QTextOption wrappingOption(const ParagraphStyle& style) {
    QTextOption option(style.alignment);
    // Breaks between words where possible and inside a word only when it is too long for the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    return option;
}

} // namespace

QFont font(FontWeight weight, double size) {
    const QString& family = embeddedFamily();
    QFont font;
    font.setFamilies({family.isEmpty() ? QStringLiteral("Helvetica") : family});
    // Qt refuses sizes that are not positive; such a text has no room anyway.
    font.setPointSizeF(size > 0 ? size : 0.01);
    switch (weight) {
    case FontWeight::regular: font.setWeight(QFont::Normal); break;
    case FontWeight::bold: font.setWeight(QFont::Bold); break;
    case FontWeight::heavy: font.setWeight(QFont::ExtraBold); break;
    }
    // Unhinted outlines: the same advances at every size and on every machine.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

ParagraphStyle paragraphStyle(double lineHeight, Qt::Alignment alignment) { return {lineHeight, alignment}; }

QString layoutText(std::string_view text) {
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The pair is replaced before the single characters; otherwise "a\r\nb" would get two
    // separators and an empty line in between.
    result.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    for (QChar& c : result) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar::ParagraphSeparator) c = QChar::LineSeparator;
    }
    return result;
}

double textHeight(const QString& text, const QFont& font, const ParagraphStyle& style, double width) {
    if (text.isEmpty()) return 0;
    QTextLayout layout(text, font, &measuringDevice());
    layout.setTextOption(wrappingOption(style));
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what fills the line with text, and the next createLine() continues
        // from there. A negative width is treated as 0.
        line.setLineWidth(std::max(0.0, width));
        ++lines;
    }
    layout.endLayout();
    // Three lines at a line height of 67.2 give 201.6, whatever the font's own ascent and leading.
    return lines * style.lineHeight;
}

double lineWidth(const QString& text, const QFont& font) {
    if (text.isEmpty()) return 0;
    QTextLayout layout(text, font, &measuringDevice());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    double widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Offering each line the whole text's length means that only a line separator can end it,
        // so the result is the widest line as written.
        line.setNumColumns(static_cast<int>(text.size()));
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return widest;
}

void drawText(QPainter& painter, QPaintDevice& device, const QString& text, const QFont& font,
              const ParagraphStyle& style, const RenderRect& frame, const QColor& color,
              const std::optional<TextRange>& highlight, const QColor& highlightColor) {
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (text.isEmpty() || !(frame.width > 0) || !(frame.height > 0) || !(style.lineHeight > 0)) return;
    QTextLayout layout(text, font, &device);
    layout.setTextOption(wrappingOption(style));
    if (highlight && highlight->length > 0) {
        QTextLayout::FormatRange range;
        // The range counts UTF-16 units of the text passed in, so it must be computed on the
        // string after layoutText().
        range.start = static_cast<int>(highlight->start);
        range.length = static_cast<int>(highlight->length);
        range.format.setForeground(highlightColor);
        layout.setFormats({range});
    }
    const double descent = QFontMetricsF(font, &device).descent();
    // A little slack so a frame made exactly n lines high holds n lines despite rounding.
    const double room = frame.height + 1e-6;
    layout.beginLayout();
    // Lines that do not fit completely are left out: a frame 200 high with a line height of 67.2
    // shows two, as the third would end at 201.6.
    for (int index = 0; (index + 1) * style.lineHeight <= room; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(frame.width);
        // The baseline sits one descent above the bottom of its slot: with a line height of 98 and
        // a descent of 24, at 74 and then 172. Since a position means the line's top, the ascent
        // is subtracted below.
        const double baseline = (index + 1) * style.lineHeight - descent;
        line.setPosition(QPointF(0, baseline - line.ascent()));
    }
    layout.endLayout();
    painter.save();
    // A highlight brings a second colour with its own opacity, which one blend of the whole layer
    // could not reproduce, so that case is drawn directly.
    if (color.alpha() < 255 && !highlight) {
        // Qt blends large translucent glyphs many times slower than it fills opaque ones: set the text opaque
        // on a layer of its own and blend the layer once at the colour's opacity.
        QRectF bounds = layout.boundingRect().translated(frame.x, frame.y);
        // Glyphs can reach beyond their line boxes; half the font size on every side keeps those
        // parts from being cut off by the layer.
        bounds.adjust(-0.5 * font.pointSizeF(), -0.5 * font.pointSizeF(), 0.5 * font.pointSizeF(),
                      0.5 * font.pointSizeF());
        // Clipping to the device keeps the layer no larger than the canvas. It takes frame
        // coordinates as device pixels, so the painter should have no transform set.
        const QRect area = bounds.toAlignedRect().intersected(QRect(0, 0, device.width(), device.height()));
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (!area.isEmpty() && !layer.isNull()) {
            layer.setDotsPerMeterX(2835);
            layer.setDotsPerMeterY(2835);
            layer.fill(Qt::transparent);
            QPainter layerPainter(&layer);
            layerPainter.setRenderHints(painter.renderHints());
            QColor opaque = color;
            opaque.setAlpha(255);
            layerPainter.setPen(opaque);
            // Shifting by the layer's whole-pixel origin puts the text exactly where direct
            // drawing would.
            layout.draw(&layerPainter, QPointF(frame.x - area.x(), frame.y - area.y()));
            layerPainter.end();
            // Multiplied, not replaced, so an opacity already on the painter still counts: 0.5
            // with a colour at 0.4 gives 0.2. restore() puts the old value back.
            painter.setOpacity(painter.opacity() * color.alphaF());
            painter.drawImage(area.topLeft(), layer);
        }
        painter.restore();
        return;
    }
    painter.setPen(color);
    layout.draw(&painter, QPointF(frame.x, frame.y));
    painter.restore();
}

} // namespace bw::SlideRenderer
