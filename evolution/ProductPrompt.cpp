/*
 * Builds the pieces of text that AI prompts about a product are put together from. Each function
 * takes plain records, passes their texts through PromptText and joins the results as Prompt
 * values, so that text from outside is cleaned before it meets our own wording. Fixed limits on
 * counts and lengths keep a large product from swelling the prompt. For user themes the work has
 * two stages: groupByTheme sorts the reviews once, and themeEvidence then picks quotes for one
 * theme from that grouping.
 */
#include "evolution/ProductPrompt.h"

#include "base/Text.h"

#include <algorithm>

namespace bw {

namespace {

// The limits ending in Listed count entries, taken from the front of a list, so the order of the
// stored lists decides what is shown. Those ending in Characters count graphemes, not bytes.
constexpr std::size_t capabilitiesListed = 50;
constexpr std::size_t detailCharacters = 160;
constexpr std::size_t knownGapsListed = 12;
constexpr std::size_t improvementsListed = 8;
constexpr std::size_t listedStrengths = 5;
constexpr std::size_t quotesPerTheme = 2;
constexpr std::size_t quoteCharacters = 200;

// Copies at most count items from the front. The smaller of the two sizes keeps the end iterator
// inside the list: with a count of 12, a list of 3 gives 3 items and a list of 20 gives 12.
template <class T>
std::vector<T> firstOf(const std::vector<T>& list, std::size_t count) {
    return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size()))};
}

// Names follow the order of the kinds and are not merged, so a kind given twice is named twice.
OwnerText platformNames(const std::vector<SurfaceKind>& kinds) {
    std::vector<std::string> names;
    names.reserve(kinds.size());
    for (SurfaceKind kind : kinds)
        names.push_back(title(kind));
    return OwnerText::of(text::join(names, ", "));
}

// A list of the profile (features, journeys) on one line.
Prompt listed(const ProductProfile& profile, const std::vector<std::string>& items) {
    std::vector<Prompt> texts;
    texts.reserve(items.size());
    for (const std::string& item : items) texts.push_back(PromptText::line(profile.text(item)));
    return Prompt::joined(texts, "; ");
}

// A list read from the project's files, each item kept to the one line.
Prompt listed(const std::vector<OutsideText>& items) {
    std::vector<Prompt> cleaned;
    cleaned.reserve(items.size());
    for (const OutsideText& item : items) cleaned.push_back(PromptText::inlined(item));
    return Prompt::joined(cleaned, "; ");
}

} // namespace

// A partial capability without surfaces, titled "Export" with the detail "Saves a file", becomes
// "- PARTLY BUILT: Export: Saves a file".
Prompt promptLine(const ProductCapability& capability) {
    Prompt line = "- ";
    if (capability.status == CapabilityStatus::partial) line += "PARTLY BUILT: ";
    line += PromptText::inlined(capability.titleText());
    if (!capability.surfaces.empty()) line += " [" + Prompt(platformNames(capability.surfaces)) + "]";
    line += ": ";
    // The raw detail is cut first and then wrapped as outside text again, so it is still cleaned
    // on its way into the line. The limit of 160 therefore applies to the text before cleaning.
    line += PromptText::inlined(
        OutsideText::of(text::truncateGraphemes(capability.detailText().uncleaned(), detailCharacters)));
    return line;
}

// What the product is and is for, as its owner describes it (or an AI drafted it, until the owner confirms or
// rewrites it: a concept's name and description too), and what its project's files say it is today.
Prompt promptSummary(const PortfolioEntry& entry) {
    std::vector<Prompt> lines;
    lines.push_back("Product: " + PromptText::line(entry.product.nameText()));
    lines.push_back("Description: " + PromptText::line(entry.product.summaryText()));
    std::vector<SurfaceKind> kinds;
    for (const Surface& surface : entry.surfaces)
        kinds.push_back(surface.kind);
    lines.push_back("Platforms: " + Prompt(platformNames(kinds)));
    // A goal or profile that exists gets all its lines, even where a field is blank. The parts
    // read from the project are left out when they are empty, so no heading stands without
    // content.
    if (const auto& goal = entry.goal) {
        lines.push_back("Purpose: " + PromptText::line(goal->text(goal->purpose)));
        lines.push_back("For: " + PromptText::line(goal->text(goal->targetUsers)));
        lines.push_back("Success looks like: " + PromptText::line(goal->text(goal->successLooksLike)));
        lines.push_back("Long-term direction: " + PromptText::line(goal->text(goal->longTermDirection)));
        lines.push_back("Constraints: " + PromptText::line(goal->text(goal->constraints)));
    }
    if (const auto& profile = entry.profile) {
        lines.push_back("Positioning: " + PromptText::line(profile->text(profile->positioning)));
        lines.push_back("Current features: " + listed(*profile, profile->features));
        lines.push_back("Key journeys: " + listed(*profile, profile->keyJourneys));
    }
    const auto& knowledge = entry.knowledge;
    if (knowledge && !knowledge->summary.empty())
        lines.push_back("What it is today: " + PromptText::inlined(knowledge->summaryText()));
    if (!entry.capabilities.empty()) {
        lines.push_back("What the product can do today. Everything above about the goal is where it's heading, "
                        "and this is what exists:");
        const std::size_t count = std::min(entry.capabilities.size(), capabilitiesListed);
        for (std::size_t i = 0; i < count; ++i) lines.push_back(promptLine(entry.capabilities[i]));
    }
    if (knowledge && !knowledge->knownGaps.empty())
        lines.push_back("Known gaps: " + listed(firstOf(knowledge->knownGapTexts(), knownGapsListed)));
    if (knowledge && !knowledge->improvements.empty())
        lines.push_back("Recent improvements: " + listed(firstOf(knowledge->improvementTexts(), improvementsListed)));
    return Prompt::joined(lines, "\n");
}

// Key and kind are our own words and go in as owner text; everything else about the competitor is
// outside text.
Prompt promptDescription(std::string_view key, const Competitor& competitor) {
    std::vector<Prompt> parts;
    parts.push_back(Prompt(OwnerText::of(key)) + " (" + OwnerText::of(text::lowercased(title(competitor.kind))) +
                    "): " + PromptText::inlined(OutsideText::of(competitor.name)) + ".");
    // Emptiness is tested after cleaning, so a summary that cleans down to nothing adds no part,
    // and the joined line gets no stray space.
    if (auto summary = PromptText::inlined(OutsideText::of(competitor.summary)); !summary.empty())
        parts.push_back(std::move(summary));
    if (const auto why = PromptText::inlined(OutsideText::of(competitor.whyItCompetes)); !why.empty())
        parts.push_back("Why it competes: " + why);
    // Serves strengths and weaknesses alike, so the limit of five applies to each list separately.
    const auto listedOutside = [](const std::vector<std::string>& items) {
        std::vector<Prompt> cleaned;
        for (const auto& item : firstOf(items, listedStrengths))
            cleaned.push_back(PromptText::inlined(OutsideText::of(item)));
        return Prompt::joined(cleaned, "; ");
    };
    if (!competitor.strengths.empty()) parts.push_back("Strengths: " + listedOutside(competitor.strengths) + ".");
    if (!competitor.weaknesses.empty()) parts.push_back("Weaknesses: " + listedOutside(competitor.weaknesses) + ".");
    return Prompt::joined(parts, " ");
}

VoiceItemsByTheme groupByTheme(const std::vector<UserVoiceItem>& items) {
    VoiceItemsByTheme grouped;
    for (const UserVoiceItem& item : items) {
        // The first review of a theme creates its list. A theme without reviews gets no entry,
        // which themeEvidence has to allow for.
        if (item.themeID) grouped[*item.themeID].push_back(item);
    }
    return grouped;
}

// Position counts from 0 and the key from 1, so the first theme is "U1". A theme missing from the
// grouping keeps its key and has no quotes.
ThemeEvidence themeEvidence(std::size_t position, const UserTheme& theme, const VoiceItemsByTheme& grouped) {
    ThemeEvidence evidence{.key = "U" + std::to_string(position + 1), .theme = theme, .quotes = {}};
    if (const auto found = grouped.find(theme.id); found != grouped.end()) {
        // The quotes are the first reviews in the order groupByTheme received them, so the
        // caller's sorting decides which ones are shown. Five reviews give two quotes, one review
        // gives one.
        const std::size_t count = std::min(found->second.size(), quotesPerTheme);
        for (std::size_t i = 0; i < count; ++i) {
            evidence.quotes.push_back(
                PromptText::outside(OutsideText::of(text::truncateGraphemes(found->second[i].text, quoteCharacters))));
        }
    }
    return evidence;
}

} // namespace bw
