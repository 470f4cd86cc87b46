// Exporting a ten-slide screenshot set to eight store destinations at their real sizes (67 outputs drawn on
// the worker pool, written, read back and hashed), and, for the share spent encoding, PNG-encoding the same
// number of outputs of those sizes one after another.
#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "evolution/ScreenshotExport.h"
#include "slide-render/SlideFiles.h"
#include "store/ScreenLibrary.h"

#include <QBuffer>
#include <QColorSpace>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

namespace {

using namespace bw;

// The statics make repeated calls harmless: the application is created on the first call and kept.
// QGuiApplication holds on to argc and argv, so these must live as long as it does and cannot be
// ordinary locals.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_ScreenshotExportBench";
    static char* argv[] = {name, nullptr};
    [[maybe_unused]] static const QGuiApplication* application = [] {
        // Has to be set before the application is constructed, which is when Qt picks its platform
        // plugin; offscreen lets the benchmark run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
}

// Draws a header and twelve bars in proportion to the size, so one routine serves portrait and
// landscape screens. At a height of 2796 the bars are 116 pixels tall, start at 466 and end at
// 2504, inside the image.
std::vector<std::uint8_t> screenPNG(int width, int height) {
    QImage screen(width, height, QImage::Format_RGB32);
    screen.setColorSpace(QColorSpace(QColorSpace::SRgb));
    screen.fill(QColor(246, 246, 248));
    QPainter painter(&screen);
    painter.fillRect(0, 0, width, height / 8, QColor(40, 90, 200));
    for (int row = 0; row < 12; ++row)
        painter.fillRect(width / 20, height / 6 + row * height / 16, width * 9 / 10, height / 24, QColor(220, 224, 232));
    // The painter must finish with the image before it is encoded and returned from here.
    painter.end();
    return *SlideRenderer::pngData(screen);
}

// The library starts with an empty path because its folder is known only once the constructor has
// made the temporary root; it is replaced there before anything is saved.
struct Fixture {
    std::filesystem::path root;
    ScreenLibrary library{""};
    Uuid product = Uuid::random();
    std::vector<ScreenCapture> screens;
    ScreenshotSet set;
    std::vector<ScreenshotRule> destinations;

    Fixture() {
        // mkdtemp overwrites the X characters in place with a unique suffix, so the pattern must
        // be a modifiable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-export-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        library = ScreenLibrary(root / "Screens");
        // Encodes the picture once and saves it once per copy, so copies have equal pixels but
        // their own capture id and their own save.
        const auto add = [&](ScreenshotDevice device, int width, int height, int copies) {
            const std::vector<std::uint8_t> bytes = screenPNG(width, height);
            for (int i = 0; i < copies; ++i) {
                ScreenCapture capture;
                capture.id = Uuid::random();
                capture.productID = product;
                capture.source = ScreenSource::owner;
                capture.deviceClass = device;
                capture.fileName = library.save(bytes, product, "png");
                capture.pixelWidth = width;
                capture.pixelHeight = height;
                screens.push_back(capture);
            }
        };
        // Must stay the first call: the slides below refer to screens[0], which is this iPhone
        // capture. The five calls make nine captures.
        add(ScreenshotDevice::iPhone, 1290, 2796, 1);
        add(ScreenshotDevice::iPad, 2064, 2752, 1);
        add(ScreenshotDevice::mac, 2880, 1800, 1);
        add(ScreenshotDevice::phone, 1080, 1920, 2);
        add(ScreenshotDevice::tablet, 1080, 1920, 4);
        set = ScreenshotSet::make(Uuid::random(), product, Uuid::random(), std::chrono::system_clock::now());
        set.style = ScreenshotStyle{.background = "#1E3A5F", .gradientEnd = "#0B1A2E", .foreground = "#FFFFFF"};
        for (int i = 1; i <= 10; ++i)
            set.slides.push_back(ScreenshotSlide::make(Uuid::random(), "Plan every habit " + std::to_string(i),
                                                       "Streaks that keep you going", screens[0].id, "Why"));
        // The outer loop runs over the rules, so the destinations follow the order of the rules
        // and not that of the id list. An id that no rule carries is simply left out.
        for (const ScreenshotRule& rule : ScreenshotRules::all()) {
            for (const char* id : {"iphone63", "iphone69", "iphone65", "ipad13", "mac", "phone", "tablet7", "feature"})
                if (rule.id == id) destinations.push_back(rule);
        }
    }
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // which matters in a destructor.
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_ExportTenSlidesToEightDestinations(benchmark::State& state) {
    ensureApplication();
    Fixture fixture;
    std::size_t exported = 0;
    for (auto _ : state) {
        const auto report = ScreenshotSetExporter::exportScreenshotSet(
            fixture.set, fixture.destinations, fixture.screens, fixture.library, fixture.root / "Out", false,
            SlideWording("Tracks 1 2 3 4 5 6 7 8 9 10 habits"));
        // Taken from the report of each round, so the counter shows how many destinations the last
        // export completed; a value below eight means the timing covers less work.
        exported = report.exported.size();
        // Deleting the output is not timed, and it lets the next round start without the files of
        // the previous one.
        state.PauseTiming();
        std::filesystem::remove_all(report.folder);
        state.ResumeTiming();
    }
    state.counters["destinations"] = static_cast<double>(exported);
}
// Wall-clock time is needed because the drawing happens on worker threads, which the main thread's
// CPU time would not include.
BENCHMARK(BM_ExportTenSlidesToEightDestinations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The PNG encoding alone of the 67 outputs (3 × 10 iPhone, 10 iPad, 10 Mac, 8 phone, 8 tablet, 1 feature
// graphic), one after another on one thread.
void BM_EncodeTheSameOutputs(benchmark::State& state) {
    ensureApplication();
    Fixture fixture;
    std::vector<std::pair<QImage, int>> outputs;
    // Renders just the first slide for each destination, before timing starts, and stores it with
    // the number of slides due there. That holds one image per destination in memory instead of
    // one per output. A destination must have at least one slide, as slides[0] is read.
    for (const ScreenshotRule& rule : fixture.destinations) {
        const std::vector<ScreenshotSlide> slides = ScreenshotSetExporter::slidesForDestination(fixture.set, rule);
        const PreparedOutput prepared = ScreenshotSetExporter::prepareOutput(slides[0], fixture.set, 0, rule,
                                                                             fixture.screens, fixture.library);
        outputs.emplace_back(
            ScreenshotRenderer::render(prepared.artwork, prepared.size.width, prepared.size.height).image,
            static_cast<int>(slides.size()));
    }
    for (auto _ : state) {
        // Encodes the same image count times, so the number of encodings and their sizes match the
        // export while the content of later slides does not vary. DoNotOptimize keeps the unused
        // result from being dropped.
        for (const auto& [image, count] : outputs)
            for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(SlideRenderer::pngData(image));
    }
}
// Also measured in wall-clock time, so the figure can be set directly against the export's.
BENCHMARK(BM_EncodeTheSameOutputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
