#include "core/Sentences.h"

#include "base/Text.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <random>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(Sentences, EndedAddsOneStopOnly) {
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"Plan trips", "Plan trips."},
        {"Plan trips.", "Plan trips."},
        {"Plan trips. \n", "Plan trips."},
        {"  Plan trips  ", "Plan trips."},
        {"Really?", "Really?"},
        {"Now!", "Now!"},
        {"And so on\u2026", "And so on\u2026"},
        {"He said \"go.\"", "He said \"go.\""},
        {"(see the map.)", "(see the map.)"},
        {"It is \u201Cdone.\u201D", "It is \u201Cdone.\u201D"},
        {"Pay by card:", "Pay by card:."},
        {"Version 2.0", "Version 2.0."},
        {"", ""},
        {" \n\t", ""},
        {".", "."},
        // Sentence ends of other scripts, also inside their closing brackets.
        {"完了。", "完了。"},                 // 完了。
        {"「完了。」", "「完了。」"}, // 「完了。」
        {"本当？", "本当？"},                 // fullwidth question mark
        {"यह है।", "यह है।"}, // Devanagari danda
        {"هل؟", "هل؟"},                 // Arabic question mark
        {"Այո։", "Այո։"},     // Armenian full stop
        {"Wow‼", "Wow‼"},                                   // double exclamation mark
        {"完了", "完了."},
        {"完了、", "完了、."},                // an ideographic comma ends no sentence
        {"Items;", "Items;."},
        // Closing quotes of class Pi, emoji presentation and invisible characters after the stop.
        {"\u201EJa, morgen.\u201C", "\u201EJa, morgen.\u201C"},
        {"\u00ABOui.\u00BB", "\u00ABOui.\u00BB"},
        {"\u201AJa.\u2018", "\u201AJa.\u2018"},
        {"Wow\u203C\uFE0F", "Wow\u203C\uFE0F"},
        {"Really\u2049\uFE0F", "Really\u2049\uFE0F"},
        {"Done.\u200B", "Done.\u200B"},
        {"Done.\u2060", "Done.\u2060"},
        {"Done.\u201D\u200B", "Done.\u201D\u200B"},
        {"Done\u200B", "Done\u200B."},
        {"*Done.*", "*Done.*"},
    };
    for (const Row& row : rows) EXPECT_EQ(Sentences::ended(row.text), row.expected) << row.text;
}

// Whether ICU's sentence breaks end a sentence right after `text`, where a capitalised sentence follows.
bool icuEndsSentence(const std::string& text) {
    const std::string whole = text + " Next one.";
    std::u16string units(whole.size() * 2 + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, whole.data(),
                  static_cast<int32_t>(whole.size()), &status);
    units.resize(static_cast<std::size_t>(length));
    const std::u16string next = u"Next one.";
    UBreakIterator* breaks = ubrk_open(UBRK_SENTENCE, "en", units.data(), length, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    const bool ends = ubrk_isBoundary(breaks, length - static_cast<int32_t>(next.size()));
    ubrk_close(breaks);
    return ends;
}

// Any ending made of stops, quotes, brackets, emoji selectors and invisible characters: a text is ended
// exactly where ICU's sentence rules would begin the next sentence.
TEST(Sentences, EndedWhereIcuEndsTheSentence) {
    const std::vector<std::string> pieces = {
        ".", "!", "?", "\u3002", "\u203C", "\u2049", "\u0964", "\u061F", "\uFF01",             // stops
        "\"", "'", ")", "]", "}", "\u201C", "\u201D", "\u201E", "\u2018", "\u2019", "\u00AB", "\u00BB", // closers
        "\u300D", "(", "\uFE0F", "\u200B", "\u2060", "\u00AD", "\u0301",                     // and what clings
        ",", ":", ";", "a", "Z", "7", "-", "\u3001", "#",                                      // no stops
    };
    std::mt19937 random(20261228);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 5);
    for (int round = 0; round < 4000; ++round) {
        std::string text = "Word";
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        EXPECT_EQ(Sentences::isEnded(text), icuEndsSentence(text)) << text;
    }
}

TEST(Sentences, JoinedNeverDoublesAStop) {
    struct Row {
        std::vector<std::string> texts;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{"Families who travel with friends.", "Plan a trip together."},
         "Families who travel with friends. Plan a trip together."},
        {{"Families who travel with friends", "Plan a trip together"}, "Families who travel with friends. Plan a trip together"},
        {{"Families.. ", "Plan"}, "Families.. Plan"},
        {{"Why not?", "Try it"}, "Why not? Try it"},
        {{" ", "Only this."}, "Only this."},
        {{"Only this", "\n"}, "Only this"},
        {{"A\nB", "C"}, "A\nB. C"},
        {{}, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(Sentences::joined(row.texts), row.expected) << row.expected;
}

} // namespace
} // namespace bw
