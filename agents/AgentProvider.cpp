#include "agents/AgentProvider.h"

namespace bw {

std::string AgentImage::fileExtension() const { return mediaType == "image/png" ? "png" : "jpg"; }

std::vector<ModelOption> AgentProvider::models(std::stop_token) const { return {}; }

std::optional<std::vector<std::uint8_t>> AgentJSON::extractObject(std::string_view text) {
    auto first = text.find('{');
    if (first == std::string_view::npos) return std::nullopt;
    auto last = text.rfind('}');
    if (last == std::string_view::npos || last < first) return std::nullopt;
    auto slice = text.substr(first, last - first + 1);
    return std::vector<std::uint8_t>(slice.begin(), slice.end());
}

} // namespace bw
