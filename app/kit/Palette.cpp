/*
 * Supplies the kit's dark colours and its fonts, and applies both to the whole application. The
 * colour functions keep no state: each call builds a new QColor, and the translucent lines and
 * borders are white passed through withOpacity. installLook needs a live QApplication and works in
 * order: resources, the fonts inside them, style, palette, default font, wheel guard. kitFont asks
 * for its families by name, so text drawn before the fonts are registered may come out in a
 * substitute.
 */
#include "app/kit/Palette.h"
#include "app/kit/KitStyle.h"
#include "app/kit/WheelGuard.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QPalette>

// The embedded fonts and symbols (generated at build time from the installed packages).
static void initAssets() { Q_INIT_RESOURCE(bw_assets); }

namespace bw::kit {

namespace Palette {
QColor backgroundDeep() { return {7, 7, 10}; }
QColor background() { return {10, 10, 13}; }
QColor surface() { return {18, 18, 23}; }
QColor surfaceRaised() { return {25, 25, 30}; }
QColor surfaceHigh() { return {35, 35, 43}; }
QColor textPrimary() { return {231, 231, 236}; }
QColor textSecondary() { return {170, 170, 176}; }
QColor textTertiary() { return {139, 139, 146}; }
QColor hairline() { return withOpacity(Qt::white, 0.07); }
QColor border() { return withOpacity(Qt::white, 0.11); }
QColor borderStrong() { return withOpacity(Qt::white, 0.18); }
QColor accent() { return {103, 111, 214}; }
QColor accentLight() { return {156, 169, 255}; }
QColor attention() { return {230, 172, 61}; }
QColor researching() { return {143, 155, 251}; }
QColor building() { return {180, 141, 244}; }
QColor positive() { return {67, 194, 137}; }
QColor danger() { return {246, 109, 103}; }

// Scales the alpha the colour already has rather than replacing it: opaque white at 0.07 gets
// alpha 0.07, while a colour at 0.5 given 0.5 ends at 0.25.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}
} // namespace Palette

namespace {

const QString& sansFamily() {
    static const QString family = QStringLiteral("Inter");
    return family;
}

const QString& monoFamily() {
    static const QString family = QStringLiteral("JetBrains Mono");
    return family;
}

} // namespace

QFont kitFont(double pixelSize, QFont::Weight weight, FontStyle style) {
    QFont result(style == FontStyle::mono ? monoFamily() : sansFamily());
    // Qt takes whole pixel sizes above zero only, so 12.6 becomes 13, and 0.3, which rounds to 0,
    // is raised to 1.
    result.setPixelSize(qMax(1, qRound(pixelSize)));
    result.setWeight(weight);
    // The hint steers Qt to a similar kind of font when the named family is not found.
    result.setStyleHint(style == FontStyle::mono ? QFont::Monospace : QFont::SansSerif);
    return result;
}

void installLook(QApplication& application) {
    // Must come before the directory below is read, as the font files are among these resources.
    initAssets();
    QDirIterator fonts(QStringLiteral(":/bw/fonts"));
    while (fonts.hasNext())
        QFontDatabase::addApplicationFont(fonts.next());

    // Fusion draws what the kit leaves to the style (menus, message boxes) in the palette's colours, and the
    // kit's style draws thin dark scroll bars in place of Fusion's light ones.
    application.setStyle(new KitStyle);

    QPalette palette;
    palette.setColor(QPalette::Window, Palette::background());
    palette.setColor(QPalette::WindowText, Palette::textPrimary());
    palette.setColor(QPalette::Base, Palette::surface());
    palette.setColor(QPalette::AlternateBase, Palette::surfaceRaised());
    palette.setColor(QPalette::Text, Palette::textPrimary());
    palette.setColor(QPalette::PlaceholderText, Palette::textTertiary());
    palette.setColor(QPalette::Button, Palette::surfaceHigh());
    palette.setColor(QPalette::ButtonText, Palette::textPrimary());
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, Palette::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, Palette::surfaceRaised());
    palette.setColor(QPalette::ToolTipText, Palette::textPrimary());
    palette.setColor(QPalette::Link, Palette::accentLight());
    palette.setColor(QPalette::Light, Palette::surfaceHigh());
    palette.setColor(QPalette::Midlight, Palette::surfaceRaised());
    palette.setColor(QPalette::Mid, Palette::surface());
    palette.setColor(QPalette::Dark, Palette::backgroundDeep());
    palette.setColor(QPalette::Shadow, Qt::black);
    // The calls above name no group and so set a role for active, inactive and disabled alike.
    // These three must follow them, or the general colours would overwrite the dimmer disabled
    // text.
    palette.setColor(QPalette::Disabled, QPalette::Text, Palette::textTertiary());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Palette::textTertiary());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Palette::textTertiary());
    QApplication::setPalette(palette);
    QApplication::setFont(kitFont(13));
    installWheelGuard(application);
}

} // namespace bw::kit
