// HTML to text on ordinary and hostile markup, the readers of project folders on a generated project, and the
// secret filter on a public secret scanner's samples and on prompt-sized READMEs. All should grow linearly: compare
// the time per byte (or per file) across the sizes.
#include "context/CodeLayoutDetector.h"
#include "context/ProductContextBuilder.h"
#include "context/ProjectDocs.h"
#include "context/ProjectIconFinder.h"
#include "context/SecretFilter.h"
#include "context/tests/SecretSamples.h"
#include "core/HTMLText.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

std::string repeatTo(const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

const std::string ordinaryUnit =
    "<div class=\"card\" data-id=\"42\"><h2>Plan your week</h2><p>Tally keeps <b>every</b> count &amp; total in "
    "one place &mdash; <a href=\"/pricing\">see pricing</a>.</p>\n<!-- card end --><script>track('card', 42);"
    "</script><style>.card{margin:0}</style><svg viewBox=\"0 0 10 10\"><path d=\"M0 0L10 10\"/></svg></div>\n";

std::string hostile(int kind, std::size_t bytes) {
    switch (kind) {
    case 0: return repeatTo("<script a>", bytes);      // openings never closed
    case 1: return repeatTo("<!-- c ", bytes);         // comments never closed
    case 2: return repeatTo("1 < 2 ", bytes);          // less-than signs with no greater-than sign after them
    case 3: return repeatTo("<div><svg><style>", bytes); // deep nesting, nothing closed
    case 4: return repeatTo("<scrip<stylx</scrip", bytes);
    default: return repeatTo("<\xC5\xBF" "cript a></\xC5\xBF" "tyle>", bytes); // names only ICU can decide
    }
}

void HtmlOrdinary(benchmark::State& state) {
    const std::string page = repeatTo(ordinaryUnit, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::HTMLText::plainText(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(HtmlOrdinary)->Arg(512 << 10)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

void HtmlHostile(benchmark::State& state) {
    const std::string page = hostile(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::HTMLText::plainText(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(HtmlHostile)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {512 << 10, 2 << 20, 8 << 20}})
    ->ArgNames({"kind", "bytes"})
    ->Unit(benchmark::kMillisecond);

// A project of `files` files: an iOS app, an Android app and a web app, each with nested source folders of
// 25 files, plus dependency folders that the readers skip.
class GeneratedProject {
public:
    explicit GeneratedProject(int files) {
        std::string pattern = (fs::temp_directory_path() / "bw-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        root_ = pattern;
        write("README.md", "# Tally\n" + repeatTo("Counts things for teams. ", 20000));
        write("PRODUCT.md", "<!-- brackenwright-format: 1 -->\n# Product: Tally\n## Platforms\n- iPhone: ios\n");
        write("ios/Tally.xcodeproj/project.pbxproj", "x");
        write("ios/Tally/Assets.xcassets/AppIcon.appiconset/Contents.json",
              R"({"images":[{"filename":"icon.png","size":"1024x1024","scale":"1x"}]})");
        write("ios/Tally/Assets.xcassets/AppIcon.appiconset/icon.png", "png");
        write("android/build.gradle.kts", "x");
        write("android/app/src/main/res/mipmap-xxxhdpi/ic_launcher.png", "png");
        write("web/package.json", "{}");
        write("web/public/apple-touch-icon.png", "png");
        const char* apps[] = {"ios/Tally/Sources", "android/app/src/main/java", "web/src", "web/node_modules"};
        for (int i = 0; i < files - 11; ++i) {
            const std::string folder = std::string(apps[i % 4]) + "/m" + std::to_string(i / 100) + "/f" +
                                       std::to_string((i / 25) % 4);
            write(folder + "/File" + std::to_string(i) + ".swift", "let x = 1\n");
        }
    }
    ~GeneratedProject() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    void write(const std::string& relative, const std::string& content) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    fs::path root_;
};

// One generated project per size, kept for the whole run.
const GeneratedProject& project(int files) {
    static std::map<int, std::unique_ptr<GeneratedProject>> projects;
    auto& slot = projects[files];
    if (!slot) slot = std::make_unique<GeneratedProject>(files);
    return *slot;
}

void ContextBuilder(benchmark::State& state) {
    const fs::path root = project(static_cast<int>(state.range(0))).root();
    bw::PortfolioEntry entry;
    entry.product.name = "Tally";
    const bw::ProductContextBuilder builder{
        [](const std::string&) -> std::string { throw std::runtime_error("offline"); }};
    for (auto _ : state) {
        benchmark::DoNotOptimize(builder.productMaterial(entry, {root, root / "ios", root / "web"}));
        benchmark::DoNotOptimize(bw::ProjectDocs::findProductFile(root / "ios/Tally/Sources", 3));
    }
}

void CountNewerSourceFiles(benchmark::State& state) {
    const fs::path root = project(static_cast<int>(state.range(0))).root();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bw::ProjectDocs::countNewerSourceFiles(bw::Date{}, {root}, 20000));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void DetectCodeLayout(benchmark::State& state) {
    const fs::path root = project(static_cast<int>(state.range(0))).root();
    for (auto _ : state) benchmark::DoNotOptimize(bw::CodeLayoutDetector::detectCodeLayout(root, 3));
}

void FindProjectIcon(benchmark::State& state) {
    bw::CodeLocation location;
    location.path = project(static_cast<int>(state.range(0))).root().string();
    for (auto _ : state) benchmark::DoNotOptimize(bw::ProjectIconFinder::findProjectIcon({location}, 8, 40000));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(ContextBuilder)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(CountNewerSourceFiles)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(DetectCodeLayout)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(FindProjectIcon)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The secret filter over the samples of a public secret scanner's rule set (context/tests/fixtures/
// secret-samples.tsv): the time per sample document, and as counters the shares caught (named in an assignment,
// bare in a sentence, the scanner's own sample lines, issuer-prefixed tokens in each form) and the share of harmless
// look-alikes left unchanged.
void SecretFilterSamples(benchmark::State& state) {
    const std::vector<bw::secretsamples::Sample> samples = bw::secretsamples::load();
    if (samples.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    int documents = 0;
    bw::secretsamples::Scores scores;
    for (auto _ : state) {
        documents = 0;
        scores = bw::secretsamples::score(samples, [&](const std::string& text) {
            ++documents;
            return bw::SecretFilter::redact(text);
        });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * documents);
    state.counters["documents"] = documents;
    state.counters["named"] = scores.named.share();
    state.counters["bare"] = scores.bare.share();
    state.counters["lines"] = scores.lines.share();
    state.counters["harmless"] = scores.harmless.share();
    state.counters["tokens_named"] = scores.tokensNamed.share();
    state.counters["tokens_bare"] = scores.tokensBare.share();
    state.counters["tokens_quoted"] = scores.tokensQuoted.share();
    state.counters["per_document"] = benchmark::Counter(static_cast<double>(documents),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(SecretFilterSamples)->Unit(benchmark::kMillisecond);

// A README of the given size: prose, code blocks, configuration and links, with the scanner's sample lines
// (secrets and look-alikes) in it: `perUnit` of them after each section of about 600 bytes when positive, one after
// every `-perUnit` sections when negative.
std::string readme(std::size_t bytes, int perUnit) {
    const std::vector<bw::secretsamples::Sample> samples = bw::secretsamples::load();
    std::string unit =
        "## Getting started\n\nTally counts things for teams. Install it with `brew install tally`, then run "
        "`tally init` in your project. See https://github.com/example/tally/blob/main/docs/GettingStarted.md and "
        "the [API reference](https://api.example.com/v2/reference#counters).\n\n```yaml\nserver:\n  port: 8080\n"
        "  host: tally.internal.example.com\n  max_tokens: 4096\n  api_key: ${TALLY_API_KEY}\n  log_level: debug\n"
        "```\n\n| Option | Default |\n|---|---|\n| `--count` | 10 |\n| `--token-file` | ~/.tally/token |\n\n";
    std::string out;
    std::size_t next = 0;
    for (int section = 0; out.size() < bytes; ++section) {
        out += unit;
        const int count = perUnit > 0 ? perUnit : section % -perUnit == 0 ? 1 : 0;
        for (int i = 0; i < count && !samples.empty(); ++i, ++next) {
            const auto& sample = samples[(next * 37) % samples.size()];
            std::string plain;
            bw::secretsamples::markedSecrets(sample.text, plain);
            out += plain + "\n\n";
        }
    }
    return out;
}

// A README as projects write them (a sample line in every sixth section) and one crowded with them (four in every
// section, half its text).
void SecretFilterReadme(benchmark::State& state) {
    const std::string text = readme(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::SecretFilter::redact(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(SecretFilterReadme)
    ->ArgsProduct({{8 << 10, 100 << 10, 400 << 10}, {-6, 4}})
    ->ArgNames({"bytes", "samples"})
    ->Unit(benchmark::kMillisecond);

// Hostile texts: each a unit the scanner could be made to read again and again, repeated on one line
// (`lines` 0) or one to a line (`lines` 1), from 64 KiB to 4 MiB: the time per byte should not grow with the size.
const std::vector<std::string>& hostileUnits() {
    static const std::vector<std::string> units = {
        "psexec ", "password=", "Bearer a1", "ghp_ghp_", "a:b@", "curl -u ", "Q~1Q~", "  k: YWRtaW46cGFzc3dvcmQ=",
        "aB3dE9fG", "://a:", "\"password\": \"", "<apiKey>", "API_TOKEN=<<EOF ", "secret: | ", "\" == password ",
        "\\\"", "`", "key=\"ApiKey\" value=", "-----BEGIN ", "token: \"", "sk_live_", "x.y.", "${a", "data:",
        // The other forms a value is given in, and the other armours of a key block.
        "if (apiKey == \"", "password = @\"", "char secret[] = \"", "<secret>{", "name token - '",
        "the signing secret is ", "-----begin ", "---- BEGIN ", "PuTTY-User-Key-File-2:",
    };
    return units;
}

void SecretFilterHostile(benchmark::State& state) {
    const std::string& unit = hostileUnits()[static_cast<std::size_t>(state.range(0))];
    const std::string line = state.range(1) == 1 ? unit + "\n" : unit;
    std::string text = (unit.find("k: ") != std::string::npos ? "kind: Secret\ndata:\n" : "") +
                       repeatTo(line, static_cast<std::size_t>(state.range(2)));
    state.SetLabel(unit);
    for (auto _ : state) benchmark::DoNotOptimize(bw::SecretFilter::redact(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(SecretFilterHostile)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(hostileUnits().size()) - 1, 1), {0, 1},
                   {64 << 10, 1 << 20, 4 << 20}})
    ->ArgNames({"shape", "lines", "bytes"})
    ->Unit(benchmark::kMillisecond);

// A real README (the project's own), repeated to the size.
void SecretFilterRealReadme(benchmark::State& state) {
    const char* root = std::getenv("BW_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : BW_SOURCE_DIR_DEFAULT) + "/README.md", std::ios::binary);
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (readme.empty()) {
        state.SkipWithError("no README");
        return;
    }
    const std::string text = repeatTo(readme, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bw::SecretFilter::redact(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(SecretFilterRealReadme)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace
