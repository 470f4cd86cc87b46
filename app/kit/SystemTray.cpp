/*
 * Holds one process-wide optional answer that, while set, wins over Qt's own, which is asked on
 * each call.
 */
#include "app/kit/SystemTray.h"

#include <QSystemTrayIcon>

namespace bw::kit {

namespace {

std::optional<bool>& trayOverride() {
    static std::optional<bool> present;
    return present;
}

} // namespace

bool hasSystemTray() { return trayOverride().value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

void setSystemTrayOverride(std::optional<bool> present) { trayOverride() = present; }

} // namespace bw::kit
