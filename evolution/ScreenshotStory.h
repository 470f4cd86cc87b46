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

        // The slide shows an attached screen, has a headline, keeps to the length limits and its words keep
        // the wording rules (SlideWording) for the allowed numbers.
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

// The rules a slide's words keep, whoever wrote them (a drafting job or the owner): no rating, award,
// ranking, testimonial or superlative, and no number that the product's facts do not hold. The claim text
// is the headline, one space and the subline. Immutable; safe to share across threads.
class SlideWording {
public:
    // The numbers the facts hold are the numbers a slide may use.
    explicit SlideWording(std::string_view facts);
    explicit SlideWording(std::set<std::string> allowedNumbers) : allowedNumbers_(std::move(allowedNumbers)) {}

    // What the owner has to change, one sentence per broken rule (claims first, then numbers), each naming
    // the words found; empty when the words keep every rule.
    std::vector<std::string> problems(std::string_view headline, std::string_view subline) const;
    bool keepsRules(std::string_view headline, std::string_view subline) const;

private:
    std::set<std::string> allowedNumbers_;
};

Json encodeJson(const ScreenshotStoryOutput::Slide& slide);
ScreenshotStoryOutput::Slide decodeJson(const Json& json, JsonTag<ScreenshotStoryOutput::Slide>);
Json encodeJson(const ScreenshotStoryOutput& output);
ScreenshotStoryOutput decodeJson(const Json& json, JsonTag<ScreenshotStoryOutput>);

} // namespace bw
