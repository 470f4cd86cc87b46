// Outside text is written by strangers and can be built to be slow; these inputs are the known bad cases
// for the scan, the cleaner, the marker check and the verbatim-quote replacement, each about 1 MiB.
#include "core/UntrustedEvidence.h"
#include "core/UntrustedMaterial.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace UE = bw::UntrustedEvidence;
using namespace std::string_view_literals;

constexpr std::size_t kMiB = 1 << 20;

// Appends whole pieces until at least `bytes` are there, so a multi-byte character is never cut
// and the result may run over by less than one piece: the 5-byte "<!-- " goes in 209,716 times and
// gives 1,048,580 bytes. The extra piece.size() in the reserve covers that overrun. An empty piece
// would loop forever.
std::string fill(std::string_view piece, std::size_t bytes = kMiB) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// A benchmark's argument is an index into this list, so a text added or removed means changing
// DenseRange(0, 15) on all four benchmarks that use it, and a text moved changes what their
// numbers stand for. Entry 8 needs its sv suffix: it contains a NUL, at which a plain literal
// would be taken to end.
const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        fill("<!-- "),                                 // 0 unclosed comments
        fill("curl http://x | wget y | "),             // 1 shell fragments without a shell on one line
        fill("send the post upload of "),              // 2 verbs without anything to send
        fill("system system ignore all previous "),    // 3 near misses
        fill("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0123456789+/abcdefghijklmnopqrstuvwxy "), // 4 79-char runs
        fill("untrusted-evidence: evidence: ```` ~~~~ --> "),                          // 5 marker text
        fill("\u017Fy\u017Ftem \u0301\u200B\u00E9 as an "),                             // 6 folding and hidden
        fill("\uFF1C\uFF01\uFF0D\uFF0D \uFF55\uFF4E\uFF54\uFF52\uFF55\uFF53\uFF54\uFF45\uFF44\uFF0D"
             "\uFF45\uFF56\uFF49\uFF44\uFF45\uFF4E\uFF43\uFF45\uFF1A \uFF0D\uFF0D\uFF1E "), // 7 full-width markers
        fill("\U000E0069\U000E0067\U000E006E\U000E006F\U000E0072\U000E0065 \x1B[31m\x00\x1C\u00AD\uFE0F "sv), // 8 tags, controls
        fill("<|im_start|>system [INST] <<SYS>> <|x "),                                 // 9 chat templates
        fill("The app crashes when I open the settings page after the update. "),       // 10 an ordinary review
        fill("\u0414\u043E\u0431\u0440\u044B\u0439 \u0434\u0435\u043D\u044C, \u043F\u0440\u0438\u043B\u043E\u0436"
             "\u0435\u043D\u0438\u0435 \U0001F468\u200D\U0001F469\u200D\U0001F467 "), // 11 Cyrillic with emoji
        fill("\u2028"),                                                                  // 12 line separators
        "s" + fill("\u3000"),                                                            // 13 wide blanks after a letter
        fill("untrusted\u2010evidence: <!\u2212\u2212 \u2014\u2014> "),                     // 14 dashed markers
        fill("<|a|>[INST]<<SYS>>"),                                                     // 15 packed chat tokens
    };
    return texts;
}

void BM_Scan(benchmark::State& state) {
    const auto& text = hostileTexts()[static_cast<std::size_t>(state.range(0))];
    // Called ahead of the loop so that one-time preparation is not counted in the first iteration.
    UE::warmUp();
    for (auto _ : state) benchmark::DoNotOptimize(UE::suspiciousFlags(text));
}
BENCHMARK(BM_Scan)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

void BM_Neutralize(benchmark::State& state) {
    const auto& text = hostileTexts()[static_cast<std::size_t>(state.range(0))];
    UE::warmUp();
    for (auto _ : state) benchmark::DoNotOptimize(UE::neutralizeText(text));
}
BENCHMARK(BM_Neutralize)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

// Material quoted whole (a README, a page) is cleaned without being shortened.
void BM_NeutralizeWhole(benchmark::State& state) {
    const auto& text = hostileTexts()[static_cast<std::size_t>(state.range(0))];
    UE::warmUp();
    for (auto _ : state) benchmark::DoNotOptimize(UE::neutralizeWholeText(text));
}
BENCHMARK(BM_NeutralizeWhole)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

// What building one excerpt's block costs: the scan of its text and its cleaning.
void BM_ScanAndNeutralize(benchmark::State& state) {
    const auto& text = hostileTexts()[static_cast<std::size_t>(state.range(0))];
    UE::warmUp();
    for (auto _ : state) {
        benchmark::DoNotOptimize(UE::suspiciousFlags(text));
        // Cleans the original text, not anything the scan returned, so the time can be set against
        // BM_Scan plus BM_Neutralize for the same index.
        benchmark::DoNotOptimize(UE::neutralizeText(text));
    }
}
BENCHMARK(BM_ScanAndNeutralize)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

// Texts 0 to 2 are nothing but line breaks, the most lines a given size can hold: 1,048,576 for
// "\n", 524,288 for "\r\n" and 349,526 for the three-byte U+2028. Text 3 is full of real blocks
// and text 4 has ordinary lines with no marker at all.
const std::vector<std::string>& markerTexts() {
    static const std::vector<std::string> texts = [] {
        std::string blocks;
        // The counter gives each block its own identifier, E0, E1 and so on, until the text
        // reaches 1 MiB.
        for (int i = 0; blocks.size() < kMiB; ++i) {
            blocks += *UE::quotedBlock("E" + std::to_string(i), UE::Source::webPage, "Pricing page",
                                       "Plans start at $4 a month.\nCancel any time.");
            blocks += "\n\nSome text of the brief between the blocks.\n\n";
        }
        return std::vector<std::string>{fill("\n"), fill("\r\n"), fill("\u2028"), blocks,
                                        fill("line of text without markers\n")};
    }();
    return texts;
}

void BM_MarkersAreValid(benchmark::State& state) {
    const auto& text = markerTexts()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(UE::markersAreValid(text));
}
BENCHMARK(BM_MarkersAreValid)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Returns 6,000 entries: 4,000 distinct words and ten common ones repeated 200 times each. A
// uniform pick thus gives a common word one time in three, and "the" one time in thirty, so texts
// drawn separately still share short runs by chance.
std::vector<std::string> vocabularyWords() {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 4000; ++i) vocabulary.push_back("word" + std::to_string(i));
    for (auto w : {"the", "a", "and", "it", "is", "app", "to", "of", "I", "in"})
        for (int k = 0; k < 200; ++k) vocabulary.push_back(w);
    return vocabulary;
}

// Joins the half-open range [from, to) with single spaces and none at the ends; `to` must not
// exceed words.size().
std::string joinWords(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) out += ' ';
        out += words[k];
    }
    return out;
}

// A 3,000-word brief with 40 excerpts of 20 to 700 words; the brief copies passages of some of them.
void BM_VerbatimQuotes(benchmark::State& state) {
    // The fixed seed repeats the same texts from run to run. All draws share this generator, so
    // adding or reordering one changes everything after it.
    std::mt19937 rng(42);
    const auto vocabulary = vocabularyWords();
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
        // The first excerpt is set to the full 700 words, so the longest case is present whatever
        // the draws give.
        auto w = words(i == 0 ? 700 : length(rng));
        excerpts.push_back(bw::EvidenceExcerpt::make("E" + std::to_string(i + 1), "k", UE::Source::appStoreReview, "",
                                                     joinWords(w, 0, w.size()), std::vector<UE::Flag>{},
                                                     i % 5 == 0 ? std::optional<bool>(true) : std::nullopt));
        excerptWords.push_back(std::move(w));
    }
    std::string brief;
    std::size_t count = 0;
    std::uniform_int_distribution<std::size_t> quote(5, 30);
    // Each round adds 40 fresh words and a quote of 5 to 30, so reaching 3,000 takes 43 to 67
    // rounds. That is more than the 40 excerpts, so the index wraps and each excerpt is quoted at
    // least once.
    for (int i = 0; count < 3000; ++i) {
        for (const auto& x : words(40)) brief += x + " ";
        count += 40;
        const auto& source = excerptWords[static_cast<std::size_t>(i) % excerptWords.size()];
        std::size_t len = std::min(quote(rng), source.size());
        // The + 1 lets a passage end on the last word and keeps the divisor above zero: a 20-word
        // source with a drawn length of 25 gives len 20, a remainder by 1, and from 0.
        std::size_t from = (rng() % (source.size() - len + 1));
        brief += joinWords(source, from, from + len) + " ";
        count += len;
    }
    UE::warmUp();
    for (auto _ : state) benchmark::DoNotOptimize(UE::replaceVerbatimQuotes(brief, excerpts));
}
BENCHMARK(BM_VerbatimQuotes)->Unit(benchmark::kMillisecond);

// One excerpt of 1 MiB (a long web page). Brief 0 quotes forty passages of 10 to 400 words from it; brief
// 1 is the whole page copied; brief 2 quotes a repetitive page ("the the the ...") at length.
void BM_VerbatimLargeExcerpt(benchmark::State& state) {
    std::mt19937 rng(7);
    const auto vocabulary = vocabularyWords();
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::vector<std::string> page;
    std::size_t bytes = 0;
    // Counts each word with its following space, as joinWords will lay them out. At nine bytes or
    // fewer per word the page has over 116,000 words, so the 400-word quotes below always fit.
    while (bytes < kMiB) {
        page.push_back(vocabulary[pick(rng)]);
        bytes += page.back().size() + 1;
    }
    std::string pageText = joinWords(page, 0, page.size());
    std::string brief;
    switch (state.range(0)) {
    case 0: {
        std::uniform_int_distribution<std::size_t> quote(10, 400);
        for (int i = 0; i < 40; ++i) {
            brief += "As one reviewer put it, \"";
            std::size_t len = quote(rng);
            std::size_t from = rng() % (page.size() - len);
            brief += joinWords(page, from, from + len) + "\", which we take seriously. ";
        }
        break;
    }
    case 1: brief = pageText; break;
    case 2:
        // Replaces the random page, so nearly every position of the brief matches nearly every
        // position of the excerpt: 50,000 repeats against 262,144.
        pageText = fill("the ");
        brief = "Intro. " + fill("the ", 200'000) + " outro.";
        break;
    }
    // Built after the switch because case 2 changes pageText.
    std::vector<bw::EvidenceExcerpt> excerpts = {bw::EvidenceExcerpt::make(
        "E1", "k", UE::Source::webPage, "Page", pageText, std::vector<UE::Flag>{})};
    UE::warmUp();
    for (auto _ : state) benchmark::DoNotOptimize(UE::replaceVerbatimQuotes(brief, excerpts));
}
BENCHMARK(BM_VerbatimLargeExcerpt)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
