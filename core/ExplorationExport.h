#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "core/Exploration.h"
#include "core/Opportunity.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// An exploration as one Markdown document: its details, a summary, every segment with its ratings,
// evidence and opportunities (or the shared opportunities of a look across the portfolio), and the
// opportunities whose segment is gone. Every text from a record is escaped so that it reads as plain text.
namespace ExplorationExport {

// The whole document. Dates are printed in the calendar's time zone.
std::string markdown(const Exploration& exploration, const std::vector<MarketSegment>& segments,
                     const std::vector<Opportunity>& opportunities, const std::map<Uuid, std::string>& productNames,
                     const Calendar& calendar);

// The proposed file name: the niche ("Exploration" when blank) with "/" and ":" made "-", and ".md".
std::string fileName(const Exploration& exploration);

// Text rules of the document.
// Backslashes before Markdown's special characters, and before a block marker at the start of each line.
std::string blockText(std::string_view text);
// A backslash before a heading, quote, list or rule marker (or a number list marker) at the line's start.
std::string lineStartGuard(std::string_view line);
// The text folded into one line (empty lines dropped, lines trimmed of spaces and tabs, joined by one space),
// then escaped as a block.
std::string inlineText(std::string_view text);
// "<address>" for a plain web address, else the address as a code span; "no address saved" when blank.
std::string linkText(std::string_view url);

} // namespace ExplorationExport

} // namespace bw
