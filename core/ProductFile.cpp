#include "core/ProductFile.h"

#include "base/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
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

// The text after the status, read a character at a time by byte offset. The markers "(", ")" and ":" are
// ASCII, which no UTF-8 sequence (nor a broken one read as U+FFFD) contains, so they are found by byte.
class LineAfterStatus {
public:
    explicit LineAfterStatus(std::string_view text) : text_(text) {}

    std::size_t size() const { return text_.size(); }
    char32_t at(std::size_t offset) const { return step(offset).first; }
    std::size_t next(std::size_t offset) const { return step(offset).second; }
    std::size_t find(char c, std::size_t from) const { return text_.find(c, from); }
    std::string_view slice(std::size_t begin, std::size_t end) const { return text_.substr(begin, end - begin); }

    // The first offset at or after `from` whose character is not a space (size() when none), and the last
    // character that was one.
    std::pair<std::size_t, std::optional<std::size_t>> spacesFrom(std::size_t from) const {
        std::optional<std::size_t> last;
        std::size_t offset = from;
        while (offset < size()) {
            const auto [c, following] = step(offset);
            if (!isPatternSpace(c)) break;
            last = offset;
            offset = following;
        }
        return {offset, last};
    }

    // Where "." stops after `from`: the first line break at or after it (size() when none), and the last one.
    void findBreaks(std::size_t from) {
        firstBreak_ = size();
        for (std::size_t offset = from; offset < size();) {
            const auto [c, following] = step(offset);
            if (text::isNewline(c)) {
                firstBreak_ = std::min(firstBreak_, offset);
                lastBreak_ = offset;
            }
            offset = following;
        }
    }
    std::size_t firstBreak() const { return firstBreak_; }

    // "\s+(.+)$" from `from`: where the detail starts. The spaces are greedy but leave the detail a character,
    // and the detail holds no line break.
    std::optional<std::size_t> detailAfter(std::size_t from) const {
        const auto [end, lastSpace] = spacesFrom(from);
        if (!lastSpace) return std::nullopt;
        const std::size_t detail = end < size() ? end : *lastSpace;
        if (detail == from) return std::nullopt;
        if (lastBreak_ && *lastBreak_ >= detail) return std::nullopt;
        return detail;
    }

    // "\(([^()]*)\):\s+(.+)$" at `open`: the closing parenthesis and where the detail starts.
    std::optional<std::pair<std::size_t, std::size_t>> surfacesAt(std::size_t open) const {
        if (open >= size() || text_[open] != '(') return std::nullopt;
        const std::size_t close = text_.find_first_of("()", open + 1);
        if (close == std::string_view::npos || text_[close] != ')' || close + 1 >= size() || text_[close + 1] != ':')
            return std::nullopt;
        const auto detail = detailAfter(close + 2);
        if (!detail) return std::nullopt;
        return std::pair{close, *detail};
    }

private:
    std::pair<char32_t, std::size_t> step(std::size_t offset) const {
        UChar32 c = 0;
        auto index = static_cast<std::int32_t>(offset);
        U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(text_.data()), index,
                        static_cast<std::int32_t>(text_.size()), c);
        return {static_cast<char32_t>(c), static_cast<std::size_t>(index)};
    }

    std::string_view text_;
    std::size_t firstBreak_ = 0;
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
    if (line.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;

    LineAfterStatus rest(line);
    const std::size_t n = rest.size();
    // "\s+" before the title is greedy: the title starts at the first character that is not a space, and only
    // when no title fits from there does it back into the spaces. Then it is the last of them that "." takes
    // (a single character: "\s*" or nothing lies between it and what follows), and never the first space.
    const std::size_t start = rest.spacesFrom(0).first;
    if (start == 0 || start == n) return std::nullopt;
    std::optional<std::size_t> inSpaces;
    for (std::size_t offset = rest.next(0); offset < start; offset = rest.next(offset)) {
        if (!text::isNewline(rest.at(offset))) inSpaces = offset;
    }
    rest.findBreaks(start);
    // The title is the shortest that lets the rest fit, and "." keeps it before any line break.
    const std::size_t longest = rest.firstBreak();

    // First form: the title's end is followed by spaces (which "\s*" takes) and "(". Title ends only grow
    // with the "(" they lead to, so the first "(" that fits gives the shortest title.
    constexpr std::size_t none = std::string_view::npos;
    std::size_t spacesBegin = none;
    for (std::size_t offset = start; offset < n;) {
        const char32_t c = rest.at(offset);
        if (isPatternSpace(c)) {
            if (spacesBegin == none) spacesBegin = offset;
        } else {
            if (c == U'(' && offset > start) {
                const std::size_t end = spacesBegin == none ? offset : spacesBegin;
                if (end > longest) break;
                if (auto found = rest.surfacesAt(offset)) {
                    parts.title = rest.slice(start, end);
                    parts.surfaces = rest.slice(offset + 1, found->first);
                    parts.detail = rest.slice(found->second, n);
                    return parts;
                }
            }
            spacesBegin = none;
        }
        offset = rest.next(offset);
    }
    if (auto found = rest.surfacesAt(start); found && inSpaces) {
        parts.title = rest.slice(*inSpaces, rest.next(*inSpaces));
        parts.surfaces = rest.slice(start + 1, found->first);
        parts.detail = rest.slice(found->second, n);
        return parts;
    }

    // Second form: the title runs to a ":" that spaces and the detail follow.
    for (std::size_t colon = rest.find(':', rest.next(start)); colon < longest; colon = rest.find(':', colon + 1)) {
        if (auto detail = rest.detailAfter(colon + 1)) {
            parts.title = rest.slice(start, colon);
            parts.detail = rest.slice(*detail, n);
            return parts;
        }
    }
    if (rest.at(start) == U':' && inSpaces && rest.next(*inSpaces) == start) {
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
