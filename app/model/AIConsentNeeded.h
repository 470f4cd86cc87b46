#pragma once

#include "base/Error.h"

namespace bw {

// AI work refused because the owner has not yet read what leaves the computer. The model's error path
// shows the consent screen for it instead of an error alert.
class AIConsentNeeded : public Error {
public:
    AIConsentNeeded();
    static const char* sentence();
};

} // namespace bw
