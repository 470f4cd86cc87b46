#pragma once

#include "base/Date.h"
#include "base/Json.h"

#include <string>
#include <vector>

namespace bw {

// One row of an EU design's data map.
struct EUDataItem {
    std::string item;
    std::string purpose;
    std::string legalBasis;
    std::string storage;
    std::string processor;
    std::string retention;
    std::string deletion;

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
    std::vector<std::string> questions;

    // The design as Markdown lines (without line feeds): nine "### " sections; `questions` is not shown.
    std::vector<std::string> markdownLines() const;

    bool operator==(const EUDesign&) const = default;
};

Json encodeJson(const EUDesign& design);
EUDesign decodeJson(const Json& json, JsonTag<EUDesign>);

// The owner's decision to hand a brief off while required EU questions are still open.
struct RequiredOverride {
    std::string reason;
    Date at;

    bool operator==(const RequiredOverride&) const = default;
};

Json encodeJson(const RequiredOverride& override);
RequiredOverride decodeJson(const Json& json, JsonTag<RequiredOverride>);

} // namespace bw
