/*
 * Enables or disables controls, dropping focus beforehand.
 */
#include "app/kit/Focus.h"

#include <QWidget>

namespace bw::kit {

void setEnabledInPlace(QWidget* control, bool enabled) {
    // Must come first: setEnabled(false) itself moves focus on.
    if (!enabled && control->hasFocus()) control->clearFocus();
    control->setEnabled(enabled);
}

} // namespace bw::kit
