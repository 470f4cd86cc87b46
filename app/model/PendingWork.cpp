#include "app/model/PendingWork.h"

#include "app/model/AIConsentNeeded.h"
#include "base/Hashing.h"

#include <numeric>
#include <string_view>

namespace bw {

AIConsentNeeded::AIConsentNeeded() : Error(sentence()) {}

const char* AIConsentNeeded::sentence() {
    return "Nothing is sent to AI until you've read what leaves your computer. Open Help \u203a Get Started.";
}

std::optional<double> SegmentResearchProgress::expectedSeconds() const {
    if (!finished.empty()) {
        return std::accumulate(finished.begin(), finished.end(), 0.0) / static_cast<double>(finished.size());
    }
    return typicalSeconds;
}

} // namespace bw

std::size_t std::hash<bw::WorkProgress>::operator()(const bw::WorkProgress& progress) const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(bw::storedValue(progress.stage));
    if (progress.shippedAt) {
        bw::hashCombine(seed, 1);
        bw::hashCombine(seed, std::hash<std::int64_t>{}(bw::millisecondsSinceEpoch(*progress.shippedAt)));
    } else {
        bw::hashCombine(seed, 0);
    }
    if (progress.verdict) {
        bw::hashCombine(seed, 1);
        bw::hashCombine(seed, std::hash<std::string_view>{}(bw::storedValue(*progress.verdict)));
    } else {
        bw::hashCombine(seed, 0);
    }
    return seed;
}
