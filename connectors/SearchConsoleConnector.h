#pragma once

#include "base/Date.h"
#include "connectors/Connector.h"
#include "connectors/GooglePlayConnector.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Reads a website's daily search clicks and impressions of the last 90 days from Google Search Console's search
// analytics, with a Google service-account key file that the owner added as a user of the site's property.
// The site may be a domain property or a URL-prefix property: both are tried, the domain first. An immutable
// value; safe to use from any thread.
class SearchConsoleConnector final : public MetricConnector {
public:
    // The read-only Search Console scope.
    static constexpr std::string_view readOnlyScope = "https://www.googleapis.com/auth/webmasters.readonly";

    // From the key file's JSON text; fails as GooglePlayConnector's construction does.
    SearchConsoleConnector(std::string_view serviceAccountJSON, ConnectorFetch fetch, ConnectorEndpoints endpoints = {},
                           Clock clock = systemClock());

    // Obtains an access token for the read-only scope and drops it.
    void checkAccess(std::stop_token stop = {}) const;

    // Two points per day (clicks, then impressions) in the order of the answer. The token comes first, so a
    // bad key fails before the address is looked at; an address that gives no site key fails with
    // missingIdentifier; 403 and 404 move on to the next site key, and when none is left the call fails with
    // accessDenied; any other status but 200 fails at once.
    std::vector<MetricPoint> fetchMetrics(const std::string& webAddress, std::stop_token stop = {}) const override;

    const GooglePlayConnector& google() const { return google_; }
    const ConnectorFetch& fetch() const { return fetch_; }

private:
    GooglePlayConnector google_;
    ConnectorFetch fetch_;
    ConnectorEndpoints endpoints_;
    Clock clock_;
};

// The Search Console site keys to try for a web address, in order: "sc-domain:" and the lower-cased host
// without a leading "www.", then "https://", the lower-cased host and "/". Empty when the text is not an address
// with a host (a bare domain without a scheme included). Never fails.
std::vector<std::string> searchConsoleSiteKey(std::string_view address);

} // namespace bw
