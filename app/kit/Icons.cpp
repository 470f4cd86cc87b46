/*
 * Maps symbol names to embedded SVG files and turns them into tinted pixmaps and icons. A request
 * runs from symbolIcon through symbolPixmap to symbolFile, which looks the name up in a hash built
 * from the symbol table. Finished pixmaps are kept in Qt's application-wide pixmap cache, so a
 * repeated request normally skips the SVG work. As with other QPixmap code, drawing belongs on the
 * GUI thread once the application object exists.
 */
#include "app/kit/Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace bw::kit {

namespace {

// The screens' symbol names and the file of the embedded set that draws each. The build reads the rows of
// this table (one per line, in this exact form) to choose the files it embeds.
constexpr const char* symbolTable[][2] = {
    {"iphone", "phone"},
    {"smartphone", "android2"},
    {"laptopcomputer", "laptop"},
    {"macwindow", "window"},
    {"globe", "globe"},
    {"plus", "plus-lg"},
    {"checklist", "list-check"},
    {"square.grid.2x2", "grid"},
    {"binoculars", "binoculars"},
    {"newspaper", "newspaper"},
    {"rectangle.on.rectangle", "images"},
    {"tray", "inbox"},
    {"flag", "flag"},
    {"bookmark", "bookmark"},
    {"list.bullet.clipboard", "clipboard-check"},
    {"sparkle", "stars"},
    {"link", "link-45deg"},
    {"externaldrive.badge.exclamationmark", "database-exclamation"},
    {"arrow.down.circle", "arrow-down-circle"},
    {"square.stack.3d.up.fill", "layers-fill"},
    {"arrow.triangle.2.circlepath", "arrow-repeat"},
    {"bubble.left", "chat-left"},
    {"line.3.horizontal.decrease.circle", "filter-circle"},
    {"square.stack.3d.up", "stack"},
    {"arrow.up.left.and.arrow.down.right", "arrows-angle-expand"},
    {"exclamationmark.triangle", "exclamation-triangle"},
    {"checkmark.circle.fill", "check-circle-fill"},
    {"xmark.octagon.fill", "x-octagon-fill"},
    {"doc.on.doc", "files"},
    {"chevron.right", "chevron-right"},
    {"chevron.left", "chevron-left"},
    {"chevron.down", "chevron-down"},
    {"arrow.up.right", "arrow-up-right"},
    {"checkmark.square.fill", "check-square-fill"},
    {"square", "square"},
    {"lightbulb", "lightbulb"},
    {"doc.text.magnifyingglass", "file-earmark-text"},
    {"person.text.rectangle", "person-vcard"},
    {"hammer", "hammer"},
    {"circle", "circle"},
    {"checkmark", "check-lg"},
    {"xmark", "x-lg"},
    {"doc.text", "file-text"},
    {"info.circle", "info-circle"},
    {"quote.opening", "quote"},
    {"shield.lefthalf.filled", "shield-shaded"},
    {"person.crop.circle", "person-circle"},
    {"star", "star"},
    {"star.fill", "star-fill"},
    {"map", "map"},
    {"scale.3d", "bank"},
    {"checkmark.shield", "shield-check"},
    {"line.3.horizontal", "list"},
    {"chevron.up", "chevron-up"},
    {"trash", "trash"},
    {"folder", "folder"},
    {"magnifyingglass", "search"},
    {"person.2", "people"},
    {"text.bubble", "chat-left-text"},
    {"storefront", "shop"},
    {"chart.line.uptrend.xyaxis", "graph-up-arrow"},
};

// The hash is filled on the first call and reused afterwards. The row for "tray", for example,
// becomes ":/bw/icons/inbox.svg".
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> result;
        for (const auto& row : symbolTable) {
            result.insert(QString::fromUtf8(row[0]),
                          QStringLiteral(":/bw/icons/%1.svg").arg(QString::fromUtf8(row[1])));
        }
        return result;
    }();
    return names;
}

} // namespace

QString symbolFile(const QString& name) { return table().value(name); }

// The key holds everything that changes the pixels. The colour goes in as eight hex digits with
// its alpha, so two opacities of one colour don't share an entry.
QPixmap symbolPixmap(const QString& name, int pixelSize, const QColor& colour, double devicePixelRatio) {
    // Drawn once per name, size, colour and ratio: a list of rows draws the same few symbols many times, and
    // parsing a symbol's file costs far more than copying its pixmap.
    const QString key = QStringLiteral("bw-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixelSize)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    // The cache may drop entries when it is full, so a miss can also occur for a symbol drawn
    // before; it is then simply drawn again.
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // The side is in device pixels: 16 logical pixels at a ratio of 1.5 give 24. The minimum of 1
    // avoids a null pixmap, which a painter can't draw on.
    const int side = qMax(1, qRound(pixelSize * devicePixelRatio));
    pixmap = QPixmap(side, side);
    // A new pixmap's content is undefined, and the tinting below relies on untouched pixels having
    // zero alpha.
    pixmap.fill(Qt::transparent);
    const QString file = symbolFile(name);
    // An unknown name skips the drawing, and its transparent pixmap is cached like the others.
    if (!file.isEmpty()) {
        QSvgRenderer renderer(file);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // The files draw in black; keep their shape and take the wanted colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn scales the colour by the alpha already in each pixel: an edge pixel at half
        // coverage gets the colour at half strength, and empty ones stay empty.
        painter.fillRect(pixmap.rect(), colour);
    }
    // Set only after drawing, because the painter works in device pixels up to here. With a ratio
    // of 2 set earlier, the symbol would be drawn at twice the size and cut off.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// An unknown name gives an icon of transparent pixmaps for which isNull() is false, so callers
// can't detect a missing symbol that way.
QIcon symbolIcon(const QString& name, const QColor& colour) {
    QIcon icon;
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Sizes are logical, so at a ratio of 2 the pixmaps run from 24 to 64 device pixels. Having
    // several lets QIcon choose one near the size asked for instead of scaling a single drawing.
    for (int size : {12, 14, 16, 20, 24, 32})
        icon.addPixmap(symbolPixmap(name, size, colour, ratio));
    return icon;
}

} // namespace bw::kit
