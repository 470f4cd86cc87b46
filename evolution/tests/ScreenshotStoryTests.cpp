/*
 * Tests the rules that a screenshot story's wording must keep, both for drafted output and for
 * words the owner types. A drafted story is checked as a whole against the known screen IDs and
 * the product's facts, while a single slide is checked against a ready set of allowed numbers.
 * Typed wording goes through SlideWording, which returns sentences naming each problem instead of
 * a plain yes or no. Decoding is tested apart, since a malformed screen ID fails before any of
 * these checks.
 */
#include "evolution/ScreenshotStory.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

const Uuid screen = Uuid::random();

ScreenshotStoryOutput::Slide slide(std::string headline, std::string subline = {}, Uuid id = screen) {
    return {std::move(headline), std::move(subline), id, "Why"};
}

// The parentheses choose the vector constructor that makes count copies of one slide.
ScreenshotStoryOutput story(std::size_t count, const ScreenshotStoryOutput::Slide& each = slide("Plan your day")) {
    return ScreenshotStoryOutput{std::vector<ScreenshotStoryOutput::Slide>(count, each)};
}

// The bounds are inclusive, 4 to 10. The default slide breaks no rule, so the count alone decides.
TEST(ScreenshotStoryCheck, SlideCount) {
    EXPECT_FALSE(story(3).isSupported({screen}, ""));
    EXPECT_TRUE(story(4).isSupported({screen}, ""));
    EXPECT_TRUE(story(10).isSupported({screen}, ""));
    EXPECT_FALSE(story(11).isSupported({screen}, ""));
}

TEST(ScreenshotStoryCheck, SlideRules) {
    const std::set<std::string> none;
    // Allowed numbers are compared as text: "3" is in the set, so "3" passes and "3.0" doesn't.
    const std::set<std::string> facts{"3", "2"};
    struct Case {
        ScreenshotStoryOutput::Slide slide;
        // This refers to one of the sets above, which must outlive the table.
        const std::set<std::string>& allowed;
        bool supported;
    };
    // Limits count characters as a reader sees them, 120 for a headline and 240 for a subline.
    // Claim words match whole and in any case, so "BEST" fails while "Bestseller" and "misleading"
    // pass. Some rows break two rules at once, such as "Loved by 5 stars" with no allowed number.
    const std::vector<Case> cases{
        {slide(" \n "), none, false},
        {slide("Plan your day", ""), none, true},
        {slide(std::string(120, 'a')), none, true},
        {slide(std::string(121, 'a')), none, false},
        {slide("Plan", std::string(240, 'b')), none, true},
        {slide("Plan", std::string(241, 'b')), none, false},
        {slide(std::string(119, 'a') + "e\xCC\x81"), none, true}, // 120 characters, 121 code points
        {slide("Top rated planner"), none, false},
        {slide("Loved by 5 stars"), none, false},
        {slide("Award-winning design"), none, false},
        {slide("Testimonials from users"), none, false},
        {slide("#1 habit tracker"), none, false},
        {slide("# 10 in Health"), none, false},
        {slide("The best way to plan"), none, false},
        {slide("BEST planner"), none, false},
        {slide("Leading calendar"), none, false},
        {slide("Bestseller starship"), none, true},
        {slide("Not misleading"), none, true},
        {slide("Won awards"), none, false},
        {slide("Awarded twice"), none, false},
        {slide("Plan your day", "Rated highly"), none, false},
        {slide("Track 3 habits"), facts, true},
        {slide("Track 4 habits"), facts, false},
        {slide("Track 3.0 habits"), facts, false},
        {slide("Plan your week in 5 minutes"), none, false},
        {slide("Made for iOS 18"), none, false},
        {slide("Plan your day", "", Uuid::random()), none, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].slide.isSupported({screen}, cases[i].allowed), cases[i].supported) << "case " << i;
    }
}

TEST(ScreenshotStoryCheck, NumbersComeFromTheFacts) {
    // A number takes in at most one separator with digits after it, so "1,200,000" splits into
    // "1,200" and "000".
    EXPECT_EQ(ScreenshotStoryOutput::numbers("Tracks 1,200,000 steps, 4.5 and 2025"),
              (std::vector<std::string>{"1,200", "000", "4.5", "2025"}));
    EXPECT_TRUE(story(4, slide("Track 3 habits", "On 2 devices")).isSupported({screen}, "Tracks 3 habits and syncs 2 devices"));
    // The facts are split the same way as the headline, so both pieces are found and the long
    // number passes.
    EXPECT_TRUE(story(4, slide("1,200,000 steps")).isSupported({screen}, "Counts 1,200,000 steps"));
    ScreenshotStoryOutput mixed = story(10);
    // One bad slide among ten is enough to refuse the story.
    mixed.slides[6] = slide("The best planner");
    EXPECT_FALSE(mixed.isSupported({screen}, ""));
}

// The words the owner types are held to the rules a drafted slide keeps, and the owner is told what to change.
TEST(SlideWording, NamesWhatBreaksTheRules) {
    const SlideWording wording("Maps 120 trails in 3 parks");
    struct Case {
        const char* headline;
        const char* subline;
        std::vector<std::string> problems;
    };
    // Claims come before numbers, each in order of appearance and in the writer's own casing. "#1"
    // counts twice, as a claim and as the number 1, and "Best of the best" names both words. A
    // number the facts hold may be repeated, as in "3 parks, 3 maps".
    const std::vector<Case> cases{
        {"Plan every trail", "", {}},
        {"120 trails", "In 3 parks", {}},
        {"Bestseller starship", "Not misleading", {}},
        {"The best hiking app, rated 5 stars by 10000 users", "",
         {"Remove the unsupported claims \u201Cbest\u201D, \u201Crated\u201D and \u201Cstars\u201D.",
          "Remove the numbers \u201C5\u201D and \u201C10000\u201D; the product's facts don't hold them."}},
        {"Plan your day", "Rated highly", {"Remove the unsupported claim \u201CRated\u201D."}},
        {"#1 for 4 hikers", "", {"Remove the unsupported claim \u201C#1\u201D.",
                                 "Remove the numbers \u201C1\u201D and \u201C4\u201D; the product's facts don't hold them."}},
        {"Best of the best", "", {"Remove the unsupported claims \u201CBest\u201D and \u201Cbest\u201D."}},
        {"3 parks, 3 maps", "", {}},
        {"3.0 parks", "", {"Remove the number \u201C3.0\u201D; the product's facts don't hold it."}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.headline);
        EXPECT_EQ(wording.problems(item.headline, item.subline), item.problems);
        EXPECT_EQ(wording.keepsRules(item.headline, item.subline), item.problems.empty());
    }
    // With empty facts no number is supported, not even one in a system's name.
    EXPECT_EQ(SlideWording("").problems("Made for iOS 18", ""),
              std::vector<std::string>{"Remove the number \u201C18\u201D; the product's facts don't hold it."});
}

TEST(ScreenshotStoryCheck, ScreenIDMustBeUuidText) {
    EXPECT_THROW(json::decodeText<ScreenshotStoryOutput>(
                     R"({"slides":[{"headline":"a","subline":"","screenID":"not-a-uuid","reason":"r"}]})"),
                 std::exception);
    // The extra key "x" is ignored, so a reply with unknown fields still decodes.
    const auto decoded = json::decodeText<ScreenshotStoryOutput>(
        R"({"slides":[{"headline":"a","subline":"","screenID":")" + screen.text() + R"(","reason":"r","x":1}]})");
    EXPECT_EQ(decoded.slides.at(0).screenID, screen);
}

} // namespace
} // namespace bw
