#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/BuildStandard.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The outcome a standard can have in a standards check.
enum class StandardVerdict { meets, gap, notApplicable, unclear };

template <>
inline constexpr std::array allCases<StandardVerdict> = {StandardVerdict::meets, StandardVerdict::gap,
                                                         StandardVerdict::notApplicable, StandardVerdict::unclear};

std::string_view storedValue(StandardVerdict verdict);
std::optional<StandardVerdict> parseStandardVerdict(std::string_view text);
std::string title(StandardVerdict verdict);

// The outcome for one standard.
struct StandardResult {
    Uuid standardID;
    std::string text; // the standard's text when checked, untrimmed
    StandardVerdict verdict = StandardVerdict::unclear;
    std::string evidence;
    std::string fix;

    bool operator==(const StandardResult&) const = default;
};

Json encodeJson(const StandardResult& result);
StandardResult decodeJson(const Json& json, JsonTag<StandardResult>);

// One finished check of one product.
struct StandardsCheck {
    Uuid id;
    Uuid productID;
    std::string summary;
    std::vector<StandardResult> results; // in the order the standards were put to the check
    Date checkedAt;

    // The first result for the standard's id whose trimmed text equals the standard's trimmed text.
    std::optional<StandardResult> result(const BuildStandard& standard) const;

    bool operator==(const StandardsCheck&) const = default;
};

Json encodeJson(const StandardsCheck& check);
StandardsCheck decodeJson(const Json& json, JsonTag<StandardsCheck>);

// The standards that apply to a product now, paired with its newest check. Built on demand.
struct StandardsStatus {
    struct Pair {
        BuildStandard standard;
        StandardResult result;
        bool operator==(const Pair&) const = default;
    };

    std::optional<StandardsCheck> check;
    std::vector<BuildStandard> unchecked;
    std::vector<Pair> pairs;

    StandardsStatus() = default;
    // Keeps the owner standards of `standards` (on, not built in, not blank, by position) and pairs each
    // with its current result in `check`.
    StandardsStatus(const std::vector<BuildStandard>& standards, std::optional<StandardsCheck> check);

    std::vector<Pair> gaps() const;
    std::vector<Pair> unclear() const;
    std::vector<Pair> meets() const;
    std::vector<Pair> notApplicable() const;
    std::size_t totalCount() const { return pairs.size() + unchecked.size(); }
    bool isUnchecked() const { return !check.has_value(); }
    bool needsCheck() const;
    bool hasGaps() const;

    bool operator==(const StandardsStatus&) const = default;
};

} // namespace bw
