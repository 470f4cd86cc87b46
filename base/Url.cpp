/*
 * Splits absolute URLs into parts, encodes and decodes percent escapes, and resolves references.
 * Url::parse cuts the text from left to right and stores the parts still escaped, with non-ASCII
 * bytes escaped as well. Decoding waits until pathSegments() or queryItems() has split a part at
 * its separators, so an escaped separator does not split anything. parseWeb() adds limits and a
 * check by libcurl on top of parse(), while resolveReference() leaves the work to libcurl.
 */
#include "base/Url.h"

#include <curl/curl.h>

#include <cctype>

namespace bw {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(unsigned char c) {
    return isAlpha(static_cast<char>(c)) || isDigitChar(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

// Returns -1 for anything but a hex digit, which percentDecode uses to tell a real escape from a
// stray percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative char values other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Lower-cases letters but leaves percent escapes as written.
std::string lowerHost(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '%') {
            // With the loop's own increment this passes the percent sign and two digits. The loop
            // test also covers an escape cut off at the end.
            i += 2;
            continue;
        }
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
    return out;
}

// Non-ASCII bytes become percent escapes; ASCII is kept as written.
std::string encodeNonAscii(std::string_view s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c >= 0x80) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s) {
        if (!isAlpha(c) && !isDigitChar(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

} // namespace

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text. Otherwise, or if one is not a hex digit, the
        // percent sign is kept as an ordinary character: "%41%4G" gives "A%4G". Decoded output is
        // not read again, so "%2541" gives "%41". The result can hold any byte, including zero.
        if (s[i] == '%' && i + 2 < s.size()) {
            int high = hexValue(s[i + 1]);
            int low = hexValue(s[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Meant for raw text, once: the percent sign is escaped as well, so "50%" becomes "50%25" and a
// second pass would escape that again. A slash becomes "%2F", which keeps the result within one
// path segment.
std::string percentEncode(std::string_view s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string percentEncodePathSegment(std::string_view s) { return percentEncode(s); }

std::string formEncode(std::string_view s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            // A space takes the plus sign, so a literal plus has to be escaped: "a b+c" gives
            // "a+b%2Bc".
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::vector<std::string> Url::pathSegments() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            // Empty segments from leading, doubled or trailing slashes are left out: "/a//b%2Fc/"
            // gives "a" and "b/c".
            if (i > start) out.push_back(percentDecode(std::string_view(path).substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// Keeps a name without "=" apart from one with an empty value: "a=1&b&&c=" gives a with "1", b
// with no value and c with "". The empty piece is skipped.
std::vector<Url::QueryItem> Url::queryItems() const {
    std::vector<QueryItem> out;
    if (!query) return out;
    std::string_view q = *query;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= q.size(); ++i) {
        if (i == q.size() || q[i] == '&') {
            auto piece = q.substr(start, i - start);
            start = i + 1;
            if (piece.empty()) continue;
            // Only the first "=" separates, so "a=b=c" has the value "b=c".
            auto eq = piece.find('=');
            if (eq == std::string_view::npos) {
                out.push_back({percentDecode(piece), std::nullopt});
            } else {
                out.push_back({percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1))});
            }
        }
    }
    return out;
}

// Takes the first item of that name that has a value, so "a&a=2" gives "2" for a. The query is
// split and decoded anew on each call.
std::optional<std::string> Url::queryValue(std::string_view name) const {
    for (auto& item : queryItems()) {
        if (item.name == name && item.value) return item.value;
    }
    return std::nullopt;
}

std::optional<Url> Url::parse(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt; // spaces and control characters
    }
    // RFC 3986, appendix B: ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
    std::size_t schemeEnd = text.find_first_of(":/?#");
    // The first delimiter must be a colon with something before it, so relative references such as
    // "/a:b" are refused.
    if (schemeEnd == std::string_view::npos || text[schemeEnd] != ':' || schemeEnd == 0) return std::nullopt;
    Url url;
    url.original = std::string(text);
    auto scheme = text.substr(0, schemeEnd);
    if (!validScheme(scheme)) return std::nullopt;
    url.scheme = lowerAscii(scheme);
    std::string_view rest = text.substr(schemeEnd + 1);

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t authorityEnd = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
        // The last "@" counts, so earlier ones belong to the user part. It is removed before the
        // port is looked for, since the user part may contain colons.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.user = encodeNonAscii(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        std::string_view hostPart = authority;
        std::optional<std::string_view> portPart;
        // A bracketed host contains colons of its own, so the port is looked for only after the
        // bracket. "[::1]:80" gives the host "[::1]" with its brackets, and port 80.
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostPart = authority.substr(0, close + 1);
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portPart = after.substr(1);
            }
        } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            portPart = authority.substr(colon + 1);
        }
        // A colon with nothing after it is accepted and leaves the port unset.
        if (portPart && !portPart->empty()) {
            // Five digits reach at most 99999, so the sum below cannot overflow an int before the
            // range test.
            if (portPart->size() > 5) return std::nullopt;
            int port = 0;
            for (char c : *portPart) {
                if (!isDigitChar(c)) return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.port = port;
        }
        // Escaping comes first, so that tolower sees only ASCII and the escapes keep their
        // upper-case digits.
        url.host = lowerHost(encodeNonAscii(hostPart));
    }

    std::size_t pathEnd = rest.find_first_of("?#");
    url.path = encodeNonAscii(rest.substr(0, pathEnd));
    rest = pathEnd == std::string_view::npos ? std::string_view{} : rest.substr(pathEnd);
    if (rest.starts_with('?')) {
        std::size_t queryEnd = rest.find('#');
        // The length is queryEnd - 1 because the slice starts after the "?". For "?a=1#top"
        // queryEnd is 4, the query is "a=1" and "#top" remains. A lone "?" gives a query that is
        // present but empty.
        url.query = encodeNonAscii(rest.substr(1, queryEnd == std::string_view::npos ? std::string_view::npos : queryEnd - 1));
        rest = queryEnd == std::string_view::npos ? std::string_view{} : rest.substr(queryEnd);
    }
    if (rest.starts_with('#')) url.fragment = encodeNonAscii(rest.substr(1));
    return url;
}

// libcurl only accepts or refuses the rebuilt text; the caller gets the Url from parse(), fragment
// included. parse() has refused zero bytes, so c_str() passes the full text.
std::optional<Url> Url::parseWeb(std::string_view text) {
    auto url = parse(text);
    if (!url || !url->isHttp() || !url->hasHost()) return std::nullopt;
    // Let libcurl confirm the address is one it can use.
    std::string rebuilt = url->scheme + "://" + (url->user ? *url->user + "@" : std::string()) + url->host +
                          (url->port ? ":" + std::to_string(*url->port) : std::string()) + url->path +
                          (url->query ? "?" + *url->query : std::string());
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    CURLUcode rc = curl_url_set(handle, CURLUPART_URL, rebuilt.c_str(), 0);
    curl_url_cleanup(handle);
    if (rc != CURLUE_OK) return std::nullopt;
    return url;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
    const std::string baseText(base);
    const std::string referenceText(reference);
    // libcurl reads C strings and would stop at a zero byte, resolving a shortened text.
    if (baseText.find('\0') != std::string::npos || referenceText.find('\0') != std::string::npos) return std::nullopt;
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<std::string> result;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    // Setting a second URL on the same handle resolves it against the first, so the base has to go
    // in first: with the base path "/a/b", "../c" gives "/c". The flag lets schemes through that
    // libcurl itself cannot transfer.
    if (curl_url_set(handle, CURLUPART_URL, baseText.c_str(), flags) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, referenceText.c_str(), flags) == CURLUE_OK) {
        char* text = nullptr;
        // libcurl allocates this string, so it is copied before curl_free releases it.
        if (curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) result = std::string(text);
        curl_free(text);
    }
    curl_url_cleanup(handle);
    return result;
}

} // namespace bw
