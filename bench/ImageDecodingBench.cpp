// Small image files from outside that claim large pictures, through every way in: a store screenshot
// (ScreenImage::encode), a site's or a project's icon (ScreenImage::iconPNG at 512) and a picture for a slide
// (SlideRenderer::loadImage at its usual bound). Each file is under 64 KiB: GIFs of 1×1 frames on a large
// logical screen (one frame and 64), PNG, JPEG (baseline and progressive), WebP and icon headers that declare
// huge sizes, and the worst a file of that size may honestly hold, a blank PNG at the decoding budget.
// Besides the time (CPU time being the whole process's, as images are scaled on several threads), `peak_MiB` is
// how far one call raises the process's peak resident memory, measured in a child process of its own.
#include "base/ImageFormat.h"
#include "capture/ScreenImage.h"
#include "slide-render/SlideFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bw;

void little16(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

void big32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

std::uint32_t crc32(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string encoded(const QImage& image, const char* format, int quality = -1, bool progressive = false) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return data.toStdString();
}

QImage small() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

// 1×1 frames, each with a graphic control block that clears the screen, on a logical screen of the size given.
std::string gif(int screenWidth, int screenHeight, int frames) {
    std::string bytes = "GIF89a";
    little16(bytes, screenWidth);
    little16(bytes, screenHeight);
    bytes += std::string(3, '\0');
    for (int frame = 0; frame < frames; ++frame) {
        bytes += std::string("\x21\xF9\x04\x08\x00\x00\x00\x00", 8); // restore to background after the frame
        bytes += ',';
        little16(bytes, frame % 2);
        little16(bytes, 0);
        little16(bytes, 1);
        little16(bytes, 1);
        bytes += '\x80'; // a local colour table of two entries
        bytes += std::string(6, '\0');
        bytes += std::string("\x02\x02\x4C\x01\x00", 5);
    }
    bytes += ';';
    return bytes;
}

// A real 16×16 PNG whose header is made to claim the size given.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes = encoded(small(), "png");
    big32(bytes, 16, width);
    big32(bytes, 20, height);
    big32(bytes, 29, crc32(std::string_view(bytes).substr(12, 17)));
    return bytes;
}

// A real 16×16 JPEG whose frame header is made to claim the size given.
std::string jpegClaiming(int width, int height, bool progressive) {
    std::string bytes = encoded(small(), "jpeg", 75, progressive);
    for (std::size_t at = 2; at + 9 < bytes.size();) {
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        const std::size_t length = (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            bytes[at + 5] = static_cast<char>(height >> 8);
            bytes[at + 6] = static_cast<char>(height & 0xFF);
            bytes[at + 7] = static_cast<char>(width >> 8);
            bytes[at + 8] = static_cast<char>(width & 0xFF);
            break;
        }
        at += 2 + length;
    }
    return bytes;
}

// A real 16×16 lossless WebP whose header is made to claim 16384 × 16384.
std::string webpClaimingMost() {
    std::string bytes = encoded(small(), "webp", 100);
    if (bytes.substr(12, 4) == "VP8L") {
        const std::uint32_t bits = 0x3FFFu | (0x3FFFu << 14) | (static_cast<unsigned char>(bytes[24]) & 0xF0u) << 24;
        for (int i = 0; i < 4; ++i) bytes[21 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// An icon file whose one image is a PNG claiming the size given.
std::string icoWithPngClaiming(std::uint32_t width, std::uint32_t height) {
    const std::string png = pngClaiming(width, height);
    std::string bytes("\x00\x00\x01\x00\x01\x00", 6);
    bytes += std::string("\x00\x00\x00\x00\x01\x00\x20\x00", 8);
    for (std::uint32_t value : {static_cast<std::uint32_t>(png.size()), 22u}) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes + png;
}

// The most an honest file under 64 KiB may hold within the decoding budget: a blank picture at the budget.
std::string blankPngAtTheBudget() {
    static_assert(ImageBudget::freePixels == 2048 * 2048);
    QImage image(2048, 2048, QImage::Format_RGB32);
    image.fill(Qt::white);
    return encoded(image, "png", 0);
}

const std::string& input(int which) {
    static const std::array<std::string, 10> inputs = {
        gif(8000, 8000, 1),          gif(8000, 8000, 64),
        pngClaiming(8000, 8000),     pngClaiming(0x7FFFFFFF, 0x7FFFFFFF),
        jpegClaiming(65535, 65535, false), jpegClaiming(65535, 65535, true),
        webpClaimingMost(),          icoWithPngClaiming(8000, 8000),
        blankPngAtTheBudget(),       encoded(small(), "png"),
    };
    return inputs.at(static_cast<std::size_t>(which));
}

const char* const inputNames[] = {"gif_1x1_on_8000x8000",     "gif_64_frames_on_8000x8000", "png_claims_8000x8000",
                                  "png_claims_2^31x2^31",     "jpeg_claims_65535x65535",    "progressive_jpeg_claims_65535x65535",
                                  "webp_claims_16384x16384",  "ico_png_claims_8000x8000",   "blank_png_at_budget",
                                  "png_16x16"};

using Call = std::function<void(const std::string&)>;

const Call calls[] = {
    [](const std::string& bytes) { benchmark::DoNotOptimize(ScreenImage::encode(bytes)); },
    [](const std::string& bytes) { benchmark::DoNotOptimize(ScreenImage::iconPNG(bytes, 512)); },
    [](const std::string& bytes) {
        benchmark::DoNotOptimize(SlideRenderer::loadImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                          SlideRenderer::defaultMaxPixelSize));
    },
};
const char* const callNames[] = {"encode", "iconPNG", "loadImage"};

// How far running `work` once raises the peak resident memory of a fresh child of this process, in MiB.
double peakMiB(const std::function<void()>& work) {
    const auto childPeak = [](const std::function<void()>& run) {
        // A forked child has none of the parent's threads: the pool that scales images must start its own,
        // so it is emptied first.
        QThreadPool::globalInstance()->waitForDone();
        const pid_t child = ::fork();
        if (child == 0) {
            run();
            ::_exit(0);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        return static_cast<double>(usage.ru_maxrss) / 1024.0;
    };
    const double idle = childPeak([] {});
    return childPeak(work) - idle;
}

void BM_DecodeSmallFile(benchmark::State& state) {
    const std::string& bytes = input(static_cast<int>(state.range(0)));
    const Call& call = calls[state.range(1)];
    state.SetLabel(std::string(callNames[state.range(1)]) + " " + inputNames[state.range(0)] + " (" +
                   std::to_string(bytes.size()) + " bytes)");
    state.counters["peak_MiB"] = peakMiB([&] { call(bytes); });
    for (auto _ : state) call(bytes);
}
BENCHMARK(BM_DecodeSmallFile)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
