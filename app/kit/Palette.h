#pragma once

// The application's one colour scheme and type scale. Views take every colour and font from here; nothing
// else names a colour or a font family. Sizes are logical pixels.

#include <QColor>
#include <QFont>

class QApplication;

namespace bw::kit {

namespace Palette {
QColor backgroundDeep();
QColor background();
QColor surface();
QColor surfaceRaised();
QColor surfaceHigh();
QColor textPrimary();
QColor textSecondary();
QColor textTertiary();
QColor hairline();
QColor border();
QColor borderStrong();
QColor accent();
QColor accentLight();
QColor attention();
QColor researching();
QColor building();
QColor positive();
QColor danger();
// The colour at another opacity (0...1).
QColor withOpacity(QColor colour, double opacity);
} // namespace Palette

enum class FontStyle { sans, mono };

// Inter (sans) or JetBrains Mono (mono) at a pixel size and weight.
QFont kitFont(double pixelSize, QFont::Weight weight = QFont::Normal, FontStyle style = FontStyle::sans);

// Loads the embedded fonts, sets the kit's style, the dark palette and the default font on the application.
// Call once, after the application object exists.
void installLook(QApplication& application);

} // namespace bw::kit
