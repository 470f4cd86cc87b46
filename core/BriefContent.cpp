#include "core/BriefContent.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

#include <set>

namespace bw {

Json encodeJson(const BriefExperience& experience) {
    Json object = Json::object();
    json::put(object, "platform", experience.platform);
    json::put(object, "description", experience.description);
    return object;
}

BriefExperience decodeJson(const Json& json, JsonTag<BriefExperience>) {
    const Json& object = json::requireObject(json, "experience");
    return BriefExperience{json::required<std::string>(object, "platform"),
                           json::required<std::string>(object, "description")};
}

Json encodeJson(const BriefAnswer& answer) {
    Json object = Json::object();
    json::put(object, "question", answer.question);
    json::put(object, "answer", answer.answer);
    return object;
}

BriefAnswer decodeJson(const Json& json, JsonTag<BriefAnswer>) {
    const Json& object = json::requireObject(json, "answeredQuestions");
    return BriefAnswer{json::required<std::string>(object, "question"), json::required<std::string>(object, "answer")};
}

Json encodeJson(const BriefEvidence& evidence) {
    Json object = Json::object();
    json::put(object, "title", evidence.title);
    json::put(object, "sources", evidence.sources);
    return object;
}

BriefEvidence decodeJson(const Json& json, JsonTag<BriefEvidence>) {
    const Json& object = json::requireObject(json, "evidence");
    return BriefEvidence{json::required<std::string>(object, "title"),
                         json::required<std::vector<FindingSource>>(object, "sources")};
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

Json encodeJson(const BriefContent& content) {
    Json object = Json::object();
    json::put(object, "title", content.title);
    json::put(object, "problem", content.problem);
    json::put(object, "goal", content.goal);
    json::put(object, "scope", content.scope);
    json::put(object, "nonGoals", content.nonGoals);
    json::put(object, "experience", content.experience);
    json::put(object, "requirements", content.requirements);
    json::put(object, "affectedAreas", content.affectedAreas);
    json::put(object, "acceptanceCriteria", content.acceptanceCriteria);
    json::put(object, "sequencing", content.sequencing);
    json::put(object, "afterRelease", content.afterRelease);
    json::put(object, "openQuestions", content.openQuestions);
    json::put(object, "buildPhases", content.buildPhases);
    json::put(object, "testPlan", content.testPlan);
    json::put(object, "answeredQuestions", content.answeredQuestions);
    json::put(object, "euDesign", content.euDesign);
    json::put(object, "requiredQuestions", content.requiredQuestions);
    json::put(object, "handoffOverride", content.handoffOverride);
    return object;
}

BriefContent decodeJson(const Json& json, JsonTag<BriefContent>) {
    const Json& object = json::requireObject(json, "content");
    using Texts = std::vector<std::string>;
    return BriefContent{
        json::required<std::string>(object, "title"),
        json::required<std::string>(object, "problem"),
        json::required<std::string>(object, "goal"),
        json::required<Texts>(object, "scope"),
        json::required<Texts>(object, "nonGoals"),
        json::required<std::vector<BriefExperience>>(object, "experience"),
        json::required<Texts>(object, "requirements"),
        json::required<Texts>(object, "affectedAreas"),
        json::required<Texts>(object, "acceptanceCriteria"),
        json::required<std::string>(object, "sequencing"),
        json::required<Texts>(object, "afterRelease"),
        json::optional<Texts>(object, "openQuestions"),
        json::optional<Texts>(object, "buildPhases"),
        json::optional<Texts>(object, "testPlan"),
        json::optional<std::vector<BriefAnswer>>(object, "answeredQuestions"),
        json::optional<EUDesign>(object, "euDesign"),
        json::optional<Texts>(object, "requiredQuestions"),
        json::optional<RequiredOverride>(object, "handoffOverride"),
    };
}

} // namespace bw
