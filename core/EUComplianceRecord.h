#pragma once

#include "base/Date.h"

#include <string>
#include <string_view>

namespace bw {

struct DesignBrief;
struct StandardsPackSetting;

// The EU compliance record written once into a project folder when a brief with an EU design is handed off:
// an app record with blanks, the brief's EU design, open questions, the owner's EU decisions, a checklist of
// the active pack items and the sources. Pure; safe from any thread.
namespace EUComplianceRecord {

// The record's path inside a project folder.
inline constexpr std::string_view relativePath = "docs/EU_COMPLIANCE.md";

// The whole file; `now` is printed as yyyy-MM-dd in the calendar's time zone.
std::string complianceDocument(std::string_view productName, std::string_view platformsText,
                               const DesignBrief& brief, const StandardsPackSetting& setting, Date now,
                               const Calendar& calendar = Calendar::local());

} // namespace EUComplianceRecord

} // namespace bw
