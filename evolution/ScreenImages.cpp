/*
 * Labels image bytes as PNG when they open with the eight-byte PNG signature; the length is tested
 * first, so shorter or empty input becomes JPEG.
 */
#include "evolution/ScreenImages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace bw {

AgentImage screenImage(std::vector<std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool isPNG =
        bytes.size() >= pngSignature.size() && std::equal(pngSignature.begin(), pngSignature.end(), bytes.begin());
    return AgentImage{std::move(bytes), isPNG ? "image/png" : "image/jpeg"};
}

} // namespace bw
