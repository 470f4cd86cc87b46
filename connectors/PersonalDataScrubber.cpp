#include "connectors/PersonalDataScrubber.h"

#include "base/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace bw::PersonalDataScrubber {

namespace {

// The scrubbing below finds exactly what the patterns match, leftmost first and each as long as it goes, but in
// one pass over the text: review text comes from outside, and a backtracking search over a long run of
// address or telephone characters takes time that grows with the square of the run.

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isLocalCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isDomainCharacter(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-'; }

// The end of an address whose domain starts at `domain`, or 0 when none does: the domain's characters as far as
// they go, then back to the last "." that has a character of the domain before it and two letters or more
// after it; the address ends where those letters end.
std::size_t addressEnd(std::string_view text, std::size_t domain) {
    std::size_t runEnd = domain;
    while (runEnd < text.size() && isDomainCharacter(text[runEnd])) ++runEnd;
    // Letters that follow each position, counted from the end of the run backwards.
    std::size_t lettersAfter = 0;
    for (std::size_t at = runEnd; at-- > domain + 1;) {
        if (text[at] == '.' && lettersAfter >= 2) return at + 1 + lettersAfter;
        lettersAfter = isAsciiLetter(text[at]) ? lettersAfter + 1 : 0;
    }
    return 0;
}

std::string withoutAddresses(std::string_view text) {
    std::string result;
    std::size_t copied = 0;
    std::size_t searchFrom = 0;
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        if (at < searchFrom) continue;
        std::size_t start = at;
        while (start > searchFrom && isLocalCharacter(text[start - 1])) --start;
        if (start == at) continue;
        const std::size_t end = addressEnd(text, at + 1);
        if (end == 0) continue;
        result.append(text.substr(copied, start - copied)).append(replacement);
        copied = searchFrom = end;
        at = end - 1;
    }
    result.append(text.substr(copied));
    return result;
}

// One code point of the text at a byte offset; a negative value for bytes that are no UTF-8.
struct CodePoint {
    UChar32 value;
    std::size_t next;
};

CodePoint codePointAt(std::string_view text, std::size_t offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto index = static_cast<std::int32_t>(offset);
    UChar32 value = 0;
    U8_NEXT(bytes, index, length, value);
    return {value, static_cast<std::size_t>(index)};
}

// What the patterns' \d and \s stand for: decimal digits and white space of any script.
bool isDigit(UChar32 c) { return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }
bool isSpace(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool isRunCharacter(UChar32 c) { return isDigit(c) || isSpace(c) || c == '(' || c == ')' || c == '.' || c == '-'; }

// An optional "+", a digit, at least eight run characters and a final digit: at each start the run goes as far
// as it can and then back to its last digit. A start that fails leaves every later start in the same run
// failing too (the last digit stays where it is and the run only gets shorter), so the search goes on after it.
std::string withoutTelephoneNumbers(std::string_view text) {
    std::string result;
    std::size_t copied = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        CodePoint first = codePointAt(text, offset);
        if (first.value == '+') {
            const CodePoint digit = codePointAt(text, first.next);
            if (!isDigit(digit.value)) {
                offset = first.next;
                continue;
            }
            first = digit;
        } else if (!isDigit(first.value)) {
            offset = first.next;
            continue;
        }
        // After the first digit: count the run's code points and remember where its last digit ends.
        std::size_t count = 0;
        std::size_t lastDigitCount = 0;
        std::size_t lastDigitEnd = 0;
        std::size_t at = first.next;
        while (at < text.size()) {
            const CodePoint next = codePointAt(text, at);
            if (!isRunCharacter(next.value)) break;
            ++count;
            if (isDigit(next.value)) {
                lastDigitCount = count;
                lastDigitEnd = next.next;
            }
            at = next.next;
        }
        if (lastDigitCount >= 9) {
            result.append(text.substr(copied, start - copied)).append(replacement);
            copied = offset = lastDigitEnd;
        } else {
            offset = std::max(at, first.next);
        }
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace

const std::vector<Regex>& compiledPatterns() {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> list;
        for (auto pattern : patterns) {
            try {
                list.emplace_back(pattern);
            } catch (const Error&) {
            }
        }
        return list;
    }();
    return compiled;
}

std::string scrubPersonalData(std::string_view text) {
    // Bytes that are no UTF-8 come out as U+FFFD, as they always have.
    if (!text::isValidUtf8(text)) return withoutTelephoneNumbers(withoutAddresses(text::toUtf8(text::toUtf32(text))));
    return withoutTelephoneNumbers(withoutAddresses(text));
}

} // namespace bw::PersonalDataScrubber
