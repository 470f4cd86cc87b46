#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Url.h"
#include "base/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Which research produced a finding.
enum class FindingKind { goalLed, market, growth };
template <>
inline constexpr std::array allCases<FindingKind> = {FindingKind::goalLed, FindingKind::market, FindingKind::growth};
std::string_view storedValue(FindingKind kind);
std::optional<FindingKind> parseFindingKind(std::string_view text);
std::string title(FindingKind kind);

// One cited source: of a finding, a competitor, the evidence of a recommendation or a brief, and of the
// AI replies that carry sources.
struct FindingSource {
    std::string title;
    // The address as written; not checked on decoding.
    std::string url;
    // true: the organisation's own material about itself; false: coverage by anyone else; absent: unstated.
    std::optional<bool> isOfficial;

    bool operator==(const FindingSource&) const = default;

    // The address when it is a usable web address (an absolute http or https URL with a host), else
    // nothing. The one test for addresses that are opened or kept from an AI reply.
    std::optional<Url> webURL() const;
};

// The address of `text` when it is an absolute http or https URL with a host.
std::optional<Url> webURLOf(std::string_view text);

Json encodeJson(const FindingSource& source);
FindingSource decodeJson(const Json& json, JsonTag<FindingSource>);

// One thing research found out about a product.
struct Finding {
    Uuid id;
    // The research run that produced it; absent for growth research started outside a run.
    std::optional<Uuid> runID;
    Uuid productID;
    FindingKind kind = FindingKind::goalLed;
    std::string title;
    std::string summary;
    std::vector<FindingSource> sources;
    Date createdAt;

    bool operator==(const Finding&) const = default;

    // True when there are sources and every one of them is explicitly not official.
    bool hasOnlyUnofficialSources() const;
};

Json encodeJson(const Finding& finding);
Finding decodeJson(const Json& json, JsonTag<Finding>);

} // namespace bw
