#include "core/Sentences.h"

#include "base/Text.h"

#include <array>

namespace bw::Sentences {

namespace {

constexpr std::array<std::string_view, 4> stops{".", "!", "?", "\u2026"};
constexpr std::array<std::string_view, 9> closers{")", "]", "\"", "'", "\u201D", "\u2019", "\u00BB", "*", "_"};

} // namespace

bool isEnded(std::string_view text) {
    std::string rest = text::trimWhitespaceAndNewlines(text);
    std::string_view view = rest;
    // Closing quotes, brackets and Markdown emphasis after the stop still end the sentence.
    for (bool stripped = true; stripped && !view.empty();) {
        stripped = false;
        for (std::string_view closer : closers) {
            if (view.size() > closer.size() && view.ends_with(closer)) {
                view.remove_suffix(closer.size());
                stripped = true;
                break;
            }
        }
    }
    for (std::string_view stop : stops) {
        if (view.ends_with(stop)) return true;
    }
    return false;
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
