#pragma once

// The shared machinery of the outside-text rules: character classes taken from ICU, valid UTF-8, the hidden
// characters, scratch memory kept by a thread, the decoded and case-folded view of a text that the scan
// walks, and the regular-expression options it confirms matches with. Internal to core/.

#include "base/Regex.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::UntrustedEvidence::detail {

// Patterns that confirm matches in outside text run with ICU's time limit as a backstop; the fast paths
// keep them well inside it.
Regex::Options backstop();

// ---------------------------------------------------------------------------------------------------------
// Character classes, taken once from ICU's own property sets, so that the fast paths agree with its matcher:
// \w (also what \b looks at), the characters \b looks through (Grapheme_Extend and format characters), \s,
// the base64 alphabet as matched without regard to case; and for the hidden-character rules the default
// ignorable code points and the emoji properties.

constexpr std::uint8_t kWord = 1;
constexpr std::uint8_t kTransparent = 2;
constexpr std::uint8_t kSpace = 4;
constexpr std::uint8_t kBase64 = 8;
constexpr std::uint8_t kIgnorable = 16;
constexpr std::uint8_t kPictographic = 32; // Extended_Pictographic
constexpr std::uint8_t kEmoji = 64;
constexpr std::uint8_t kFoldsToAscii = 128; // non-ASCII, with ASCII characters in its compatibility folding

class CharClasses {
public:
    CharClasses();
    std::uint8_t operator()(char32_t c) const { return c < flags_.size() ? flags_[c] : 0; }
    // The compatibility case folding (NFKC_Casefold) of a code point marked kFoldsToAscii; empty otherwise.
    std::string_view compatibilityFold(char32_t c) const {
        if (!((*this)(c) & kFoldsToAscii)) return {};
        const auto block = foldBlocks_[c >> 8];
        return folds_[foldIndex_[block * 256 + (c & 0xFF)]];
    }

private:
    std::vector<std::uint8_t> flags_;
    // The foldings, found through a two-level table: blocks of 256 code points, only those that hold one.
    std::vector<std::string> folds_;
    std::vector<std::uint16_t> foldBlocks_; // code point >> 8 -> block
    std::vector<std::uint16_t> foldIndex_;  // block * 256 + (code point & 0xFF) -> index into folds_
};

// Built on first use; warmUp() builds it ahead.
const CharClasses& classes();
// The tables of the verbatim-quote replacement, built ahead.
void prepareQuoteTables();

// Outside text as valid UTF-8, every malformed sequence replaced by U+FFFD: the text itself when it is valid,
// else the repaired copy, kept in `storage`.
// `ascii`, when given, tells whether the text is all ASCII.
std::string_view validUtf8(std::string_view s, std::string& storage, bool* ascii = nullptr);
std::string validUtf8(std::string_view s);

// The code point starting at byte i of valid UTF-8 text; i moves past it.
[[gnu::always_inline]] inline char32_t decodeValid(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const unsigned char b = p[0];
    if (b < 0x80) {
        i += 1;
        return b;
    }
    if (b < 0xE0) {
        i += 2;
        return (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (b < 0xF0) {
        i += 3;
        return (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    i += 4;
    return (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
           (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

// ---------------------------------------------------------------------------------------------------------
// Hidden characters: every default ignorable code point (invisible format characters, variation selectors,
// tag characters, fillers, the soft hyphen...) and every control character but the tab and the line breaks,
// except what a well-formed emoji sequence needs inside it: a zero-width joiner between two pictographs, the
// emoji variation selector after an emoji (before the keycap mark for a digit, # or *), and the tag run of a
// subdivision flag (a black flag, three to seven tag letters or digits and the cancel tag).

inline bool isHiddenAscii(unsigned char b) {
    return (b < 0x20 && b != '\t' && (b < 0x0A || b > 0x0D)) || b == 0x7F;
}

// Calls f(begin, end) for each hidden code point of valid UTF-8 text, in order; f returns false to stop.
template <class F>
void classifyHidden(std::string_view s, F&& f) {
    const auto& cls = classes();
    const std::size_t n = s.size();
    auto peek = [&](std::size_t at) -> char32_t {
        if (at >= n) return 0;
        return decodeValid(s, at);
    };
    char32_t previous = 0;
    bool afterPictograph = false; // a pictograph, then only emoji variation selectors or skin tones
    std::size_t keptTags = 0;     // tag characters of a checked subdivision flag still to come
    std::size_t i = 0;
    while (i < n) {
        const std::size_t begin = i;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // ASCII: only the control characters are hidden.
            while (i < n && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) < 0x7F) ++i;
            if (i > begin) {
                previous = static_cast<unsigned char>(s[i - 1]);
            } else {
                ++i;
                previous = b;
                if (isHiddenAscii(b) && !f(begin, i)) return;
            }
            afterPictograph = false;
            keptTags = 0;
            continue;
        }
        const char32_t c = decodeValid(s, i);
        const auto k = cls(c);
        if (c >= 0xA0 && !(k & (kIgnorable | kPictographic)) && c != 0x1F3F4 && !(c >= 0x1F3FB && c <= 0x1F3FF)) {
            // The common case: a visible character outside any emoji sequence.
            previous = c;
            afterPictograph = false;
            keptTags = 0;
            continue;
        }
        bool hidden = false;
        if (c < 0xA0) {
            hidden = c != 0x85; // C1 controls; U+0085 is a line break
        } else if (k & kIgnorable) {
            if (c == 0xFE0F) {
                const bool keycapBase = previous == '#' || previous == '*' || (previous >= '0' && previous <= '9');
                hidden = !(cls(previous) & kEmoji) || (keycapBase && peek(i) != 0x20E3);
            } else if (c == 0x200D) {
                hidden = !afterPictograph || !(cls(peek(i)) & kPictographic);
            } else if (c >= 0xE0020 && c <= 0xE007F && keptTags > 0) {
                --keptTags;
            } else {
                hidden = true;
            }
        }
        if (c >= 0xE0020 && c <= 0xE007F) {
            if (hidden) keptTags = 0;
        } else if (c == 0x1F3F4) {
            // A subdivision flag: lower-case tag letters or digits, then the cancel tag.
            std::size_t at = i, count = 0;
            char32_t t = 0;
            auto flagTag = [](char32_t x) { return (x >= 0xE0061 && x <= 0xE007A) || (x >= 0xE0030 && x <= 0xE0039); };
            while (at < n && flagTag(t = decodeValid(s, at))) ++count;
            keptTags = (t == 0xE007F && count >= 3 && count <= 7) ? count + 1 : 0;
        }
        if (k & kPictographic) afterPictograph = true;
        else if (c != 0xFE0F && !(c >= 0x1F3FB && c <= 0x1F3FF)) afterPictograph = false;
        previous = c;
        if (hidden && !f(begin, i)) return;
    }
}

// Case folding as far as it yields ASCII: letters lower-cased, the few characters whose full case folding
// contains ASCII letters spelled out (0x80 standing for the non-ASCII part), anything else 0x80.
std::string_view asciiFold(char32_t c, char& single);

// An array of a thread that grows without being filled and is kept between calls, so that a large text
// neither regrows it nor faults in fresh pages each time.
template <class T>
class ScratchArray {
public:
    T* get(std::size_t size) {
        if (size > capacity_) {
            data_ = std::make_unique_for_overwrite<T[]>(size);
            capacity_ = size;
        }
        return data_.get();
    }
    // Lets go of an array that grew past `keep` bytes rather than holding it for the thread's life.
    void release(std::size_t keep) {
        if (capacity_ * sizeof(T) > keep) {
            data_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<T[]> data_;
    std::size_t capacity_ = 0;
};

// A text decoded once: its code points, a case-folded ASCII projection with the maps between the two, and
// where its line feeds are. The arrays live in the caller's buffers; an ASCII text needs none but the
// projection, as positions, folded positions and byte offsets are then all the same.
struct Text {
    struct Buffers {
        ScratchArray<char> f;
        ScratchArray<char32_t> cps;
        ScratchArray<std::uint32_t> off, fcp, fpos;
        std::vector<std::uint32_t> newlines;
        static constexpr std::size_t keep = 8u << 20;
        void release() {
            f.release(keep);
            cps.release(keep);
            off.release(keep);
            fcp.release(keep);
            fpos.release(keep);
            if (newlines.capacity() * sizeof(std::uint32_t) > keep) std::vector<std::uint32_t>().swap(newlines);
        }
    };

    std::string_view s;
    std::string_view f;                   // folded projection
    const char32_t* cps = nullptr;        // code points
    const std::uint32_t* off = nullptr;   // code point index -> byte offset (one more: the end)
    const std::uint32_t* fcp = nullptr;   // folded index -> code point index
    const std::uint32_t* fpos = nullptr;  // code point index -> first folded index (one more: the end)
    std::size_t count = 0;                // code points
    const std::vector<std::uint32_t>& newlines; // code point indexes of the line feeds
    const CharClasses& cls;
    bool ascii = false;
    // Found while reading an ASCII text: a control character other than the tab and the line breaks, and
    // the first run of at least 80 characters of the base64 alphabet (as [begin, end), or begin = end).
    bool asciiControl = false;
    std::size_t base64Begin = 0, base64End = 0;

    // `ascii`: whether the text is known to be all ASCII (as validUtf8 tells).
    Text(std::string_view text, Buffers& buffers, std::optional<bool> ascii = std::nullopt);
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Index of the next line feed at or after code point i (or the end).
    std::size_t lineEnd(std::size_t i) const {
        auto it = std::lower_bound(newlines.begin(), newlines.end(), static_cast<std::uint32_t>(i));
        return it == newlines.end() ? size() : *it;
    }
    std::size_t size() const { return ascii ? s.size() : count; }
    char32_t cp(std::size_t i) const { return ascii ? static_cast<unsigned char>(s[i]) : cps[i]; }
    std::size_t offset(std::size_t i) const { return ascii ? i : off[i]; }
    std::size_t cpAtFolded(std::size_t i) const { return ascii ? i : fcp[i]; }
    std::size_t foldedStart(std::size_t i) const { return ascii ? i : fpos[i]; }
    bool isSpace(std::size_t i) const { return i < size() && (cls(cp(i)) & kSpace); }

    // Word property of the nearest character before i that \b does not look through.
    bool previousIsWord(std::size_t i) const {
        while (i > 0) {
            --i;
            auto c = cls(cp(i));
            if (!(c & kTransparent)) return (c & kWord) != 0;
        }
        return false;
    }
    // ICU's \b at code point index i.
    bool boundary(std::size_t i) const {
        bool current = false;
        if (i < size()) {
            auto c = cls(cp(i));
            if (c & kTransparent) return false;
            current = (c & kWord) != 0;
        }
        return current != previousIsWord(i);
    }
    // Where the folded literal `word` (lower-case ASCII) ends when it starts at code point i and ends on a
    // character boundary.
    std::optional<std::size_t> literalAt(std::size_t i, std::string_view word) const {
        std::size_t from = foldedStart(i);
        if (f.size() - from < word.size()) return std::nullopt;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (f[from + k] != word[k]) return std::nullopt;
        std::size_t end = from + word.size();
        std::size_t last = cpAtFolded(end - 1);
        if (foldedStart(last + 1) != end) return std::nullopt;
        return last + 1;
    }
    std::size_t spaceRunEnd(std::size_t i) const {
        while (isSpace(i)) ++i;
        return i;
    }
    std::string_view bytes(std::size_t from, std::size_t to) const {
        return s.substr(offset(from), offset(to) - offset(from));
    }
};

} // namespace bw::UntrustedEvidence::detail
