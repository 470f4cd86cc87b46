#pragma once

// Shared material of the Google connector tests: a service-account key file with a key made at run time, and a
// loopback token endpoint that hands out an access token only for an assertion that key signed.

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "connectors/tests/ConnectorTestSupport.h"
#include "platform/testing/TestKeys.h"

#include <map>
#include <optional>
#include <string>

namespace bw::testsupport {

inline const std::string clientEmail = "reviews@tally-123.iam.gserviceaccount.com";
inline const std::string accessTokenText = "ya29.c.loopback-token";
inline const Date googleNow = *parseIso("2024-03-10T23:30:00.900Z");
inline constexpr long long googleNowSeconds = 1710113400;

inline const TestKey& rsaKey() {
    static const TestKey key = TestKey::rsa(2048);
    return key;
}

// A key file as Google's console writes one; its token_uri when given.
inline std::string serviceAccountFile(const std::string& privateKey = rsaKey().privatePEM(),
                                      const std::optional<std::string>& tokenURI = std::nullopt) {
    Json file = Json::object();
    file["type"] = "service_account";
    file["project_id"] = "tally-123";
    file["private_key_id"] = "0123456789abcdef";
    file["private_key"] = privateKey;
    file["client_email"] = clientEmail;
    file["client_id"] = "100000000000000000001";
    if (tokenURI) file["token_uri"] = *tokenURI;
    return json::dump(file);
}

// The fields of a form body.
inline std::map<std::string, std::string> formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    for (const auto& item : text::split(body, '&')) {
        const auto equals = item.find('=');
        if (equals == std::string::npos) continue;
        fields[percentDecode(item.substr(0, equals))] = percentDecode(item.substr(equals + 1));
    }
    return fields;
}

// The claims an assertion for the scope must carry when sent to `audience` at googleNow.
inline std::string expectedAssertionClaims(const std::string& audience, const std::string& scope) {
    auto escaped = [](std::string text) { return text::replaceAll(text, "/", "\\/"); };
    return R"({"aud":")" + escaped(audience) + R"(","exp":)" + std::to_string(googleNowSeconds + 3600) + R"(,"iat":)" +
           std::to_string(googleNowSeconds) + R"(,"iss":")" + clientEmail + R"(","scope":")" + escaped(scope) + R"("})";
}

// An assertion this key signed for the scope and audience.
inline bool isValidAssertion(const std::string& assertion, const std::string& audience, const std::string& scope) {
    const auto parts = decodeToken(assertion);
    return parts && parts->header == R"({"alg":"RS256","typ":"JWT"})" &&
           parts->claims == expectedAssertionClaims(audience, scope) &&
           rsaKey().verifiesRS256(parts->signingInput, parts->signature);
}

// A token endpoint on the server's path that answers a valid JWT-bearer form with an access token, and
// anything else with 400.
inline void serveTokenEndpoint(LoopbackServer& server, const std::string& path, const std::string& scope) {
    const std::string audience = server.url(path);
    server.respond({"POST", path}, [audience, scope](const LoopbackServer::Request& request) {
        const auto fields = formFields(request.body);
        const bool valid = request.header("content-type") == "application/x-www-form-urlencoded" &&
                           fields.size() == 2 && fields.count("grant_type") &&
                           fields.at("grant_type") == "urn:ietf:params:oauth:grant-type:jwt-bearer" &&
                           fields.count("assertion") && isValidAssertion(fields.at("assertion"), audience, scope);
        if (!valid) return LoopbackServer::Reply{.status = 400, .body = R"({"error":"invalid_grant"})"};
        return LoopbackServer::Reply{
            .body = R"({"access_token":")" + accessTokenText + R"(","expires_in":3599,"token_type":"Bearer"})"};
    });
}

} // namespace bw::testsupport
