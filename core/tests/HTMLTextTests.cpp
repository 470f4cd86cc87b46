#include "core/HTMLText.h"

#include "base/Regex.h"
#include "base/Text.h"

#include "core/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <random>
#include <string>
#include <vector>

namespace bw {
namespace {

using HTMLText::collapseWhitespace;
using HTMLText::plainText;

TEST(HTMLText, PlainText) {
    struct Row {
        const char* html;
        const char* expected;
    };
    const Row rows[] = {
        {"<p>Hello</p><b>world</b>", "Hello world"},
        {"<html><head><style>p { color: red }</style><script type=\"text/javascript\">var a = 1 < 2;</script>"
         "</head><body>Text</body></html>",
         "Text"},
        {"<SCRIPT>x()</script>a<Style media='all'>s</STYLE>b<noscript>n</noscript>c<svg><path/></svg>d", "a b c d"},
        {"before<script>alert(1)", "before alert(1)"},              // never closed: only the tag goes
        {"a<scripts>kept</scripts>b", "a kept b"},                  // not the script element
        {"a<script-x>gone</script-x></script>b", "a b"},            // "-" ends the name
        {"a<!-- one\ntwo -->b", "a b"},
        {"a<!-- never closed", "a<!-- never closed"},               // "<!--" then no ">" at all
        {"a<!-- x ->b", "a b"},                                     // unclosed comment, but a tag up to ">"
        {"1 < 2 and 3 > 2", "1 2"},
        {"a <> b", "a <> b"},
        // A ">" inside a quoted attribute value ends no tag.
        {"<a title=\"x>y\">link</a>", "link"},
        {"<div data-x='{\"html\":\"<p>in</p>\"}'>out</div>", "out"},
        {"<img alt = \"a > b\" src=x>after", "after"},
        {"<p class=x\"y>text", "text"},                 // a quote inside an unquoted value is no quote
        {"<p a=\"1\" b='2>' c=\"3\">text</p>", "text"},
        {"<a title=\"never closed>text", "text"},       // a quote nothing closes: the tag ends at its first ">"
        {"<a title='x>y' b='unclosed>t<i>z</i>", "y' b='unclosed>t z"},
        {"1 < 2 = \"3 > 2\" ok", "1 2\" ok"},            // no element's tag: the first ">" ends it
        {"<!DOCTYPE html a=\"x>y\">t", "y\">t"},
        // Markup inside a quoted value opens and closes nothing, in any step.
        {"<p title=\"<!-- hint\">Visible text</p>", "Visible text"},
        {"<p title='<!--'>a</p><!-- c -->b", "a b"},
        {"<script data-end=\"</script>\">var x = 1;</script>after", "after"},
        {"<p title=\"<script>\">Visible</p><i>x</i></script>", "Visible x"},
        {"<a title='<style>'>A</a>b</style>c", "A b c"},
        {"<style a=\"</style>\" b='</style>'>p{}</style>d", "d"},
        {"<script>var s = \"<b title='\";</script>t", "t"},       // inside the element, quotes are script's
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"Tom&nbsp;&amp;&nbsp;Jerry", "Tom & Jerry"},
        {"&quot;q&quot; &#39;s&#39;", "\"q\" 's'"},
        {"&euro; &#8364; &AMP;", "&euro; &#8364; &AMP;"},
        {"&amp;lt;", "&lt;"},                                       // decoded once
        {"<p> </p>\n\t<br/>", ""},
        {"", ""},
        {"caf\xC3\xA9\xFF!", "caf\xC3\xA9\xEF\xBF\xBD!"},           // invalid UTF-8 becomes U+FFFD
        // Names as ICU's case folding matches them: long s, the "st" ligature.
        {"a<\xC5\xBF" "cript>x</script>b", "a b"},
        {"a<\xEF\xAC\x86" "yle>x</STYLE>b", "a b"},
        // A combining mark, a format character or a letter right after a name: no word boundary, no element.
        {"a<svg\xCC\x81>x</svg>b", "a x b"},
        {"a<svg\xC2\xAD>x</svg>b", "a x b"},
        {"a<svg\xC3\xA9>x</svg>b", "a x b"},
        {"a<svg\xC2\xA0>x</svg>b", "a b"},
    };
    for (const Row& row : rows) EXPECT_EQ(plainText(row.html), row.expected) << row.html;
}

// A news page whose data attributes hold JSON with markup inside: none of it is text.
TEST(HTMLText, AttributeValuesWithMarkupStayInTheirTags) {
    const std::string page = testsupport::coreFixture("news-article.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(plainText(page),
              "Harbour ferry timetable changes from Monday News Sport Harbour ferry timetable changes from Monday "
              "By the local desk The harbour ferry will run every 20 minutes at peak times from Monday, the "
              "operator said. Evening sailings stop at 22:30 instead of midnight, and the Sunday service keeps its "
              "hourly timetable. Season tickets bought before Monday stay valid. Harbour News");
}

TEST(HTMLText, CollapseWhitespace) {
    EXPECT_EQ(collapseWhitespace("  a \t\n b\r\n\r\nc  "), "a b c");
    EXPECT_EQ(collapseWhitespace("a\xC2\xA0\xE2\x80\xA8" "b"), "a b"); // no-break space, line separator
    EXPECT_EQ(collapseWhitespace("\n \t"), "");
    EXPECT_EQ(collapseWhitespace("one"), "one");
}

// The white space collapsed is exactly what ICU's \s matches.
TEST(HTMLText, WhitespaceIsIcusWhitespace) {
    const Regex space(R"(\s)");
    for (char32_t c = 1; c < 0x3100; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string one;
        text::appendUtf8(one, c);
        const bool collapsed = collapseWhitespace("a" + one + "b") == "a b";
        EXPECT_EQ(collapsed, space.search(one)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

// The passes as regular expressions, as the markup rules are written; the scanner must agree with them on any
// input (entities aside, which it decodes in one pass).
std::string regexReference(const std::string& html) {
    std::string s = Regex(R"((?is)<(script|style|noscript|svg)\b.*?</\1>)").replaceAll(html, " ");
    s = Regex(R"((?s)<!--.*?-->)").replaceAll(s, " ");
    s = Regex(R"(<[^>]+>)").replaceAll(s, " ");
    for (auto [entity, replacement] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                       {"&#39;", "'"}, {"&nbsp;", " "}}) {
        s = text::replaceAll(s, entity, replacement);
    }
    s = Regex(R"(\s+)").replaceAll(s, " ");
    return text::trimWhitespaceAndNewlines(s);
}

TEST(HTMLText, AgreesWithTheRegularExpressionsOnGeneratedMarkup) {
    const std::vector<std::string> pieces = {
        "<script>", "<SCRIPT type=x>", "</script>", "</Script>", "<style>", "</style>", "<noscript>",
        "</noscript>", "<svg", "</svg>", "<scripts>", "</scripts>", "<!--", "-->", "<", ">", "<b>", "</b>",
        "<>", "word", " ", "\n", "&amp;", "&nbsp;", "&lt;", "\xC3\xA9", "<script", "</script ", "-", "!",
        // Beyond ASCII: names ICU's case folding still matches (long s, the "st" ligature), a combining mark
        // and a format character after a name (neither ends a word), a letter after one, a no-break space.
        "<\xC5\xBF" "cript>", "</\xC5\xBF" "cript>", "<\xEF\xAC\x86" "yle>", "</\xEF\xAC\x86" "yle>", "\xCC\x81",
        "\xC2\xAD", "\xC3\xA9>", "\xC2\xA0", "<p>\xE4\xB8\xAD",
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        for (int n = length(random); n > 0; --n) html += pieces[pick(random)];
        ASSERT_EQ(plainText(html), regexReference(html)) << html;
    }
}

// Hostile markup: openings that are never closed. Searched as a regular expression, each of them would
// search on to the end of the text.
TEST(HTMLText, UnclosedOpeningsKeepTheirText) {
    std::string scripts;
    for (int i = 0; i < 50000; ++i) scripts += "<script a>";
    EXPECT_EQ(plainText(scripts), "");

    std::string comments;
    for (int i = 0; i < 50000; ++i) comments += "<!-- c ";
    EXPECT_EQ(plainText(comments).size(), comments.size() - 1);

    // Each quote closed only in the next tag, the last never; and quoted values full of ">".
    std::string quotes;
    for (int i = 0; i < 50000; ++i) quotes += "<a b='x>";
    EXPECT_EQ(plainText(quotes), "");
    std::string values;
    for (int i = 0; i < 50000; ++i) values += "<a b='>>' c=\">\">x";
    EXPECT_EQ(plainText(values).size(), 2u * 50000 - 1);

    std::string hints;
    for (int i = 0; i < 50000; ++i) hints += "<p title='<!-- <script>'>x";
    EXPECT_EQ(plainText(hints).size(), 2u * 50000 - 1);

    std::string nested;
    for (int i = 0; i < 50000; ++i) nested += "<div><svg>";
    nested += "x";
    EXPECT_EQ(plainText(nested), "x");
}

} // namespace
} // namespace bw
