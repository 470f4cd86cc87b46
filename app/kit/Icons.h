#pragma once

// Symbols by the names the screens use ("iphone", "tray", "plus"), drawn from the embedded icon set in any
// colour. The one table of names is in Icons.cpp; the build embeds exactly the files it names.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace bw::kit {

// The embedded file a symbol name maps to; empty for a name the table lacks.
QString symbolFile(const QString& name);
// The symbol drawn in a square of `pixelSize` logical pixels in `colour`; a transparent pixmap for an
// unknown name.
QPixmap symbolPixmap(const QString& name, int pixelSize, const QColor& colour, double devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& colour);

} // namespace bw::kit
