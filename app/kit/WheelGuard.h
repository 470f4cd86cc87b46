#pragma once

// Scrolling a page never changes a choice under the pointer: a wheel turn over a drop-down list or a number
// field that does not have the keyboard focus scrolls the page around it instead. Such fields take the focus
// by a click or Tab, never by the wheel; once focused, the wheel steps them as usual.

class QApplication;

namespace bw::kit {

// Installs the guard on the application once; later calls do nothing.
void installWheelGuard(QApplication& application);

} // namespace bw::kit
