#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "connectors/Connector.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Walks DER bytes one element at a time.
class DERReader {
public:
    explicit DERReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), position_(0), end_(bytes.size()) {}

    // The content of the element at the position when its tag is `tag` and its length (short form, or long
    // form in 1 to 4 bytes) keeps it within the bytes; the position then moves past it. Nothing otherwise, and
    // the position stays.
    std::optional<std::span<const std::uint8_t>> readElement(std::uint8_t tag);

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
    std::size_t end_;
};

// Reads an Android app's reviews from the Google Play Developer API with a Google service-account key file:
// it signs an assertion with the account's RSA key (RS256), exchanges it at the token endpoint for an access
// token, and pages through the reviews. Search Console borrows its access tokens. Nothing is cached: every
// call signs and exchanges afresh. An immutable value; safe to use from any thread.
//
// The assertion goes only to an https token endpoint (plain http only to this computer); neither the key nor
// an assertion or token ever appears in an error.
class GooglePlayConnector final : public ReviewConnector {
public:
    // The key file's members that are read; its other members are ignored.
    struct ServiceAccount {
        std::string client_email;
        std::string private_key;  // an RSA private key in PKCS#8 PEM form
        std::optional<std::string> token_uri;

        bool operator==(const ServiceAccount&) const = default;
    };

    // The scope of the Google Play Developer API.
    static constexpr std::string_view androidPublisherScope = "https://www.googleapis.com/auth/androidpublisher";

    // From the key file's JSON text. Fails with invalidCredentials when the text is not a JSON object with the
    // texts "client_email" and "private_key" (and "token_uri" a text or null when present); the private key is
    // not examined here.
    GooglePlayConnector(std::string_view serviceAccountJSON, ConnectorFetch fetch, ConnectorEndpoints endpoints = {},
                        Clock clock = systemClock());

    ReviewSource source() const override { return ReviewSource::googlePlay; }
    void checkAccess(std::stop_token stop = {}) const override { testGooglePlayKey(stop); }
    // Obtains an access token for the Google Play Developer API and drops it.
    void testGooglePlayKey(std::stop_token stop = {}) const;

    // At most 5 pages of 100 reviews in the API's order. An empty package name fails with missingIdentifier
    // before anything else; a status other than 200 on any page fails the whole call.
    std::vector<ReviewRecord> fetchReviews(const std::string& packageName, std::stop_token stop = {}) const override;

    // An access token for the scope, from the token endpoint. Key and signing failures, a token address that is
    // not https and an exchange that gives no token fail with invalidCredentials; a transport error passes out.
    std::string accessToken(std::string_view scope, std::stop_token stop = {}) const;
    // The assertion for the scope, "iat" from `now` in whole seconds and "exp" an hour later.
    std::string signedAssertion(Date now, std::string_view scope) const;
    // The token endpoint's address: the key file's token_uri, else Google's.
    std::string tokenEndpoint() const;

    // The PKCS#1 RSA key inside the PEM text of a PKCS#8 key. Fails with invalidCredentials.
    static std::vector<std::uint8_t> privateKeyData(std::string_view pem);
    // The reviews of one page in the API's order; never fails.
    static std::vector<ReviewRecord> parseReviews(const Json& page);
    // One review object; nothing without a text "reviewId" and a comment holding a user comment with a text.
    static std::optional<ReviewRecord> reviewFromItem(const Json& item);

    const ServiceAccount& account() const { return account_; }
    const ConnectorFetch& fetch() const { return fetch_; }
    const ConnectorEndpoints& endpoints() const { return endpoints_; }

private:
    ServiceAccount account_;
    ConnectorFetch fetch_;
    ConnectorEndpoints endpoints_;
    Clock clock_;
};

} // namespace bw
