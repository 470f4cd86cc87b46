#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Joining texts as sentences without doubling a full stop: a text that already ends its sentence (with a
// sentence terminal of any script, such as ".", "!", "?", "。" or "।", or with "…", possibly followed by closing
// quotes or brackets) gets no second stop. Pure; safe from any thread.
namespace Sentences {

// Whether the text, trailing white space and line breaks aside, already ends a sentence.
bool isEnded(std::string_view text);
// The text trimmed of white space and line breaks at both ends, with a full stop added unless it already
// ends a sentence. A blank text gives an empty one.
std::string ended(std::string_view text);
// The texts that are not blank, trimmed, joined with one space; each but the last is ended as a sentence and
// the last is kept as it stands.
std::string joined(const std::vector<std::string>& texts);

} // namespace Sentences

} // namespace bw
