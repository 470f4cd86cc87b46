#include "core/Sentences.h"

#include "base/Text.h"

#include <unicode/uchar.h>

#include <array>

namespace bw::Sentences {

namespace {

constexpr char32_t ellipsis = U'\u2026';
// Markdown emphasis around a sentence ("*Done.*"), which ICU's sentence rules know nothing of.
constexpr std::array<char32_t, 2> emphasis{U'*', U'_'};

// What may follow the end of a sentence and still belong to it, as ICU's sentence breaks read it: closing
// (and, in German and elsewhere, opening-shaped) quotes and brackets, and the marks and format characters
// that cling to the character before them (an emoji's variation selector, a zero-width space, a word joiner);
// and Markdown emphasis.
bool isCloser(char32_t c) {
    for (char32_t mark : emphasis) {
        if (c == mark) return true;
    }
    const auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_SENTENCE_BREAK);
    return kind == U_SB_CLOSE || kind == U_SB_EXTEND || kind == U_SB_FORMAT;
}

// A character that ends a sentence in any script ("." "!" "?" but also "。" "।" "؟" ...), or an ellipsis.
bool isStop(char32_t c) {
    return c == ellipsis || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_S_TERM);
}

} // namespace

bool isEnded(std::string_view text) {
    const std::u32string rest = text::toUtf32(text::trimWhitespaceAndNewlines(text));
    std::size_t end = rest.size();
    while (end > 1 && isCloser(rest[end - 1])) --end;
    return end > 0 && isStop(rest[end - 1]);
}

std::string ended(std::string_view text) {
    std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || isEnded(trimmed)) return trimmed;
    return trimmed + ".";
}

std::string joined(const std::vector<std::string>& texts) {
    std::vector<std::string> kept;
    for (const std::string& piece : texts) {
        if (!text::isBlank(piece)) kept.push_back(text::trimWhitespaceAndNewlines(piece));
    }
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) kept[i] = ended(kept[i]);
    return text::join(kept, " ");
}

} // namespace bw::Sentences
