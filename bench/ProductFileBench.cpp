// Reading PRODUCT.md: a file of ordinary capability lines, and lines with long runs of blanks.
#include "core/ProductFile.h"

#include <benchmark/benchmark.h>

#include <string>

static void ProductFileCapabilities(benchmark::State& state) {
    std::string text = "<!-- brackenwright-format: 1 -->\n# Product: Notes\n## Capabilities\n";
    for (int i = 0; i < state.range(0); ++i) {
        text += "- [built] Sign in " + std::to_string(i) + " (iPhone, Mac): Lets people sign in. Files: A, B\n";
        text += "- [partial] Export: CSV (Watch): Exports a note\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(bw::ProductFile::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ProductFileCapabilities)->Arg(1000);

// "- [built] x", n blanks and "y": no form fits, and every split of the blanks is a candidate.
static void CapabilityLineOfBlanks(benchmark::State& state) {
    const std::string line = "- [built] x" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "y";
    for (auto _ : state) benchmark::DoNotOptimize(bw::ProductFile::parseCapabilityLine(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(CapabilityLineOfBlanks)->Arg(16000)->Arg(32000)->Unit(benchmark::kMillisecond);
