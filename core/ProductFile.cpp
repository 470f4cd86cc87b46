#include "core/ProductFile.h"

#include "base/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace bw {

namespace {

constexpr std::string_view formatMarker = "brackenwright-format:";
constexpr std::size_t summaryLimit = 600;
constexpr std::size_t itemLimit = 300;
constexpr std::size_t titleLimit = 120;
constexpr std::size_t detailLimit = 300;
constexpr std::size_t fileLimit = 3;

bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view lowerPrefix) {
    if (s.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// The pieces of a comma-separated list, trimmed, without empty ones.
std::vector<std::string> listPieces(std::string_view list) {
    std::vector<std::string> out;
    for (const auto& piece : text::split(list, ',')) {
        std::string clean = text::trimWhitespace(piece);
        if (!clean.empty()) out.push_back(std::move(clean));
    }
    return out;
}

// A capability line is one of two forms, the first tried first:
//     - [built] Sign in (iPhone, Mac): Lets people sign in.
//     - [partial] Export: PDF export of a note
// that is, as patterns, "^- \[(built|partial)\]\s+(.+?)\s*\(([^()]*)\):\s+(.+)$" and then
// "^- \[(built|partial)\]\s+(.+?):\s+(.+)$", with ICU's meaning of "\s" (Unicode white space, line breaks
// included) and of "." (anything but a line break). Read by hand, in time linear in the line: a backtracking
// matcher took time quadratic in a run of blanks.
struct CapabilityLine {
    std::string_view status;
    std::string_view title;
    std::string_view surfaces; // empty for the second form
    std::string_view detail;
};

// ICU's "\s": the Unicode White_Space property, line breaks included.
bool isPatternSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The characters after the status, with what the two forms ask of each stretch precomputed right to left.
class LineAfterStatus {
public:
    explicit LineAfterStatus(std::string_view rest) : rest_(rest) {
        for (std::size_t at = 0; at < rest.size();) {
            offsets_.push_back(at);
            UChar32 c = 0;
            std::int32_t index = static_cast<std::int32_t>(at);
            U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(rest.data()), index,
                            static_cast<std::int32_t>(rest.size()), c);
            characters_.push_back(static_cast<char32_t>(c));
            at = static_cast<std::size_t>(index);
        }
        offsets_.push_back(rest.size());
        const std::size_t n = size();
        spaceEnd_.assign(n + 1, n);
        lineBreak_.assign(n + 1, n);
        parenthesis_.assign(n + 1, n);
        for (std::size_t i = n; i-- > 0;) {
            const char32_t c = characters_[i];
            spaceEnd_[i] = isPatternSpace(c) ? spaceEnd_[i + 1] : i;
            lineBreak_[i] = text::isNewline(c) ? i : lineBreak_[i + 1];
            parenthesis_[i] = c == U'(' || c == U')' ? i : parenthesis_[i + 1];
            if (text::isNewline(c) && !lastBreak_) lastBreak_ = i;
        }
    }

    std::size_t size() const { return characters_.size(); }
    char32_t at(std::size_t i) const { return i < size() ? characters_[i] : U'\0'; }
    // The first character at or after i that is not a space (size() when none).
    std::size_t spaceEnd(std::size_t i) const { return spaceEnd_[i]; }
    // The first line break at or after i (size() when none): where "." stops.
    std::size_t lineBreak(std::size_t i) const { return lineBreak_[i]; }
    bool isLineCharacter(std::size_t i) const { return i < size() && !text::isNewline(characters_[i]); }
    std::string_view slice(std::size_t begin, std::size_t end) const {
        return rest_.substr(offsets_[begin], offsets_[end] - offsets_[begin]);
    }

    // "\s+(.+)$" from i: where the detail starts. The spaces are greedy, but leave the detail one character.
    std::optional<std::size_t> detailAfter(std::size_t i) const {
        const std::size_t spaces = spaceEnd(i);
        if (spaces == i) return std::nullopt;
        const std::size_t start = spaces < size() ? spaces : size() - 1;
        if (start < i + 1) return std::nullopt;
        if (lastBreak_ && *lastBreak_ >= start) return std::nullopt;
        return start;
    }

    // "\(([^()]*)\):\s+(.+)$" from f: the closing parenthesis and the detail's start.
    std::optional<std::pair<std::size_t, std::size_t>> surfacesAt(std::size_t f) const {
        if (at(f) != U'(') return std::nullopt;
        const std::size_t close = parenthesis_[f + 1];
        if (at(close) != U')' || at(close + 1) != U':') return std::nullopt;
        auto detail = detailAfter(close + 2);
        if (!detail) return std::nullopt;
        return std::pair{close, *detail};
    }

private:
    std::string_view rest_;
    std::vector<char32_t> characters_;
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> spaceEnd_, lineBreak_, parenthesis_;
    std::optional<std::size_t> lastBreak_;
};

std::optional<CapabilityLine> splitCapabilityLine(std::string_view line) {
    CapabilityLine parts;
    for (std::string_view status : {std::string_view("built"), std::string_view("partial")}) {
        const std::string prefix = "- [" + std::string(status) + "]";
        if (text::startsWith(line, prefix)) {
            parts.status = line.substr(3, status.size());
            line.remove_prefix(prefix.size());
            break;
        }
    }
    if (parts.status.empty()) return std::nullopt;

    const LineAfterStatus rest(line);
    const std::size_t n = rest.size();
    // "\s+" before the title, greedy: the title starts at the first character that is not a space, and only
    // if no title fits from there does it start earlier, inside the spaces.
    const std::size_t start = rest.spaceEnd(0);
    if (start == 0) return std::nullopt;
    // The shortest title from `start` is the first end that lets the rest fit; "." keeps it on one line.
    const std::size_t longest = std::min(n, rest.lineBreak(start));
    // Backing into the spaces, the title is their last character that "." matches; then "\s*" (first form)
    // or nothing (second form) lies between it and what follows.
    std::optional<std::size_t> inSpaces;
    for (std::size_t s = start; s-- > 1;) {
        if (rest.isLineCharacter(s)) {
            inSpaces = s;
            break;
        }
    }

    for (std::size_t end = start + 1; end <= longest; ++end) {
        const std::size_t open = rest.spaceEnd(end);
        if (auto found = rest.surfacesAt(open)) {
            parts.title = rest.slice(start, end);
            parts.surfaces = rest.slice(open + 1, found->first);
            parts.detail = rest.slice(found->second, n);
            return parts;
        }
    }
    if (auto found = rest.surfacesAt(start); found && inSpaces) {
        parts.title = rest.slice(*inSpaces, *inSpaces + 1);
        parts.surfaces = rest.slice(start + 1, found->first);
        parts.detail = rest.slice(found->second, n);
        return parts;
    }

    for (std::size_t end = start + 1; end < longest; ++end) {
        if (rest.at(end) != U':') continue;
        if (auto detail = rest.detailAfter(end + 1)) {
            parts.title = rest.slice(start, end);
            parts.detail = rest.slice(*detail, n);
            return parts;
        }
    }
    if (rest.at(start) == U':' && inSpaces && *inSpaces + 1 == start) {
        if (auto detail = rest.detailAfter(start + 1)) {
            parts.title = rest.slice(*inSpaces, start);
            parts.detail = rest.slice(*detail, n);
            return parts;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<SurfaceKind> ProductFile::kindNamed(std::string_view name) {
    std::string clean = text::trimWhitespace(name);
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        if (text::equalsIgnoringCase(clean, title(kind))) return kind;
    }
    return std::nullopt;
}

std::optional<ProductFile::Capability> ProductFile::parseCapabilityLine(std::string_view line) {
    const std::optional<CapabilityLine> parts = splitCapabilityLine(line);
    if (!parts) return std::nullopt;

    Capability capability;
    capability.status = parts->status == "built" ? CapabilityStatus::built : CapabilityStatus::partial;
    capability.title = text::truncateGraphemes(parts->title, titleLimit);
    for (const auto& piece : text::split(parts->surfaces, ',')) {
        if (piece.empty()) continue;
        if (auto kind = kindNamed(piece)) capability.surfaces.push_back(*kind);
    }
    std::string detail(parts->detail);
    std::vector<std::string> files;
    if (auto at = detail.rfind("Files:"); at != std::string::npos) {
        files = listPieces(std::string_view(detail).substr(at + 6));
        detail = text::trimWhitespace(std::string_view(detail).substr(0, at));
    }
    capability.detail = text::truncateGraphemes(detail, detailLimit);
    if (files.size() > fileLimit) files.resize(fileLimit);
    capability.files = std::move(files);
    return capability;
}

std::optional<ProductFile> ProductFile::parse(std::string_view text) {
    if (text.find(formatMarker) == std::string_view::npos) return std::nullopt;

    ProductFile file;
    std::string section;
    std::vector<std::string> summaryLines;

    for (const auto& line : text::splitLines(text)) {
        std::string t = text::trimWhitespace(line);
        if (t.empty()) continue;
        if (text::startsWith(t, "<!--")) continue;
        if (text::startsWith(t, "# Product:")) {
            file.name = text::trimWhitespace(std::string_view(t).substr(10));
            continue;
        }
        // The prefix is ASCII and no other character lower-cases into it, so its 13 characters are 13 bytes.
        if (startsWithIgnoringAsciiCase(t, "last updated:")) {
            file.lastUpdated = text::trimWhitespace(std::string_view(t).substr(13));
            continue;
        }
        if (text::startsWith(t, "## ")) {
            section = text::lowercased(std::string_view(t).substr(3));
            continue;
        }
        if (text::equalsIgnoringCase(t, "None")) continue;

        std::optional<std::string_view> item;
        if (text::startsWith(t, "- ")) item = std::string_view(t).substr(2);

        if (section == "what this app does") {
            summaryLines.push_back(t);
        } else if (section == "platforms") {
            std::size_t colon = item ? item->find(':') : std::string_view::npos;
            if (colon == std::string_view::npos) {
                ++file.skippedLines;
                continue;
            }
            Platform platform;
            platform.kind = kindNamed(item->substr(0, colon));
            for (auto& piece : listPieces(item->substr(colon + 1))) {
                if (piece.find("://") == std::string::npos) platform.paths.push_back(std::move(piece));
            }
            file.platforms.push_back(std::move(platform));
        } else if (section == "capabilities") {
            if (auto capability = parseCapabilityLine(t)) {
                file.capabilities.push_back(std::move(*capability));
            } else {
                ++file.skippedLines;
            }
        } else if (section == "known gaps" || section == "improvements") {
            if (!item) {
                ++file.skippedLines;
                continue;
            }
            auto& list = section == "known gaps" ? file.knownGaps : file.improvements;
            list.push_back(text::truncateGraphemes(*item, itemLimit));
        }
    }

    file.summary = text::truncateGraphemes(text::join(summaryLines, " "), summaryLimit);
    return file;
}

} // namespace bw
