#include "evolution/ScreenshotStory.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Regex.h"
#include "base/Text.h"

#include <tuple>

namespace bw {

namespace {

constexpr std::tuple slideFields{
    json::field("headline", &ScreenshotStoryOutput::Slide::headline),
    json::field("subline", &ScreenshotStoryOutput::Slide::subline),
    json::field("screenID", &ScreenshotStoryOutput::Slide::screenID),
    json::field("reason", &ScreenshotStoryOutput::Slide::reason),
};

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

std::vector<std::string> ScreenshotStoryOutput::numbers(std::string_view text) {
    std::vector<std::string> tokens;
    for (Regex::Match& match : numberRegex().allMatches(text)) tokens.push_back(std::move(match.text));
    return tokens;
}

bool ScreenshotStoryOutput::Slide::isSupported(const std::set<Uuid>& attachedScreens,
                                               const std::set<std::string>& allowedNumbers) const {
    if (!attachedScreens.contains(screenID)) return false;
    if (text::trimWhitespaceAndNewlines(headline).empty()) return false;
    if (text::graphemeCount(headline) > headlineLimit || text::graphemeCount(subline) > sublineLimit) return false;
    const std::string claim = headline + " " + subline;
    if (claimRegex().search(claim)) return false;
    for (const std::string& number : numbers(claim)) {
        if (!allowedNumbers.contains(number)) return false;
    }
    return true;
}

bool ScreenshotStoryOutput::isSupported(const std::set<Uuid>& attachedScreens, std::string_view facts) const {
    if (slides.size() < minimumSlides || slides.size() > maximumSlides) return false;
    const std::vector<std::string> factNumbers = numbers(facts);
    const std::set<std::string> allowed(factNumbers.begin(), factNumbers.end());
    for (const Slide& slide : slides) {
        if (!slide.isSupported(attachedScreens, allowed)) return false;
    }
    return true;
}

} // namespace bw
