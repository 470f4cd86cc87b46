// Drawing and encoding store slides: one slide drawn at the iPhone and the largest store size, its PNG at a
// few zlib levels (Qt's default among them) and its JPEG, and a ten-slide set for one destination.
#include "slide-render/SlideDrawing.h"
#include "slide-render/SlideFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


namespace {

using namespace bw;

// The application lives until the process ends: destroying it after main, among Qt's own globals, crashes.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_SlideRenderBench";
    static char* argv[] = {name, nullptr};
    [[maybe_unused]] static const QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
}

// A product screen as a phone shows it: a header, a list of rows with text, flat colours.
QImage productScreen() {
    QImage screen(1290, 2796, QImage::Format_RGB32);
    screen.setColorSpace(QColorSpace(QColorSpace::SRgb));
    screen.fill(QColor(246, 246, 248));
    QPainter painter(&screen);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(0, 0, 1290, 360, QColor(40, 90, 200));
    QFont font;
    font.setPixelSize(48);
    painter.setFont(font);
    for (int row = 0; row < 20; ++row) {
        const int y = 420 + row * 118;
        painter.setBrush(QColor(255, 255, 255));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(40, y, 1210, 100, 24, 24);
        painter.setBrush(QColor(60 + row * 8, 160, 120));
        painter.drawEllipse(70, y + 20, 60, 60);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(160, y + 66, QStringLiteral("Invoice %1 waiting for approval").arg(1000 + row));
    }
    return screen;
}

RenderSlide storySlide(int index) {
    RenderSlide slide;
    slide.headline = index % 2 ? "Approve every invoice in seconds" : "See what your team spends, as it happens";
    slide.body = "Approvers get a notice the moment an invoice needs them, and delays reach accounting by themselves.";
    RenderImage picture;
    static const QImage screen = productScreen();
    picture.image = screen;
    picture.role = ImageRole::screenshot;
    picture.placement = ImagePlacement::inset;
    slide.image = picture;
    return slide;
}

RenderTheme storyTheme() {
    return {{24.0 / 255, 43.0 / 255, 70.0 / 255, 1}, RenderColor::white(), {1, 1, 1, 0.86}, RenderColor::white(),
            RenderColor{0.1, 0.3, 0.5, 1}};
}

QImage drawn(std::int64_t width, std::int64_t height) {
    return *SlideRenderer::render(storySlide(0), {width, height, EdgeFractions::zero()}, storyTheme());
}

void BM_DrawSlide(benchmark::State& state) {
    ensureApplication();
    const RenderCanvas canvas{state.range(0), state.range(1), EdgeFractions::zero()};
    const RenderSlide slide = storySlide(0);
    for (auto _ : state) benchmark::DoNotOptimize(SlideRenderer::render(slide, canvas, storyTheme()));
}
BENCHMARK(BM_DrawSlide)->Args({1290, 2796})->Args({3840, 2400})->Unit(benchmark::kMillisecond);

// Qt's PNG quality picks the zlib level: -1 leaves libpng's default, 89 is level 1, 67 level 3.
void BM_EncodePngAtQuality(benchmark::State& state) {
    ensureApplication();
    const QImage image = drawn(state.range(0), state.range(1));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(static_cast<int>(state.range(2)));
        writer.write(image);
        bytes = data.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePngAtQuality)
    ->Args({1290, 2796, -1})
    ->Args({1290, 2796, 67})
    ->Args({1290, 2796, 89})
    ->Args({3840, 2400, -1})
    ->Args({3840, 2400, 89})
    ->Unit(benchmark::kMillisecond);

void BM_PngData(benchmark::State& state) {
    ensureApplication();
    const QImage image = drawn(state.range(0), state.range(1));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = SlideRenderer::pngData(image)->size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngData)->Args({1290, 2796})->Args({3840, 2400})->Unit(benchmark::kMillisecond);

void BM_JpegData(benchmark::State& state) {
    ensureApplication();
    const QImage image = drawn(state.range(0), state.range(1));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = SlideRenderer::jpegData(image, 0.94)->size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JpegData)->Args({1290, 2796})->Args({3840, 2400})->Unit(benchmark::kMillisecond);

// One destination's set: ten slides drawn and encoded as PNG, one after another.
void BM_TenSlideSetAsPng(benchmark::State& state) {
    ensureApplication();
    const RenderCanvas canvas{state.range(0), state.range(1), EdgeFractions::zero()};
    for (auto _ : state) {
        for (int index = 0; index < 10; ++index) {
            const auto image = SlideRenderer::render(storySlide(index), canvas, storyTheme());
            benchmark::DoNotOptimize(SlideRenderer::pngData(*image));
        }
    }
}
BENCHMARK(BM_TenSlideSetAsPng)->Args({1290, 2796})->Args({3840, 2400})->Unit(benchmark::kMillisecond);

// Ten slides drawn once, then written as files (encoded, written, and checked as the stores will check them),
// as PNG (0) or as JPEG at 0.94 (1).
void BM_WriteTenSlides(benchmark::State& state) {
    ensureApplication();
    const RenderCanvas canvas{state.range(0), state.range(1), EdgeFractions::zero()};
    std::vector<QImage> slides;
    for (int index = 0; index < 10; ++index) slides.push_back(*SlideRenderer::render(storySlide(index), canvas, storyTheme()));
    const RenderOutput::Format format =
        state.range(2) == 0 ? RenderOutput::Format::png() : RenderOutput::Format::jpeg(0.94);
    std::string pattern = (std::filesystem::temp_directory_path() / "slide-write-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    int round = 0;
    for (auto _ : state) {
        for (std::size_t index = 0; index < slides.size(); ++index) {
            SlideRenderer::write(slides[index], folder / (std::to_string(round) + "-" + std::to_string(index)), format);
        }
        ++round;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteTenSlides)
    ->Args({1290, 2796, 0})
    ->Args({1290, 2796, 1})
    ->Args({3840, 2400, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
