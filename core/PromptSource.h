#pragma once

// The three kinds of text a prompt takes besides our own literals, told apart by where they came from: the
// owner's own words (and what this system made), outside text, and text an AI wrote. Each is made only by its
// named constructor, once, where the text enters: the records that prompts read say through their accessors
// which kind each of their texts is. `Prompt` (core/Prompt.h) places them. Pure; safe from any thread.

#include <string>
#include <string_view>
#include <variant>

namespace bw {

// Text that came from outside: store listings and reviews, web pages, a project folder's files (its
// PRODUCT.md too), rivals' texts, and what an AI wrote from them.
class OutsideText {
public:
    static OutsideText of(std::string_view text) { return OutsideText(text); }
    // The text as it came, for whatever is not a prompt (a store, a view).
    const std::string& uncleaned() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    explicit OutsideText(std::string_view text) : text_(text) {}
    std::string text_;
};

struct BriefAnswer;
struct BriefContent;
struct Exploration;
struct Opportunity;
struct Product;
struct ProductGoal;
struct ProductProfile;
struct Recommendation;
struct RefinedIdea;

// Text an AI wrote that is sent back to an AI as it stands: a draft being revised, a brief, a niche it named,
// and what the records keep of it (a concept's title and brief taken into a product or a recommendation).
// It may echo outside text it read, so it reaches a prompt only through the forms that keep it inside its
// section or on its line; its wording stays. Only the records decoded from AI replies make it, in the
// accessors that say which of their texts the AI wrote, so no other text can be passed off as one.
class AIText {
public:
    const std::string& written() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    friend struct BriefAnswer;
    friend struct BriefContent;
    friend struct Exploration;
    friend struct Opportunity;
    friend struct Product;
    friend struct ProductGoal;
    friend struct ProductProfile;
    friend struct Recommendation;
    friend struct RefinedIdea;

    static AIText of(std::string_view text) { return AIText(text); }
    explicit AIText(std::string_view text) : text_(text) {}
    std::string text_;
};

class Prompt;

// Text the owner wrote (a product's goal, an idea, notes on it, the Build Standards) or this system made (a
// title, a date, a label): placed in a prompt as it stands.
class OwnerText {
public:
    static OwnerText of(std::string_view text) { return OwnerText(text); }
    const std::string& text() const { return text_; }

    friend Prompt operator+(const OwnerText& left, const Prompt& right);
    friend Prompt operator+(const Prompt& left, const OwnerText& right);

private:
    explicit OwnerText(std::string_view text) : text_(text) {}
    std::string text_;
};

// A text that is the owner's once they wrote or confirmed it, and an AI's draft until then: a product's goal
// before it is confirmed, a profile the AI drafted, a product's name and description taken from a concept
// until the owner retypes them, a recommendation's idea and context written from a concept brief.
using OwnerOrAIText = std::variant<OwnerText, AIText>;

} // namespace bw
