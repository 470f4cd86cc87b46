#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by the whole model. Texts are UTF-8; invalid sequences count as U+FFFD.
namespace bw::text {

// Whitespace: the tab and every Unicode space separator (general category Zs).
bool isWhitespace(char32_t c);
// Newlines: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
bool isWhitespaceOrNewline(char32_t c);

std::string trimWhitespace(std::string_view s);
std::string trimWhitespaceAndNewlines(std::string_view s);
// True when the text is empty or only whitespace and newlines.
bool isBlank(std::string_view s);

// Extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view s);
// The first `limit` grapheme clusters.
std::string truncateGraphemes(std::string_view s, std::size_t limit);
std::vector<std::string> graphemes(std::string_view s);

// Unicode full case mapping to lower / upper case (locale-independent).
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Comparison without regard to case (Unicode full case folding).
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// Lower-cased text keeping only Unicode letters (L*) and numbers (N*): "Dark Mode!" -> "darkmode".
std::string lettersAndNumbersLowercased(std::string_view s);

// Splits at every character of the newline set; "\r\n" counts as one break. A trailing break gives a
// final empty line, as splitting does ("a\n" -> {"a", ""}); the empty text gives {""}.
std::vector<std::string> splitLines(std::string_view s);
// Replaces every character of the newline set (and "\r\n" as one) by `replacement`.
std::string replaceNewlines(std::string_view s, std::string_view replacement);

// UTF-8 helpers.
std::u32string toUtf32(std::string_view s);
std::string toUtf8(std::u32string_view s);
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::vector<std::string> split(std::string_view s, char separator);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// Locale-independent number texts.
// printf-style "%.Nf" rounding (the exact binary value, halves to even as printf does).
std::string formatFixed(double value, int decimals);
// Rounds halves away from zero.
long long roundHalfAwayFromZero(double value);

} // namespace bw::text
