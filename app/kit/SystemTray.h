#pragma once

// Whether this desktop shows a system tray: with one, the application lives on in the tray when its window
// closes; without one, closing the window quits. Views that tell the owner what closing does ask here.

#include <optional>

namespace bw::kit {

bool hasSystemTray();
// What hasSystemTray answers from now on (tests); none: the desktop's own answer.
void setSystemTrayOverride(std::optional<bool> present);

} // namespace bw::kit
