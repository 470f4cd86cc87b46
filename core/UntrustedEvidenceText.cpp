#include "core/UntrustedEvidenceText.h"

#include "base/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/uniset.h>

#include <unicode/utf8.h>

#include <cstring>
#include <stdexcept>

namespace bw::UntrustedEvidence::detail {

Regex::Options backstop() {
    Regex::Options options;
    options.caseInsensitive = true;
    options.timeLimit = 1000;
    return options;
}

namespace {

template <class F>
void forEachCodePoint(const icu::UnicodeSet& set, F f) {
    for (int32_t r = 0; r < set.getRangeCount(); ++r) {
        for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c) f(static_cast<char32_t>(c));
    }
}

icu::UnicodeSet propertySet(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    if (U_FAILURE(status)) throw std::runtime_error("A character property set could not be built.");
    return set;
}

} // namespace

CharClasses::CharClasses() : flags_(0x110000, 0) {
    auto mark = [&](const icu::UnicodeSet& set, std::uint8_t bit) {
        forEachCodePoint(set, [&](char32_t c) { flags_[c] |= bit; });
    };
    // The sets ICU's matcher uses for \w, \s and word boundaries.
    mark(propertySet(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]"), kWord);
    mark(propertySet(u"[\\p{Grapheme_Extend}\\p{Cf}]"), kTransparent);
    mark(propertySet(u"[\\p{WhiteSpace}]"), kSpace);
    // A class matched without regard to case takes in the case variants of its members, as ICU does.
    auto base64 = propertySet(u"[A-Za-z0-9+/]");
    base64.closeOver(USET_CASE_INSENSITIVE);
    base64.removeAllStrings();
    mark(base64, kBase64);
    mark(propertySet(u"[\\p{Default_Ignorable_Code_Point}]"), kIgnorable);
    mark(propertySet(u"[\\p{Extended_Pictographic}]"), kPictographic);
    mark(propertySet(u"[\\p{Emoji}]"), kEmoji);

    // Block 0 of the folding table stands for "none"; real blocks follow it.
    foldBlocks_.assign(0x1100, 0);
    foldIndex_.assign(256, 0);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    // The plain compatibility folding, which source names go through, loads with it.
    icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("The compatibility folding could not be loaded.");
    auto addFold = [&](char32_t c, std::string utf8) {
        auto& block = foldBlocks_[c >> 8];
        if (block == 0) {
            block = static_cast<std::uint16_t>(foldIndex_.size() / 256);
            foldIndex_.resize(foldIndex_.size() + 256, 0);
        }
        foldIndex_[block * 256 + (c & 0xFF)] = static_cast<std::uint16_t>(folds_.size());
        folds_.push_back(std::move(utf8));
        flags_[c] |= kFoldsToAscii;
    };
    forEachCodePoint(propertySet(u"[\\p{Changes_When_NFKC_Casefolded}]"), [&](char32_t c) {
        if (c < 0x80) return;
        icu::UnicodeString folded;
        UErrorCode error = U_ZERO_ERROR;
        nfkcCasefold->normalize(icu::UnicodeString(static_cast<UChar32>(c)), folded, error);
        if (U_FAILURE(error)) return;
        bool hasAscii = false;
        for (int32_t k = 0; k < folded.length(); ++k) hasAscii = hasAscii || folded.charAt(k) < 0x80;
        if (!hasAscii) return;
        std::string utf8;
        folded.toUTF8String(utf8);
        addFold(c, std::move(utf8));
    });
    // Dashes and minus signs read as the hyphen of the marker text and of "<!--" and "-->" to a person and
    // to a model, though no compatibility folding makes them one.
    forEachCodePoint(propertySet(u"[\\p{Pd}\\u2212\\u2043\\u2796\\u02D7\\u2CBA\\u2E3A\\u2E3B]"), [&](char32_t c) {
        if (c >= 0x80 && !(flags_[c] & kFoldsToAscii)) addFold(c, "-");
    });
}


const CharClasses& classes() {
    static const CharClasses instance;
    return instance;
}

namespace {

// The length of the valid prefix of s; ASCII is skipped eight bytes at a time.
std::size_t validPrefix(std::string_view s, bool& ascii) {
    ascii = true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t n = s.size();
    auto continuation = [&](std::size_t at) { return at < n && (bytes[at] & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (true) {
        // ASCII: eight bytes at a time, then one by one up to the next other byte.
        for (std::uint64_t word; i + 8 <= n; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ULL) break;
        }
        while (i < n && bytes[i] < 0x80) ++i;
        if (i >= n) return n;
        ascii = false;
        const std::uint8_t b = bytes[i];
        if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(i + 1)) return i;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // No overlong forms (E0 needs A0..BF next) and no surrogates (ED needs 80..9F next).
            if (!continuation(i + 1) || !continuation(i + 2)) return i;
            if ((b == 0xE0 && bytes[i + 1] < 0xA0) || (b == 0xED && bytes[i + 1] > 0x9F)) return i;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // No overlong forms (F0 needs 90..BF next) and nothing past U+10FFFF (F4 needs 80..8F next).
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return i;
            if ((b == 0xF0 && bytes[i + 1] < 0x90) || (b == 0xF4 && bytes[i + 1] > 0x8F)) return i;
            i += 4;
        } else {
            return i;
        }
    }
}

} // namespace

std::string_view validUtf8(std::string_view s, std::string& storage, bool* ascii) {
    bool allAscii = true;
    const std::size_t valid = validPrefix(s, allAscii);
    if (ascii) *ascii = allAscii && valid == s.size();
    if (valid == s.size()) return s;
    storage.clear();
    storage.reserve(s.size() + s.size() / 2);
    storage.append(s.substr(0, valid));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    for (auto i = static_cast<int32_t>(valid); i < static_cast<int32_t>(s.size());) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, static_cast<int32_t>(s.size()), c);
        text::appendUtf8(storage, static_cast<char32_t>(c));
    }
    return storage;
}

std::string validUtf8(std::string_view s) {
    std::string storage;
    auto valid = validUtf8(s, storage);
    if (valid.data() == storage.data()) return storage;
    return std::string(valid);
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

Text::Text(std::string_view text, Buffers& buffers, std::optional<bool> knownAscii)
    : s(text), newlines(buffers.newlines), cls(classes()) {
    buffers.newlines.clear();
    const std::size_t n = text.size();
    ascii = knownAscii ? *knownAscii : std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    // No folding is longer than the character's UTF-8 form, so the folded text never outgrows the input.
    char* folded = buffers.f.get(n);
    if (ascii) {
        // Lower-cased, with the line feeds, the control characters and the first long base64 run on the way.
        std::size_t run = 0;
        bool runFound = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            folded[i] = (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            if (b < 0x20 || b == 0x7F) {
                if (b == '\n') buffers.newlines.push_back(static_cast<std::uint32_t>(i));
                asciiControl = asciiControl || isHiddenAscii(b);
            }
            if (cls(b) & kBase64) {
                ++run;
            } else {
                if (run >= 80 && !runFound) {
                    runFound = true;
                    base64Begin = i - run;
                    base64End = i;
                }
                run = 0;
            }
        }
        if (run >= 80 && !runFound) {
            base64Begin = n - run;
            base64End = n;
        }
        f = std::string_view(folded, n);
        return;
    }
    // One pass: decode, fold and record positions.
    char32_t* points = buffers.cps.get(n);
    std::uint32_t* offsets = buffers.off.get(n + 1);
    std::uint32_t* foldedCp = buffers.fcp.get(n);
    std::uint32_t* cpFolded = buffers.fpos.get(n + 1);
    std::size_t foldedSize = 0;
    for (std::size_t i = 0; i < n;) {
        const auto index = static_cast<std::uint32_t>(count);
        offsets[count] = static_cast<std::uint32_t>(i);
        cpFolded[count] = static_cast<std::uint32_t>(foldedSize);
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            points[count++] = b;
            folded[foldedSize] = (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            foldedCp[foldedSize++] = index;
            if (b == '\n') buffers.newlines.push_back(index);
            ++i;
            continue;
        }
        const char32_t c = decodeValid(text, i);
        points[count++] = c;
        char single = 0;
        for (char x : asciiFold(c, single)) {
            folded[foldedSize] = x;
            foldedCp[foldedSize++] = index;
        }
    }
    offsets[count] = static_cast<std::uint32_t>(n);
    cpFolded[count] = static_cast<std::uint32_t>(foldedSize);
    f = std::string_view(folded, foldedSize);
    cps = points;
    off = offsets;
    fcp = foldedCp;
    fpos = cpFolded;
}

} // namespace bw::UntrustedEvidence::detail
