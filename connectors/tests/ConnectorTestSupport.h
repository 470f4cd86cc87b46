#pragma once

// Shared material of the connector tests: answers shaped like the public store services' and a way to see
// what a call ended with.

#include "base/Hashing.h"
#include "base/testing/Failure.h"
#include "connectors/Connector.h"
#include "connectors/ConnectorError.h"
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

inline void PrintTo(const ReviewRecord& review, std::ostream* out) {
    *out << "{" << review.externalID << ", rating " << (review.rating ? std::to_string(*review.rating) : "none") << ", \""
         << review.title << "\", \"" << review.text << "\", " << isoText(review.reviewedAt) << ", "
         << review.appVersion.value_or("no version") << ", " << review.locale.value_or("no locale") << "}";
}

} // namespace bw

namespace bw::testsupport {

// Endpoints that send every service to the loopback server.
inline ConnectorEndpoints loopbackEndpoints(const LoopbackServer& server) {
    ConnectorEndpoints endpoints;
    endpoints.storeLookup = server.baseUrl();
    endpoints.storeSearch = server.baseUrl();
    endpoints.customerReviewsFeed = server.baseUrl();
    endpoints.appStoreConnect = server.baseUrl();
    endpoints.googleToken = server.url("/token");
    endpoints.androidPublisher = server.baseUrl();
    endpoints.searchConsole = server.baseUrl();
    return endpoints;
}

// A clock that always tells the same moment.
inline Clock fixedClock(Date moment) {
    return [moment] { return moment; };
}

// The three parts of a compact JSON Web Token, decoded.
struct TokenParts {
    std::string header;        // the header's JSON text
    std::string claims;        // the claims' JSON text
    std::string signingInput;  // what the signature covers
    std::vector<std::uint8_t> signature;
};

inline std::optional<TokenParts> decodeToken(std::string_view token) {
    const auto firstDot = token.find('.');
    const auto lastDot = token.rfind('.');
    if (firstDot == std::string_view::npos || lastDot == firstDot) return std::nullopt;
    auto header = base64UrlDecode(token.substr(0, firstDot));
    auto claims = base64UrlDecode(token.substr(firstDot + 1, lastDot - firstDot - 1));
    auto signature = base64UrlDecode(token.substr(lastDot + 1));
    if (!header || !claims || !signature) return std::nullopt;
    return TokenParts{std::string(header->begin(), header->end()), std::string(claims->begin(), claims->end()),
                      std::string(token.substr(0, lastDot)), std::move(*signature)};
}

// The token of an "authorization: Bearer ..." header.
inline std::optional<std::string> bearerToken(const std::optional<std::string>& authorization) {
    constexpr std::string_view prefix = "Bearer ";
    if (!authorization || !authorization->starts_with(prefix)) return std::nullopt;
    return authorization->substr(prefix.size());
}

// A JSON string literal (the test texts need only quotes, backslashes and line breaks escaped).
inline std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// One review entry of a feed page; an absent field is left out of the entry.
struct FeedEntry {
    std::optional<std::string> id{};
    std::optional<std::string> rating{};
    std::optional<std::string> content{};
    std::optional<std::string> updated = "2024-03-05T21:12:56-07:00";
    std::optional<std::string> title = "A title";
    std::optional<std::string> version = "1.0";
};

inline std::string feedEntryJSON(const FeedEntry& entry) {
    std::string out = "{";
    auto field = [&](const char* name, const std::optional<std::string>& value) {
        if (!value) return;
        if (out.size() > 1) out += ",";
        out += jsonString(name) + ":{\"label\":" + jsonString(*value) + "}";
    };
    field("updated", entry.updated);
    field("im:rating", entry.rating);
    field("im:version", entry.version);
    field("id", entry.id);
    field("title", entry.title);
    field("content", entry.content);
    return out + "}";
}

// A feed page with the given review entries, after the entry that describes the app.
inline std::string feedPage(const std::vector<FeedEntry>& entries) {
    std::string out = R"({"feed":{"entry":[{"im:name":{"label":"Tally"},"id":{"label":"https://apps.apple.com/us/app/id111"}})";
    for (const auto& entry : entries) out += "," + feedEntryJSON(entry);
    return out + R"(],"title":{"label":"iTunes Store: Customer Reviews"}}})";
}

// A review entry with the given id, rating and text.
inline FeedEntry review(std::string id, std::string rating, std::string text) {
    FeedEntry entry;
    entry.id = std::move(id);
    entry.rating = std::move(rating);
    entry.content = std::move(text);
    return entry;
}

// A lookup answer naming one app.
inline std::string lookupAnswer(long long trackID, std::string_view bundleID = "com.example.app") {
    return R"({"resultCount":1,"results":[{"trackId":)" + std::to_string(trackID) + R"(,"bundleId":)" +
           jsonString(bundleID) + "}]}";
}

inline std::string feedPath(int page, long long appID) {
    return "/us/rss/customerreviews/page=" + std::to_string(page) + "/id=" + std::to_string(appID) +
           "/sortby=mostrecent/json";
}

// What a call ended with, when it failed: a ConnectorError's case and sentence, or another error's text.
using Failure = CallFailure<ConnectorError::Kind>;

template <class Call>
std::optional<Failure> failureOf(Call&& call) {
    return failureFrom<ConnectorError>(std::forward<Call>(call));
}

// A fetch function that answers every request from a script and records the requests.
struct ScriptedFetch {
    std::vector<FetchResult> replies;  // the last one repeats
    std::vector<HttpRequest> requests{};

    ConnectorFetch function() {
        return [this](const HttpRequest& request) {
            requests.push_back(request);
            return replies.at(std::min(requests.size(), replies.size()) - 1);
        };
    }
};

// The default fetch function, recording every request it carries.
struct RecordingFetch {
    std::vector<HttpRequest> requests{};

    ConnectorFetch function() {
        return [this](const HttpRequest& request) {
            requests.push_back(request);
            return fetchHTTPData(request);
        };
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& request : requests) out.push_back(request.url);
        return out;
    }
};

// The value of a request's header, by its exact (lower-case) name.
inline std::optional<std::string> headerOf(const HttpRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

inline std::string fixture(const std::string& name) {
    const char* root = std::getenv("BW_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/connectors/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace bw::testsupport
