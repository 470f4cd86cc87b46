// Personal-data scrubbing of review texts (typical and the longest the stores allow, with long runs that
// nearly match) and decoding of a full customer-reviews feed page.
#include "connectors/AppStoreFeedConnector.h"
#include "connectors/PersonalDataScrubber.h"

#include <benchmark/benchmark.h>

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

static void ParseFeedPage(benchmark::State& state) {
    const auto body = feedPageBody(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::AppStoreFeedConnector::parseFeed(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(ParseFeedPage)->Arg(50);
