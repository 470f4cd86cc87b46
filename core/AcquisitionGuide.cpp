#include "core/AcquisitionGuide.h"

#include "base/Text.h"

namespace bw {

std::string_view storedValue(AcquisitionChannel channel) {
    switch (channel) {
    case AcquisitionChannel::directDownload: return "Website / direct download";
    case AcquisitionChannel::appStore: return "App Store";
    case AcquisitionChannel::googlePlay: return "Google Play";
    }
    return "App Store";
}

std::optional<AcquisitionChannel> parseAcquisitionChannel(std::string_view text) {
    return parseStored<AcquisitionChannel>(text);
}

std::string title(AcquisitionChannel channel) { return std::string(storedValue(channel)); }

namespace AcquisitionGuide {

namespace {

const std::array<std::string_view, 3> commonLines = {
    "Choose one audience, task and language. Use the words those people use to describe the problem.",
    "Show the main task in the first screenshot or hero, then the result and a useful difference. Use real "
    "screens and supported claims.",
    "Match the promise in the search result or campaign to the destination and first useful action.",
};

std::array<std::string_view, 3> channelLines(AcquisitionChannel channel) {
    switch (channel) {
    case AcquisitionChannel::directDownload:
        return {
            "Use a descriptive page title and heading, one clear download or signup action, visible pricing, "
            "system requirements and real product evidence.",
            "Explain installation and the first task. Check download, install, first useful action and purchase "
            "separately; a download click is not an installation.",
            "Measure visits \u2192 download clicks \u2192 first useful actions \u2192 purchases for the same dates "
            "and audience. Mark unavailable stages unknown.",
        };
    case AcquisitionChannel::appStore:
        return {
            "Check name and subtitle (30 characters each) and keyword field (100 characters). Avoid duplicate "
            "words, competitor names and unsupported claims; promotional text is not a search keyword field.",
            "Review category, localized copy, screenshot order, real review themes and the first-use experience. "
            "Public listings do not expose the private keyword field.",
            "Measure impressions \u2192 page views \u2192 first-time downloads \u2192 first useful actions. Native "
            "product page optimization tests creative assets on iOS/iPadOS; verify eligibility before "
            "recommending it for another platform.",
        };
    case AcquisitionChannel::googlePlay:
        return {
            "Check app name (30 characters), short description (80) and full description (4,000). Use relevant "
            "phrases naturally; do not stuff keywords or use Apple's private keyword field.",
            "Review category, localized text and graphics, real review themes and campaign-specific store "
            "listings where relevant.",
            "Measure listing visitors \u2192 acquisitions \u2192 first useful actions. Use eligible Play listing "
            "experiments for graphics or localized descriptions, and inspect install/open outcomes.",
        };
    }
    return {};
}

const std::array<std::string_view, 15> worksheetLines = {
    "Experiment",
    "Audience / language / traffic source:",
    "Current page or asset and version:",
    "Evidence and date (or unknown):",
    "Hypothesis:",
    "One change:",
    "Primary metric (numerator / denominator):",
    "First useful action / retention guardrail:",
    "Baseline counts and dates:",
    "Test counts and dates:",
    "Review date and decision rule:",
    "Result: keep / revert / inconclusive",
    "Confounders and next action:",
    "",
    "Compare like audiences and dates. Predefine the decision rule; do not stop at the first uplift. Low traffic "
    "or an uncontrolled before/after comparison is directional evidence, not proof of causation. Never invent "
    "demand, rankings, installs or conversion results.",
};

} // namespace

std::vector<std::string> checklist(AcquisitionChannel channel) {
    std::vector<std::string> lines(commonLines.begin(), commonLines.end());
    for (auto line : channelLines(channel)) lines.emplace_back(line);
    return lines;
}

std::string channelGuide(AcquisitionChannel channel) {
    std::string guide = "ASO and conversion \u2014 " + title(channel) + "\n\n";
    auto lines = checklist(channel);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) guide += "\n";
        guide += std::to_string(i + 1) + ". " + lines[i];
    }
    guide += "\n\n";
    std::vector<std::string> worksheet(worksheetLines.begin(), worksheetLines.end());
    guide += text::join(worksheet, "\n");
    return guide;
}

} // namespace AcquisitionGuide

} // namespace bw
