// Personal-data scrubbing of review texts (typical and the longest the stores allow, with long runs that
// nearly match, and hostile runs of 64k characters), decoding of a full customer-reviews feed page, and reading
// an analytics segment file (a real-shaped one and one whose header is a long run of commas; run the latter alone
// under /usr/bin/time -v for its peak memory).
#include "connectors/AnalyticsSegments.h"
#include "connectors/AppStoreFeedConnector.h"
#include "connectors/PersonalDataScrubber.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

namespace {

std::string typicalReview() {
    return "I used this every day for a year. Since the last update (3.4.1) syncing loses my streaks, and support "
           "at help@example.com never answered. Called +1 (555) 123-4567 twice. Please fix, it was my favourite!";
}

// About 6,000 characters of digits and dashes without a closing digit, and words glued to an at sign without a
// domain: both patterns try long runs from many starting points.
std::string hardReview() {
    std::string text;
    while (text.size() < 6000) text += "12-34-56-78 - - ";
    text += "averyveryverylongwordwithoutanydomain@";
    return text;
}

std::string feedPageBody(int entries) {
    std::string body = R"({"feed":{"entry":[{"im:name":{"label":"Tally"},"id":{"label":"https://apps.apple.com/us/app/id1"}})";
    for (int i = 0; i < entries; ++i) {
        body += R"(,{"author":{"name":{"label":"user"}},"updated":{"label":"2024-03-05T21:12:56-07:00"},)"
                R"("im:rating":{"label":"3"},"im:version":{"label":"3.4.1"},"id":{"label":")" +
                std::to_string(10000000000LL + i) +
                R"("},"title":{"label":"同期が遅い 😀"},"content":{"label":"アプリは好きですが、同期に時間がかかります。\n)"
                R"(The widgets are great but syncing loses my streaks every other day.","attributes":{"type":"text"}}})";
    }
    return body + "]}}";
}

// A discovery and engagement segment file as the service writes one: a tab-separated table with a row per day,
// event, page type, source type and territory, gzip-compressed.
std::string discoverySegmentFile(int rows) {
    std::string table = "Date\tApp Name\tApp Apple Identifier\tEvent\tPage Type\tSource Type\tEngagement Type\t"
                        "Device\tPlatform Version\tTerritory\tCounts\tUnique Counts\n";
    const char* events[] = {"Impression", "Page view", "Tap"};
    for (int i = 0; i < rows; ++i) {
        table += "2024-02-" + std::to_string(10 + i % 19) + "\tTally\t1234567890\t" + events[i % 3] +
                 "\tProduct page\tApp Store search\t\tiPhone\tiOS 17.3\tGB\t" + std::to_string(i % 97) + "\t" +
                 std::to_string(i % 41) + "\n";
    }
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    std::string gzip(deflateBound(&stream, static_cast<uLong>(table.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(table.data());
    stream.avail_in = static_cast<uInt>(table.size());
    stream.next_out = reinterpret_cast<Bytef*>(gzip.data());
    stream.avail_out = static_cast<uInt>(gzip.size());
    deflate(&stream, Z_FINISH);
    gzip.resize(stream.total_out);
    deflateEnd(&stream);
    return gzip;
}

} // namespace

static void ScrubTypicalReview(benchmark::State& state) {
    const auto text = typicalReview();
    for (auto _ : state) benchmark::DoNotOptimize(bw::PersonalDataScrubber::scrubPersonalData(text));
}
BENCHMARK(ScrubTypicalReview);

static void ScrubLongestHardReview(benchmark::State& state) {
    const auto text = hardReview();
    for (auto _ : state) benchmark::DoNotOptimize(bw::PersonalDataScrubber::scrubPersonalData(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ScrubLongestHardReview);

// 64k characters of one shape that both patterns start on everywhere and never finish.
std::string hostileRun(int shape) {
    constexpr std::size_t length = 64 * 1024;
    switch (shape) {
    case 0: return std::string(length, 'a');                       // an address's local part without "@"
    case 1: return "a@" + std::string(length, 'b');                 // a domain without a dot
    case 2: {
        std::string text;
        while (text.size() < length) text += "1 (";                // telephone characters ending in no digit
        return text;
    }
    default: return std::string(length, '(');
    }
}

static void ScrubHostileRun(benchmark::State& state) {
    const auto text = hostileRun(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::PersonalDataScrubber::scrubPersonalData(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ScrubHostileRun)->DenseRange(0, 3);

static void ParseFeedPage(benchmark::State& state) {
    const auto body = feedPageBody(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::AppStoreFeedConnector::parseFeed(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(ParseFeedPage)->Arg(50);

static void ReadAnalyticsSegmentFile(benchmark::State& state) {
    const auto file = discoverySegmentFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bw::analyticsSegmentPoints(file, bw::AnalyticsReportFamily::discoveryAndEngagement));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(ReadAnalyticsSegmentFile)->Arg(10000);

// A header of commas as long as the file may inflate to, then one row: 64 KiB of gzip.
static void ReadCommaBombSegmentFile(benchmark::State& state) {
    const std::string table = std::string(bw::maxInflatedSegmentBytes - 64, ',') + "\n2024-03-01,Impression,1\n";
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY);
    std::string gzip(deflateBound(&stream, static_cast<uLong>(table.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(table.data()));
    stream.avail_in = static_cast<uInt>(table.size());
    stream.next_out = reinterpret_cast<Bytef*>(gzip.data());
    stream.avail_out = static_cast<uInt>(gzip.size());
    deflate(&stream, Z_FINISH);
    gzip.resize(stream.total_out);
    deflateEnd(&stream);
    state.counters["gzipBytes"] = static_cast<double>(gzip.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bw::analyticsSegmentPoints(gzip, bw::AnalyticsReportFamily::discoveryAndEngagement));
    }
}
BENCHMARK(ReadCommaBombSegmentFile)->Unit(benchmark::kMillisecond);
