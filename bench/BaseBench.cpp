// Grapheme counting and strict JSON decoding over a large document.
#include "base/JsonCoding.h"
#include "base/Text.h"

#include <benchmark/benchmark.h>

namespace bw {

struct Row {
    bw::Uuid id;
    std::string title;
    int count = 0;
    double score = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    bool operator==(const Row&) const = default;
};

Json encodeJson(const Row& r) {
    Json j = Json::object();
    json::put(j, "id", r.id);
    json::put(j, "title", r.title);
    json::put(j, "count", r.count);
    json::put(j, "score", r.score);
    json::put(j, "note", r.note);
    json::put(j, "tags", r.tags);
    return j;
}
Row decodeJson(const Json& j, JsonTag<Row>) {
    return {json::required<Uuid>(j, "id"), json::required<std::string>(j, "title"), json::required<int>(j, "count"),
            json::required<double>(j, "score"), json::optional<std::string>(j, "note"),
            json::required<std::vector<std::string>>(j, "tags")};
}
} // namespace bw

static void GraphemeCount(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i) text += "Caf\u00e9 e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA ok ";
    for (auto _ : state) benchmark::DoNotOptimize(bw::text::graphemeCount(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(GraphemeCount)->Arg(10)->Arg(10000);

static void StrictJsonDecode(benchmark::State& state) {
    std::vector<bw::Row> rows;
    for (int i = 0; i < state.range(0); ++i) {
        rows.push_back({bw::Uuid::random(), "Row " + std::to_string(i), i, i * 0.5,
                        i % 2 ? std::optional<std::string>("note") : std::nullopt, {"a", "b", "c"}});
    }
    std::string text = bw::json::encodeText(rows);
    for (auto _ : state) benchmark::DoNotOptimize(bw::json::decodeText<std::vector<bw::Row>>(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(StrictJsonDecode)->Arg(20000);
