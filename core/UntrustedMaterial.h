#pragma once

// Cleaning of long outside material that a prompt quotes whole (a README, a web page, a store listing).

#include <string>
#include <string_view>

namespace bw::UntrustedEvidence {

// The text as UntrustedEvidence::neutralizeText cleans it (hidden characters, comments, markers and their
// look-alikes, chat-format tokens and fences disarmed, trimmed), but not shortened.
std::string neutralizeWholeText(std::string_view text);

} // namespace bw::UntrustedEvidence
