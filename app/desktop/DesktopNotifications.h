#pragma once

// Notices outside the window through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), with the application's name and icon. A desktop without the service loses the notice: the
// failure goes to the log and nothing else changes.

#include "app/model/BackgroundWork.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace bw {

class DesktopNotifier final : public Notifier {
public:
    using Log = std::function<void(const std::string& line)>;

    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    // Over `bus`; `log` receives a line for each notice the service did not take (none: Qt's warning log).
    explicit DesktopNotifier(QDBusConnection bus, Log log = {});

    // Sends the notice and returns at once; the service's answer is awaited on the event loop.
    void post(const std::string& title, const std::string& body) override;

private:
    QDBusConnection bus_;
    Log log_;
};

// The application's notifier: the desktop's notification service on the session bus.
std::shared_ptr<Notifier> makeDesktopNotifier();

} // namespace bw
