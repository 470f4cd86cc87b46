/*
 * Reads and writes the story reply as JSON and judges its words. Both the reply check and the
 * owner-facing sentences rest on SlideWording::problems: the two patterns pick claims and numbers
 * out of a slide's text, and numbers are compared with those taken from the facts.
 * ScreenshotStoryOutput::isSupported adds the slide count, then has each slide check its screen,
 * headline and lengths before its wording.
 */
#include "evolution/ScreenshotStory.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Regex.h"
#include "base/Text.h"

#include <algorithm>
#include <tuple>

namespace bw {

namespace {

// These names must stay in step with the properties in ScreenshotStoryDrafter::schema.
constexpr std::tuple slideFields{
    json::field("headline", &ScreenshotStoryOutput::Slide::headline),
    json::field("subline", &ScreenshotStoryOutput::Slide::subline),
    json::field("screenID", &ScreenshotStoryOutput::Slide::screenID),
    json::field("reason", &ScreenshotStoryOutput::Slide::reason),
};

// Built on first use and then shared, as is the claim pattern below; the language makes that first
// construction safe between threads.
const Regex& numberRegex() {
    static const Regex regex(ScreenshotStoryOutput::numberPattern);
    return regex;
}

const Regex& claimRegex() {
    static const Regex regex(ScreenshotStoryOutput::claimPattern);
    return regex;
}

} // namespace

Json encodeJson(const ScreenshotStoryOutput::Slide& slide) { return json::encodeFields(slide, slideFields); }
ScreenshotStoryOutput::Slide decodeJson(const Json& json, JsonTag<ScreenshotStoryOutput::Slide>) {
    return json::decodeFields(json, slideFields);
}
Json encodeJson(const ScreenshotStoryOutput& output) {
    Json object = Json::object();
    json::put(object, "slides", output.slides);
    return object;
}
ScreenshotStoryOutput decodeJson(const Json& json, JsonTag<ScreenshotStoryOutput>) {
    return ScreenshotStoryOutput{json::required<std::vector<ScreenshotStoryOutput::Slide>>(json, "slides")};
}

// Tokens are compared as text, never as values, so "1000" and "1,000" are different numbers. The
// pattern takes one separator at most: "1,200.50" gives "1,200" and "50".
std::vector<std::string> ScreenshotStoryOutput::numbers(std::string_view text) {
    std::vector<std::string> tokens;
    for (Regex::Match& match : numberRegex().allMatches(text)) tokens.push_back(std::move(match.text));
    return tokens;
}

SlideWording::SlideWording(std::string_view facts) {
    for (std::string& number : ScreenshotStoryOutput::numbers(facts)) allowedNumbers_.insert(std::move(number));
}

namespace {

// “a”, “a” and “b”, “a”, “b” and “c”: each distinct word once, in the order found.
std::string quotedList(const std::vector<std::string>& words) {
    std::vector<std::string> quoted;
    for (const std::string& word : words) {
        std::string shown = "\u201C" + word + "\u201D";
        if (std::find(quoted.begin(), quoted.end(), shown) == quoted.end()) quoted.push_back(std::move(shown));
    }
    // No words give an empty string and one word stands alone; "and" needs at least two.
    if (quoted.size() < 2) return text::join(quoted, "");
    const std::string last = quoted.back();
    quoted.pop_back();
    return text::join(quoted, ", ") + " and " + last;
}

// Works on its own copy, because sorting would disturb the order quotedList shows. Both compare
// exact text, so "Best" and "best" count as two and the plural agrees with the list.
std::size_t distinctCount(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return static_cast<std::size_t>(std::unique(words.begin(), words.end()) - words.begin());
}

} // namespace

// For facts holding only 12, the headline "Best for 30 habits" with the subline "12 charts" gives
// two sentences: one to remove the claim “Best”, one to remove the number “30”. The joining space
// keeps a headline ending in 20 and a subline starting with 24 from reading as 2024.
std::vector<std::string> SlideWording::problems(std::string_view headline, std::string_view subline) const {
    const std::string claim = std::string(headline) + " " + std::string(subline);
    std::vector<std::string> found;
    std::vector<std::string> claims;
    for (Regex::Match& match : claimRegex().allMatches(claim)) claims.push_back(std::move(match.text));
    if (!claims.empty()) {
        found.push_back((distinctCount(claims) == 1 ? "Remove the unsupported claim " : "Remove the unsupported claims ") +
                        quotedList(claims) + ".");
    }
    std::vector<std::string> unknown;
    for (std::string& number : ScreenshotStoryOutput::numbers(claim)) {
        if (!allowedNumbers_.contains(number)) unknown.push_back(std::move(number));
    }
    if (!unknown.empty()) {
        const bool one = distinctCount(unknown) == 1;
        found.push_back((one ? "Remove the number " : "Remove the numbers ") + quotedList(unknown) +
                        (one ? "; the product's facts don't hold it." : "; the product's facts don't hold them."));
    }
    return found;
}

// Built on problems, so the verdict can't differ from the sentences the owner sees.
bool SlideWording::keepsRules(std::string_view headline, std::string_view subline) const {
    return problems(headline, subline).empty();
}

bool ScreenshotStoryOutput::Slide::isSupported(const std::set<Uuid>& attachedScreens,
                                               const std::set<std::string>& allowedNumbers) const {
    if (!attachedScreens.contains(screenID)) return false;
    if (text::trimWhitespaceAndNewlines(headline).empty()) return false;
    // Lengths count visible characters rather than bytes, so an accented letter is one. The limits
    // are inclusive: a headline of 120 passes and 121 fails.
    if (text::graphemeCount(headline) > headlineLimit || text::graphemeCount(subline) > sublineLimit) return false;
    return SlideWording(allowedNumbers).keepsRules(headline, subline);
}

bool ScreenshotStoryOutput::isSupported(const std::set<Uuid>& attachedScreens, std::string_view facts) const {
    if (slides.size() < minimumSlides || slides.size() > maximumSlides) return false;
    // The facts are scanned once for all slides. One unsupported slide fails the whole story.
    const std::vector<std::string> factNumbers = numbers(facts);
    const std::set<std::string> allowed(factNumbers.begin(), factNumbers.end());
    for (const Slide& slide : slides) {
        if (!slide.isSupported(attachedScreens, allowed)) return false;
    }
    return true;
}

} // namespace bw
