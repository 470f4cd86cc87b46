#include "capture/CaptureError.h"

namespace bw {

CaptureError CaptureError::couldNotLoad(const std::string& message) {
    return {Kind::couldNotLoad, "The page couldn't be loaded. " + message};
}

CaptureError CaptureError::notAWebAddress() {
    return {Kind::notAWebAddress, "This isn't a web address the app can open."};
}

CaptureError CaptureError::timedOut() {
    return {Kind::timedOut, "The page took too long to load."};
}

CaptureError CaptureError::noImage() {
    return {Kind::noImage, "The page loaded, but a screenshot couldn't be taken."};
}

} // namespace bw
