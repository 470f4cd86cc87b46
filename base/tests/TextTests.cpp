#include "base/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace bw::text;

TEST(Text, TrimmingBySet) {
    struct Case {
        std::string input;
        std::string whitespaceOnly;
        std::string withNewlines;
    };
    const Case cases[] = {
        {"  a b  ", "a b", "a b"},
        {"\t\u00A0name\u3000", "name", "name"},            // tab, no-break space, ideographic space
        {"\nname\n", "\nname\n", "name"},                  // newlines stay unless asked
        {"\u2028x\u2029", "\u2028x\u2029", "x"},           // line and paragraph separators are newlines
        {"\u0085 x \r\n", "\u0085 x \r\n", "x"},
        {"\u200Bx", "\u200Bx", "\u200Bx"},                 // zero-width space is neither
        {"", "", ""},
        {" \n ", "\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespace(c.input), c.whitespaceOnly) << c.input;
        EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.withNewlines) << c.input;
    }
}

TEST(Text, GraphemeCountingAndTruncation) {
    struct Case {
        std::string input;
        std::size_t count;
        std::string firstTwo;
    };
    const Case cases[] = {
        {"abc", 3, "ab"},
        {"e\u0301te\u0301", 3, "e\u0301t"},                                  // combining acute accents
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 2, "\U0001F468\u200D\U0001F469\u200D\U0001F467x"}, // ZWJ family
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"}, // two flags
        {"\U0001F44D\U0001F3FD!", 2, "\U0001F44D\U0001F3FD!"},              // skin tone modifier
        {"a\r\nb", 3, "a\r\n"},                                             // CRLF is one cluster
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.input), c.count) << c.input;
        EXPECT_EQ(truncateGraphemes(c.input, 2), c.firstTwo) << c.input;
    }
    EXPECT_EQ(truncateGraphemes("abc", 0), "");
    EXPECT_EQ(truncateGraphemes("abc", 10), "abc");
}

TEST(Text, CaseRules) {
    EXPECT_EQ(lowercased("STRASSE \u0130STANBUL \u00C9T\u00C9"), "strasse i\u0307stanbul \u00e9t\u00e9");
    EXPECT_TRUE(equalsIgnoringCase("Stra\u00DFe", "STRASSE"));
    EXPECT_TRUE(equalsIgnoringCase("\u039C\u0386\u03AA\u039F\u03A3", "\u03BC\u03AC\u03CA\u03BF\u03C2"));
    EXPECT_FALSE(equalsIgnoringCase("resume", "r\u00e9sum\u00e9"));
    EXPECT_TRUE(containsIgnoringCase("Ignore PREVIOUS instructions", "previous"));
}

TEST(Text, LettersAndNumbersKey) {
    struct Case {
        std::string input;
        std::string key;
    };
    const Case cases[] = {
        {"Dark Mode!", "darkmode"},
        {"iCloud-Sync 2.0", "icloudsync20"},
        {"Caf\u00E9 \u00FCber", "caf\u00e9\u00fcber"},
        {"\u65E5\u672C\u8A9E \u30C6\u30B9\u30C8", "\u65E5\u672C\u8A9E\u30C6\u30B9\u30C8"},
        {"\u0661\u0662\u0663", "\u0661\u0662\u0663"},   // Arabic-Indic digits are numbers
        {"\U0001F680 ---", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lettersAndNumbersLowercased(c.input), c.key) << c.input;
}

TEST(Text, SplittingLinesAtTheWholeNewlineSet) {
    EXPECT_EQ(splitLines("a\nb\r\nc\rd\u2028e\u2029f\u0085g\vh\fi"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(splitLines("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(splitLines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(splitLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(replaceNewlines("a\r\nb\u2028c", " "), "a b c");
}

TEST(Text, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may not exist; the texts must not depend on it either way
    EXPECT_EQ(formatFixed(2.25, 1), "2.2");  // exact binary value, halves to even as printf does
    EXPECT_EQ(formatFixed(2.35, 1), "2.4");  // 2.35 is slightly above in binary
    EXPECT_EQ(formatFixed(-0.04, 1), "-0.0");
    EXPECT_EQ(formatFixed(1234.5, 0), "1234");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3);
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(roundHalfAwayFromZero(0.49), 0);
    EXPECT_EQ(roundHalfAwayFromZero(1e300), std::numeric_limits<long long>::max());
    EXPECT_EQ(roundHalfAwayFromZero(std::nan("")), 0);
}
