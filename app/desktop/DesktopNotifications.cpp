/*
 * Turns a title and a body into an asynchronous Notify call on the given bus, and logs the
 * notice's text when there is no connection or the call comes back as an error. The window icon
 * travels among the hints as a D-Bus structure of its own, which depends on the streaming
 * operators here and on the registration in the constructor, done before any post(). The caller
 * gets no result, since the answer arrives later on the event loop.
 */
#include "app/desktop/DesktopNotifications.h"

#include "app/desktop/AppInfo.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QVariantMap>

#include <optional>

namespace bw {

namespace {

// The icon as the service's "image-data" hint (iiibiiay: width, height, row stride, alpha, bits per sample,
// channels, RGBA bytes), so the notice carries the icon also where the application is not installed.
struct NotificationImage {
    QImage image;
};

// The order and types of the fields are the wire format. The fixed true, 8 and 4 hold only for
// RGBA8888, so the image must already be in that format. A 64 by 64 image gives a stride of 256
// and 16384 bytes, which the QByteArray copies.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& value) {
    const QImage& image = value.image;
    argument.beginStructure();
    argument << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(image.constBits()), static_cast<int>(image.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Registering the type needs both directions; the value is only sent, so nothing is read here.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&) { return argument; }

} // namespace

} // namespace bw

// The macro specializes a global template, so namespace bw is closed around it.
Q_DECLARE_METATYPE(bw::NotificationImage)

namespace bw {

namespace {

constexpr int iconSide = 64;
// The theme name of the installed icon (brackenwright.svg in the hicolor theme).
const QString themeIconName = QStringLiteral("brackenwright");


// Empty when the application has no window icon or it yields no pixels; post() then leaves the
// hint out.
std::optional<QImage> applicationIconImage() {
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) return std::nullopt;
    QImage image = icon.pixmap(iconSide, iconSide).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, Log log) : bus_(std::move(bus)), log_(std::move(log)) {
    // Guarantees that log_ can be called, as an empty std::function would throw.
    if (!log_) log_ = [](const std::string& line) { qWarning().noquote() << QString::fromStdString(line); };
    qDBusRegisterMetaType<NotificationImage>();
}

void DesktopNotifier::post(const std::string& title, const std::string& body) {
    const std::string notice = title + ": " + body;
    if (!bus_.isConnected()) {
        log_("No desktop notification (no session bus): " + notice);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(serviceName), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(applicationIdentifier()));
    if (auto image = applicationIconImage()) {
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{*image}));
    }
    // The types form the call's signature, so 0u must stay unsigned and -1 signed. Zero replaces
    // no earlier notice, the empty list offers no actions, and -1 leaves the expiry to the
    // service.
    call << QStringLiteral("Brackenwright") << 0u << themeIconName << QString::fromStdString(title) << QString::fromStdString(body)
         << QStringList() << hints << -1;
    // Owned by the application, so an answer still awaited when it quits goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), QCoreApplication::instance());
    // The lambda holds copies of the log and the text instead of `this`, so an answer may arrive
    // after the notifier is gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [log = log_, notice](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<uint> reply = *finished;
                         if (reply.isError()) {
                             log("No desktop notification (" + reply.error().message().toStdString() + "): " + notice);
                         }
                     });
}

std::shared_ptr<Notifier> makeDesktopNotifier() {
    return std::make_shared<DesktopNotifier>(QDBusConnection::sessionBus());
}

} // namespace bw
