#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "core/Finding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The owner's decision on a competitor.
enum class CompetitorStatus { suggested, confirmed, dismissed };
template <>
inline constexpr std::array allCases<CompetitorStatus> = {CompetitorStatus::suggested, CompetitorStatus::confirmed,
                                                          CompetitorStatus::dismissed};
std::string_view storedValue(CompetitorStatus status);
std::optional<CompetitorStatus> parseCompetitorStatus(std::string_view text);

enum class CompetitorKind { direct, alternative };
template <>
inline constexpr std::array allCases<CompetitorKind> = {CompetitorKind::direct, CompetitorKind::alternative};
std::string_view storedValue(CompetitorKind kind);
std::optional<CompetitorKind> parseCompetitorKind(std::string_view text);
std::string title(CompetitorKind kind);

// Another app or service that competes with one of the owner's products.
struct Competitor {
    Uuid id;
    Uuid productID;
    std::string name;
    // As research or the owner wrote it; it may lack a scheme.
    std::string url;
    CompetitorKind kind = CompetitorKind::direct;
    std::string summary;
    std::string whyItCompetes;
    std::vector<std::string> strengths;
    std::vector<std::string> weaknesses;
    std::vector<FindingSource> sources;
    CompetitorStatus status = CompetitorStatus::suggested;
    // Lower ranks come first.
    std::int64_t rank = 0;
    // When the details were last set; a change of status alone leaves it.
    Date updatedAt;

    bool operator==(const Competitor&) const = default;

    // The address for a link, by the rule of FindingSource::webURL.
    std::optional<Url> webURL() const;
    // The address's host lower-cased without a leading "www.", or nothing when it has no host.
    static std::optional<std::string> normalizedHost(std::string_view address);
    // Whether a name and address denote this competitor: the same host, or else the same non-empty name key.
    bool matches(std::string_view otherName, std::string_view otherURL) const;
};

Json encodeJson(const Competitor& competitor);
Competitor decodeJson(const Json& json, JsonTag<Competitor>);

} // namespace bw
