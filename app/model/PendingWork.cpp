/*
 * Turns the timings of a segment research into a share done and the seconds left, and hashes a
 * work progress for unordered containers. Both estimates take the seconds per segment from
 * secondsPerSegment, so they rest on the same figure, and the caller passes in the current time.
 */
#include "app/model/PendingWork.h"

#include "app/model/AIConsentNeeded.h"
#include "base/Hashing.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string_view>

namespace bw {

AIConsentNeeded::AIConsentNeeded() : Error(sentence()) {}

const char* AIConsentNeeded::sentence() {
    return "Nothing is sent to AI until you've read what leaves your computer. Open Help \u203a Get Started.";
}

std::optional<double> SegmentResearchProgress::secondsPerSegment() const {
    if (!finished.empty()) {
        return std::accumulate(finished.begin(), finished.end(), 0.0) / static_cast<double>(finished.size());
    }
    return typicalSeconds;
}

namespace {

double secondsSince(Date start, Date now) { return std::chrono::duration<double>(now - start).count(); }

} // namespace

double SegmentResearchProgress::fraction(Date now) const {
    // Without segments the division at the end would be by zero.
    if (segmentNames.empty()) return 0;
    double current = 0;
    if (const std::optional<double> expected = secondsPerSegment()) {
        // An expected duration of a second or less leaves the elapsed seconds undivided.
        current = std::min(0.95, secondsSince(segmentStartedAt, now) / std::max(*expected, 1.0));
    }
    // With 4 segments, 1 completed and 60 s expected, 30 s into the second gives (1 + 0.5) / 4 =
    // 0.375.
    return (static_cast<double>(completed) + current) / static_cast<double>(segmentNames.size());
}

std::optional<double> SegmentResearchProgress::secondsRemaining(Date now) const {
    const std::optional<double> expected = secondsPerSegment();
    if (!expected) return std::nullopt;
    // The size is made signed before the subtraction; unsigned arithmetic would wrap to a huge
    // number if completed ever exceeded it.
    const auto left = static_cast<double>(static_cast<std::int64_t>(segmentNames.size()) - completed);
    return left * *expected - secondsSince(segmentStartedAt, now);
}

} // namespace bw

// Covers the three fields the defaulted operator== compares, so equal values hash alike.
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
