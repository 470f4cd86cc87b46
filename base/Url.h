#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// An absolute URL split by RFC 3986 (appendix B). The host is kept as written (percent-encoded form,
// lower-cased); path segments and query items are percent-decoded. The original text is kept.
struct Url {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value; // absent for "?flag"
        bool operator==(const QueryItem&) const = default;
    };

    std::string original;
    std::string scheme;            // lower-cased
    std::optional<std::string> user;
    std::string host;              // empty when the URL has none
    std::optional<int> port;
    std::string path;              // as written (still encoded)
    std::optional<std::string> query;    // as written, without "?"
    std::optional<std::string> fragment; // as written, without "#"

    // Decoded non-empty path segments: "/a/b%20c/" -> {"a", "b c"}.
    std::vector<std::string> pathSegments() const;
    std::vector<QueryItem> queryItems() const;
    // The first query item of that name with a value.
    std::optional<std::string> queryValue(std::string_view name) const;
    bool hasHost() const { return !host.empty(); }
    bool isHttp() const { return scheme == "http" || scheme == "https"; }

    // An absolute URL with a scheme; anything else gives nothing. Text with spaces or control characters
    // gives nothing.
    static std::optional<Url> parse(std::string_view text);
    // An absolute http or https URL with a host that libcurl also accepts.
    static std::optional<Url> parseWeb(std::string_view text);

    bool operator==(const Url&) const = default;
};

// A reference (absolute, scheme-relative, root-relative or relative) resolved against an absolute base
// address, as a browser resolves a link; nothing when either does not parse, and for references without
// "//" after their scheme (mail, telephone, data addresses).
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

std::string percentDecode(std::string_view s);
// Encodes everything but RFC 3986 unreserved characters.
std::string percentEncode(std::string_view s);
// Encodes as one path segment.
std::string percentEncodePathSegment(std::string_view s);
// application/x-www-form-urlencoded component.
std::string formEncode(std::string_view s);

} // namespace bw
