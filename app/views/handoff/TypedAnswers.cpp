/*
 * Keeps the text typed for each question and turns it into the trimmed answers an update sends.
 * The question's own text is the key throughout, so the cards of a page meet in one map, and
 * hasAnswer() and toSend() read that same map.
 */
#include "app/views/handoff/TypedAnswers.h"

#include "base/Text.h"

#include <algorithm>
#include <set>

namespace bw {

std::vector<BriefAnswer> answersToSend(const std::vector<std::string>& questions,
                                       const std::map<std::string, std::string>& typed) {
    std::vector<BriefAnswer> answers;
    std::set<std::string> asked;
    for (const std::string& question : questions) {
        // A repeat is dropped before its text is looked up, so the first place of a question
        // decides the order.
        if (!asked.insert(question).second) continue;
        const auto found = typed.find(question);
        if (found == typed.end()) continue;
        std::string answer = text::trimWhitespaceAndNewlines(found->second);
        if (!answer.empty()) answers.push_back({question, std::move(answer)});
    }
    return answers;
}

const std::string* TypedAnswers::find(const std::string& question) const {
    const auto found = texts_.find(question);
    return found == texts_.end() ? nullptr : &found->second;
}

void TypedAnswers::set(const std::string& question, const std::string& text) {
    const auto found = texts_.find(question);
    // An equal text emits nothing, which ends the echo when a listener writes the text back.
    if (found != texts_.end() && found->second == text) return;
    texts_[question] = text;
    emit changed();
}

bool TypedAnswers::hasAnswer() const {
    return std::any_of(texts_.begin(), texts_.end(), [](const auto& entry) { return !text::isBlank(entry.second); });
}

std::vector<BriefAnswer> TypedAnswers::toSend(const DesignBrief& brief) const {
    std::vector<std::string> questions = brief.content.requiredQuestionList();
    const std::vector<std::string> open = brief.content.openQuestions.value_or(std::vector<std::string>{});
    questions.insert(questions.end(), open.begin(), open.end());
    return answersToSend(questions, texts_);
}

} // namespace bw
