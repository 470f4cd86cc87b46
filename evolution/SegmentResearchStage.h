#pragma once

namespace bw {

// The stage of one segment's opportunity research: its rivals' reviews are read first, then the web searched.
enum class SegmentResearchStage { readingReviews, searching };

} // namespace bw
