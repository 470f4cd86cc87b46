/*
 * Draws and measures the small widgets of the interface: labels, pills, buttons, chips, cards,
 * tags and waiting signs. Much of the code saves repeated work: rounded plates are painted from
 * cached pixmaps, text layouts are kept between paints, and measured sizes are kept per label and
 * for the whole process. These caches are looked up by the values their results depend on, so a
 * new text, font or size finds no old answer. The process-wide tables have no locks and belong to
 * the GUI thread. Size hints and paint methods share their distances, so a change in one needs the
 * same change in the other.
 */
#include "app/kit/Controls.h"
#include "app/kit/Panels.h"

#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "base/Text.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"

#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyleOption>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace bw::kit {

namespace {

// A keyboard focus ring around a control's shape.
void drawFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::accentLight(), 1.5));
    // Inset by half the 1.5 pen width: a stroke is centred on its path, so the ring's outer edge
    // falls on the edge of `rect` and nothing spills outside it.
    painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
}

// Fills the whole of `rect`, then lays a 1 px line just inside its edge. The line's path is half a
// pixel in, so its radius is half a pixel smaller to stay parallel to the fill's corner. A fully
// transparent outline draws no line at all.
void drawRoundedPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    if (outline.alpha() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, 1));
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

// The way in for this file's own pills, chips, buttons and toggles. It goes through the cached
// painting, which calls drawRoundedPlate itself when a picture has to be made or can't be used.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline) {
    paintRoundedPlate(painter, rect, radius, fill, outline);
}

// A card's plate: `fill` inside the rounded rectangle half a pixel within `rect`, and a 1 px line of `outline`
// along that rectangle's edge.
void drawCardPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline) {
    // Half a pixel in, the path runs through the centres of the edge pixels, so the 1 px pen
    // covers one row of pixels instead of half covering two.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

using PlateDrawing = void (*)(QPainter&, const QRectF&, double, const QColor&, const QColor&);

// What a cached picture of a plate is of: its kind, its size in pixels and pixel ratio, its corners and colours,
// and whether it is the tile of corners or the whole plate.
struct PlateKey {
    // 'r' for drawRoundedPlate, 'c' for drawCardPlate. The two paint the same values differently
    // by half a pixel at the edge, so without this letter one could be given the other's picture.
    char kind;
    bool whole;
    QSize size;
    double ratio;
    double radius;
    quint64 fill;
    quint64 outline;
    bool operator==(const PlateKey&) const = default;
};

// Equal keys must hash alike, which holds as long as the hash reads only fields that the
// comparison reads. A field missing here would cost collisions, not wrong pictures, because the
// defaulted comparison still decides.
struct PlateKeyHash {
    std::size_t operator()(const PlateKey& key) const {
        return qHashMulti(0, key.kind, key.whole, key.size.width(), key.size.height(), key.ratio, key.radius, key.fill,
                          key.outline);
    }
};

// The picture of `key` from the pixmap cache, made by `make` when the cache has none (or let it go): looked up by
// the plate's values, without a text key written for every plate painted.
template <class Make>
QPixmap cachedPlate(const PlateKey& key, Make&& make) {
    // Maps a plate's values to its key in QPixmapCache, not to the picture: the pixmap cache may
    // drop pictures when it is full. A key whose picture is gone fails the find below, and the
    // plate is made again.
    static std::unordered_map<PlateKey, QPixmapCache::Key, PlateKeyHash> known;
    QPixmap picture;
    auto found = known.find(key);
    if (found != known.end() && QPixmapCache::find(found->second, &picture)) return picture;
    picture = make();
    // Assigns over an existing entry, which is there when the pixmap cache dropped the picture; a
    // plain insert would keep the dead key, and the plate would be made anew at each paint.
    known.insert_or_assign(key, QPixmapCache::insert(picture));
    return picture;
}

// Paints the plate of whole pixels `whole` from `tile`, its corners and a pixel between them (`corner` wide each),
// stretched to the plate's size.
void paintFromTile(QPainter& painter, const QRect& whole, const QPixmap& tile, int corner, const QColor& fill) {
    const QSize tileSize = tile.deviceIndependentSize().toSize();
    const double ratio = tile.devicePixelRatio();
    // Each axis in up to three parts: the leading corner, the stretch, the trailing corner (or the whole tile
    // when the plate is no longer than it).
    struct Part {
        // `at` and `length` are a stretch of the plate, `from` and `span` the piece of the tile
        // that fills it, all in device-independent pixels.
        int at, length, from, span;
    };
    // With a corner of 8 the tile is 17 long. A plate 100 long then splits into 0 to 8 from the
    // tile's first 8 pixels, 84 pixels from the single pixel at 8, and the last 8, from 92, out of
    // the tile from 9 on.
    const auto parts = [corner](int length, int tileLength) {
        std::vector<Part> split;
        if (length <= tileLength) {
            split.push_back({0, length, 0, tileLength});
        } else {
            split.push_back({0, corner, 0, corner});
            split.push_back({corner, length - 2 * corner, corner, 1});
            split.push_back({length - corner, corner, corner + 1, corner});
        }
        return split;
    };
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing would blend the one stretched pixel with the corner pixels next to it and smear
    // the edge. The painter's own setting is put back at the end.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Inside its corners and edges an opaque plate is its fill alone: a plain fill there costs far less than
    // the picture's pixel stretched over most of the plate.
    const bool solidMiddle = fill.alpha() == 255;
    for (const Part& x : parts(whole.width(), tileSize.width())) {
        for (const Part& y : parts(whole.height(), tileSize.height())) {
            if (solidMiddle && x.span == 1 && y.span == 1) {
                painter.fillRect(QRect(whole.left() + x.at, whole.top() + y.at, x.length, y.length), fill);
                continue;
            }
            // The source rectangle of a pixmap counts real pixels, the target device-independent
            // ones. At a ratio of 2 the middle pixel of the tile is therefore 2 by 2 real pixels.
            painter.drawPixmap(QRectF(whole.left() + x.at, whole.top() + y.at, x.length, y.length), tile,
                               QRectF(x.from * ratio, y.from * ratio, x.span * ratio, y.span * ratio));
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// Paints what `draw` paints into `rect`: for a rectangle of whole pixels, from a cached picture of its corners
// (named by `kind` and the plate's colours). Between its rounded corners a plate is the same from one pixel to
// the next, so the picture holds the corners and one pixel between them, stretched to the plate's size. A plate
// as small as a pill or a button is painted from a cached picture of the whole plate, put together from the
// corners' picture once: one picture painted, not nine parts (a row of pills paints hundreds).
void paintPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline,
                char kind, PlateDrawing draw) {
    const QRect whole = rect.toRect();
    const bool straight = painter.transform().type() <= QTransform::TxTranslate;
    // A plate off the pixel grid, seen through a transform or at part strength is drawn as it is.
    if (QRectF(whole) != rect || !straight || painter.opacity() != 1.0 || whole.isEmpty()) {
        draw(painter, rect, radius, fill, outline);
        return;
    }
    // One pixel more than the radius rounded up, so that the curve and its softened edge lie
    // wholly inside the corner. A radius of 9 gives a corner of 10 and a tile of 21 by 21; a plate
    // shorter than that gets a tile of its own length.
    const int corner = static_cast<int>(std::ceil(radius)) + 1;
    const QSize tileSize(std::min(whole.width(), 2 * corner + 1), std::min(whole.height(), 2 * corner + 1));
    // Taken from what is painted on, which may be a pixmap with a pixel ratio of its own and not
    // the widget.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The colours enter the key with 16 bits for each channel, alpha included, so two fills that
    // differ only in strength have separate pictures.
    const quint64 fillValue = fill.rgba64();
    const quint64 outlineValue = outline.rgba64();
    // Made on demand: when the whole plate's picture is found in the cache, the corners' picture
    // isn't even looked up.
    const auto tile = [&] {
        return cachedPlate({kind, false, tileSize, ratio, radius, fillValue, outlineValue}, [&] {
            QPixmap made(tileSize * ratio);
            made.setDevicePixelRatio(ratio);
            made.fill(Qt::transparent);
            QPainter plate(&made);
            plate.setRenderHint(QPainter::Antialiasing);
            draw(plate, QRectF(QPointF(0, 0), QSizeF(tileSize)), radius, fill, outline);
            return made;
        });
    };
    // Going over either limit is enough to paint from the tile each time. This bounds what one
    // plate takes from the pixmap cache: 480 by 64 at a ratio of 2 is 960 by 128 real pixels,
    // about 480 KB at 4 bytes each.
    constexpr QSize wholePictureAtMost(480, 64);
    if (whole.width() > wholePictureAtMost.width() || whole.height() > wholePictureAtMost.height()) {
        paintFromTile(painter, whole, tile(), corner, fill);
        return;
    }
    // Put together from the corners' picture as the plate would be painted from it: each pixel the same.
    const QPixmap picture = cachedPlate({kind, true, whole.size(), ratio, radius, fillValue, outlineValue}, [&] {
        QPixmap made(whole.size() * ratio);
        made.setDevicePixelRatio(ratio);
        made.fill(Qt::transparent);
        QPainter plate(&made);
        paintFromTile(plate, QRect(QPoint(0, 0), whole.size()), tile(), corner, fill);
        return made;
    });
    painter.drawPixmap(whole.topLeft(), picture);
}

} // namespace

void paintRoundedPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline) {
    paintPlate(painter, rect, radius, fill, outline, 'r', &drawRoundedPlate);
}

void paintCardPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline) {
    paintPlate(painter, rect, radius, fill, outline, 'c', &drawCardPlate);
}

namespace {

// Counts the layouts built by all LaidOutText objects; comparing it before and after a repaint
// shows whether kept layouts were used again.
std::uint64_t layoutsMadeSoFar = 0;

// Whether a text holds a right-to-left letter or a direction mark: drawText orders such a text by rules of its
// own, which a kept layout does not repeat.
bool hasRightToLeft(const QString& text) {
    for (const QChar ch : text) {
        // A quick way past most Latin, Greek and Cyrillic text: the first right-to-left block,
        // Hebrew, starts at U+0590, and the direction marks come later still.
        if (ch.unicode() < 0x0590) continue;
        switch (ch.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI: return true;
        default: break;
        }
    }
    return false;
}

} // namespace

LaidOutText::LaidOutText() = default;
LaidOutText::~LaidOutText() = default;

std::uint64_t LaidOutText::layoutsMade() { return layoutsMadeSoFar; }

// Builds the layout and records the four values it was built for. height and draw compare all four
// before using it, so any new value the layout depends on must join both comparisons.
void LaidOutText::layOut(const QString& text, const QFont& font, double width, int flags) {
    ++layoutsMadeSoFar;
    text_ = text;
    font_ = font;
    width_ = width;
    flags_ = flags;
    // The text as drawText reads it: a single line joins its lines with spaces, else each ends its line.
    QString laid = text;
    laid.replace(QLatin1Char('\n'), (flags & Qt::TextSingleLine) ? QChar(QLatin1Char(' ')) : QChar(QChar::LineSeparator));
    const bool wrap = flags & Qt::TextWordWrap;
    QTextOption option;
    // Without wrapping, lines end only at the separators put in above. With TextWrapAnywhere a
    // word longer than the line is broken inside, where plain word wrap would let it run over.
    option.setWrapMode(!wrap                            ? QTextOption::ManualWrap
                       : (flags & Qt::TextWrapAnywhere) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                        : QTextOption::WordWrap);
    if (!wrap) option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(Qt::LeftToRight);
    auto layout = std::make_unique<QTextLayout>(laid, font);
    layout->setTextOption(option);
    // The glyphs stay with the layout once laid out, so that drawing it shapes nothing again.
    layout->setCacheEnabled(true);
    // An unwrapped line gets a width of 16,777,216 so that it doesn't break. A negative width,
    // from an area smaller than its margins, counts as 0.
    const double lineWidth = wrap ? std::max(0.0, width) : double(0x01000000);
    leading_ = QFontMetricsF(font).leading();
    double height = -leading_;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(lineWidth);
        height += leading_;
        // Lines sit on whole pixels, as drawText puts them.
        height = std::ceil(height);
        // Lines are placed at x 0 whatever the alignment; draw shifts each one when it knows the
        // area.
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    layout->endLayout();
    layout_ = std::move(layout);
}

double LaidOutText::height(int flags, const QString& text, const QFont& font, double width) {
    if (text.isEmpty()) return 0;
    if (!(flags & Qt::TextWordWrap)) width = 0;
    if (!layout_ || width != width_ || flags != flags_ || text != text_ || font != font_) layOut(text, font, width, flags);
    if (layout_->lineCount() == 0) return 0;
    const QTextLine last = layout_->lineAt(layout_->lineCount() - 1);
    return last.y() + last.ascent() + last.descent();
}

void LaidOutText::draw(QPainter& painter, const QRectF& area, int flags, const QString& text, const QFont& font) {
    if (text.isEmpty()) return;
    // These texts go to drawText whole. The painter is saved around it because the font set here
    // must not stay with the caller.
    if ((flags & Qt::TextForceRightToLeft) || painter.layoutDirection() == Qt::RightToLeft || hasRightToLeft(text)) {
        painter.save();
        painter.setFont(font);
        painter.drawText(area, flags, text);
        painter.restore();
        return;
    }
    const bool wrap = flags & Qt::TextWordWrap;
    // A single line does not depend on the width it is drawn in.
    const double width = wrap ? area.width() : 0;
    if (!layout_ || width != width_ || flags != flags_ || text != text_ || font != font_) layOut(text, font, width, flags);
    const bool dontClip = flags & Qt::TextDontClip;
    // drawText stops at the first line that reaches the bottom of the rectangle.
    int lines = 0;
    double height = 0;
    double naturalWidth = 0;
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        ++lines;
        height = line.y() + line.ascent() + line.descent();
        naturalWidth = std::max(naturalWidth, line.naturalTextWidth());
        // The line that reaches the bottom is still drawn, the ones after it are not. In an area
        // 40 high, lines ending at 15, 30, 45 and 60 give three lines, the third cut by the clip.
        if (!dontClip && height >= area.height()) break;
    }
    if (lines == 0) return;
    double top = 0;
    if (flags & Qt::AlignBottom) top = area.height() - height;
    else if (flags & Qt::AlignVCenter) top = (area.height() - height) / 2;
    // Serves the clip test alone: it places the widest line, while each line gets its own x when
    // it is drawn.
    double left = 0;
    if (flags & Qt::AlignRight) left = area.width() - naturalWidth;
    else if (flags & Qt::AlignHCenter) left = (area.width() - naturalWidth) / 2;
    // Text that stays inside the area is drawn without a clip, which spares the save and restore.
    const bool clipped = !dontClip && !area.contains(QRectF(area.x() + left, area.y() + top, naturalWidth, height));
    if (clipped) {
        painter.save();
        painter.setClipRect(area, Qt::IntersectClip);
    }
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout_->lineAt(i);
        double x = 0;
        if (flags & Qt::AlignRight) x = area.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter) x = (area.width() - line.horizontalAdvance()) / 2;
        line.draw(&painter, QPointF(area.x() + x, area.y() + top));
    }
    if (clipped) painter.restore();
}

namespace {

// What labels measured, for every label of the process. Only the GUI thread makes and measures widgets. Bounded:
// when full, it starts again (every entry is cheap to measure again, and a page shows a few hundred).
constexpr qsizetype keptMeasures = 8192;

struct LabelMeasureKey {
    MeasuredLabel::Basis basis;
    int width = 0; // the width of a height, or -1 for the size hints
    bool operator==(const LabelMeasureKey&) const = default;
};

// QHash finds this function through the key's namespace, so it has to stay beside the struct.
// Basis values left out of the hash can cost collisions only, as the comparison of the keys
// decides.
size_t qHash(const LabelMeasureKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.basis.text, key.basis.font, key.basis.wordWrap, key.basis.alignment,
                      key.basis.maximumWidth, key.width);
}

// Holds one of two kinds of result: an entry keyed with width -1 fills the two hints, one keyed
// with a real width fills the height. The other fields keep their defaults and mean nothing.
struct LabelMeasure {
    QSize hint;
    QSize minimum;
    int height = 0;
};

QHash<LabelMeasureKey, LabelMeasure>& labelMeasures() {
    static QHash<LabelMeasureKey, LabelMeasure> measures;
    return measures;
}

std::uint64_t labelMeasuresMade = 0;

// Neither argument may refer to an entry of the table: clearing it would destroy the value before
// it is inserted.
void keepMeasure(const LabelMeasureKey& key, const LabelMeasure& measure) {
    QHash<LabelMeasureKey, LabelMeasure>& measures = labelMeasures();
    if (measures.size() >= keptMeasures) measures.clear();
    measures.insert(key, measure);
}

// The dots per inch are part of the key because a font sized in points takes a different number of
// pixels on another screen.
struct AdvanceKey {
    QString text;
    QFont font;
    int dpi = 0;
    bool operator==(const AdvanceKey&) const = default;
};

size_t qHash(const AdvanceKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.dpi); }

std::uint64_t advancesMeasured = 0;

} // namespace

// The text's width in the widget's font, remembered for the whole process. Two buttons with the
// same title, font and resolution share one measurement, so size hints and paint methods can ask
// for it freely.
int textAdvance(const QWidget& widget, const QString& text) {
    if (text.isEmpty()) return 0;
    static QHash<AdvanceKey, int> advances;
    AdvanceKey key{text, widget.font(), widget.logicalDpiY()};
    if (const auto found = advances.constFind(key); found != advances.cend()) return *found;
    ++advancesMeasured;
    const int advance = widget.fontMetrics().horizontalAdvance(text);
    // Bounded in the same way as the labels' measures: the 8193rd different text empties the table
    // first.
    if (advances.size() >= keptMeasures) advances.clear();
    advances.insert(std::move(key), advance);
    return advance;
}

std::uint64_t textAdvancesMeasured() { return advancesMeasured; }

std::uint64_t MeasuredLabel::measuresMade() { return labelMeasuresMade; }

// The values a label's size is worked out from, used to tell whether a kept size still holds. A
// property that changes the size but is missing here would let old sizes be served.
MeasuredLabel::Basis MeasuredLabel::basis() const {
    return {text(),         font(),         contentsMargins(), margin(),     indent(),        textFormat(),
            wordWrap(),     layoutDirection(), int(alignment()), maximumWidth(), logicalDpiY()};
}

// Must run before measures_ or hints_ is read: it drops both when the label has changed since they
// were filled.
void MeasuredLabel::keepUp() const {
    // Polishing may change the font; QLabel polishes before it measures.
    ensurePolished();
    Basis now = basis();
    if (now == measuredFor_) return;
    // measures_ and hints_ are valid for measuredFor_ alone, so the three change together.
    measuredFor_ = std::move(now);
    measures_.fill(Measure{});
    hints_.reset();
}

// Looks in three places, cheapest first: this label's few recent widths, the table shared by the
// process, then QLabel's own measuring. The result is kept in the first, and in the second when
// the label shares.
int MeasuredLabel::heightForWidth(int width) const {
    // A label without text (a picture, or nothing yet) is quick to answer.
    if (text().isEmpty()) return QLabel::heightForWidth(width);
    keepUp();
    for (const Measure& measure : measures_) {
        if (measure.width == width) return measure.height;
    }
    const LabelMeasureKey key{measuredFor_, width};
    int height = 0;
    // A label that doesn't share neither reads the common table nor adds to it.
    if (const auto found = labelMeasures().constFind(key); shares() && found != labelMeasures().cend()) {
        height = found->height;
    } else {
        ++labelMeasuresMade;
        height = QLabel::heightForWidth(width);
        if (shares()) keepMeasure(key, LabelMeasure{{}, {}, height});
    }
    // A small ring: the next result overwrites the oldest, so a layout that asks for several
    // widths in turn finds them again.
    measures_[next_] = Measure{width, height};
    next_ = (next_ + 1) % measures_.size();
    return height;
}

QSize MeasuredLabel::sizeHint() const {
    if (text().isEmpty()) return QLabel::sizeHint();
    keepUp();
    if (!hints_) {
        const LabelMeasureKey key{measuredFor_, -1};
        if (const auto found = labelMeasures().constFind(key); shares() && found != labelMeasures().cend()) {
            hints_ = Hints{found->hint, found->minimum};
        } else {
            ++labelMeasuresMade;
            // Both hints are taken in one go, because minimumSizeHint reads the second right after
            // calling this method.
            hints_ = Hints{QLabel::sizeHint(), QLabel::minimumSizeHint()};
            if (shares()) keepMeasure(key, LabelMeasure{hints_->hint, hints_->minimum, 0});
        }
    }
    return hints_->hint;
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (text().isEmpty()) return QLabel::minimumSizeHint();
    (void)sizeHint();
    // The label has text, so the call above has filled hints_ and it can be read without a test.
    return hints_->minimum;
}

void MeasuredLabel::paintEvent(QPaintEvent* event) {
    // Only the simple case is drawn here. Rich text, frames, the disabled look, a buddy's shortcut
    // underline and selectable text stay with QLabel, which knows how to paint them.
    const bool plain = textFormat() == Qt::PlainText && !text().isEmpty() && frameWidth() == 0 && isEnabled() &&
                       !buddy() && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    if (!plain) {
        QLabel::paintEvent(event);
        return;
    }
    // Where a label puts its text: inside its margins and indent, aligned for the text's own direction.
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int align = QStyle::visualAlignment(direction, alignment());
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // A negative indent means QLabel chooses one, and without a frame, as here, that is none; so
    // only a positive value moves the text.
    if (const int m = indent(); m > 0) {
        if (align & Qt::AlignLeft) area.setLeft(area.left() + m);
        if (align & Qt::AlignRight) area.setRight(area.right() - m);
        if (align & Qt::AlignTop) area.setTop(area.top() + m);
        if (align & Qt::AlignBottom) area.setBottom(area.bottom() - m);
    }
    // A right-to-left text carries the force flag into LaidOutText::draw, which then hands it to
    // drawText instead of using a kept layout.
    const int flags = align | (wordWrap() ? int(Qt::TextWordWrap) : 0) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    drawn_.draw(painter, area, flags, text(), font());
}

// Builds a spoken name that tells equal buttons in a list apart: "Remove" with the subject "Weekly
// report" gives "Remove Weekly report". An empty subject leaves the action alone.
QString rowControlName(const QString& action, const QString& subject) {
    constexpr qsizetype longest = 60;
    QString said = subject.simplified();
    if (said.size() > longest) {
        // Cuts at the last space up to position 60, unless that would lose more than half: with
        // its only space at 12, or none at all (-1), a long subject is cut at 60 itself.
        qsizetype cut = said.lastIndexOf(u' ', longest);
        if (cut < longest / 2) cut = longest;
        // A character outside the basic plane takes two units; a cut between them would leave half
        // a character, so the first half goes too.
        if (said[cut - 1].isHighSurrogate()) --cut;
        said = said.first(cut) + QStringLiteral("\u2026");
    }
    return said.isEmpty() ? action : action + u' ' + said;
}

// Plain text is set before the text itself, so a name holding something like "<b>" shows as typed
// and isn't taken for markup.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new MeasuredLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColour(label, colour);
    return label;
}

QLabel* namePicker(QComboBox* picker, const QString& name, QLabel* label) {
    picker->setAccessibleName(name);
    if (!label) {
        // Without a label of its own the picker gets a hidden one, owned by the picker's present
        // parent. The picker should therefore already have its parent when it comes here.
        label = new QLabel(name, picker->parentWidget());
        label->setObjectName(QStringLiteral("pickerName"));
        label->hide();
    }
    label->setBuddy(picker);
    return label;
}

// Unlike a plainLabel with word wrap switched on, this one also breaks inside a word too long for
// the line.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    return new WrittenLabel(text, font, colour, WrittenLabel::Fit::wrap, parent);
}

// Setting a policy replaces the one that setWordWrap adjusted, so the height-for-width flag has to
// be set again here. Without it a layout would give the label the height of its size hint,
// whatever its width.
QSizePolicy wrappedTextPolicy() {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    // Inside a button (a clickable row) a label draws in the button's text role.
    palette.setColor(QPalette::ButtonText, colour);
    label->setPalette(palette);
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& textFont, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(textFont);
    setLabelColour(this, colour);
    // An ignored width lets the layout make the label narrower than its text, which is then cut
    // with an ellipsis, and keeps a long text from widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

namespace {

// Gives a one-line label that shows `shown` of its `whole` text the whole text as its tool tip while it is
// cut, and takes it away once it fits; a tool tip the owner set stays. `ownTip` remembers the one given.
void tipWhileCut(QLabel& label, const QString& whole, const QString& shown, QString& ownTip) {
    // `ownTip` tells the two sources apart: a tip that is neither empty nor equal to it was set
    // from outside, and is left alone.
    if (!label.toolTip().isEmpty() && label.toolTip() != ownTip) return;
    const QString tip = shown == whole ? QString() : plainToolTip(whole);
    ownTip = tip;
    // This runs during paints and resizes, so an unchanged tip is not set again, which would send
    // a needless change event.
    if (label.toolTip() != tip) label.setToolTip(tip);
}

} // namespace

// Remembers one answer, enough for a label that paints the same text repeatedly. The reference
// points into this object and changes with the next call for another text, font or width.
const QString& ElidedText::cut(const QString& text, const QFont& font, int width) {
    if (width != width_ || text != from_ || font != font_) {
        width_ = width;
        from_ = text;
        font_ = font;
        cut_ = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    }
    return cut_;
}

const QString& ElidedLabel::shown() { return cut_.cut(text(), font(), contentsRect().width()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QString& cut = shown();
    drawn_.draw(painter, contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, cut, font());
    // The text or font may change without a resize; the paint that follows is then what brings the
    // tip up to date.
    tipWhileCut(*this, text(), cut, shownTip_);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    tipWhileCut(*this, text(), shown(), shownTip_);
}

// ---------------------------------------------------------------------------------------------------------

WrittenLabel::WrittenLabel(const QString& text, const QFont& textFont, const QColor& colour, Fit fit, QWidget* parent)
    : QLabel(parent), fit_(fit) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(textFont);
    setLabelColour(this, colour);
    if (fit_ == Fit::wrap) {
        // The flag QLabel keeps for wrapped text: layouts then ask it its height for their width.
        setWordWrap(true);
    } else {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
}

// heightForWidth and paintEvent both take their flags from here. Were they to differ, the lines
// painted could break elsewhere than the lines measured, and the last could be cut off.
int WrittenLabel::flags() const {
    return Qt::AlignLeft | Qt::AlignTop | Qt::TextForceLeftToRight |
           (fit_ == Fit::wrap ? int(Qt::TextWordWrap | Qt::TextWrapAnywhere) : int(Qt::TextSingleLine));
}

// Decides between this class's own measuring and painting and QLabel's. The size methods and
// paintEvent all ask it, so a label with a frame, an indent or selectable text is both measured
// and painted by QLabel.
bool WrittenLabel::drawnHere() const {
    return textFormat() == Qt::PlainText && frameWidth() == 0 && margin() == 0 && indent() <= 0 &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

int WrittenLabel::heightForWidth(int width) const {
    if (!drawnHere()) return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int lineHeight = QFontMetrics(font()).height();
    // An empty label still takes the height of one line, so its place doesn't collapse and jump
    // when text arrives.
    if (fit_ == Fit::elide || text().isEmpty()) return lineHeight + margins.top() + margins.bottom();
    // Each kept height carries its own text and font, so a change of either just finds no match
    // and nothing has to be reset.
    for (const Measure& measure : measures_) {
        if (measure.width == width && measure.text == text() && measure.font == font()) return measure.height;
    }
    const double inside = std::max(1, width - margins.left() - margins.right());
    // Rounded up, so that part of a pixel at the bottom isn't lost, and at least one font height.
    // The width inside the margins is held to 1 or more for a label squeezed to nothing.
    const int height = std::max(lineHeight, int(std::ceil(measured_.height(flags(), text(), font(), inside)))) +
                       margins.top() + margins.bottom();
    measures_[next_] = Measure{text(), font(), width, height};
    next_ = (next_ + 1) % measures_.size();
    return height;
}

QSize WrittenLabel::sizeHint() const {
    if (!drawnHere()) return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics(font());
    // As wide as the text on one line, up to about a line of reading.
    int width = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) width = std::max(width, metrics.horizontalAdvance(line));
    // One spare pixel covers rounding, as a line given exactly its rounded width could still wrap.
    // With an average character of 7 px, a text 900 wide asks for 420 plus its margins and wraps
    // from there.
    width = std::min(width + 1, 60 * metrics.averageCharWidth()) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrittenLabel::minimumSizeHint() const {
    // A few characters: no text may push what stands beside it out of reach.
    if (!drawnHere()) return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const QSize ideal = sizeHint();
    const int width = std::min(ideal.width(), 4 * QFontMetrics(font()).averageCharWidth() + margins.left() +
                                                  margins.right());
    // Its height at its ideal width: a layout that asks for the height at its own width gets it there.
    return {fit_ == Fit::elide ? 0 : width, ideal.height()};
}

void WrittenLabel::paintEvent(QPaintEvent* event) {
    // A disabled label keeps the sizes worked out here, but is painted by QLabel for its disabled
    // look.
    if (!drawnHere() || !isEnabled()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    if (fit_ == Fit::elide) {
        const QString& cut = cut_.cut(text(), font(), contentsRect().width());
        drawn_.draw(painter, contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, cut, font());
        tipWhileCut(*this, text(), cut, shownTip_);
        return;
    }
    drawn_.draw(painter, contentsRect(), flags(), text(), font());
}

void WrittenLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (fit_ == Fit::elide) tipWhileCut(*this, text(), cut_.cut(text(), font(), contentsRect().width()), shownTip_);
}

// ---------------------------------------------------------------------------------------------------------

MonoLabel::MonoLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QFont captionFont = kitFont(11, QFont::Medium, FontStyle::mono);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    setFont(captionFont);
    setLabelColour(this, Palette::textTertiary());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCaption(text);
}

// Captions must be changed through here. Painting, cutting and the tool tip read caption_, so
// calling setText alone would leave the old words on screen.
void MonoLabel::setCaption(const QString& text) {
    caption_ = text.toUpper();
    setText(caption_);
}

// May shrink to no width at all, because the caption is cut to whatever room there is; the height
// is kept.
QSize MonoLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

const QString& MonoLabel::shown() { return cut_.cut(caption_, font(), contentsRect().width()); }

void MonoLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Palette::textTertiary());
    const QString& cut = shown();
    // Follows the label's own alignment, where ElidedLabel keeps to the left.
    drawn_.draw(painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, cut, font());
    tipWhileCut(*this, caption_, cut, shownTip_);
}

void MonoLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    tipWhileCut(*this, caption_, shown(), shownTip_);
}

// ---------------------------------------------------------------------------------------------------------

QColor attentionColour(AttentionState state) {
    // Has no default case, so that a compiler can warn when a new state lacks a colour. The return
    // below it covers a value outside the enumeration.
    switch (state) {
    case AttentionState::needsYou: return Palette::attention();
    case AttentionState::researching: return Palette::researching();
    case AttentionState::beingBuilt: return Palette::building();
    case AttentionState::quiet: return Palette::positive();
    }
    return Palette::positive();
}

QString attentionTitle(AttentionState state) { return qs(title(state)); }

// The fixed 7 by 7 size is repeated in paintEvent, so the two have to change together.
StatusDot::StatusDot(AttentionState state, QWidget* parent) : QWidget(parent), state_(state) { setFixedSize(7, 7); }

void StatusDot::setState(AttentionState state) {
    if (state == state_) return;
    state_ = state;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(attentionColour(state_));
    painter.drawEllipse(QRectF(0, 0, 7, 7));
}

// ---------------------------------------------------------------------------------------------------------

QString productInitials(const std::string& name) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= name.size()) {
        // With no space left, find answers npos and the minimum turns that into the end of the
        // name; start then moves past the end and the loop stops.
        const std::size_t end = std::min(name.find(' ', start), name.size());
        // Two spaces in a row, or one at either end, give an empty stretch, which is not a word.
        if (end > start) words.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    if (words.size() < 2) return qs(text::truncateGraphemes(name, 2));
    return qs(text::truncateGraphemes(words[0], 1) + text::truncateGraphemes(words[1], 1));
}

// Derives a colour from the id alone, so a product has the same one at each start. The byte sum is
// taken modulo 360: a sum of 1000 leaves 280, a hue of about 0.78. The answer is at least 0 and
// below 1.
double placeholderHue(const Uuid& productID) {
    const auto& bytes = productID.bytes();
    const int sum = std::accumulate(bytes.begin(), bytes.end(), 0, [](int total, auto byte) {
        // Read as unsigned, so that bytes from 128 up can't make the sum, and with it the hue,
        // negative.
        return total + static_cast<int>(static_cast<std::uint8_t>(byte));
    });
    return static_cast<double>(sum % 360) / 360.0;
}

ProductIcon::ProductIcon(int size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size, size); }

void ProductIcon::setProduct(const Product& product, const QImage& icon) {
    const QString initials = productInitials(product.name);
    // Copies of one QImage share their cacheKey, so the picture is compared without looking at its
    // pixels. Equal pixels loaded twice count as different and cost one repaint.
    if (product.id == productID_ && initials == initials_ && icon.cacheKey() == image_.cacheKey()) return;
    productID_ = product.id;
    initials_ = initials;
    image_ = icon;
    // Dropped because it shows the old product's colour and initials; paintEvent fetches the new
    // one when there is no picture.
    placeholder_ = QPixmap();
    update();
}

namespace {

void paintPlaceholder(QPainter& painter, const Uuid& productID, const QString& initials, int size) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size, size);
    // The same share of the side as in paintProductImage, so a product keeps its outline when a
    // picture replaces the placeholder.
    const double radius = 0.24 * size;
    QPainterPath shape;
    shape.addRoundedRect(square, radius, radius);
    const double hue = placeholderHue(productID);
    double second = hue + 0.07;
    // Brings the second hue back into the range from 0 to 1 that fromHsvF accepts: 0.97 plus 0.07
    // is 1.04, which becomes 0.04.
    second -= static_cast<int>(second);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, QColor::fromHsvF(static_cast<float>(hue), 0.55f, 0.72f));
    gradient.setColorAt(1, QColor::fromHsvF(static_cast<float>(second), 0.7f, 0.4f));
    painter.fillPath(shape, gradient);
    painter.setPen(QPen(Palette::withOpacity(Qt::white, 0.16), 1));
    painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(Qt::white);
    painter.setFont(kitFont(0.38 * size, QFont::DemiBold));
    painter.drawText(square, Qt::AlignCenter, initials);
}

} // namespace

// Shared between widgets: the key names all that the picture depends on, the id for its colours,
// the initials, the size and the pixel ratio.
QPixmap productPlaceholder(const Uuid& productID, const QString& initials, int size, double ratio) {
    const QString key = QStringLiteral("bw-placeholder:%1:%2:%3@%4")
                            .arg(QString::fromStdString(productID.text()), initials)
                            .arg(size)
                            .arg(ratio);
    QPixmap placeholder;
    if (QPixmapCache::find(key, &placeholder)) return placeholder;
    placeholder = QPixmap(QSize(size, size) * ratio);
    placeholder.setDevicePixelRatio(ratio);
    placeholder.fill(Qt::transparent);
    {
        // The block ends this painter before the pixmap is copied into the cache, as a pixmap
        // should not be copied while it is painted on.
        QPainter plate(&placeholder);
        paintPlaceholder(plate, productID, initials, size);
    }
    QPixmapCache::insert(key, placeholder);
    return placeholder;
}

void paintProductImage(QPainter& painter, const QRectF& square, const QImage& image) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = 0.24 * square.width();
    QPainterPath shape;
    shape.addRoundedRect(square, radius, radius);
    // Intersecting keeps a clip the caller has set, so an icon half scrolled out of a list stays
    // cut there.
    painter.setClipPath(shape, Qt::IntersectClip);
    // A faint ground that shows through transparent parts and beside a picture that isn't square.
    painter.fillRect(square, Palette::withOpacity(Qt::white, 0.04));
    // Fits the whole picture inside the square: 200 by 100 in a square of 48 becomes 48 by 24,
    // centred with 12 free above and below.
    QSizeF fitted = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatio);
    const QRectF target(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    painter.drawImage(target, image);
    painter.restore();
}

void ProductIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) {
        // Copied from the shared picture; looked up again only for another pixel ratio.
        const double ratio = devicePixelRatioF();
        if (placeholder_.isNull() || placeholder_.devicePixelRatio() != ratio) {
            placeholder_ = productPlaceholder(productID_, initials_, size_, ratio);
        }
        painter.drawPixmap(0, 0, placeholder_);
        return;
    }
    paintProductImage(painter, QRectF(0, 0, size_, size_), image_);
}

// ---------------------------------------------------------------------------------------------------------

QString platformTitle(SurfaceKind kind) { return qs(title(kind)); }

QString platformSymbol(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return QStringLiteral("iphone");
    case SurfaceKind::android: return QStringLiteral("smartphone");
    case SurfaceKind::mac: return QStringLiteral("laptopcomputer");
    case SurfaceKind::webApp: return QStringLiteral("macwindow");
    case SurfaceKind::website: return QStringLiteral("globe");
    }
    return {};
}

PlatformChip::PlatformChip(SurfaceKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(platformTitle(kind));
}

// From the left: 7 of margin, a symbol of 9, a gap of 4, the title, 7 of margin. paintPlatformChip
// puts the symbol at 7 and the title at 20 by the same sums.
QSize platformChipSize(SurfaceKind kind) {
    const QFontMetrics metrics(kitFont(10.5, QFont::Normal, FontStyle::mono));
    const int textWidth = metrics.horizontalAdvance(platformTitle(kind));
    return {7 + 9 + 4 + textWidth + 7, metrics.height() + 4};
}

// Needs no widget, so a view that paints its own rows can draw chips at any corner it likes.
void paintPlatformChip(QPainter& painter, const QPoint& corner, SurfaceKind kind, double devicePixelRatio) {
    const QRect rect(corner, platformChipSize(kind));
    painter.save();
    // Moving the painter lets the rest count from 0. A mere shift by whole pixels also still
    // allows the plate to come from its cached picture.
    painter.translate(corner);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRect(QPoint(0, 0), rect.size()), 4, Palette::surfaceRaised(), Qt::transparent);
    const QPixmap symbol = symbolPixmap(platformSymbol(kind), 9, Palette::textSecondary(), devicePixelRatio);
    painter.drawPixmap(QPointF(7, (rect.height() - 9) / 2.0), symbol);
    painter.setFont(kitFont(10.5, QFont::Normal, FontStyle::mono));
    painter.setPen(Palette::textSecondary());
    painter.drawText(QRectF(7 + 9 + 4, 0, rect.width() - 20, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     platformTitle(kind));
    painter.restore();
}

QSize PlatformChip::sizeHint() const { return platformChipSize(kind_); }

void PlatformChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPlatformChip(painter, QPoint(0, 0), kind_, devicePixelRatioF());
}

// ---------------------------------------------------------------------------------------------------------

ViewPicker makeViewPicker(const std::vector<QString>& titles, QWidget* parent) {
    ViewPicker picker{new QWidget(parent), {}};
    picker.box->setAccessibleName(QStringLiteral("View"));
    picker.box->setFixedWidth(200);
    auto* row = new QHBoxLayout(picker.box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1); // the choices keep to the trailing edge
    for (const QString& title : titles) {
        auto* choice = new PillButton(title, picker.box);
        choice->setObjectName(QStringLiteral("view-") + title);
        row->addWidget(choice);
        // The box owns the buttons and the list only points at them, so it is of no use once the
        // box is deleted. None is selected or connected here; that is left to the caller.
        picker.choices.push_back(choice);
    }
    return picker;
}

QFont pillFont() { return kitFont(12, QFont::Medium, FontStyle::mono); }

// Leaves 11 px on each side of the title and 4 above and below.
QSize pillSize(int titleWidth, const QFontMetrics& metrics) { return {titleWidth + 22, metrics.height() + 8}; }

// Expects a painter with antialiasing on, which paintPill doesn't set itself. `drawn` keeps one
// layout, so each pill needs its own object for repeated paints to profit.
void paintPill(QPainter& painter, const QRectF& shape, const QString& title, const QFont& font, bool selected,
               bool focused, LaidOutText& drawn) {
    const double radius = shape.height() / 2;
    fillRounded(painter, shape, radius, selected ? Palette::surfaceHigh() : QColor(Qt::transparent),
                selected ? Palette::borderStrong() : Palette::border());
    painter.setPen(selected ? Palette::textPrimary() : Palette::textSecondary());
    drawn.draw(painter, shape, Qt::AlignCenter, title, font);
    if (focused) drawFocusRing(painter, shape, radius);
}

void paintPillFocusRing(QPainter& painter, const QRectF& shape) {
    painter.setRenderHint(QPainter::Antialiasing);
    drawFocusRing(painter, shape, shape.height() / 2);
}

PillButton::PillButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(pillFont());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // Selection otherwise shows in colours alone; the description lets a screen reader tell it as
    // well.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QSize PillButton::sizeHint() const { return pillSize(textAdvance(*this, text()), fontMetrics()); }

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn on a clear picture, as a row of pills draws many (see paintPill).
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    if (!picturesPillsAt(ratio)) {
        painter.setRenderHint(QPainter::Antialiasing);
        paintPill(painter, rect(), text(), font(), selected_, hasFocus(), drawn_);
        return;
    }
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter pill(&picture);
        pill.setRenderHint(QPainter::Antialiasing);
        // Painted without the focus ring, which goes straight onto the widget after the picture.
        paintPill(pill, rect(), text(), font(), selected_, false, drawn_);
    }
    painter.drawPixmap(0, 0, picture);
    if (hasFocus()) paintPillFocusRing(painter, rect());
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// The side of the chevron of a kit button that pulls down a menu.
constexpr int kitButtonChevron = 9;
} // namespace

KitButton::KitButton(const QString& title, Style style, QWidget* parent) : QPushButton(title, parent), style_(style) {
    setFont(kitFont(13, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KitButton::setStyle(Style style) {
    if (style == style_) return;
    style_ = style;
    // An accent button is 8 px wider and higher than a plain one, for the glow around its plate,
    // so the layout has to ask for the size again.
    updateGeometry();
    update();
}

// Holds the button at the width of its widest title, so that it doesn't move its neighbours when
// its text changes between them.
void KitButton::keepWidthFor(const QStringList& titles) {
    widthTitles_ = titles;
    updateGeometry();
}

QSize KitButton::sizeHint() const {
    // Room for the accent glow around the plate.
    const int glow = style_ == Style::accent ? 4 : 0;
    // A symbol, when set, stands before the title; a button that pulls down a menu ends in a chevron.
    const int symbol = icon().isNull() ? 0 : iconSize().width() + 6;
    const int chevron = menu() ? kitButtonChevron + 6 : 0;
    int title = textAdvance(*this, text());
    for (const QString& other : widthTitles_) title = std::max(title, textAdvance(*this, other));
    // A title 60 wide in a font 16 high gives 86 by 30 for a plain button, and 94 by 38 with the
    // accent's glow.
    return {symbol + title + chevron + 26 + 2 * glow, fontMetrics().height() + 14 + 2 * glow};
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button stays readable at half strength.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const int glow = style_ == Style::accent ? 4 : 0;
    const QRectF plate = QRectF(rect()).adjusted(glow, glow, -glow, -glow);
    const bool pressed = isDown();
    if (style_ == Style::accent) {
        // From the outermost ring inwards, each stronger than the last: strengths of 0.05, 0.067,
        // 0.1 and 0.2. They overlap, so the glow builds up towards the plate.
        for (int ring = glow; ring >= 1; --ring) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::withOpacity(Palette::accent(), 0.4 / (ring * 2.0)));
            painter.drawRoundedRect(plate.adjusted(-ring, -ring, ring, ring), 7 + ring, 7 + ring);
        }
        // At the half strength of a disabled button paintPlate passes over its pictures and draws
        // the plate directly.
        fillRounded(painter, plate, 7, Palette::withOpacity(Palette::accent(), pressed ? 0.8 : 1.0),
                    Palette::withOpacity(Palette::accentLight(), 0.7));
        painter.setPen(Qt::white);
    } else {
        fillRounded(painter, plate, 7, Palette::withOpacity(Palette::surfaceHigh(), pressed ? 0.7 : 1.0),
                    Palette::border());
        painter.setPen(Palette::textPrimary());
    }
    painter.setFont(font());
    if (icon().isNull() && !menu()) {
        painter.drawText(plate, Qt::AlignCenter, text());
    } else {
        // Symbol, title and chevron as one run, centred on the plate.
        const QSize side = iconSize();
        // These widths repeat those in sizeHint, the gaps of 6 included; if they drift apart the
        // run no longer fits the plate.
        const int symbol = icon().isNull() ? 0 : side.width() + 6;
        const int title = textAdvance(*this, text());
        const int chevron = menu() ? kitButtonChevron + 6 : 0;
        double left = plate.center().x() - (symbol + title + chevron) / 2.0;
        if (!icon().isNull()) {
            painter.drawPixmap(QPointF(left, plate.center().y() - side.height() / 2.0),
                               icon().pixmap(side, devicePixelRatioF()));
        }
        left += symbol;
        // One pixel wider than measured, so that rounding can't clip the last letter.
        painter.drawText(QRectF(left, plate.top(), title + 1, plate.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (menu()) {
            const QColor tint = style_ == Style::accent ? QColor(Qt::white) : Palette::textSecondary();
            painter.drawPixmap(QPointF(left + title + 6, plate.center().y() - kitButtonChevron / 2.0),
                               symbolPixmap(QStringLiteral("chevron.down"), kitButtonChevron, tint, devicePixelRatioF()));
        }
    }
    if (hasFocus()) drawFocusRing(painter, plate.adjusted(-2, -2, 2, 2), 9);
}

// ---------------------------------------------------------------------------------------------------------

TextButton::TextButton(const QString& title, const QString& symbol, const QFont& textFont, const QColor& colour,
                       QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), colour_(colour) {
    setText(title);
    setFont(textFont);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
    // Matches paintEvent: in a font 16 high the symbol is 14 wide and starts at 2, and after a gap
    // of 6 the title starts at 22, which is this width.
    const int symbolWidth = symbol_.isEmpty() ? 0 : fontMetrics().height() + 6;
    return {symbolWidth + textAdvance(*this, text()) + 4, fontMetrics().height() + 6};
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = colour_;
    if (isDown()) colour = Palette::withOpacity(colour, 0.6);
    int x = 2;
    if (!symbol_.isEmpty()) {
        const int side = fontMetrics().height() - 2;
        painter.drawPixmap(QPointF(x, (height() - side) / 2.0),
                           symbolPixmap(symbol_, side, colour, devicePixelRatioF()));
        x += side + 6;
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) drawFocusRing(painter, rect(), 4);
}

// ---------------------------------------------------------------------------------------------------------

Toggle::Toggle(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFont(kitFont(13));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Toggle::sizeHint() const {
    // The track's 30, a gap of 8 and the title, with 4 to spare for the track's start at 1 and for
    // rounding. At least 20 high, to hold the 18 px track.
    return {30 + 8 + textAdvance(*this, text()) + 4, std::max(20, fontMetrics().height() + 4)};
}

void Toggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - 18) / 2.0, 30, 18);
    const bool on = isChecked();
    fillRounded(painter, track, 9, on ? Palette::accent() : Palette::surfaceHigh(),
                on ? Palette::withOpacity(Palette::accentLight(), 0.7) : Palette::borderStrong());
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? QColor(Qt::white) : Palette::textSecondary());
    const double knob = 14;
    // The knob keeps 2 px from the track's edge. The track runs from 1 to 31, so the knob sits at
    // 3 when off and at 15 when on.
    painter.drawEllipse(QRectF(on ? track.right() - knob - 2 : track.left() + 2, track.top() + 2, knob, knob));
    if (hasFocus()) drawFocusRing(painter, track.adjusted(-2, -2, 2, 2), 11);
    painter.setPen(isEnabled() ? Palette::textPrimary() : Palette::textTertiary());
    painter.setFont(font());
    painter.drawText(QRectF(track.right() + 8, 0, width() - track.right() - 8, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

ColourDot::ColourDot(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(7, 7); }

void ColourDot::setColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void ColourDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
}

Card::Card(QWidget* parent) : Card(Palette::surface(), Palette::hairline(), 10, parent) {}

Card::Card(const QColor& fill, const QColor& outline, int radius, QWidget* parent)
    : QWidget(parent), fill_(fill), outline_(outline), radius_(radius) {}

// `end` is a share of the card's size: (1, 1) runs to the bottom right corner, (0, 1) straight
// down. The second colour replaces fill_, and nothing switches a card back to a plain fill.
void Card::setGradient(const QColor& from, const QColor& to, QPointF end) {
    gradient_ = true;
    gradientFrom_ = from;
    fill_ = to;
    gradientEnd_ = end;
    update();
}

void Card::setOutline(const QColor& outline) {
    if (outline_ == outline) return;
    outline_ = outline;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!gradient_) {
        // Only a plain card can use the cached plate, whose middle is one stretched pixel; a
        // gradient differs from pixel to pixel and is drawn in full below.
        paintCardPlate(painter, QRectF(rect()), radius_, fill_, outline_);
        return;
    }
    // The same half-pixel inset as drawCardPlate, so that the outlines of both kinds of card line
    // up.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius_, radius_);
    QLinearGradient fill(box.topLeft(), QPointF(box.left() + box.width() * gradientEnd_.x(),
                                                box.top() + box.height() * gradientEnd_.y()));
    fill.setColorAt(0, gradientFrom_);
    fill.setColorAt(1, fill_);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline_, 1));
    painter.drawPath(shape);
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::hairline());
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
}

BusyLine::BusyLine(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Without stretch the spinner keeps its 14 px, and the text takes the rest of the row.
    layout->addWidget(new Spinner(14, this), 0, Qt::AlignVCenter);
    text_ = plainLabel(text, kitFont(13), Palette::textSecondary(), this);
    text_->setWordWrap(true);
    text_->setSizePolicy(wrappedTextPolicy());
    layout->addWidget(text_, 1);
}

void Spinner::showEvent(QShowEvent*) {
    // The timer runs only while the spinner is shown, so a hidden one costs nothing. The test
    // keeps a second show event from starting another timer, whose id would replace the first and
    // leave it running.
    if (!timer_) timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
    // Twelve steps of 30 degrees at 80 ms each make a full turn in just under a second.
    angle_ = (angle_ + 30) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 2 px pen and half a pixel more, so that the ring stays inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(Palette::border(), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Palette::textSecondary(), 2, Qt::SolidLine, Qt::RoundCap));
    // Angles count sixteenths of a degree, and positive ones run anticlockwise; the minus makes
    // the 100-degree arc turn clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

// ---------------------------------------------------------------------------------------------------------

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(8);
    auto* symbolLabel = new QLabel(this);
    symbolLabel->setPixmap(symbolPixmap(symbol, 24, Palette::accentLight(), devicePixelRatioF()));
    symbolLabel->setAlignment(Qt::AlignCenter);
    symbolLabel->setContentsMargins(0, 0, 0, 4);
    stack->addWidget(symbolLabel, 0, Qt::AlignHCenter);
    auto* titleLabel = plainLabel(title, kitFont(15, QFont::DemiBold), Palette::textPrimary(), this);
    titleLabel->setObjectName(QStringLiteral("emptyTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    stack->addWidget(titleLabel, 0, Qt::AlignHCenter);
    auto* messageLabel = plainLabel(message, kitFont(13), Palette::textSecondary(), this);
    messageLabel->setObjectName(QStringLiteral("emptyMessage"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    // The maximum width is one of the values in MeasuredLabel's basis, so a size measured before
    // this change isn't used after it.
    messageLabel->setMaximumWidth(400);
    messageLabel->setSizePolicy(wrappedTextPolicy());
    // Centred, up to 400 wide, as tall as its wrapped lines.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(0);
    messageRow->addWidget(messageLabel, 1);
    messageRow->addStretch(0);
    stack->addLayout(messageRow);
}

// ---------------------------------------------------------------------------------------------------------

Tag::Tag(const TagSpec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
    setFont(kitFont(10.5, QFont::Normal, FontStyle::mono));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(spec_.text);
}

void Tag::setSpec(const TagSpec& spec) {
    if (spec == spec_) return;
    spec_ = spec;
    setAccessibleName(spec_.text);
    // The text may be longer or shorter, and with a fixed size policy the tag's size is its hint,
    // so the layout has to ask again.
    updateGeometry();
    update();
}

QSize Tag::sizeHint() const {
    const QFontMetrics metrics(font());
    // 7 px at each side and 2 above and below, as paintEvent insets the text, with one spare pixel
    // for rounding.
    return {metrics.horizontalAdvance(spec_.text) + 14 + 1, metrics.height() + 4};
}

void Tag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(spec_.background);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setPen(spec_.foreground);
    painter.setFont(font());
    painter.drawText(QRectF(rect()).adjusted(7, 2, -7, -2), Qt::AlignCenter | Qt::TextSingleLine, spec_.text);
}

} // namespace bw::kit
