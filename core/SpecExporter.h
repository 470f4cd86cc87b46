#pragma once

#include "base/Date.h"
#include "base/Enum.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct DesignBrief;

// The layouts a brief can be exported in for spec-driven coding agents.
enum class SpecFormat { specKit, kiro };

template <>
inline constexpr std::array allCases<SpecFormat> = {SpecFormat::specKit, SpecFormat::kiro};

std::string_view storedValue(SpecFormat format);
std::optional<SpecFormat> parseSpecFormat(std::string_view text);
// The export menu's label.
std::string title(SpecFormat format);

// One file of an export.
struct SpecFile {
    std::string name; // "requirements.md", "design.md", "tasks.md" or "spec.md"
    std::string text; // ends with a line feed

    bool operator==(const SpecFile&) const = default;
};

// Lays a design brief out as the files of a spec-export layout (Kiro, Spec Kit). Pure; safe from any thread.
namespace SpecExporter {

// The export folder below the project root, without leading or trailing "/": ".kiro/specs/<slug>" or
// "specs/<NNN>-<slug>". `existingNames` are the entries of the project's "specs" folder (unused for Kiro).
std::string folderPath(SpecFormat format, std::string_view title, const std::vector<std::string>& existingNames);

// The folder slug of a title: transliterated to Latin, without diacritics, lower-case ASCII letters and digits
// joined by "-", at most 60 characters; "brief" when nothing is left. It never holds "/" or ".".
std::string slug(std::string_view title);

// One more than the largest number before the first "-" of the names, or 1.
std::int64_t nextFeatureNumber(const std::vector<std::string>& names);

// The files of the layout: Kiro gives requirements.md, design.md and tasks.md; Spec Kit gives spec.md. `date`
// is printed as yyyy-MM-dd in the calendar's time zone; `includeAgentNote` adds the note for coding agents.
std::vector<SpecFile> specFiles(const DesignBrief& brief, SpecFormat format, Date date, const Calendar& calendar,
                                bool includeAgentNote);

} // namespace SpecExporter

} // namespace bw
