/*
 * Decides from the environment, the command line and the session bus whether to set the platform
 * theme variable for Qt to read at startup. The cheap conditions are tested first, and the
 * blocking bus query runs only if they hold.
 */
#include "app/desktop/PlatformTheme.h"

#include "app/model/Choosers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <cstring>

namespace bw {

namespace {

constexpr const char* portalTheme = "xdgdesktopportal";
// Bounds how long an unresponsive portal can hold up the start.
constexpr int probeMilliseconds = 1000;

// Empty when there is no bus, no running portal, no valid answer in time, or an answer that isn't
// a number. The inner block lets the connection object go before the named connection is closed.
std::optional<unsigned> runningChooserVersion() {
    const QString name = QStringLiteral("brackenwright-portal-probe");
    std::optional<unsigned> version;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
        // Checking the registration first matters, because a method call to an absent service
        // could make the bus start it.
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(portal)) {
            QDBusMessage ask = QDBusMessage::createMethodCall(portal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            ask << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
            const QDBusReply<QVariant> reply = bus.call(ask, QDBus::Block, probeMilliseconds);
            if (reply.isValid()) {
                bool isNumber = false;
                const unsigned value = reply.value().toUInt(&isNumber);
                if (isNumber) version = value;
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return version;
}

} // namespace

bool wantsPortalTheme(const QByteArray& namedTheme, QStringView platform, std::optional<unsigned> chooserVersion) {
    // Version 3 passes, version 2 fails, and an unknown version counts as too old.
    return namedTheme.isEmpty() && !usesWidgetChooser(platform) && chooserVersion &&
           *chooserVersion >= portalChooserFolderVersion;
}

QString requestedPlatform(int argc, const char* const* argv) {
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Stops one short of the end so that the option has a value after it. The last occurrence
    // wins, and it overrides the environment.
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "-platform") == 0 || std::strcmp(argv[index], "--platform") == 0)
            platform = QString::fromLocal8Bit(argv[index + 1]);
    }
    // "offscreen:fontengine=freetype" names the platform before its options.
    platform = platform.section(u':', 0, 0);
    return platform.isEmpty() ? QStringLiteral("xcb") : platform;
}

void choosePlatformTheme(int argc, const char* const* argv) {
    const QByteArray named = qgetenv("QT_QPA_PLATFORMTHEME");
    const QString platform = requestedPlatform(argc, argv);
    // The bus is asked only when its answer can matter.
    if (!wantsPortalTheme(named, platform, portalChooserFolderVersion)) return;
    // The check above passed the minimum version itself, so it tested only the theme and the
    // platform; this one uses the real version.
    if (wantsPortalTheme(named, platform, runningChooserVersion())) qputenv("QT_QPA_PLATFORMTHEME", portalTheme);
}

} // namespace bw
