#pragma once

// Stored screens as images for an AI job.

#include "agents/AgentProvider.h"

#include <cstdint>
#include <vector>

namespace bw {

// The image with the media type its bytes are: "image/png" for a PNG file (the owner's added screens),
// "image/jpeg" for everything else (captured pages and store screenshots are stored as JPEG).
AgentImage screenImage(std::vector<std::uint8_t> bytes);

} // namespace bw
