#pragma once

// The platform theme the application asks Qt for, decided before the application object exists. Where the
// desktop session runs an XDG desktop portal that offers a file chooser able to choose folders, choosers are the
// portal's (the desktop's own dialog, also from inside a sandboxed package); the rest of the theme stays the
// desktop's. An owner who names a theme of their own (QT_QPA_PLATFORMTHEME) keeps it.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace bw {

// The portal's file chooser can choose folders from this version on.
inline constexpr unsigned portalChooserFolderVersion = 3;

// Whether the portal theme is wanted: no theme named by the owner (`namedTheme` empty), a platform with desktop
// choosers (not the offscreen one), and a running portal whose file chooser has the version given.
bool wantsPortalTheme(const QByteArray& namedTheme, QStringView platform, std::optional<unsigned> chooserVersion);

// The platform the command line or QT_QPA_PLATFORM names ("xcb" when neither does).
QString requestedPlatform(int argc, const char* const* argv);

// Asks the session bus for the running portal's file chooser version (a portal that is not running is not
// started for this) and sets QT_QPA_PLATFORMTHEME to the portal theme when wanted. Call before the application.
void choosePlatformTheme(int argc, const char* const* argv);

} // namespace bw
