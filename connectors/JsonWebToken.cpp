/*
 * Makes the text of a JSON Web Token in two steps with the signing in between. jwtSigningInput
 * writes header and claims as the text to sign, and jwtToken appends the signature, so it must be
 * given the very string that was signed.
 */
#include "connectors/JsonWebToken.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace bw {

namespace {

// Recursive, so objects inside arrays are sorted too. Arrays keep their order, which is part of
// their meaning; keys compare by bytes, putting "Z" before "a".
Json withSortedKeys(const Json& value) {
    if (value.is_array()) {
        Json array = Json::array();
        for (const auto& element : value) array.push_back(withSortedKeys(element));
        return array;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    Json sorted = Json::object();
    for (const auto& key : keys) sorted[key] = withSortedKeys(value.at(key));
    return sorted;
}

// Compact text with sorted keys; "/" appears in the compact form only inside strings, where "\/" is its escape.
std::string tokenPartJSON(const Json& value) {
    const std::string compact = json::dump(withSortedKeys(value));
    std::string escaped;
    escaped.reserve(compact.size() + 8);
    for (char c : compact) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::string jwtSigningInput(const Json& header, const Json& claims) {
    return base64UrlEncode(tokenPartJSON(header)) + "." + base64UrlEncode(tokenPartJSON(claims));
}

std::string jwtToken(std::string_view signingInput, std::span<const std::uint8_t> signature) {
    std::string token(signingInput);
    token += '.';
    token += base64UrlEncode(signature);
    return token;
}

// floor, not a cast, which would round towards zero: half a second before 1970 gives -1, not 0.
std::int64_t jwtSeconds(Date date) {
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

} // namespace bw
