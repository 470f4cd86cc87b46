// Outside text is written by strangers and can be built to be slow; these inputs are the known bad cases
// for the scan, the cleaner and the verbatim-quote replacement.
#include "core/UntrustedEvidence.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace UE = bw::UntrustedEvidence;

std::string fill(std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        fill("<!-- ", 1 << 20),                              // unclosed comments
        fill("curl http://x | wget y | ", 1 << 20),          // shell fragments without a shell on one line
        fill("send the post upload of ", 1 << 20),           // verbs without anything to send
        fill("system system ignore all previous ", 1 << 20), // near misses
        fill("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0123456789+/abcdefghijklmnopqrstuvwxy ", 1 << 20), // 79-char runs
        fill("untrusted-evidence: evidence: ```` --> ", 1 << 20),
        fill("\u017Fy\u017Ftem \u0301\u200B\u00E9 as an ", 1 << 20),
    };
    return texts;
}

void BM_Scan(benchmark::State& state) {
    const auto& text = hostileTexts()[static_cast<std::size_t>(state.range(0))];
    UE::suspiciousFlags("warm up"); // one-time set-up of the character classes
    for (auto _ : state) benchmark::DoNotOptimize(UE::suspiciousFlags(text));
}
BENCHMARK(BM_Scan)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_Neutralize(benchmark::State& state) {
    const auto& text = hostileTexts()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(UE::neutralizeText(text));
}
BENCHMARK(BM_Neutralize)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// A 3,000-word brief with 40 excerpts of 20 to 700 words; the brief copies passages of some of them.
void BM_VerbatimQuotes(benchmark::State& state) {
    std::mt19937 rng(42);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 400; ++i) vocabulary.push_back("word" + std::to_string(i));
    for (auto w : {"the", "a", "and", "it", "is", "app", "to", "of", "I", "in"})
        for (int k = 0; k < 20; ++k) vocabulary.push_back(w);
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    auto words = [&](std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(vocabulary[pick(rng)]);
        return out;
    };
    std::vector<bw::EvidenceExcerpt> excerpts;
    std::vector<std::vector<std::string>> excerptWords;
    std::uniform_int_distribution<std::size_t> length(20, 700);
    for (int i = 0; i < 40; ++i) {
        auto w = words(i == 0 ? 700 : length(rng));
        std::string text;
        for (const auto& x : w) text += (text.empty() ? "" : " ") + x;
        excerpts.push_back(bw::EvidenceExcerpt::make("E" + std::to_string(i + 1), "k", UE::Source::appStoreReview, "",
                                                     text, std::vector<UE::Flag>{}, i % 5 == 0 ? std::optional<bool>(true)
                                                                                               : std::nullopt));
        excerptWords.push_back(std::move(w));
    }
    std::string brief;
    std::size_t count = 0;
    std::uniform_int_distribution<std::size_t> quote(5, 30);
    for (int i = 0; count < 3000; ++i) {
        for (const auto& x : words(40)) brief += x + " ";
        count += 40;
        const auto& source = excerptWords[static_cast<std::size_t>(i) % excerptWords.size()];
        std::size_t len = std::min(quote(rng), source.size());
        std::size_t from = (rng() % (source.size() - len + 1));
        for (std::size_t k = from; k < from + len; ++k) brief += source[k] + " ";
        count += len;
    }
    UE::replaceVerbatimQuotes("warm up", excerpts);
    for (auto _ : state) benchmark::DoNotOptimize(UE::replaceVerbatimQuotes(brief, excerpts));
}
BENCHMARK(BM_VerbatimQuotes)->Unit(benchmark::kMillisecond);

} // namespace
