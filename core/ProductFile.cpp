#include "core/ProductFile.h"

#include "base/Regex.h"
#include "base/Text.h"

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

} // namespace

std::optional<SurfaceKind> ProductFile::kindNamed(std::string_view name) {
    std::string clean = text::trimWhitespace(name);
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        if (text::equalsIgnoringCase(clean, title(kind))) return kind;
    }
    return std::nullopt;
}

std::optional<ProductFile::Capability> ProductFile::parseCapabilityLine(std::string_view line) {
    static const Regex withSurfaces(R"(^- \[(built|partial)\]\s+(.+?)\s*\(([^()]*)\):\s+(.+)$)", false);
    static const Regex withoutSurfaces(R"(^- \[(built|partial)\]\s+(.+?):\s+(.+)$)", false);

    std::string status, title, surfaces, detail;
    if (auto match = withSurfaces.wholeMatch(line)) {
        status = match->group(1);
        title = match->group(2);
        surfaces = match->group(3);
        detail = match->group(4);
    } else if (auto plain = withoutSurfaces.wholeMatch(line)) {
        status = plain->group(1);
        title = plain->group(2);
        detail = plain->group(3);
    } else {
        return std::nullopt;
    }

    Capability capability;
    capability.status = status == "built" ? CapabilityStatus::built : CapabilityStatus::partial;
    capability.title = text::truncateGraphemes(title, titleLimit);
    for (const auto& piece : text::split(surfaces, ',')) {
        if (piece.empty()) continue;
        if (auto kind = kindNamed(piece)) capability.surfaces.push_back(*kind);
    }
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
