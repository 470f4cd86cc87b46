#pragma once

// The compact form of a JSON Web Token, as the App Store Connect token and the Google service-account
// assertion share it. Signing itself is the signing key's work (platform/SigningKey.h).

#include "base/Date.h"
#include "base/Json.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bw {

// The signing input: the Base64URL form (without padding) of the header's JSON, ".", and that of the claims'.
// Both are written compactly with their keys in sorted order (nested objects too), numbers as written and every
// "/" escaped as "\/"; a byte sequence that is not UTF-8 is written as U+FFFD.
std::string jwtSigningInput(const Json& header, const Json& claims);

// A token's time ("iat", "exp"): whole seconds since 1970, rounded down.
std::int64_t jwtSeconds(Date date);

// The token: the signing input, ".", and the Base64URL form of the signature.
std::string jwtToken(std::string_view signingInput, std::span<const std::uint8_t> signature);

} // namespace bw
