/*
 * Looks an app up by its bundle identifier and turns the screenshots its record lists into encoded
 * images. The lookup has to succeed: a failed fetch or an unparsable reply ends the call with an
 * exception. After that, a reply of an unexpected shape counts as having no screenshots, and a
 * failed download costs only its own picture.
 */
#include "capture/AppStoreScreenshots.h"

#include "base/JsonCoding.h"
#include "base/Url.h"
#include "capture/CaptureError.h"
#include "core/StoreLink.h"

namespace bw {

namespace {

std::vector<std::string> screenshotAddresses(const Json& reply) {
    std::vector<std::string> addresses;
    if (!reply.is_object()) return addresses;
    const auto results = reply.find("results");
    if (results == reply.end() || !results->is_array() || results->empty() || !results->front().is_object()) {
        return addresses;
    }
    const Json& record = results->front();
    const auto urls = record.find("screenshotUrls");
    if (urls == record.end() || !urls->is_array()) return addresses;
    for (const Json& url : *urls) {
        // One entry that is not text discards the whole list, including addresses already
        // gathered.
        if (!url.is_string()) return {};
        addresses.push_back(url.get<std::string>());
    }
    return addresses;
}

} // namespace

std::vector<EncodedScreen> AppStoreScreenshots::screens(const std::string& bundleID, std::size_t limit) const {
    const std::string lookup = StoreLink::lookupAddress(bundleID);
    if (!Url::parseWeb(lookup)) throw CaptureError::notAWebAddress();
    const Json reply = json::parse(fetch(lookup));

    const std::vector<std::string> addresses = screenshotAddresses(reply);
    std::vector<EncodedScreen> result;
    // The limit counts addresses tried, not images obtained: with a limit of 3 and one failed
    // download, two come back.
    for (std::size_t i = 0; i < addresses.size() && i < limit; ++i) {
        // Addresses come from outside: only web addresses are ever fetched.
        if (!Url::parseWeb(addresses[i])) continue;
        std::string bytes;
        try {
            bytes = fetch(addresses[i]);
        } catch (const std::exception&) {
            continue;
        }
        if (auto screen = ScreenImage::encode(bytes)) result.push_back(std::move(*screen));
    }
    return result;
}

} // namespace bw
