// Compiled twice by CheckPromptTyping.cmake: with PROMPT_CASE 0 the ordinary uses, which must compile; with
// PROMPT_CASE -1 every way of putting plain text into a prompt, each in a block of its own, and each must be refused
// inside its block. The lines of case <n> are numbered from <n>000, so each of the compiler's messages names the
// case it is about.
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
#elif PROMPT_CASE == -1
#line 1000
    { // case 1
        prompt += plain;
    }
#line 2000
    { // case 2
        prompt = prompt + plain;
    }
#line 3000
    { // case 3
        prompt += view;
    }
#line 4000
    { // case 4
        prompt += pointer;
    }
#line 5000
    { // case 5
        prompt = Prompt(plain);
    }
#line 6000
    { // case 6
        prompt += PromptText::tagged(plain);
    }
#line 7000
    { // case 7
        prompt += PromptText::inlined(plain);
    }
#line 8000
    { // case 8
        prompt = "Goal: " + plain;
    }
#line 9000
    { // case 9
        prompt += draft.titleText();
    }
#line 10000
    { // case 10
        prompt = "Goal: " + OutsideText::of(plain);
    }
#line 11000
    { // case 11
        prompt += OwnerText{plain};
    }
#line 12000
    { // case 12
        prompt += PromptText::material(draft.titleText());
    }
#line 13000
    { // case 13
        prompt += PromptText::tagged(AIText::of(plain));
    }
#line 14000
    { // case 14
        char buffer[8] = {};
        plain.copy(buffer, sizeof buffer - 1);
        prompt += buffer;
    }
#line 15000
    { // case 15
        const char copied[3] = {plain.at(0), plain.at(1), '\0'};
        prompt = Prompt(copied);
    }
#line 99000
#endif
    return prompt;
}

} // namespace bw
