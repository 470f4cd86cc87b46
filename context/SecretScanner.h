#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Finds the credentials in a text in one pass: each candidate value is read with its syntax (the name before it and
// its operator, its quoting, heredoc or block, an XML element, an address's user information, a command's option, a
// header, or a run written bare in a sentence), and a value ends where its syntax ends. Each is then judged: an
// issuer's token form, a name that says it holds a credential with a value drawn from a key's alphabet, a scheme
// word only after an authorization header; stand-ins and documented example values stay. Every further occurrence
// of a value found is found too. Time proportional to the text, whatever it holds.
namespace SecretScanner {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The byte ranges to replace, sorted, not overlapping, and on character boundaries. `known` are secret values the
// caller has found already (each of their occurrences in the text is a span too).
std::vector<Span> credentialSpans(std::string_view text, const std::vector<std::string>& known = {});

} // namespace SecretScanner

} // namespace bw
