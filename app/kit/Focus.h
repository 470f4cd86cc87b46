#pragma once

// Focus that stays where the owner left it.

class QWidget;

namespace bw::kit {

// Enables or disables a control. A focused control that turns disabled lets go of the focus where it stands:
// Qt would hand the focus on down the focus chain, and a scroll area around it would jump to wherever it lands.
void setEnabledInPlace(QWidget* control, bool enabled);

} // namespace bw::kit
