#pragma once

// The fetch of public pages and store lookups that the engines use, kept apart from the connectors' own
// fetch (a request-level function of the same name).

#include <functional>
#include <optional>
#include <string>

namespace bw {

// The standard fetch (a GET with its time-out, the body of a 2xx reply, else an error), with the App Store's
// public lookup sent to `lookupBase` ("scheme://host[:port]") when one is given. Safe to call from any thread.
std::function<std::string(const std::string& url)> storeLookupFetch(std::optional<std::string> lookupBase);

} // namespace bw
