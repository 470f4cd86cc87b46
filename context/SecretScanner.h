#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace bw {

// Finds the credentials in a text that the issuers' key forms, the names given to values and the shape of the
// values themselves give away: issuer-prefixed tokens wherever they stand, a user and password in an address or a
// curl command, an authorization header's token, a value assigned to a name that says it holds a credential,
// a Kubernetes secret's data, and long random runs of key characters. One pass over the text per kind of form,
// each in time proportional to the text.
namespace SecretScanner {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The byte ranges to replace, sorted and not overlapping.
std::vector<Span> credentialSpans(std::string_view text);

} // namespace SecretScanner

} // namespace bw
