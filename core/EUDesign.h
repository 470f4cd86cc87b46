#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct BriefAnswer;

// One row of an EU design's data map.
struct EUDataItem {
    std::string item;
    std::string purpose;
    std::string legalBasis;
    std::string storage;
    std::string processor;
    std::string retention;
    std::string deletion;

    // The row of the data-map table: "|" written as "/", line breaks as spaces, blank cells as an em dash.
    std::string markdownRow() const;

    bool operator==(const EUDataItem&) const = default;
};

Json encodeJson(const EUDataItem& item);
EUDataItem decodeJson(const Json& json, JsonTag<EUDataItem>);

// One provider that handles user data.
struct EUProcessor {
    std::string name;
    std::string purpose;
    std::string dpa;
    std::string transferSafeguard;

    // "<purpose>. DPA: <dpa>. Transfer safeguard: <safeguard>.", the fields trimmed and each stop written
    // once, also after a field that already ends its sentence.
    std::string sentences() const;

    bool operator==(const EUProcessor&) const = default;
};

Json encodeJson(const EUProcessor& processor);
EUProcessor decodeJson(const Json& json, JsonTag<EUProcessor>);

// The EU compliance design of one brief.
struct EUDesign {
    std::vector<EUDataItem> dataMap;
    std::vector<std::string> consent;
    std::vector<std::string> userRights;
    std::vector<EUProcessor> processors;
    std::vector<std::string> security;
    std::vector<std::string> salesModel;
    std::vector<std::string> aiDisclosure;
    std::vector<std::string> minors;
    std::vector<std::string> language;
    std::vector<std::string> questions; // EU decisions only the owner can make, as the AI wrote them

    // The parts of a design that are still unsettled, in this order.
    enum class Gap { dataMap, retention, consent, userRights, security, salesModel, aiDisclosure, minors, language };

    // The most own questions of a design that count.
    static constexpr int questionLimit = 6;

    // The design as Markdown lines (without line feeds): nine "### " sections; `questions` is not shown.
    std::vector<std::string> markdownLines() const;
    // One list field as Markdown lines: "### " + title, an empty line, a "- " line per non-blank text (or
    // "- Not settled yet."), an empty line.
    static std::vector<std::string> markdownSection(std::string_view title, const std::vector<std::string>& texts);

    std::vector<Gap> gaps() const;
    // The questions the owner must answer before handoff: the first six non-blank own questions (trimmed),
    // then one per gap, leaving out any already answered or already asked (trimmed, lower-cased).
    std::vector<std::string> requiredQuestions(const std::vector<BriefAnswer>& answered) const;

    // The JSON schema of a design, one compact line.
    static const std::string& jsonSchema();
    // The brief writer's instructions for filling the design; built once.
    static const std::string& promptGuidance();
    // The same instructions, under the name the design-brief prompt uses for them.
    static const std::string& promptRules() { return promptGuidance(); }

    bool operator==(const EUDesign&) const = default;
};

Json encodeJson(const EUDesign& design);
EUDesign decodeJson(const Json& json, JsonTag<EUDesign>);

template <>
inline constexpr std::array allCases<EUDesign::Gap> = {
    EUDesign::Gap::dataMap,  EUDesign::Gap::retention,    EUDesign::Gap::consent,
    EUDesign::Gap::userRights, EUDesign::Gap::security,   EUDesign::Gap::salesModel,
    EUDesign::Gap::aiDisclosure, EUDesign::Gap::minors,   EUDesign::Gap::language};

std::string_view storedValue(EUDesign::Gap gap);
std::optional<EUDesign::Gap> parseEUDesignGap(std::string_view text);
// The required question a gap puts to the owner; every one begins with "EU: ".
std::string_view gapQuestion(EUDesign::Gap gap);

// The owner's decision to hand a brief off while required EU questions are still open.
struct RequiredOverride {
    std::string reason;
    Date at;

    bool operator==(const RequiredOverride&) const = default;
};

Json encodeJson(const RequiredOverride& override);
RequiredOverride decodeJson(const Json& json, JsonTag<RequiredOverride>);

} // namespace bw
