#pragma once

#include <string>
#include <string_view>

namespace bw {

// HTML source to one line of readable text, for web pages that reach AI prompts. No document tree is built:
// script, style, noscript and svg elements and comments go with their content, every other tag becomes a
// space (an element's tag ends at its first ">" outside a quoted attribute value), six common entities are
// decoded and white space collapses. Pure; safe from any thread.
namespace HTMLText {

// Runs in time linear in the length of the source, also on hostile markup (thousands of unclosed
// elements, comments or tags). Invalid UTF-8 comes out as U+FFFD. Never fails.
std::string plainText(std::string_view html);

// Each run of white space and line breaks becomes one space; none is left at either end. White space is
// what ICU's "\s" matches (Unicode White_Space).
std::string collapseWhitespace(std::string_view text);

} // namespace HTMLText

} // namespace bw
