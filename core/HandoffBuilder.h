#pragma once

#include "core/CodeLocation.h"

#include <string>
#include <string_view>

namespace bw {

// One file to write into a project folder and the prompt for its coding agent.
struct HandoffPlan {
    CodeLocation location;
    std::string relativeFile; // below the folder
    std::string fileContent;
    std::string prompt;

    bool operator==(const HandoffPlan&) const = default;
};

// The location's platforms in stored order ("iPhone, Web app"), or "No platforms chosen".
std::string platformsText(const CodeLocation& location);

namespace HandoffBuilder {

// A word for file names: the first 8 runs of letters and digits, lower-cased, joined with "-"; "brief"
// when there is none.
std::string slug(std::string_view text);

} // namespace HandoffBuilder

} // namespace bw
