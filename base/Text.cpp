/*
 * Trims, splits, compares, converts and formats UTF-8 text. Code that looks at single characters
 * walks the bytes with next() or previous(), which move an offset by one code point, so slices are
 * cut from the original bytes at code point borders. Case work goes through a UTF-16 ICU string
 * and back. Grapheme work goes through forEachGrapheme, which borrows one break iterator per
 * thread and must hand it back detached from the text.
 */
#include "base/Text.h"

#include "base/Saturating.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace bw::text {

namespace {

// Decodes one code point at i (advancing i); malformed sequences give U+FFFD.
char32_t next(std::string_view s, std::size_t& i) {
    UChar32 c = 0;
    int32_t index = static_cast<int32_t>(i);
    // Needs i < s.size(), as the macro reads a byte before it checks the end. It advances by at
    // least one byte even on malformed input, so loops that run until i reaches the size come to
    // an end.
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), index, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

// Mirror of next(): decodes the code point that ends at i and moves i back to its first byte.
// Needs i > 0.
char32_t previous(std::string_view s, std::size_t& i) {
    UChar32 c = 0;
    int32_t index = static_cast<int32_t>(i);
    U8_PREV_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), 0, index, c);
    i = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

// Decodes on a copy of the offset and keeps the move only if pred accepts the character. For a
// space, U+00A0, "a" and a space (5 bytes), begin goes 0, 1, 3 and end goes 5, 4, leaving "a". If
// everything is accepted, begin reaches the end and the second loop does not run.
template <class Pred>
std::string trim(std::string_view s, Pred pred) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t at = begin;
        if (!pred(next(s, at))) break;
        begin = at;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t at = end;
        if (!pred(previous(s, at))) break;
        end = at;
    }
    return std::string(s.substr(begin, end - begin));
}

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// A grapheme break iterator per thread (creating one is costly; one instance is not thread-safe).
icu::BreakIterator& graphemeIterator() {
    // If the initializer throws, the variable stays uninitialized and the thread's next call tries
    // again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) throw std::runtime_error("The text break iterator could not be created.");
        return it;
    }();
    return *iterator;
}

// Calls f(begin, end) with the byte range of each grapheme cluster until f returns false.
template <class F>
void forEachGrapheme(std::string_view s, F f) {
    // The iterator is shared by all calls on the thread, so f must not start another grapheme
    // walk: that would replace the text under this one.
    if (s.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("Text could not be read.");
    auto& it = graphemeIterator();
    it.setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        throw std::runtime_error("Text could not be read.");
    }
    // Over a UTF-8 UText the boundaries are byte offsets. "e", U+0301 and "x" take 1, 2 and 1
    // bytes, and f receives (0, 3) and then (3, 4).
    int32_t begin = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; begin = end, end = it.next()) {
        if (!f(static_cast<std::size_t>(begin), static_cast<std::size_t>(end))) break;
    }
    // Detach the iterator from the UText before closing it.
    static const icu::UnicodeString empty;
    // The string is static because the iterator goes on referring to it after this function
    // returns.
    it.setText(empty);
    utext_close(ut);
}

} // namespace

// The tab is a control character, not a space separator, so it needs its own test.
bool isWhitespace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || isNewline(c); }

std::string trimWhitespace(std::string_view s) { return trim(s, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view s) { return trim(s, isWhitespaceOrNewline); }

bool isBlank(std::string_view s) { return trimWhitespaceAndNewlines(s).empty(); }

std::size_t graphemeCount(std::string_view s) {
    std::size_t count = 0;
    forEachGrapheme(s, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string truncateGraphemes(std::string_view s, std::size_t limit) {
    // Needed because count is already 1 at the first comparison: a limit of 0 would never be met
    // and the whole text would come back.
    if (limit == 0) return {};
    std::size_t count = 0;
    // Stays at the full size when the text has fewer clusters than the limit, so a short text is
    // returned unchanged.
    std::size_t cut = s.size();
    forEachGrapheme(s, [&](std::size_t, std::size_t end) {
        if (++count == limit) {
            cut = end;
            return false;
        }
        return true;
    });
    return std::string(s.substr(0, cut));
}

std::vector<std::string> graphemes(std::string_view s) {
    std::vector<std::string> out;
    forEachGrapheme(s, [&](std::size_t begin, std::size_t end) {
        out.emplace_back(s.substr(begin, end - begin));
        return true;
    });
    return out;
}

std::string lowercased(std::string_view s) {
    auto u = unicode(s);
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

// Full mapping can change the length, as in "straße" to "STRASSE", so offsets into the input do
// not carry over to the result.
std::string uppercased(std::string_view s) {
    auto u = unicode(s);
    u.toUpper(icu::Locale::getRoot());
    return utf8(u);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Both sides are folded before the search, so "STRASSE" is found in "Hauptstraße": ß folds to
// "ss".
bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    auto h = unicode(haystack);
    auto n = unicode(needle);
    h.foldCase(U_FOLD_CASE_DEFAULT);
    n.foldCase(U_FOLD_CASE_DEFAULT);
    return h.indexOf(n) >= 0;
}

// Offsets refer to the lower-cased copy, since lowering can add characters: "İ" becomes "i" and a
// combining dot. Combining marks are neither letters nor numbers, so that dot is dropped and "i"
// remains. Malformed bytes decode to U+FFFD, a symbol, and are dropped too.
std::string lettersAndNumbersLowercased(std::string_view s) {
    std::string lower = lowercased(s);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        std::size_t start = i;
        char32_t c = next(lower, i);
        auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (mask & (U_GC_L_MASK | U_GC_N_MASK)) out.append(lower, start, i - start);
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < s.size();) {
        // Keeps where the character starts, since next() moves i past it. In "a\r\nb" the break
        // starts at 1, i goes to 2 and then to 3 over the "\n", giving "a" and "b".
        std::size_t at = i;
        char32_t c = next(s, i);
        if (isNewline(c)) {
            lines.emplace_back(s.substr(lineStart, at - lineStart));
            if (c == U'\r' && i < s.size() && s[i] == '\n') ++i;
            lineStart = i;
        }
    }
    lines.emplace_back(s.substr(lineStart));
    return lines;
}

std::string replaceNewlines(std::string_view s, std::string_view replacement) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        char32_t c = next(s, i);
        if (isNewline(c)) {
            out += replacement;
            if (c == U'\r' && i < s.size() && s[i] == '\n') ++i;
        } else {
            // Copies the source bytes rather than the decoded character, so malformed sequences
            // pass through unchanged.
            out.append(s, at, i - at);
        }
    }
    return out;
}

std::u32string toUtf32(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so this is enough room for any input.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next(s, i));
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form. Replacing them first also means four
    // bytes are enough below.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) appendUtf8(out, c);
    return out;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c = 0;
        int32_t index = static_cast<int32_t>(i);
        // This macro reports malformed input as a negative value. next() would not do here: its
        // U+FFFD looks the same as a U+FFFD properly encoded in the text.
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), index, static_cast<int32_t>(s.size()), c);
        if (c < 0) return false;
        i = static_cast<std::size_t>(index);
    }
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is added too. Empty pieces are
    // kept: "a,,b" gives "a", "" and "b", and the empty text gives one empty piece.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == separator) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` is found at every position without moving pos, so the loop would not end.
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        auto found = s.find(from, pos);
        if (found == std::string_view::npos) break;
        out.append(s, pos, found - pos);
        out += to;
        // Continues after the match in the source, so inserted text is not searched again:
        // replacing "aa" by "a" in "aaa" gives "aa".
        pos = found + from.size();
    }
    out.append(s, pos);
    return out;
}

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals. A text that does not fit gives "0".
    char buf[400];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "0";
    return std::string(buf, result.ptr);
}

// 2.5 gives 3 and -2.5 gives -3. The saturating cast holds values beyond long long at its limits
// and turns NaN into 0, where a plain cast would be undefined.
long long roundHalfAwayFromZero(double value) { return saturatingCast<long long>(std::round(value)); }

} // namespace bw::text
