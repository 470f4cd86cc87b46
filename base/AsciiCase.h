#pragma once

// Lower case for text whose case only matters in its ASCII letters (host names, file extensions, HTML
// attribute values): A-Z become a-z and every other byte stays as it is, whatever the locale.

#include <algorithm>
#include <string>

namespace bw {

inline std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

} // namespace bw
