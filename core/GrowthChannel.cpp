#include "core/GrowthChannel.h"

namespace bw {

std::string_view storedValue(GrowthChannel channel) {
    switch (channel) {
    case GrowthChannel::appStoreOptimization: return "appStoreOptimization";
    case GrowthChannel::searchAndContent: return "searchAndContent";
    case GrowthChannel::communities: return "communities";
    case GrowthChannel::launches: return "launches";
    case GrowthChannel::referrals: return "referrals";
    case GrowthChannel::crossPromotion: return "crossPromotion";
    case GrowthChannel::partnerships: return "partnerships";
    case GrowthChannel::paidAds: return "paidAds";
    }
    return "paidAds";
}

std::optional<GrowthChannel> parseGrowthChannel(std::string_view text) { return parseStored<GrowthChannel>(text); }

} // namespace bw
