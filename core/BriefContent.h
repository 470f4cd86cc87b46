#pragma once

#include "base/Json.h"
#include "core/EUDesign.h"
#include "core/Finding.h"
#include "core/PromptSource.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// The experience the work is to give on one platform.
struct BriefExperience {
    std::string platform; // as the AI wrote it
    std::string description;

    bool operator==(const BriefExperience&) const = default;
};

Json encodeJson(const BriefExperience& experience);
BriefExperience decodeJson(const Json& json, JsonTag<BriefExperience>);

// The owner's answer to a question of a brief.
struct BriefAnswer {
    std::string question;
    std::string answer;

    bool operator==(const BriefAnswer&) const = default;

    // The question as prompts take it: an AI asked it in a brief it wrote.
    AIText questionText() const { return AIText::of(question); }

    // The answers to keep when the owner answers again: the existing answers whose question (trimmed,
    // lower-cased) no new answer repeats, then every new answer.
    static std::vector<BriefAnswer> merging(const std::vector<BriefAnswer>& existing,
                                            const std::vector<BriefAnswer>& fresh);
};

Json encodeJson(const BriefAnswer& answer);
BriefAnswer decodeJson(const Json& json, JsonTag<BriefAnswer>);

// A piece of evidence behind a brief, with its sources.
struct BriefEvidence {
    std::string title;
    std::vector<FindingSource> sources;

    bool operator==(const BriefEvidence&) const = default;
};

Json encodeJson(const BriefEvidence& evidence);
BriefEvidence decodeJson(const Json& json, JsonTag<BriefEvidence>);

// The body of a design brief: eighteen named sections. An absent list and a present empty list differ;
// readers treat an absent list as empty.
struct BriefContent {
    std::string title;
    std::string problem;
    std::string goal;
    std::vector<std::string> scope;
    std::vector<std::string> nonGoals;
    std::vector<BriefExperience> experience;
    std::vector<std::string> requirements;
    std::vector<std::string> affectedAreas;
    std::vector<std::string> acceptanceCriteria;
    std::string sequencing;
    std::vector<std::string> afterRelease;
    std::optional<std::vector<std::string>> openQuestions;
    std::optional<std::vector<std::string>> buildPhases;
    std::optional<std::vector<std::string>> testPlan;
    std::optional<std::vector<BriefAnswer>> answeredQuestions;
    std::optional<EUDesign> euDesign;
    std::optional<std::vector<std::string>> requiredQuestions;
    std::optional<RequiredOverride> handoffOverride;

    // The title as prompts take it (a product's past outcomes name the brief by it): an AI wrote it.
    AIText titleText() const { return AIText::of(title); }
    // `requiredQuestions`, or empty.
    std::vector<std::string> requiredQuestionList() const;
    // True while required questions are open and the owner has recorded no override.
    bool blocksHandoff() const;

    // A copy with `transform` applied once to each free text, in field order: title, problem, goal, scope,
    // nonGoals, experience descriptions, requirements, affectedAreas, acceptanceCriteria, sequencing,
    // afterRelease, then openQuestions, buildPhases and testPlan when present. Platforms, answers, the EU
    // design, required questions and the override are left alone.
    BriefContent mapText(const std::function<std::string(const std::string&)>& transform) const;
    // Every free text visited by mapText, joined with line feeds.
    std::string allText() const;

    bool operator==(const BriefContent&) const = default;
};

Json encodeJson(const BriefContent& content);
BriefContent decodeJson(const Json& json, JsonTag<BriefContent>);

} // namespace bw
