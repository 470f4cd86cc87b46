// HTML to text on ordinary and hostile markup, and the readers of project folders on a generated project.
// Both should grow linearly: compare the time per byte (or per file) across the sizes.
#include "context/CodeLayoutDetector.h"
#include "context/ProductContextBuilder.h"
#include "context/ProjectDocs.h"
#include "context/ProjectIconFinder.h"
#include "core/HTMLText.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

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

} // namespace
