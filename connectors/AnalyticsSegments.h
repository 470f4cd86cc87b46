#pragma once

// The files of App Store Connect analytics reports: each report instance comes in segment files, tables of
// text rows, gzip-compressed or plain. These pure functions turn one file into daily figures.

#include "core/GrowthMetrics.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The report families read, and the figures each gives.
enum class AnalyticsReportFamily {
    discoveryAndEngagement,  // storeImpressions, storePageViews
    installs,                // firstDownloads
};

// The family of a report by its name: names ending with "Standard" and beginning with "App Store Discovery and
// Engagement" or else "App Store Install"; nothing for every other report.
std::optional<AnalyticsReportFamily> analyticsReportFamily(std::string_view reportName);

// The most a segment file may inflate to. Real files are far smaller; a file that would inflate beyond this is
// refused as damaged rather than filling memory.
inline constexpr std::size_t maxInflatedSegmentBytes = 64u * 1024u * 1024u;

// What a segment file of the reports read holds at most: a dozen or so columns, rows for each day, territory,
// source and device, and a few figures per day. A file beyond any of these is refused as damaged, so that a
// hostile file (a header of a million commas, say) costs memory in proportion to its size, not many times it.
inline constexpr std::size_t maxSegmentColumns = 256;
inline constexpr std::size_t maxSegmentRows = 1'000'000;
inline constexpr std::size_t maxSegmentPoints = 10'000;

// One table row: lower-cased column name to field text.
using DelimitedRow = std::map<std::string, std::string>;

// The daily figures of one segment file, totalled per kind and date within the file, in the order each (kind,
// date) first appears. Nothing when the file is damaged (a gzip file that doesn't inflate, or would inflate
// beyond the limit, or a table beyond the bounds above). Rows without a known event, a date or a count that reads wholly as a finite number are
// passed over; a total that overflows is dropped too.
std::optional<std::vector<MetricPoint>> analyticsSegmentPoints(std::string_view bytes, AnalyticsReportFamily family,
                                                               std::size_t inflatedLimit = maxInflatedSegmentBytes);

// A plain file unchanged (18 bytes or fewer, or not starting with 0x1F 0x8B); a gzip file's single DEFLATE
// stream inflated, the header's optional fields skipped and the trailer left unchecked. Nothing when it doesn't
// inflate, ends before its trailer or would inflate beyond `limit` bytes.
std::optional<std::string> gunzipIfNeeded(std::string_view bytes, std::size_t limit = maxInflatedSegmentBytes);

// Rows of a tab- or comma-separated table (tab when the first line has one). Lines split at every line break,
// empty lines dropped; fields split at every delimiter without any quoting rule, with double quotes and spaces
// trimmed from both ends; the first line names the columns (lower-cased). A row pairs names and fields as far
// as both go; a name given twice takes the later field. No rows for a table beyond the column or row bound.
// Never fails.
std::vector<DelimitedRow> parseDelimitedTable(std::string_view text);

// firstDownloads when the row's event contains "install" and its download type "first-time" (in any case).
std::optional<MetricKind> installMetricKind(const DelimitedRow& row);

} // namespace bw
