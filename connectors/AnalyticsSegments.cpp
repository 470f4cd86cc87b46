#include "connectors/AnalyticsSegments.h"

#include "base/Text.h"
#include "connectors/ReplyReading.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>

namespace bw {

namespace {

constexpr std::size_t gzipTrailerBytes = 8;

// Flags of the gzip header's byte 3.
constexpr unsigned char headerChecksumFlag = 0x02;
constexpr unsigned char extraFieldFlag = 0x04;
constexpr unsigned char fileNameFlag = 0x08;
constexpr unsigned char commentFlag = 0x10;

unsigned char byteAt(std::string_view bytes, std::size_t index) { return static_cast<unsigned char>(bytes[index]); }

// Just past the next zero byte at or after `offset`; past the end when there is none.
std::size_t pastZeroTerminated(std::string_view bytes, std::size_t offset) {
    if (offset >= bytes.size()) return bytes.size();
    const auto zero = bytes.find('\0', offset);
    return zero == std::string_view::npos ? bytes.size() : zero + 1;
}

std::optional<std::string> inflateRaw(std::string_view data, std::size_t limit) {
    if (data.size() > UINT_MAX) return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());

    std::string inflated;
    std::array<char, 64 * 1024> buffer;
    bool complete = false;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - stream.avail_out;
        if (produced > limit - inflated.size()) break;
        inflated.append(buffer.data(), produced);
        if (result == Z_STREAM_END) {
            complete = true;
            break;
        }
        // Z_BUF_ERROR here means no progress is possible: the data ended before the stream did.
        if (result != Z_OK) break;
    }
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return inflated;
}

std::string_view trimQuotesAndSpaces(std::string_view field) {
    const auto first = field.find_first_not_of("\" ");
    if (first == std::string_view::npos) return {};
    const auto last = field.find_last_not_of("\" ");
    return field.substr(first, last - first + 1);
}

// Splits into `pieces` (reused from row to row, so a table of many rows allocates once), at most `limit` of
// them: the last one taken ends at the next delimiter, and the rest of the line is left unsplit.
void splitAt(std::string_view line, char delimiter, std::vector<std::string_view>& pieces, std::size_t limit) {
    pieces.clear();
    std::size_t start = 0;
    while (pieces.size() < limit) {
        const auto at = line.find(delimiter, start);
        if (at == std::string_view::npos) {
            pieces.push_back(line.substr(start));
            return;
        }
        pieces.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

// The length of the line break at `i` of valid UTF-8 text, 0 when there is none: LF, VT, FF, CR, CR LF,
// U+0085, U+2028 and U+2029.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c >= '\n' && c <= '\f') return 1;
    if (c == 0xC2) return i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85 ? 2 : 0;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[i + 2]);
        return last == 0xA8 || last == 0xA9 ? 3 : 0;
    }
    return 0;
}

// Calls `line` with every non-empty line of valid UTF-8 text, in order.
template <class Line>
void forEachLine(std::string_view text, Line&& line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = lineBreakAt(text, i)) {
            if (i > start) line(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) line(text.substr(start));
}

std::string lowercased(std::string_view s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return text::lowercased(s);
    std::string lower(s);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// A table as its column names and, row by row, its fields. A row's value of a column is the field of the last
// column of that name that the row reaches.
class DelimitedTable {
public:
    // Calls `row(table)` for every row of valid UTF-8 text; fields() and field() read the current row. False,
    // with no row called, for a table with more columns than a report has; false when it has more rows, after
    // the rows that fit were called.
    template <class Row>
    bool walk(std::string_view text, Row&& row) {
        bool header = true;
        bool refused = false;
        std::size_t rows = 0;
        forEachLine(text, [&](std::string_view line) {
            if (refused) return;
            if (header) {
                header = false;
                delimiter_ = line.find('\t') != std::string_view::npos ? '\t' : ',';
                splitAt(line, delimiter_, fields_, maxSegmentColumns + 1);
                if (fields_.size() > maxSegmentColumns) {
                    refused = true;
                    return;
                }
                for (auto piece : fields_) columns_.push_back(lowercased(trimQuotesAndSpaces(piece)));
                return;
            }
            if (++rows > maxSegmentRows) {
                refused = true;
                return;
            }
            // Fields beyond the last column pair with nothing and are never looked at.
            splitAt(line, delimiter_, fields_, columns_.size());
            row(*this);
        });
        return !refused;
    }

    const std::vector<std::string>& columns() const { return columns_; }
    // The current row's fields that pair with a column.
    std::size_t pairedCount() const { return std::min(columns_.size(), fields_.size()); }
    std::string_view fieldAt(std::size_t index) const { return trimQuotesAndSpaces(fields_[index]); }
    // The current row's field of the column, when it has one.
    std::optional<std::string_view> field(std::string_view column) const {
        for (std::size_t i = pairedCount(); i-- > 0;) {
            if (columns_[i] == column) return fieldAt(i);
        }
        return std::nullopt;
    }

private:
    char delimiter_ = ',';
    std::vector<std::string> columns_;
    std::vector<std::string_view> fields_;
};

std::string loweredField(const DelimitedTable& table, std::string_view column) {
    return lowercased(table.field(column).value_or(std::string_view()));
}

std::optional<MetricKind> discoveryMetricKind(const DelimitedTable& table) {
    const std::string event = loweredField(table, "event");
    if (event.find("impression") != std::string::npos) return MetricKind::storeImpressions;
    if (event.find("page view") != std::string::npos) return MetricKind::storePageViews;
    return std::nullopt;
}

bool isFirstTimeInstall(std::string_view event, std::string_view downloadType) {
    return lowercased(event).find("install") != std::string::npos &&
           lowercased(downloadType).find("first-time") != std::string::npos;
}

std::optional<MetricKind> installMetricKind(const DelimitedTable& table) {
    if (!isFirstTimeInstall(table.field("event").value_or(""), table.field("download type").value_or(""))) {
        return std::nullopt;
    }
    return MetricKind::firstDownloads;
}

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string bytes) {
    if (text::isValidUtf8(bytes)) return bytes;
    return text::toUtf8(text::toUtf32(bytes));
}

} // namespace

std::optional<AnalyticsReportFamily> analyticsReportFamily(std::string_view reportName) {
    if (!reportName.ends_with("Standard")) return std::nullopt;
    if (reportName.starts_with("App Store Discovery and Engagement")) {
        return AnalyticsReportFamily::discoveryAndEngagement;
    }
    if (reportName.starts_with("App Store Install")) return AnalyticsReportFamily::installs;
    return std::nullopt;
}

std::optional<std::string> gunzipIfNeeded(std::string_view bytes, std::size_t limit) {
    const std::size_t n = bytes.size();
    if (n <= 18 || byteAt(bytes, 0) != 0x1F || byteAt(bytes, 1) != 0x8B) return std::string(bytes);

    const unsigned char flags = byteAt(bytes, 3);
    std::size_t offset = 10;
    if (flags & extraFieldFlag) offset = 12 + (std::size_t{byteAt(bytes, 10)} | (std::size_t{byteAt(bytes, 11)} << 8));
    if (flags & fileNameFlag) offset = pastZeroTerminated(bytes, offset);
    if (flags & commentFlag) offset = pastZeroTerminated(bytes, offset);
    if (flags & headerChecksumFlag) offset += 2;
    if (offset >= n - gzipTrailerBytes) return std::nullopt;

    return inflateRaw(bytes.substr(offset, n - gzipTrailerBytes - offset), limit);
}

std::vector<DelimitedRow> parseDelimitedTable(std::string_view text) {
    std::vector<DelimitedRow> rows;
    DelimitedTable table;
    const bool whole = table.walk(validUtf8(std::string(text)), [&rows](const DelimitedTable& current) {
        DelimitedRow row;
        for (std::size_t c = 0; c < current.pairedCount(); ++c) {
            row[current.columns()[c]] = std::string(current.fieldAt(c));
        }
        rows.push_back(std::move(row));
    });
    if (!whole) rows.clear();
    return rows;
}

std::optional<MetricKind> installMetricKind(const DelimitedRow& row) {
    const auto event = row.find("event");
    const auto downloadType = row.find("download type");
    if (!isFirstTimeInstall(event == row.end() ? "" : event->second,
                            downloadType == row.end() ? "" : downloadType->second)) {
        return std::nullopt;
    }
    return MetricKind::firstDownloads;
}

std::optional<std::vector<MetricPoint>> analyticsSegmentPoints(std::string_view bytes, AnalyticsReportFamily family,
                                                               std::size_t inflatedLimit) {
    auto content = gunzipIfNeeded(bytes, inflatedLimit);
    if (!content) return std::nullopt;
    const std::string text = validUtf8(std::move(*content));

    std::vector<MetricPoint> totals;
    std::map<std::pair<MetricKind, std::string_view>, std::size_t> indexOf;
    DelimitedTable table;
    bool tooManyPoints = false;
    const bool whole = table.walk(text, [&](const DelimitedTable& row) {
        if (tooManyPoints) return;
        const auto kind = family == AnalyticsReportFamily::installs ? installMetricKind(row) : discoveryMetricKind(row);
        if (!kind) return;
        const auto date = row.field("date");
        const auto counts = row.field("counts");
        if (!date || !counts) return;
        const auto count = reply::decimalNumber(*counts);
        // "nan" and "inf" read as numbers, but they are no count of anything.
        if (!count || !std::isfinite(*count)) return;

        if (totals.size() == maxSegmentPoints && !indexOf.contains({*kind, *date})) {
            tooManyPoints = true;
            return;
        }
        const auto [it, inserted] = indexOf.try_emplace({*kind, *date}, totals.size());
        if (inserted) totals.push_back({*kind, std::string(*date), 0});
        totals[it->second].value += *count;
    });
    if (!whole || tooManyPoints) return std::nullopt;
    std::erase_if(totals, [](const MetricPoint& point) { return !std::isfinite(point.value); });
    return totals;
}

} // namespace bw
