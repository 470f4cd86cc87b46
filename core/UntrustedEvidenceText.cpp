#include "core/UntrustedEvidenceText.h"

#include "base/Text.h"

namespace bw::UntrustedEvidence::detail {

Regex::Options backstop() {
    Regex::Options options;
    options.caseInsensitive = true;
    options.timeLimit = 1000;
    return options;
}

CharClasses::CharClasses() : flags_(0x110000, 0) {
    std::string all;
    auto add = [&](char32_t from, char32_t to) {
        for (char32_t c = from; c < to; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            text::appendUtf8(all, c);
        }
    };
    // Everything outside these ranges is unassigned or private use: in none of the classes.
    add(1, 0x40000);
    add(0xE0000, 0xE1000);
    mark(all, R"(\w+)", false, kWord);
    mark(all, R"([\p{Grapheme_Extend}\p{Cf}]+)", false, kTransparent);
    mark(all, R"(\s+)", false, kSpace);
    mark(all, R"([A-Za-z0-9+/]+)", true, kBase64);
}

void CharClasses::mark(const std::string& all, std::string_view pattern, bool caseInsensitive, std::uint8_t bit) {
    Regex re(pattern, caseInsensitive);
    for (const auto& m : re.allMatches(all)) {
        for (char32_t c : text::toUtf32(m.text)) flags_[c] |= bit;
    }
}

const CharClasses& classes() {
    static const CharClasses instance;
    return instance;
}

std::string validUtf8(std::string_view s) {
    if (text::isValidUtf8(s)) return std::string(s);
    return text::toUtf8(text::toUtf32(s));
}

bool isHidden(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0xFEFF;
}

std::string_view asciiFold(char32_t c, char& single) {
    if (c < 0x80) {
        single = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        return {&single, 1};
    }
    switch (c) {
    case 0x00DF: return "ss";
    case 0x0130: return "i\x80";
    case 0x0149: return "\x80n";
    case 0x017F: return "s";
    case 0x01F0: return "j\x80";
    case 0x1E96: return "h\x80";
    case 0x1E97: return "t\x80";
    case 0x1E98: return "w\x80";
    case 0x1E99: return "y\x80";
    case 0x1E9A: return "a\x80";
    case 0x1E9E: return "ss";
    case 0x212A: return "k";
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05: return "st";
    case 0xFB06: return "st";
    default: single = '\x80'; return {&single, 1};
    }
}

Text::Text(const std::string& text, Buffers* buffers) : s(text), cls(classes()), reuse(buffers) {
    if (reuse) {
        d = std::move(reuse->d);
        f = std::move(reuse->f);
        fcp = std::move(reuse->fcp);
        fpos = std::move(reuse->fpos);
        newlines = std::move(reuse->newlines);
        d.cps.clear();
        d.off.clear();
        f.clear();
        fcp.clear();
        fpos.clear();
        newlines.clear();
    }
    ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Positions, folded positions and byte offsets are all the same.
        f = text;
        for (auto& c : f) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') newlines.push_back(static_cast<std::uint32_t>(i));
        }
        return;
    }
    // One pass: decode, fold and record positions. No folding is longer than the character's UTF-8
    // form, so the folded text never outgrows the input.
    d.cps.reserve(text.size());
    d.off.reserve(text.size() + 1);
    f.reserve(text.size());
    fcp.reserve(text.size());
    fpos.reserve(text.size() + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) { c = b; len = 1; }
        else if (b < 0xE0) { c = b & 0x1F; len = 2; }
        else if (b < 0xF0) { c = b & 0x0F; len = 3; }
        else { c = b & 0x07; len = 4; }
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const auto index = static_cast<std::uint32_t>(d.cps.size());
        d.cps.push_back(c);
        d.off.push_back(static_cast<std::uint32_t>(i));
        fpos.push_back(static_cast<std::uint32_t>(f.size()));
        if (c < 0x80) {
            f.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            fcp.push_back(index);
            if (c == U'\n') newlines.push_back(index);
        } else {
            char single = 0;
            auto folded = asciiFold(c, single);
            f.append(folded);
            fcp.insert(fcp.end(), folded.size(), index);
        }
        i += len;
    }
    d.off.push_back(static_cast<std::uint32_t>(text.size()));
    fpos.push_back(static_cast<std::uint32_t>(f.size()));
}

} // namespace bw::UntrustedEvidence::detail
