#pragma once

// What a prompt for an AI may be made of: our own fixed texts (string literals), text the owner wrote or this
// system made (`OwnerText`), outside text (`OutsideText`) and text an AI wrote (`AIText`). Outside and AI
// text reach a prompt only through the forms of `PromptText`; a `Prompt` accepts nothing else, so adding a
// plain std::string to one does not compile. Each of the three is made by its named constructor only, where
// the text enters: the records read for prompts say through their accessors which kind each text is. Pure;
// safe from any thread.

#include "core/PromptSource.h"
#include "core/UntrustedEvidence.h"

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A prompt, or a piece of one, built from literals, owner text, other pieces, and outside and AI text as the
// forms of PromptText place them.
class Prompt {
public:
    Prompt() = default;
    // A text of ours written in the source: a string literal, known when the program is compiled, so a
    // character buffer filled at run time (outside text copied into an array) does not compile.
    template <std::size_t N>
    consteval Prompt(const char (&literal)[N]) : literal_(literal, N - 1) {} // NOLINT(google-explicit-constructor)
    Prompt(const OwnerText& text) : text_(text.text()) {}                    // NOLINT(google-explicit-constructor)

    // A number of ours: a count, a position, a rating.
    template <std::integral T>
    static Prompt number(T value) {
        return Prompt(OwnerText::of(std::to_string(value)));
    }
    // The pieces with the separator between them.
    static Prompt joined(const std::vector<Prompt>& pieces, const Prompt& separator);
    // The pieces that are not blank, trimmed and joined as sentences with one space (as Sentences::joined).
    static Prompt sentences(const std::vector<Prompt>& pieces);

    Prompt& operator+=(const Prompt& piece) {
        const std::string_view added = piece.view();
        built().append(added.data(), added.size());
        return *this;
    }
    friend Prompt operator+(Prompt left, const Prompt& right) {
        left += right;
        return left;
    }

    const std::string& text() const;
    std::string_view view() const { return text_ ? std::string_view(*text_) : literal_; }
    operator std::string() const { return std::string(view()); } // NOLINT(google-explicit-constructor)
    bool empty() const { return view().empty(); }
    friend bool operator==(const Prompt& left, const Prompt& right) { return left.view() == right.view(); }
    friend bool operator==(const Prompt& prompt, std::string_view text) { return prompt.view() == text; }
    template <std::size_t N>
    friend bool operator==(const Prompt& prompt, const char (&literal)[N]) {
        return prompt.view() == std::string_view(literal, N - 1);
    }

private:
    friend struct PromptPieces;
    struct Cleaned {};
    Prompt(Cleaned, std::string text) : text_(std::move(text)) {}

    std::string& built() {
        if (!text_) text_.emplace(literal_);
        return *text_;
    }

    // A prompt made from one literal holds only the literal (a string cannot be made while compiling);
    // anything added to it makes its text.
    std::string_view literal_;
    std::optional<std::string> text_;
};

inline Prompt operator+(const OwnerText& left, const Prompt& right) { return Prompt(left) + right; }
inline Prompt operator+(const Prompt& left, const OwnerText& right) { return left + Prompt(right); }

std::ostream& operator<<(std::ostream& out, const Prompt& prompt);

// The forms through which text reaches a prompt's tagged sections.
namespace PromptText {

// Owner text placed inside a prompt's tagged sections: every "<" (or a full-width or small look-alike of it)
// that a model could read as opening or closing a tag becomes "&lt;", so the text cannot end the section it
// stands in or open another, whatever the section's name. That is one followed by a letter or "_"; by a slash
// or a look-alike of one and then a letter, with blanks or invisible characters on either side of the slash;
// or by blanks, a name, blanks and ">". A "<" in a comparison ("a < b", "<3", "<=") stays.
Prompt tagged(const OwnerText& text);
// AI text inside a tagged section: its wording as it stands, with tags escaped as tagged() does.
Prompt tagged(const AIText& text);
// AI text on a line of ours: tagged(), on one line (every line break a blank).
Prompt inlined(const AIText& text);
// On a line of ours: the owner's text as it stands, an AI's draft as inlined().
Prompt line(const OwnerOrAIText& text);
// On a line of ours inside a tagged section: the owner's text as tagged() places it, an AI's draft as
// inlined().
Prompt taggedLine(const OwnerOrAIText& text);
// Outside text as it stands inside a tagged section: cleaned by the untrusted-evidence rules (markers,
// comments, fences, chat-format tokens and hidden characters disarmed; at most 1200 characters) and kept
// inside its section as tagged() does.
Prompt outside(const OutsideText& text);
// Long outside material (a README, a page, a listing) inside a tagged section: cleaned and kept inside it as
// outside() does, but not shortened.
Prompt material(const OutsideText& text);
// Outside text that stands inside one of our sentences (a rival's name): cleaned as outside(), on one line
// (every line break a blank), so it can neither end the line nor open a tag.
Prompt inlined(const OutsideText& text);
// Outside text as the value of an attribute of ours in double quotes: inlined(), with each double quote
// written "&quot;" so it cannot end the attribute.
Prompt attribute(const OutsideText& text);
// One excerpt fenced as an untrusted-evidence block (UntrustedEvidence::quotedBlock) and kept inside its
// section as tagged() does; absent when cleaning leaves nothing of it.
std::optional<Prompt> evidenceBlock(std::string_view id, UntrustedEvidence::Source source, const OutsideText& name,
                                    const OutsideText& text);

} // namespace PromptText

} // namespace bw
