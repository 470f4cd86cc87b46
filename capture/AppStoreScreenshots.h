#pragma once

#include "capture/ScreenImage.h"
#include "platform/Fetch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bw {

// The screenshots an app's App Store listing shows, for an app known by its bundle identifier. Holds only the
// download operation it uses; safe to call from any thread.
struct AppStoreScreenshots {
    // From an address to the bytes found there; the creator supplies it (the standard fetcher in the
    // application) and this adds no time-out, retry or status check of its own.
    FetchFunction fetch;

    // The first `limit` screenshot addresses of the app's lookup record, downloaded one after another in
    // listing order and re-encoded as screen images; an address that does not download or is not an image is
    // left out. Throws what `fetch` throws for the lookup, DecodingError for a reply that is not JSON, and
    // CaptureError notAWebAddress when no lookup address can be formed. A record without screenshots gives
    // the empty list.
    std::vector<EncodedScreen> screens(const std::string& bundleID, std::size_t limit) const;
};

} // namespace bw
