#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/BriefContent.h"
#include "core/UntrustedEvidence.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// One version of a design brief; all versions of one brief share a lineage.
struct DesignBrief {
    Uuid id;
    Uuid lineageID;
    std::int64_t version = 1;
    Uuid productID;
    std::string productName;
    std::vector<Uuid> recommendationIDs;
    std::vector<std::string> recommendationTitles;
    BriefContent content;
    std::vector<BriefEvidence> evidence;
    Date createdAt;
    std::optional<std::vector<EvidenceExcerpt>> excerpts;
    std::optional<EvidenceLabelling> labelling; // absent reads as off

    // The Markdown of this version (no date, no ids).
    std::string markdown() const;

    // The text unchanged when its evidence markers form proper blocks; otherwise the text without any line
    // that holds a marker.
    static std::string strippingBrokenMarkers(const std::string& text);

    bool operator==(const DesignBrief&) const = default;
};

Json encodeJson(const DesignBrief& brief);
DesignBrief decodeJson(const Json& json, JsonTag<DesignBrief>);

} // namespace bw
