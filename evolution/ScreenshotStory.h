#pragma once

// The reply of the screenshot story job and the check that decides whether it may be used at all: four to
// ten slides, each on one of the attached screens, with a headline, no invented ratings, awards, rankings,
// testimonials or superlatives, and no number that the product's facts do not hold. A reply that fails is
// discarded whole.

#include "base/Error.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The error of the screenshot-set engines; its sentence is what the owner sees.
class ScreenshotSetError : public Error {
public:
    static ScreenshotSetError problem(std::string sentence) { return ScreenshotSetError(std::move(sentence)); }

private:
    explicit ScreenshotSetError(std::string sentence) : Error(std::move(sentence)) {}
};

struct ScreenshotStoryOutput {
    struct Slide {
        std::string headline;
        std::string subline; // empty when there is none
        Uuid screenID;
        std::string reason;

        bool operator==(const Slide&) const = default;

        // The slide shows an attached screen, has a headline, keeps to the length limits, makes no claim and
        // uses only allowed numbers.
        bool isSupported(const std::set<Uuid>& attachedScreens, const std::set<std::string>& allowedNumbers) const;
    };

    std::vector<Slide> slides;

    bool operator==(const ScreenshotStoryOutput&) const = default;

    static constexpr std::size_t minimumSlides = 4;
    static constexpr std::size_t maximumSlides = 10;
    static constexpr std::size_t headlineLimit = 120;
    static constexpr std::size_t sublineLimit = 240;
    static constexpr std::string_view numberPattern = R"(\d+(?:[.,]\d+)?)";
    static constexpr std::string_view claimPattern =
        R"((?i)(\bstars?\b|\brated\b|\bratings?\b|\baward\w*\b|\btestimonial\w*\b|#\s*1|\bbest\b|\bleading\b))";

    // The number tokens of a text, left to right, as their exact text.
    static std::vector<std::string> numbers(std::string_view text);
    // The story as a whole against the attached screens and the facts that opened the prompt.
    bool isSupported(const std::set<Uuid>& attachedScreens, std::string_view facts) const;
};

Json encodeJson(const ScreenshotStoryOutput::Slide& slide);
ScreenshotStoryOutput::Slide decodeJson(const Json& json, JsonTag<ScreenshotStoryOutput::Slide>);
Json encodeJson(const ScreenshotStoryOutput& output);
ScreenshotStoryOutput decodeJson(const Json& json, JsonTag<ScreenshotStoryOutput>);

} // namespace bw
