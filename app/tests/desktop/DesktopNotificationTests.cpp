// Notices outside the window: the desktop notifier against a small notification service on the test's own
// session bus, and a bus where no service answers.

#include "app/desktop/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Posts notices through a DesktopNotifier and checks what arrives on the bus, or what reaches the
// log callback when nobody takes them. The fake service sits on a named connection of its own
// while the notifier uses the shared session connection, so each call crosses the bus and is
// handled once eventually() lets events run. The first test gives the service name back at its
// end, because the second one starts by asserting that nobody owns it. The resource initialiser
// stands outside the namespaces because Q_INIT_RESOURCE can't be used inside one.
static void initApplicationResource() { Q_INIT_RESOURCE(application); }

namespace bw::testsupport {
namespace {

// What one Notify call carried. The id of a notice to replace and the action list, arguments 1 and
// 5, are not kept.
struct ReceivedNotice {
    QString application;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout = 0;
};

// Takes Notify calls at the service's object path, keeps them and answers with a notice id.
class NotificationService final : public QDBusVirtualObject {
public:
    // In order of arrival, so index 0 is the first post. Its size is what the test waits on and
    // also the source of the ids.
    std::vector<ReceivedNotice> notices;

    QString introspect(const QString&) const override { return {}; }

    // Returning false tells Qt the call was not handled here, so a call with another name or shape
    // never lands in the list and the waiting test fails.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify")) return false;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 8) return false;
        ReceivedNotice notice;
        notice.application = arguments[0].toString();
        notice.icon = arguments[2].toString();
        notice.summary = arguments[3].toString();
        notice.body = arguments[4].toString();
        // The hints are a nested map that arrives still marshalled, so it takes qdbus_cast to
        // unpack them rather than a plain toMap().
        notice.hints = qdbus_cast<QVariantMap>(arguments[6]);
        notice.timeout = arguments[7].toInt();
        notices.push_back(notice);
        // The size is read after the push, so the ids run 1, 2 and so on and are never 0. The cast
        // matters: the protocol's reply is an unsigned 32-bit number.
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(notices.size()))));
        return true;
    }
};

// Runs the event loop in slices of at most 20 ms until the condition holds or 20 seconds have
// gone. The condition is tested before the deadline, so one that is already true succeeds without
// handling any event.
bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(DesktopNotifier, PostsTheNoticeWithTheApplicationsNameAndIcon) {
    QDBusConnection service =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bw-test-notifications"));
    ASSERT_TRUE(service.isConnected()) << "the tests run on a private session bus";
    NotificationService notifications;
    // The object goes up before the name is claimed, so whoever sees the name finds something
    // answering behind it.
    ASSERT_TRUE(service.registerVirtualObject(QString::fromLatin1(DesktopNotifier::objectPath), &notifications));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(DesktopNotifier::serviceName)));
    initApplicationResource();
    // The window icon belongs to the whole process, so the old one is kept and put back at the end
    // for later tests.
    const QIcon previousIcon = QGuiApplication::windowIcon();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/application/brackenwright.svg")));

    std::vector<std::string> logged;
    {
        DesktopNotifier notifier(QDBusConnection::sessionBus(), [&](const std::string& line) { logged.push_back(line); });
        notifier.post("Trailmark", "3 new recommendations to review.");
        notifier.post("Portfolio Digest", "This week's digest is ready.");
        EXPECT_TRUE(eventually([&] { return notifications.notices.size() == 2; }));
    }
    ASSERT_EQ(notifications.notices.size(), 2u);
    const ReceivedNotice& run = notifications.notices[0];
    EXPECT_EQ(run.application, QStringLiteral("Brackenwright"));
    EXPECT_EQ(run.icon, QStringLiteral("brackenwright"));
    EXPECT_EQ(run.summary, QStringLiteral("Trailmark"));
    EXPECT_EQ(run.body, QStringLiteral("3 new recommendations to review."));
    EXPECT_EQ(run.timeout, -1);
    // The installed desktop entry's name, so the desktop files the notice under the application.
    EXPECT_EQ(run.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("com.brackenwright.brackenwright"));
    // The icon itself travels along, 64 pixels square in RGBA.
    ASSERT_TRUE(run.hints.contains(QStringLiteral("image-data")));
    // The image is a structure inside a variant, so it comes as a QDBusArgument and must be read
    // field by field in the order it was written.
    const QDBusArgument image = run.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray pixels;
    image.beginStructure();
    image >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
    image.endStructure();
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, 4);
    // The row length is taken from the message because rows may be padded. Packed rows would be 64
    // * 4 = 256 bytes, which makes 16384 in all.
    EXPECT_EQ(pixels.size(), stride * height);
    EXPECT_EQ(notifications.notices[1].summary, QStringLiteral("Portfolio Digest"));
    EXPECT_EQ(notifications.notices[1].body, QStringLiteral("This week's digest is ready."));
    EXPECT_TRUE(logged.empty());

    QGuiApplication::setWindowIcon(previousIcon);
    service.unregisterObject(QString::fromLatin1(DesktopNotifier::objectPath));
    service.unregisterService(QString::fromLatin1(DesktopNotifier::serviceName));
    QDBusConnection::disconnectFromBus(QStringLiteral("bw-test-notifications"));
}

TEST(DesktopNotifier, WithNoServiceTheNoticeGoesToTheLog) {
    // A service left on the bus would take the notice, and the wait for a log line below would run
    // out.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(DesktopNotifier::serviceName)));
    std::vector<std::string> logged;
    DesktopNotifier notifier(QDBusConnection::sessionBus(), [&](const std::string& line) { logged.push_back(line); });
    notifier.post("Trailmark", "Research didn't finish. Offline.");
    ASSERT_TRUE(eventually([&] { return !logged.empty(); }));
    // rfind with position 0 matches at the start and nowhere else. The reason in the brackets is
    // left open here.
    EXPECT_EQ(logged[0].rfind("No desktop notification (", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("Trailmark: Research didn't finish. Offline."), std::string::npos) << logged[0];

    // Without a bus at all the notice is logged at once.
    logged.clear();
    DesktopNotifier unconnected(QDBusConnection(QStringLiteral("bw-no-such-bus")),
                                [&](const std::string& line) { logged.push_back(line); });
    // A connection made from an unknown name is not connected, so no reply is awaited and the line
    // must be there without running the event loop.
    unconnected.post("Portfolio Digest", "This week's digest is ready.");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "No desktop notification (no session bus): Portfolio Digest: This week's digest is ready.");
}

} // namespace
} // namespace bw::testsupport
