#include "core/Sentences.h"

#include <gtest/gtest.h>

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
    };
    for (const Row& row : rows) EXPECT_EQ(Sentences::ended(row.text), row.expected) << row.text;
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
