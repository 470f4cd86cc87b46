#include "connectors/AnalyticsSegments.h"

#include "base/Text.h"
#include "connectors/ReplyReading.h"

#include <zlib.h>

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

std::string trimQuotesAndSpaces(std::string_view field) {
    const auto first = field.find_first_not_of("\" ");
    if (first == std::string_view::npos) return {};
    const auto last = field.find_last_not_of("\" ");
    return std::string(field.substr(first, last - first + 1));
}

std::vector<std::string_view> splitAt(std::string_view line, char delimiter) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = line.find(delimiter, start);
        if (at == std::string_view::npos) {
            pieces.push_back(line.substr(start));
            return pieces;
        }
        pieces.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

std::string loweredField(const DelimitedRow& row, const std::string& column) {
    const auto it = row.find(column);
    return it == row.end() ? std::string() : text::lowercased(it->second);
}

std::optional<MetricKind> discoveryMetricKind(const DelimitedRow& row) {
    const std::string event = loweredField(row, "event");
    if (event.find("impression") != std::string::npos) return MetricKind::storeImpressions;
    if (event.find("page view") != std::string::npos) return MetricKind::storePageViews;
    return std::nullopt;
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
    std::vector<std::string> lines = text::splitLines(text);
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    if (lines.size() < 2) return {};

    const char delimiter = lines.front().find('\t') != std::string::npos ? '\t' : ',';
    std::vector<std::string> columns;
    for (auto piece : splitAt(lines.front(), delimiter)) {
        columns.push_back(text::lowercased(trimQuotesAndSpaces(piece)));
    }

    std::vector<DelimitedRow> rows;
    rows.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = splitAt(lines[i], delimiter);
        DelimitedRow row;
        const std::size_t paired = std::min(columns.size(), fields.size());
        for (std::size_t c = 0; c < paired; ++c) row[columns[c]] = trimQuotesAndSpaces(fields[c]);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<MetricKind> installMetricKind(const DelimitedRow& row) {
    if (loweredField(row, "event").find("install") == std::string::npos) return std::nullopt;
    if (loweredField(row, "download type").find("first-time") == std::string::npos) return std::nullopt;
    return MetricKind::firstDownloads;
}

std::optional<std::vector<MetricPoint>> analyticsSegmentPoints(std::string_view bytes, AnalyticsReportFamily family,
                                                               std::size_t inflatedLimit) {
    auto content = gunzipIfNeeded(bytes, inflatedLimit);
    if (!content) return std::nullopt;
    const auto rows = parseDelimitedTable(validUtf8(std::move(*content)));

    std::vector<MetricPoint> totals;
    std::map<std::pair<MetricKind, std::string>, std::size_t> indexOf;
    for (const auto& row : rows) {
        const auto kind = family == AnalyticsReportFamily::installs ? installMetricKind(row) : discoveryMetricKind(row);
        if (!kind) continue;
        const auto date = row.find("date");
        const auto counts = row.find("counts");
        if (date == row.end() || counts == row.end()) continue;
        const auto count = reply::decimalNumber(counts->second);
        // "nan" and "inf" read as numbers, but they are no count of anything.
        if (!count || !std::isfinite(*count)) continue;

        const auto [it, inserted] = indexOf.try_emplace({*kind, date->second}, totals.size());
        if (inserted) totals.push_back({*kind, date->second, 0});
        totals[it->second].value += *count;
    }
    std::erase_if(totals, [](const MetricPoint& point) { return !std::isfinite(point.value); });
    return totals;
}

} // namespace bw
