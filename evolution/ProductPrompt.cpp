#include "evolution/ProductPrompt.h"

#include "base/Text.h"
#include "core/UntrustedEvidence.h"
#include "core/UntrustedMaterial.h"

#include <algorithm>

#include <unicode/uchar.h>

namespace bw {

namespace {

constexpr std::size_t capabilitiesListed = 50;
constexpr std::size_t detailCharacters = 160;
constexpr std::size_t knownGapsListed = 12;
constexpr std::size_t improvementsListed = 8;
constexpr std::size_t listedStrengths = 5;
constexpr std::size_t quotesPerTheme = 2;
constexpr std::size_t quoteCharacters = 200;

std::vector<std::string> firstOf(const std::vector<std::string>& list, std::size_t count) {
    return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size()))};
}

std::string platformNames(const std::vector<SurfaceKind>& kinds) {
    std::vector<std::string> names;
    names.reserve(kinds.size());
    for (SurfaceKind kind : kinds)
        names.push_back(title(kind));
    return text::join(names, ", ");
}

} // namespace

std::string promptLine(const ProductCapability& capability) {
    std::string line = "- ";
    if (capability.status == CapabilityStatus::partial) line += "PARTLY BUILT: ";
    line += capability.title;
    if (!capability.surfaces.empty()) line += " [" + platformNames(capability.surfaces) + "]";
    line += ": ";
    line += text::truncateGraphemes(capability.detail, detailCharacters);
    return line;
}

std::string promptSummary(const PortfolioEntry& entry) {
    std::vector<std::string> lines;
    lines.push_back("Product: " + entry.product.name);
    lines.push_back("Description: " + entry.product.summary);
    std::vector<SurfaceKind> kinds;
    for (const Surface& surface : entry.surfaces)
        kinds.push_back(surface.kind);
    lines.push_back("Platforms: " + platformNames(kinds));
    if (const auto& goal = entry.goal) {
        lines.push_back("Purpose: " + goal->purpose);
        lines.push_back("For: " + goal->targetUsers);
        lines.push_back("Success looks like: " + goal->successLooksLike);
        lines.push_back("Long-term direction: " + goal->longTermDirection);
        lines.push_back("Constraints: " + goal->constraints);
    }
    if (const auto& profile = entry.profile) {
        lines.push_back("Positioning: " + profile->positioning);
        lines.push_back("Current features: " + text::join(profile->features, "; "));
        lines.push_back("Key journeys: " + text::join(profile->keyJourneys, "; "));
    }
    const auto& knowledge = entry.knowledge;
    if (knowledge && !knowledge->summary.empty()) lines.push_back("What it is today: " + knowledge->summary);
    if (!entry.capabilities.empty()) {
        lines.emplace_back("What the product can do today. Everything above about the goal is where it's heading, "
                           "and this is what exists:");
        const std::size_t listed = std::min(entry.capabilities.size(), capabilitiesListed);
        for (std::size_t i = 0; i < listed; ++i)
            lines.push_back(promptLine(entry.capabilities[i]));
    }
    if (knowledge && !knowledge->knownGaps.empty()) {
        lines.push_back("Known gaps: " + text::join(firstOf(knowledge->knownGaps, knownGapsListed), "; "));
    }
    if (knowledge && !knowledge->improvements.empty()) {
        lines.push_back("Recent improvements: " +
                        text::join(firstOf(knowledge->improvements, improvementsListed), "; "));
    }
    return text::join(lines, "\n");
}

std::string promptDescription(std::string_view key, const Competitor& competitor) {
    std::vector<std::string> parts;
    parts.push_back(std::string(key) + " (" + text::lowercased(title(competitor.kind)) +
                    "): " + PromptText::inlined(OutsideText{competitor.name}) + ".");
    if (const auto summary = PromptText::inlined(OutsideText{competitor.summary}); !summary.empty()) parts.push_back(summary);
    if (const auto why = PromptText::inlined(OutsideText{competitor.whyItCompetes}); !why.empty()) {
        parts.push_back("Why it competes: " + why);
    }
    const auto listed = [](const std::vector<std::string>& items) {
        std::vector<std::string> cleaned;
        for (const auto& item : firstOf(items, listedStrengths))
            cleaned.push_back(PromptText::inlined(OutsideText{item}));
        return text::join(cleaned, "; ");
    };
    if (!competitor.strengths.empty()) parts.push_back("Strengths: " + listed(competitor.strengths) + ".");
    if (!competitor.weaknesses.empty()) parts.push_back("Weaknesses: " + listed(competitor.weaknesses) + ".");
    return text::join(parts, " ");
}

VoiceItemsByTheme groupByTheme(const std::vector<UserVoiceItem>& items) {
    VoiceItemsByTheme grouped;
    for (const UserVoiceItem& item : items) {
        if (item.themeID) grouped[*item.themeID].push_back(item);
    }
    return grouped;
}

ThemeEvidence themeEvidence(std::size_t position, const UserTheme& theme, const VoiceItemsByTheme& grouped) {
    ThemeEvidence evidence{.key = "U" + std::to_string(position + 1), .theme = theme, .quotes = {}};
    if (const auto found = grouped.find(theme.id); found != grouped.end()) {
        const std::size_t count = std::min(found->second.size(), quotesPerTheme);
        for (std::size_t i = 0; i < count; ++i) {
            evidence.quotes.push_back(
                PromptText::outside(OutsideText{text::truncateGraphemes(found->second[i].text, quoteCharacters)}));
        }
    }
    return evidence;
}

namespace PromptText {

std::string tagged(std::string_view text) {
    const std::u32string points = text::toUtf32(text);
    const auto isOpener = [](char32_t c) { return c == U'<' || c == U'\uFF1C' || c == U'\uFE64'; };
    const auto isCloser = [](char32_t c) { return c == U'>' || c == U'\uFF1E' || c == U'\uFE65'; };
    const auto isSlash = [](char32_t c) {
        return c == U'/' || c == U'\u2215' || c == U'\uFF0F' || c == U'\u2044' || c == U'\u29F8';
    };
    // Blanks and line breaks, and the invisible characters a reader skips over.
    const auto isBlank = [](char32_t c) {
        return text::isWhitespaceOrNewline(c) || u_iscntrl(static_cast<UChar32>(c)) ||
               u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    };
    const auto isNameStart = [](char32_t c) { return c == U'_' || u_isalpha(static_cast<UChar32>(c)); };
    const auto isNamePart = [&](char32_t c) {
        return isNameStart(c) || u_isdigit(static_cast<UChar32>(c)) || c == U'-' || c == U'.' || c == U':';
    };
    // Whether the opener at `at` begins what a model could read as a tag: a name straight after it, a slash
    // before a name (blanks allowed on both sides of the slash), or blanks, a name and the closing ">".
    const auto opensTag = [&](std::size_t at) {
        std::size_t i = at + 1;
        while (i < points.size() && isBlank(points[i])) ++i;
        const bool spaced = i > at + 1;
        if (i < points.size() && isSlash(points[i])) {
            ++i;
            while (i < points.size() && isBlank(points[i])) ++i;
            return i < points.size() && isNameStart(points[i]);
        }
        if (i == points.size() || !isNameStart(points[i])) return false;
        if (!spaced) return true;
        while (i < points.size() && isNamePart(points[i])) ++i;
        while (i < points.size() && isBlank(points[i])) ++i;
        return i < points.size() && (isCloser(points[i]) || isSlash(points[i]));
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (isOpener(points[i]) && opensTag(i)) {
            out += "&lt;";
        } else {
            text::appendUtf8(out, points[i]);
        }
    }
    return out;
}

std::string outside(const OutsideText& text) { return tagged(UntrustedEvidence::neutralizeText(text.uncleaned())); }

std::string material(const OutsideText& text) {
    return tagged(UntrustedEvidence::neutralizeWholeText(text.uncleaned()));
}

std::string inlined(const OutsideText& text) {
    const std::string cleaned = outside(text);
    std::string out;
    out.reserve(cleaned.size());
    for (std::size_t i = 0; i < cleaned.size();) {
        const auto b = static_cast<unsigned char>(cleaned[i]);
        if (b >= 0x0A && b <= 0x0D) {
            out += ' ';
            ++i;
        } else if (cleaned.compare(i, 2, "\u0085") == 0) {
            out += ' ';
            i += 2;
        } else if (cleaned.compare(i, 3, "\u2028") == 0 || cleaned.compare(i, 3, "\u2029") == 0) {
            out += ' ';
            i += 3;
        } else {
            out += cleaned[i++];
        }
    }
    return out;
}

} // namespace PromptText

} // namespace bw
