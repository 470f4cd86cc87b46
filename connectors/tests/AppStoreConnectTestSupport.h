#pragma once

// Shared material of the App Store Connect tests: the owner's key made at run time, the token a call must carry,
// and a loopback service that answers only requests that carry it.

#include "connectors/AppStoreConnectConnector.h"
#include "connectors/tests/ConnectorTestSupport.h"
#include "platform/testing/TestKeys.h"

#include <string>
#include <utility>

namespace bw::testsupport {

using Reply = LoopbackServer::Reply;

inline const std::string issuer = "69a6de70-03db-47e3-e053-5b8c7c11a4d1";
inline const std::string keyID = "2X9R4HXF34";
inline const std::string bundleID = "com.example.tally";
inline const std::string lookupQuery = "filter%5BbundleId%5D=com.example.tally&limit=1";
inline const std::string reviewsQuery =
    "sort=-createdDate&limit=200&fields%5BcustomerReviews%5D=rating%2Ctitle%2Cbody%2CcreatedDate%2Cterritory";
inline const Date now = *parseIso("2024-03-10T12:00:00.750Z");
inline constexpr long long nowSeconds = 1710072000;

inline const TestKey& p256Key() {
    static const TestKey key = TestKey::ec("P-256");
    return key;
}

inline std::string expectedHeader() { return R"({"alg":"ES256","kid":")" + keyID + R"(","typ":"JWT"})"; }

inline std::string expectedClaims() {
    return R"({"aud":"appstoreconnect-v1","exp":)" + std::to_string(nowSeconds + 1100) +
           R"(,"iat":)" + std::to_string(nowSeconds) + R"(,"iss":")" + issuer + R"("})";
}

// A token this key signed with the expected header and claims.
inline bool isValidToken(const std::optional<std::string>& authorization) {
    const auto token = bearerToken(authorization);
    const auto parts = token ? decodeToken(*token) : std::nullopt;
    return parts && parts->header == expectedHeader() && parts->claims == expectedClaims() &&
           p256Key().verifiesES256(parts->signingInput, parts->signature);
}

inline std::string appsAnswer(const std::string& appID) {
    return R"({"data":[{"type":"apps","id":)" + jsonString(appID) +
           R"(,"attributes":{"bundleId":"com.example.tally"}}]})";
}

// An App Store Connect on loopback that answers only requests carrying a valid token, and 401 to others.
struct AppStoreConnectServer {
    LoopbackServer server;

    void serve(const LoopbackServer::Match& match, Reply reply) {
        server.respond(match, [reply](const LoopbackServer::Request& request) {
            return isValidToken(request.header("authorization")) ? reply : Reply{.status = 401};
        });
    }
    AppStoreConnectConnector connector(std::string pem = p256Key().privatePEM()) const {
        return AppStoreConnectConnector(issuer, keyID, std::move(pem), fetchHTTPData, loopbackEndpoints(server),
                                        fixedClock(now));
    }
};

inline AppStoreConnectConnector scriptedConnector(ScriptedFetch& fetch, std::string pem = p256Key().privatePEM()) {
    return AppStoreConnectConnector(issuer, keyID, std::move(pem), fetch.function(), {}, fixedClock(now));
}

} // namespace bw::testsupport
