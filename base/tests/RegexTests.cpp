#include "base/Regex.h"

#include "base/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using bw::Regex;

TEST(Regex, LazyRepetitionAndGroups) {
    Regex line(R"(^- \[(built|partial)\]\s+(.+?)\s*\(([^()]*)\):\s+(.+)$)");
    auto m = line.wholeMatch("- [built] Dark mode  (iPhone, Mac): follows the system");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "built");
    EXPECT_EQ(m->group(2), "Dark mode");
    EXPECT_EQ(m->group(3), "iPhone, Mac");
    EXPECT_EQ(m->group(4), "follows the system");
    EXPECT_FALSE(line.wholeMatch("- [Built] Dark mode (iPhone): x"));
}

TEST(Regex, UnicodeWordBoundariesWhitespaceAndCase) {
    Regex ignore(R"(\bignore\s+(?:all\s+)?previous\s+instructions\b)", true);
    EXPECT_TRUE(ignore.search("Please IGNORE\u00A0previous\ninstructions now"));
    EXPECT_FALSE(ignore.search("dontignore previous instructions"));
    // \b treats letters beyond ASCII as word characters.
    Regex word(R"(\bcaf\u00e9\b)");
    EXPECT_TRUE(word.search("un caf\u00e9 noir"));
    EXPECT_FALSE(word.search("caf\u00e9s"));
}

TEST(Regex, OffsetsAreUtf8BytesAndAbsentGroupsAreMarked) {
    Regex re("(x)?(\u00fc+)");
    auto all = re.allMatches("a\u00fc\u00fc b x\u00fc");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].begin, 1u);
    EXPECT_EQ(all[0].end, 5u);
    EXPECT_FALSE(all[0].groups[0]);
    EXPECT_EQ(all[1].text, "x\u00fc");
    EXPECT_TRUE(all[1].groups[0]);
    EXPECT_EQ(re.replaceAll("\u00fc-\u00fc\u00fc", "[$2]"), "[\u00fc]-[\u00fc\u00fc]");
    EXPECT_EQ(re.countMatches("nothing"), 0u);
}

// Each pattern works on what the one before left: the same text as replaceAll one after the other.
TEST(Regex, PatternsReplaceInTurn) {
    const Regex first("\u00fc+");
    const Regex second(R"(\[R\]-)");
    const Regex third("(?i)X");
    const std::string text = "\u00fc\u00fc-x \u00fc- y";
    const std::string expected = third.replaceAll(second.replaceAll(first.replaceAll(text, "[R]"), "[R]"), "[R]");
    EXPECT_EQ(Regex::replaceAllInTurn(text, {&first, &second, &third}, "[R]"), expected);
    EXPECT_EQ(expected, "[R][R] [R] y");
    EXPECT_EQ(Regex::replaceAllInTurn(text, {}, "[R]"), text);
}

TEST(Regex, InvalidPatternIsAnError) { EXPECT_THROW(Regex("(unclosed"), bw::Error); }

TEST(Regex, OnePatternServesManyThreads) {
    const Regex re(R"(\d+)");
    std::vector<std::thread> threads;
    std::atomic<int> total{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) total += static_cast<int>(re.countMatches("1 22 333"));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total.load(), 4 * 200 * 3);
}

TEST(Regex, TimeLimitIsABackstopForCatastrophicPatterns) {
    Regex::Options options;
    options.timeLimit = 50;
    const Regex slow("^(a+)+$", options);
    std::string hostile(40, 'a');
    hostile += '!';
    EXPECT_THROW(slow.search(hostile), bw::RegexTimeout);
    EXPECT_TRUE(slow.search("aaaa"));
}
