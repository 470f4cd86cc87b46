// The evidence a recommendation rests on, looked up by id in the model's own state (never the store): a
// research finding, a theme of user feedback, a competitor or a finding of an experience review.

#include "app/model/AppModel.h"
#include "app/model/Lookup.h"
#include "core/Competitor.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/Recommendation.h"
#include "core/Theme.h"

namespace bw {

namespace {

// Turns the id of a piece of evidence into a label, a title, a text and its sources, ready to
// show. evidenceItem tries findings, themes, competitors and experience reviews in that order, and
// the first match decides how the item is worded. evidenceForRecommendation does this for the ids
// a recommendation lists, and the small functions at the top supply the wording.
std::string findingLabel(FindingKind kind) {
    switch (kind) {
    case FindingKind::goalLed: return "Goal-led";
    case FindingKind::market: return "Market change";
    case FindingKind::growth: return "Growth";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a kind added without a label.
    return "Goal-led";
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The separator goes in front of every part but the first: "a" and "b" with "; " give "a;
        // b", one part stays as it is, and no parts give an empty text.
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

std::string competitorDetail(const Competitor& competitor) {
    std::vector<std::string> parts;
    if (!competitor.strengths.empty()) parts.push_back("Strengths: " + joined(competitor.strengths, "; ") + ".");
    if (!competitor.weaknesses.empty()) parts.push_back("Weaknesses: " + joined(competitor.weaknesses, "; ") + ".");
    // The summary is used only when both lists are empty. Strengths "fast" and "cheap" with no
    // weaknesses give "Strengths: fast; cheap."
    if (parts.empty()) return competitor.summary;
    return joined(parts, " ");
}

std::string severityWord(ExperienceSeverity severity) {
    switch (severity) {
    case ExperienceSeverity::minor: return "minor";
    case ExperienceSeverity::moderate: return "moderate";
    case ExperienceSeverity::severe: return "severe";
    }
    return "minor";
}

} // namespace

std::optional<RecommendationEvidence> AppModel::evidenceItem(const Uuid& evidenceID) const {
    if (const auto finding = firstMatchingID(findings(), evidenceID)) {
        return RecommendationEvidence{findingLabel(finding->kind), finding->title, finding->summary, finding->sources};
    }
    if (const auto theme = firstMatchingID(themes(), evidenceID)) {
        const std::string count = std::to_string(theme->itemCount);
        // Only a count of exactly 1 takes the singular: "1 review", but "0 reviews" and "3
        // reviews".
        return RecommendationEvidence{"User feedback, " + count + " review" + (theme->itemCount == 1 ? "" : "s"),
                                      theme->title, theme->summary, {}};
    }
    if (const auto competitor = firstMatchingID(competitors(), evidenceID)) {
        return RecommendationEvidence{"Competitor", competitor->name, competitorDetail(*competitor),
                                      competitor->sources};
    }
    // Experience findings sit inside their reviews, so this search goes through the reviews one by
    // one and comes last.
    if (const auto found = experienceFindingWithID(evidenceID)) return experienceEvidence(found->first, found->second);
    return std::nullopt;
}

RecommendationEvidence AppModel::experienceEvidence(const ExperienceReview& review, const ExperienceFinding& finding) {
    return RecommendationEvidence{"Experience review of " + review.journey + ", " + severityWord(finding.severity),
                                  finding.title, finding.detail, {}};
}

std::vector<RecommendationEvidence> AppModel::evidenceForRecommendation(const Recommendation& recommendation) const {
    std::vector<RecommendationEvidence> evidence;
    for (const Uuid& id : recommendation.evidenceIDs) {
        // An id that matches nothing is skipped, so the result can be shorter than evidenceIDs;
        // the order stays the same.
        if (auto item = evidenceItem(id)) evidence.push_back(std::move(*item));
    }
    return evidence;
}

std::optional<std::pair<ExperienceReview, ExperienceFinding>> AppModel::experienceFindingWithID(const Uuid& id) const {
    for (const ExperienceReview& review : reviews()) {
        // The review is returned with its finding because experienceEvidence needs the review's
        // journey for the label. Both are copies.
        if (const auto finding = firstMatchingID(review.findings, id)) return std::make_pair(review, *finding);
    }
    return std::nullopt;
}

} // namespace bw
