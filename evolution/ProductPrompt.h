#pragma once

// The texts every AI job about a product is built from: the product's summary block, a capability's line,
// a competitor's line, a user theme's evidence, and outside text made safe for a tagged prompt. Pure; safe
// from any thread.

#include "core/Competitor.h"
#include "core/PortfolioEntry.h"
#include "core/Theme.h"
#include "core/UserVoice.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// What the product is, where it ships, its goal and profile, and what exists in it today: lines joined by
// "\n", with no line break at either end.
std::string promptSummary(const PortfolioEntry& entry);
// "- ", "PARTLY BUILT: " when partial, the title, " [platforms]" when it has any, ": " and the first 160
// characters of the detail.
std::string promptLine(const ProductCapability& capability);

// One competitor as a prompt line under an evidence key such as "C3". Its texts come from outside and are
// cleaned as outside text.
std::string promptDescription(std::string_view key, const Competitor& competitor);

// A product's reviews by theme id, each list in the order given; reviews without a theme are left out.
using VoiceItemsByTheme = std::map<Uuid, std::vector<UserVoiceItem>>;
VoiceItemsByTheme groupByTheme(const std::vector<UserVoiceItem>& items);

// A theme as evidence: its key ("U" and its position counted from 1) and up to two quotes (the first 200
// characters of its first two reviews, cleaned as outside text).
struct ThemeEvidence {
    std::string key;
    UserTheme theme;
    std::vector<std::string> quotes;

    bool operator==(const ThemeEvidence&) const = default;
};
ThemeEvidence themeEvidence(std::size_t position, const UserTheme& theme, const VoiceItemsByTheme& grouped);

// Text that came from outside: store listings and reviews, web pages, a project folder's files, rivals' texts,
// and what an AI wrote from them. It reaches a prompt only through PromptText, which cleans it; a prompt
// writer that takes this type for such text cannot pass it on raw by mistake. Made only on purpose.
class OutsideText {
public:
    explicit OutsideText(std::string_view text) : text_(text) {}
    // The text as it came, for whatever is not a prompt (a store, a view).
    const std::string& uncleaned() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
};

namespace PromptText {

// Text placed inside a prompt's tagged sections: every "<" (or a full-width or small look-alike of it) that
// a model could read as opening or closing a tag becomes "&lt;", so the text cannot end the section it stands
// in or open another, whatever the section's name. That is one followed by a letter or "_"; by a slash or a
// look-alike of one and then a letter, with blanks or invisible characters on either side of the slash; or
// by blanks, a name, blanks and ">". A "<" in a comparison ("a < b", "<3", "<=") stays.
std::string tagged(std::string_view text);
// Outside text as it stands inside a tagged section: cleaned by the untrusted-evidence rules (markers,
// comments, fences, chat-format tokens and hidden characters disarmed; at most 1200 characters) and kept
// inside its section as tagged() does.
std::string outside(const OutsideText& text);
// Long outside material (a README, a page, a listing) inside a tagged section: cleaned and kept inside it as
// outside() does, but not shortened.
std::string material(const OutsideText& text);
// Outside text that stands inside one of our sentences (a rival's name): cleaned as outside(), on one line
// (every line break a blank), so it can neither end the line nor open a tag.
std::string inlined(const OutsideText& text);

} // namespace PromptText

} // namespace bw
