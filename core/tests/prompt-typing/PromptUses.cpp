// Compiled once per case by CheckPromptTyping.cmake: the ordinary uses must compile, and each way of putting
// plain text into a prompt must not.
#include "core/Prompt.h"
#include "core/Recommendation.h"

#include <string>
#include <string_view>

namespace bw {

Prompt use(const std::string& plain) {
    [[maybe_unused]] const char* pointer = plain.c_str();
    [[maybe_unused]] const std::string_view view = plain;
    Prompt prompt = "<listing>\n";
    static constexpr char heading[] = "## Notes\n";
    RefinedIdea draft;
    draft.title = plain;
#if PROMPT_CASE == 0
    prompt += PromptText::material(OutsideText::of(plain)) + "\n</listing>\n" + OwnerText::of(plain);
    prompt += "Goal: " + Prompt(OwnerText::of(plain)) + Prompt::number(3) + PromptText::tagged(OwnerText::of(plain));
    prompt += "<current>\n" + PromptText::tagged(draft.titleText()) + PromptText::inlined(draft.titleText());
    prompt += Prompt(heading) + (plain.empty() ? Prompt("none") : Prompt("some"));
#elif PROMPT_CASE == 1
    prompt += plain;
#elif PROMPT_CASE == 2
    prompt = prompt + plain;
#elif PROMPT_CASE == 3
    prompt += view;
#elif PROMPT_CASE == 4
    prompt += pointer;
#elif PROMPT_CASE == 5
    prompt = Prompt(plain);
#elif PROMPT_CASE == 6
    prompt += PromptText::tagged(plain);
#elif PROMPT_CASE == 7
    prompt += PromptText::inlined(plain);
#elif PROMPT_CASE == 8
    prompt = "Goal: " + plain;
#elif PROMPT_CASE == 9
    prompt += draft.titleText();
#elif PROMPT_CASE == 10
    prompt = "Goal: " + OutsideText::of(plain);
#elif PROMPT_CASE == 11
    prompt += OwnerText{plain};
#elif PROMPT_CASE == 12
    prompt += PromptText::material(draft.titleText());
#elif PROMPT_CASE == 13
    prompt += PromptText::tagged(AIText::of(plain));
#elif PROMPT_CASE == 14
    char buffer[8] = {};
    plain.copy(buffer, sizeof buffer - 1);
    prompt += buffer;
#elif PROMPT_CASE == 15
    const char copied[3] = {plain.at(0), plain.at(1), '\0'};
    prompt = Prompt(copied);
#endif
    return prompt;
}

} // namespace bw
