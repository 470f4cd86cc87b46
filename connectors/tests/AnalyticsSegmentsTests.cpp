/*
 * Checks the way from a segment file's bytes to metric points: gunzipIfNeeded inflates or passes
 * through, parseDelimitedTable makes rows keyed by lower-cased column names, and
 * analyticsSegmentPoints adds up the counts per day and kind. Two outcomes must stay apart
 * throughout: nullopt is a file that was refused, an empty list one that was read but held nothing
 * to count. Most cases go through the discovery helper, which fixes the report family.
 */
#include "connectors/AnalyticsSegments.h"
#include "connectors/ReplyReading.h"
#include "connectors/tests/GzipSupport.h"

#include <gtest/gtest.h>

#include <locale.h>

using namespace bw;
using namespace bw::testsupport;

namespace {

const std::string table = "Date\tEvent\tCounts\n2024-03-01\tImpression\t2\n";

MetricPoint point(MetricKind kind, std::string date, double value) { return {kind, std::move(date), value}; }

std::optional<std::vector<MetricPoint>> discovery(std::string_view bytes) {
    return analyticsSegmentPoints(bytes, AnalyticsReportFamily::discoveryAndEngagement);
}

} // namespace

TEST(AnalyticsSegments, GzipHeadersWithOptionalFieldsInflate) {
    // The optional fields stand between the fixed ten-byte header and the compressed data, so a
    // reader that fails to skip one starts inflating in the wrong place. The extra field is given
    // its length, 8, because the literal holds a zero byte that would otherwise end it.
    const std::vector<std::pair<std::string, GzipHeader>> headers = {
        {"plain header", {}},
        {"file name", {.name = "segment-0001.csv"}},
        {"extra field then file name", {.extra = std::string("AP\x04\0abcd", 8), .name = "s.csv"}},
        {"comment", {.comment = "made by a test"}},
        {"header checksum", {.headerChecksum = true}},
        {"everything", {.extra = "x", .name = "n", .comment = "c", .headerChecksum = true}},
    };
    for (const auto& [name, header] : headers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gunzipIfNeeded(gzipWith(table, header)), table);
    }
    EXPECT_EQ(gunzipIfNeeded(zlibGzip(table)), table);
}

TEST(AnalyticsSegments, PlainFilesAreReadUnchanged) {
    EXPECT_EQ(gunzipIfNeeded(table), table);
    EXPECT_EQ(gunzipIfNeeded(""), "");
    // Gzip's magic bytes but no room for a header and trailer.
    const std::string short18 = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + "12345678";
    // Holds the input at the boundary: ten bytes of header and eight of trailer use up all 18 and
    // leave none for compressed data, so the bytes count as plain.
    ASSERT_EQ(short18.size(), 18u);
    EXPECT_EQ(gunzipIfNeeded(short18), short18);
}

TEST(AnalyticsSegments, DamagedGzipFilesGiveNothing) {
    const std::string whole = zlibGzip(table);
    std::string corrupt = whole;
    // The first ten and last eight bytes stay as they were, so the file still looks like gzip and
    // the refusal has to come from the data between.
    for (std::size_t i = 10; i < corrupt.size() - 8; ++i) corrupt[i] = '\xff';
    // Cutting ten bytes takes the eight-byte trailer and the last two bytes of data. The last case
    // announces an extra field of 65,535 bytes but only ten follow.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ends before its trailer", whole.substr(0, whole.size() - 10)},
        {"corrupt data", corrupt},
        {"a file name that never ends",
         std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10) + "name-without-end-and-more"},
        {"an extra field longer than the file",
         std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\xff", 12) + "0123456789"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // All of these begin with gzip's magic bytes, so they must not fall back to being read as
        // plain text.
        EXPECT_EQ(gunzipIfNeeded(bytes), std::nullopt);
        EXPECT_EQ(discovery(bytes), std::nullopt);
    }
}

TEST(AnalyticsSegments, AFileThatWouldInflateBeyondTheLimitIsRefused) {
    // Two mebibytes of the same row compress to a few kilobytes.
    std::string rows = "Date\tEvent\tCounts\n";
    while (rows.size() < 2u * 1024u * 1024u) rows += "2024-03-01\tImpression\t1\n";
    const std::string bomb = zlibGzip(rows);
    // Shows that the size of the compressed file can't serve as the guard; the limit has to count
    // the bytes that come out.
    ASSERT_LT(bomb.size(), 64u * 1024u);

    EXPECT_EQ(gunzipIfNeeded(bomb, 1024 * 1024), std::nullopt);
    EXPECT_EQ(analyticsSegmentPoints(bomb, AnalyticsReportFamily::discoveryAndEngagement, 1024 * 1024), std::nullopt);
    EXPECT_EQ(gunzipIfNeeded(bomb, rows.size()), rows);  // exactly at the limit is fine
    EXPECT_EQ(gunzipIfNeeded(bomb, rows.size() - 1), std::nullopt);
    // The default limit may be raised freely, but lowering it below 16 MiB fails here.
    EXPECT_GE(maxInflatedSegmentBytes, 16u * 1024u * 1024u);
}

TEST(AnalyticsSegments, TablesBeyondWhatAReportHoldsAreRefused) {
    // A header that is one long run of commas: a mebibyte from a kilobyte of gzip.
    const std::string commas(1024u * 1024u, ',');
    const std::string bomb = zlibGzip("Date," + commas + "\n2024-03-01,Impression,1\n");
    ASSERT_LT(bomb.size(), 64u * 1024u);
    EXPECT_EQ(discovery(bomb), std::nullopt);
    // The parser reports a header that is too wide as no rows, which looks just like an empty
    // table; discovery still has to tell the two apart and refuse the file.
    EXPECT_EQ(parseDelimitedTable("Date," + commas + "\nx\n"), std::vector<DelimitedRow>{});

    // As many columns as a report may have are read; one more is refused.
    std::string header = "Date,Event,Counts";
    // Three columns are already named, so counting from 3 ends with exactly maxSegmentColumns of
    // them.
    for (std::size_t column = 3; column < maxSegmentColumns; ++column) header += ",C" + std::to_string(column);
    const std::string row = "\n2024-03-01,Impression,4\n";
    const std::vector<MetricPoint> four = {point(MetricKind::storeImpressions, "2024-03-01", 4)};
    EXPECT_EQ(discovery(header + row), four);
    EXPECT_EQ(discovery(header + ",One more" + row), std::nullopt);

    // A row of endless fields keeps only those its columns pair with.
    EXPECT_EQ(discovery(zlibGzip("Date,Event,Counts\n2024-03-01,Impression,4" + commas + "\n")), four);

    // More rows, or more days and kinds, than a report's file holds.
    std::string rows = "Date,Event,Counts\n";
    // The "<=" writes one row more than allowed. The rows hold no event or count, so only their
    // number can cause the refusal.
    for (std::size_t i = 0; i <= maxSegmentRows; ++i) rows += "x\n";
    EXPECT_EQ(discovery(zlibGzip(rows)), std::nullopt);
    std::string days = "Date,Event,Counts\n";
    // Each row has a day of its own and so makes a point of its own, which fills the table to
    // exactly maxSegmentPoints.
    for (std::size_t i = 0; i < maxSegmentPoints; ++i) days += "d" + std::to_string(i) + ",Impression,1\n";
    ASSERT_TRUE(discovery(days));
    EXPECT_EQ(discovery(days)->size(), maxSegmentPoints);
    // The limit counts pairs of day and kind, not rows: "d0" adds to a total that exists, while a
    // new day would need one point too many.
    EXPECT_EQ(discovery(days + "d0,Impression,1\n")->size(), maxSegmentPoints); // a day already counted
    EXPECT_EQ(discovery(days + "another day,Impression,1\n"), std::nullopt);
}

TEST(AnalyticsSegments, TablesSplitAtTabsOrCommasWithoutQuoting) {
    using Rows = std::vector<DelimitedRow>;
    // In a table split at tabs a comma is ordinary text, so "1,234" stays one field.
    EXPECT_EQ(parseDelimitedTable("Date\tEvent\tCounts\r\n2024-03-01\tImpression\t1,234\r\n"),
              (Rows{{{"date", "2024-03-01"}, {"event", "Impression"}, {"counts", "1,234"}}}));
    EXPECT_EQ(parseDelimitedTable("Date,Event,Counts\n2024-03-01,Page View,5\n"),
              (Rows{{{"date", "2024-03-01"}, {"event", "Page View"}, {"counts", "5"}}}));
    // Quotes don't protect a comma: "a,b" in quotes splits into two fields, the stray quotes are
    // trimmed, and the second falls away because the header has only two columns. Spaces are
    // trimmed inside the quotes as well as outside.
    EXPECT_EQ(parseDelimitedTable("\"Date\" , \"Event\"\n\" 2024-03-01 \",\"a,b\"\n"),
              (Rows{{{"date", "2024-03-01"}, {"event", "a"}}}));
    // Short rows lack the last columns, long rows drop their extra fields, a repeated name takes the later field.
    EXPECT_EQ(parseDelimitedTable("A\tB\tA\n1\n1\t2\t3\t4\n"),
              (Rows{{{"a", "1"}}, {{"a", "3"}, {"b", "2"}}}));
    // Every kind of line break, empty lines dropped.
    EXPECT_EQ(parseDelimitedTable("\n\nK\rv1\n\nv2\r\nv3\x0bv4\x0cv5\xc2\x85v6\xe2\x80\xa8v7\xe2\x80\xa9v8"),
              (Rows{{{"k", "v1"}}, {{"k", "v2"}}, {{"k", "v3"}}, {{"k", "v4"}}, {{"k", "v5"}}, {{"k", "v6"}},
                    {{"k", "v7"}}, {{"k", "v8"}}}));
    EXPECT_EQ(parseDelimitedTable(""), Rows{});
    EXPECT_EQ(parseDelimitedTable("Date\tEvent\n\n"), Rows{});
    // Lower-casing reaches beyond ASCII, and applies to column names only: values keep their case,
    // as "Impression" does above.
    EXPECT_EQ(parseDelimitedTable("ÉVÉNEMENT\tX\nv\tw\n"), (Rows{{{"événement", "v"}, {"x", "w"}}}));
}

TEST(AnalyticsSegments, DiscoveryFilesTotalImpressionsAndPageViewsPerDay) {
    const std::string file = "Date\tEvent\tCounts\n"
                             "2024-03-01\tImpression\t2\n"
                             "2024-03-01\timpression (unique)\t3\n"
                             "2024-03-02\tPage View\t1.5\n"
                             "2024-03-01\tIMPRESSION\t5\n"
                             "2024-03-01\tTap\t100\n"
                             "2024-03-02\tPage view\t2e1\n";
    // Impressions are 2 + 3 + 5 = 10, so "impression (unique)" counts as well and case doesn't
    // matter. Page views are 1.5 + 20 = 21.5, and "Tap" is left out.
    EXPECT_EQ(discovery(file), (std::vector<MetricPoint>{point(MetricKind::storeImpressions, "2024-03-01", 10),
                                                         point(MetricKind::storePageViews, "2024-03-02", 21.5)}));
    EXPECT_EQ(discovery(zlibGzip(file)), discovery(file));
    // Install rows mean nothing in a discovery file, and no events give no points.
    EXPECT_EQ(discovery("Date\tEvent\tDownload Type\tCounts\n2024-03-01\tInstall\tFirst-time download\t3\n"),
              std::vector<MetricPoint>{});
    EXPECT_EQ(discovery(""), std::vector<MetricPoint>{});
}

TEST(AnalyticsSegments, InstallFilesCountFirstTimeDownloadsOnly) {
    const std::string file = "Date\tEvent\tDownload Type\tCounts\n"
                             "2024-03-01\tInstall\tFirst-time download\t3\n"
                             "2024-03-01\tINSTALL\tFIRST-TIME DOWNLOAD\t4\n"
                             "2024-03-01\tInstall\tRedownload\t8\n"
                             "2024-03-01\tDelete\tFirst-time download\t1\n"
                             "2024-03-01\tImpression\tFirst-time download\t1\n"
                             "2024-03-01\tInstall\n";
    // Only the first two rows count, 3 + 4 = 7. The others fail on the download type or the event,
    // and the last is too short to have a download type.
    EXPECT_EQ(analyticsSegmentPoints(file, AnalyticsReportFamily::installs),
              (std::vector<MetricPoint>{point(MetricKind::firstDownloads, "2024-03-01", 7)}));
    // Part of the name is enough for both columns. The keys are written in lower case because that
    // is how the parser delivers them.
    EXPECT_EQ(installMetricKind({{"event", "Auto-install"}, {"download type", "first-time"}}),
              MetricKind::firstDownloads);
    EXPECT_EQ(installMetricKind({{"event", "install"}}), std::nullopt);
    EXPECT_EQ(installMetricKind({}), std::nullopt);
}

TEST(AnalyticsSegments, OnlyCountsThatReadWhollyAsFiniteNumbersAreKept) {
    // An empty optional marks a text that must give no point. "nan", "inf" and "1e999" do read as
    // numbers in reply::decimalNumber, so they are dropped for not being finite; "1,234" and "5x"
    // fail earlier, on the characters left over.
    const std::vector<std::pair<std::string, std::optional<double>>> counts = {
        {"7", 7},          {"-2", -2},        {"1.5", 1.5},      {"1e3", 1000},      {"+4", 4},
        {"0x10", 16},      {"1,234", {}},     {"5\x01", {}},     {"\"\"", {}},       {"", {}},
        {"five", {}},      {"nan", {}},       {"NaN", {}},       {"inf", {}},        {"-infinity", {}},
        {"1e999", {}},     {"5x", {}},
    };
    for (const auto& [text, expected] : counts) {
        SCOPED_TRACE(text);
        const auto points = discovery("Date\tEvent\tCounts\n2024-03-01\tImpression\t" + text + "\n");
        ASSERT_TRUE(points);
        if (expected) {
            EXPECT_EQ(*points,
                      (std::vector<MetricPoint>{point(MetricKind::storeImpressions, "2024-03-01", *expected)}));
        } else {
            EXPECT_TRUE(points->empty());
        }
    }
    // Rows that are not counts leave the day's other rows their total.
    EXPECT_EQ(discovery("Date\tEvent\tCounts\n2024-03-01\tImpression\t2\n2024-03-01\tImpression\tnan\n"
                        "2024-03-01\tImpression\t-inf\n2024-03-01\tImpression\t3\n"),
              (std::vector<MetricPoint>{point(MetricKind::storeImpressions, "2024-03-01", 5)}));
    // A row without a count or a date is passed over; a total that overflows is no figure either.
    EXPECT_EQ(discovery("Date\tEvent\n2024-03-01\tImpression\n"), std::vector<MetricPoint>{});
    EXPECT_EQ(discovery("Event\tCounts\nImpression\t1\n"), std::vector<MetricPoint>{});
    // Each count is finite, but their sum of 2e308 is above the largest double, about 1.8e308, and
    // becomes infinite.
    EXPECT_EQ(discovery("Date\tEvent\tCounts\n2024-03-01\tImpression\t1e308\n2024-03-01\tImpression\t1e308\n"),
              std::vector<MetricPoint>{});
}

TEST(AnalyticsSegments, NumbersReadWhollyOrNotAtAll) {
    EXPECT_EQ(reply::decimalNumber("2.5"), 2.5);
    EXPECT_EQ(reply::decimalNumber("-1e-3"), -0.001);
    // The length 2 keeps the zero byte in the text; without it the string would be a plain "5" and
    // read as a number.
    const std::vector<std::string> texts = {" 5", "\t5", "\n5", "5 ", "", "5.0.0", std::string("5\0", 2), "1 000"};
    for (const auto& text : texts) {
        EXPECT_EQ(reply::decimalNumber(text), std::nullopt) << text;
    }
}

TEST(AnalyticsSegments, CountsReadTheSameInAnyLocale) {
    // The application runs in the owner's locale, which may write decimals with a comma.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text that the pointer leads to.
    const std::string saved = previous ? previous : "C";
    const bool switched = setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    // A reader that followed the locale would stop at the point in "1.5" and accept "2,5", for a
    // total of 2.5 instead of 1.5.
    const auto points = discovery("Date\tEvent\tCounts\n2024-03-01\tImpression\t1.5\n2024-03-01\tImpression\t2,5\n");
    // Restored before the skip and the check, so that tests run later in this process find the
    // locale they expect.
    setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(points, (std::vector<MetricPoint>{point(MetricKind::storeImpressions, "2024-03-01", 1.5)}));
}

TEST(AnalyticsSegments, InvalidUtf8IsReplacedNotRefused) {
    // The day is not checked as a date: the bad byte becomes U+FFFD and stays part of the point's
    // day.
    EXPECT_EQ(discovery("Date\tEvent\tCounts\n2024-03-01\xff\tImpression\t2\n"),
              (std::vector<MetricPoint>{point(MetricKind::storeImpressions, "2024-03-01\xef\xbf\xbd", 2)}));
}

TEST(AnalyticsSegments, ReportFamiliesByName) {
    // Names match by case, and "Standard" alone is not enough, as "App Sessions Standard" shows.
    // The "Detailed" form of a known report belongs to no family.
    const std::vector<std::pair<std::string, std::optional<AnalyticsReportFamily>>> names = {
        {"App Store Discovery and Engagement Standard", AnalyticsReportFamily::discoveryAndEngagement},
        {"App Store Discovery and Engagement Detailed", std::nullopt},
        {"App Store Installation and Deletion Standard", AnalyticsReportFamily::installs},
        {"App Store Install Standard", AnalyticsReportFamily::installs},
        {"App Store Installation and Deletion Detailed", std::nullopt},
        {"App Sessions Standard", std::nullopt},
        {"app store install standard", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, family] : names) EXPECT_EQ(analyticsReportFamily(name), family) << name;
}
