#include "core/BriefContent.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

#include <set>

namespace bw {

constexpr std::tuple briefExperienceFields{
    json::field("platform", &BriefExperience::platform),
    json::field("description", &BriefExperience::description),
};

Json encodeJson(const BriefExperience& experience) { return json::encodeFields(experience, briefExperienceFields); }

BriefExperience decodeJson(const Json& json, JsonTag<BriefExperience>) {
    return json::decodeFields(json, briefExperienceFields);
}

constexpr std::tuple briefAnswerFields{
    json::field("question", &BriefAnswer::question),
    json::field("answer", &BriefAnswer::answer),
};

Json encodeJson(const BriefAnswer& answer) { return json::encodeFields(answer, briefAnswerFields); }

BriefAnswer decodeJson(const Json& json, JsonTag<BriefAnswer>) { return json::decodeFields(json, briefAnswerFields); }

constexpr std::tuple briefEvidenceFields{
    json::field("title", &BriefEvidence::title),
    json::field("sources", &BriefEvidence::sources),
};

Json encodeJson(const BriefEvidence& evidence) { return json::encodeFields(evidence, briefEvidenceFields); }

BriefEvidence decodeJson(const Json& json, JsonTag<BriefEvidence>) {
    return json::decodeFields(json, briefEvidenceFields);
}

std::vector<BriefAnswer> BriefAnswer::merging(const std::vector<BriefAnswer>& existing,
                                              const std::vector<BriefAnswer>& fresh) {
    auto normalised = [](const std::string& question) {
        return text::lowercased(text::trimWhitespaceAndNewlines(question));
    };
    std::set<std::string> replaced;
    for (const auto& answer : fresh) replaced.insert(normalised(answer.question));
    std::vector<BriefAnswer> merged;
    for (const auto& answer : existing) {
        if (!replaced.contains(normalised(answer.question))) merged.push_back(answer);
    }
    merged.insert(merged.end(), fresh.begin(), fresh.end());
    return merged;
}

std::vector<std::string> BriefContent::requiredQuestionList() const {
    return requiredQuestions.value_or(std::vector<std::string>{});
}

bool BriefContent::blocksHandoff() const {
    return !requiredQuestionList().empty() && !handoffOverride.has_value();
}

BriefContent BriefContent::mapText(const std::function<std::string(const std::string&)>& transform) const {
    BriefContent copy = *this;
    auto each = [&](std::vector<std::string>& list) {
        for (auto& item : list) item = transform(item);
    };
    copy.title = transform(copy.title);
    copy.problem = transform(copy.problem);
    copy.goal = transform(copy.goal);
    each(copy.scope);
    each(copy.nonGoals);
    for (auto& entry : copy.experience) entry.description = transform(entry.description);
    each(copy.requirements);
    each(copy.affectedAreas);
    each(copy.acceptanceCriteria);
    copy.sequencing = transform(copy.sequencing);
    each(copy.afterRelease);
    if (copy.openQuestions) each(*copy.openQuestions);
    if (copy.buildPhases) each(*copy.buildPhases);
    if (copy.testPlan) each(*copy.testPlan);
    return copy;
}

std::string BriefContent::allText() const {
    std::vector<std::string> texts;
    (void)mapText([&texts](const std::string& text) {
        texts.push_back(text);
        return text;
    });
    return text::join(texts, "\n");
}

constexpr std::tuple briefContentFields{
    json::field("title", &BriefContent::title),
    json::field("problem", &BriefContent::problem),
    json::field("goal", &BriefContent::goal),
    json::field("scope", &BriefContent::scope),
    json::field("nonGoals", &BriefContent::nonGoals),
    json::field("experience", &BriefContent::experience),
    json::field("requirements", &BriefContent::requirements),
    json::field("affectedAreas", &BriefContent::affectedAreas),
    json::field("acceptanceCriteria", &BriefContent::acceptanceCriteria),
    json::field("sequencing", &BriefContent::sequencing),
    json::field("afterRelease", &BriefContent::afterRelease),
    json::field("openQuestions", &BriefContent::openQuestions),
    json::field("buildPhases", &BriefContent::buildPhases),
    json::field("testPlan", &BriefContent::testPlan),
    json::field("answeredQuestions", &BriefContent::answeredQuestions),
    json::field("euDesign", &BriefContent::euDesign),
    json::field("requiredQuestions", &BriefContent::requiredQuestions),
    json::field("handoffOverride", &BriefContent::handoffOverride),
};

Json encodeJson(const BriefContent& content) { return json::encodeFields(content, briefContentFields); }

BriefContent decodeJson(const Json& json, JsonTag<BriefContent>) {
    return json::decodeFields(json, briefContentFields);
}

} // namespace bw
