#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "connectors/Connector.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Reads an app's customer reviews and its daily store figures from the App Store Connect API with the owner's
// own key: the issuer ID, the key ID and the text of the .p8 private-key file. Every call signs a fresh
// short-lived token (ES256) that serves all of that call's requests. An immutable value; safe to use from any
// thread, and concurrent calls are independent.
//
// The token goes only to the API's own address: a next-page link that points anywhere else ends the paging,
// and the analytics segment files, whose addresses the API hands out, are fetched without any credentials.
// Neither the key text nor a token ever appears in an error.
class AppStoreConnectConnector final : public ReviewConnector, public MetricConnector {
public:
    AppStoreConnectConnector(std::string issuerID, std::string keyID, std::string privateKeyPEM, ConnectorFetch fetch,
                             ConnectorEndpoints endpoints = {}, Clock clock = systemClock());

    ReviewSource source() const override { return ReviewSource::appStoreConnect; }
    void checkAccess(std::stop_token stop = {}) const override { testAppStoreConnectKey(stop); }
    // Asks for one app with a fresh token; returns normally when the key works.
    void testAppStoreConnectKey(std::stop_token stop = {}) const;

    // Newest first, at most 3 pages of 200. An empty bundle ID fails with missingIdentifier before anything
    // is signed; an unreadable key with invalidCredentials before any request; a status other than 200 on any
    // request fails the whole call; a JSON parse error on a 200 answer passes out.
    std::vector<ReviewRecord> fetchReviews(const std::string& bundleID, std::stop_token stop = {}) const override;

    // The app's daily store impressions, product page views and first-time downloads from its ongoing
    // analytics report request. When the app has no usable ongoing request, one is created and the result is
    // empty this time. Points come segment file by segment file; figures are totalled within a file only.
    std::vector<MetricPoint> fetchMetrics(const std::string& bundleID, std::stop_token stop = {}) const override;

    // The compact token signed with the key, "iat" from `now` in whole seconds and "exp" 1100 seconds later.
    // Fails with invalidCredentials (the .p8 sentence) when the key text is not a P-256 private key.
    std::string signedToken(Date now) const;

    // The reviews of one page in the API's order; never fails.
    static std::vector<ReviewRecord> parseReviews(const Json& page);
    // One review resource; nothing without a text "id", an "attributes" object and a readable "createdDate".
    static std::optional<ReviewRecord> reviewFromItem(const Json& item);

    const std::string& issuerID() const { return issuerID_; }
    const std::string& keyID() const { return keyID_; }
    const ConnectorFetch& fetch() const { return fetch_; }
    const ConnectorEndpoints& endpoints() const { return endpoints_; }

private:
    // A reviews exchange: GET with the token, 200 as the answer, 401, 403 and the rest as the reviews' errors.
    Json getJSON(const std::string& url, const std::string& token, std::stop_token stop) const;
    // An analytics exchange: 200 and 201 as the answer, the analytics errors otherwise.
    Json analyticsJSON(const std::string& url, const std::string& token, const std::string& method,
                       const std::optional<std::string>& body, std::stop_token stop) const;
    HttpRequest authorizedRequest(const std::string& url, const std::string& token, std::stop_token stop) const;
    std::string apiURL(std::string_view path) const { return endpoints_.appStoreConnect + std::string(path); }

    std::string issuerID_;
    std::string keyID_;
    std::string privateKeyPEM_;
    ConnectorFetch fetch_;
    ConnectorEndpoints endpoints_;
    Clock clock_;
};

// The "attributes" member of a resource in an App Store Connect reply when it is an object, else an empty
// object; never fails.
const Json& resourceAttributes(const Json& resource);

} // namespace bw
