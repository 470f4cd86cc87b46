// Small image files from outside that claim large pictures or cost a reader the most, through every way in: a
// store screenshot (ScreenImage::encode), a site's or a project's icon (ScreenImage::iconPNG at 512) and a
// picture for a slide (SlideRenderer::loadImage at its usual bound). Each file is under 64 KiB: GIFs of 1×1
// frames on a large logical screen (one frame and 64), PNG, JPEG (baseline and progressive), WebP and icon
// headers that declare huge sizes; the worst a file of that size may hold within the decoding budget, blank
// pictures of every format at the budget (PNGs of 8 and 16 bits, interlaced, long and thin, split into
// thousands of chunks, animated, in an icon file), and PNGs whose text or colour-profile chunks inflate to
// megabytes; a progressive JPEG of a thousand scans and one whose scans pass over its blocks as often as the
// budget allows.
// Besides the time (CPU time being the whole process's, as images are scaled on several threads), `peak_MiB` is
// how far one call raises the peak resident memory above what was resident before it, measured in a new process
// of its own (so it includes loading the image format's plugin).
#include "base/ImageFormat.h"
#include "capture/ScreenImage.h"
#include "imaging/testing/HostileImages.h"
#include "slide-render/SlideFiles.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>
#include <spawn.h>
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

using testsupport::hostile::encoded;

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
        const std::size_t length =
            (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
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

// The most an honest file under 64 KiB may hold within the decoding budget: a blank picture of about the free
// work.
std::string blankPngAtTheBudget() {
    QImage image(3200, 3200, QImage::Format_RGB32);
    image.fill(Qt::white);
    return encoded(image, "png", 0);
}

// A progressive JPEG of a blank picture at the budget whose scans pass over its blocks as often as the budget
// allows.
std::string jpegAtTheScanBudget() {
    const std::string file = testsupport::hostile::progressiveBlankJpeg(2048, 2048);
    for (int repeats = 1;; ++repeats) {
        if (!ImageBudget::allowsScans(jpegScanWork(testsupport::hostile::withLastScanRepeated(file, repeats)))) {
            return testsupport::hostile::withLastScanRepeated(file, repeats - 1);
        }
    }
}

// The files, each made only when asked (a process that measures one call's memory makes only its own).
struct Input {
    const char* name;
    std::string (*make)();
};

const std::vector<Input>& inputs() {
    using namespace testsupport::hostile;
    static constexpr PngShape rgba16{2048, 2048, 16, 6};
    static constexpr PngShape rgba8{2048, 2048, 8, 6};
    static const std::vector<Input> all{
        {"gif_1x1_on_8000x8000", [] { return gif(8000, 8000, 1); }},
        {"gif_64_frames_on_8000x8000", [] { return gif(8000, 8000, 64); }},
        {"png_claims_8000x8000", [] { return pngClaiming(8000, 8000); }},
        {"png_claims_2^31x2^31", [] { return pngClaiming(0x7FFFFFFF, 0x7FFFFFFF); }},
        {"jpeg_claims_65535x65535", [] { return jpegClaiming(65535, 65535, false); }},
        {"progressive_jpeg_claims_65535x65535", [] { return jpegClaiming(65535, 65535, true); }},
        {"webp_claims_16384x16384", [] { return webpClaimingMost(); }},
        {"ico_png_claims_8000x8000", [] { return icoWithPngClaiming(8000, 8000); }},
        {"blank_png_at_budget", [] { return blankPngAtTheBudget(); }},
        {"png_16x16", [] { return encoded(small(), "png"); }},
        {"png_rgba16_2048x2048", [] { return png(rgba16); }},
        {"png_rgba16_1448x1448",
         [] {
             return png({1448, 1448, 16, 6});
         }},
        {"png_rgba16_interlaced_1448x1448",
         [] {
             return png({1448, 1448, 16, 6, true});
         }},
        {"png_rgba8_2048x2048", [] { return png(rgba8); }},
        // Store screenshot sizes, blank: the smallest files of their size.
        {"png_rgba16_2064x2752", [] { return png({2064, 2752, 16, 6}); }},
        {"png_rgb8_2064x2752", [] { return png({2064, 2752, 8, 2}); }},
        {"png_rgba16_1179x2556", [] { return png({1179, 2556, 16, 6}); }},
        {"png_rgba16_interlaced_1179x2556", [] { return png({1179, 2556, 16, 6, true}); }},
        {"png_grey1_3200x3200", [] { return png({3200, 3200, 1, 0, false, 0}); }},
        {"png_grey1_1x4194304", [] { return png({1, 4194304, 1, 0, false, 0}); }},
        {"png_grey1_1x150000", [] { return png({1, 150000, 1, 0, false, 0}); }},
        {"gif_1x1_on_3200x3200", [] { return gif(3200, 3200, 1); }},
        {"png_rgba8_interlaced_2048x2048",
         [] {
             return png({2048, 2048, 8, 6, true});
         }},
        {"png_rgba8_1000000x4",
         [] {
             return png({1000000, 4, 8, 6});
         }},
        {"png_rgba8_256x16384",
         [] {
             return png({256, 16384, 8, 6});
         }},
        {"png_grey1_2048x2048",
         [] {
             return png({2048, 2048, 1, 0, false, 0});
         }},
        {"png_8_ztxt_of_8MB",
         [] {
             return png({16, 16}, textChunks(8, 7'990'000));
         }},
        {"png_8_itxt_of_8MB",
         [] {
             return png({16, 16}, textChunks(8, 7'990'000, true));
         }},
        {"png_iccp_of_8MB",
         [] {
             return png({16, 16}, iccChunk(7'990'000));
         }},
        {"png_5000_unknown_chunks",
         [] {
             return png({16, 16}, unknownChunks(5000, 0));
         }},
        {"png_rgba8_2048x2048_in_2000_idat", [] { return png(rgba8, {}, {}, 8); }},
        {"apng_rgba8_2048x2048_3_frames", [] { return png(rgba8, animationControl(2), animationFrames(rgba8, 2)); }},
        {"ico_png_rgba16_1448x1448",
         [] {
             return iconOf(png({1448, 1448, 16, 6}));
         }},
        {"jpeg_blank_1984x1984", [] { return encoded(blank(1984, 1984), "jpeg", 75); }},
        {"jpeg_progressive_2048x2048_many_scans", [] { return jpegOfManyScans(2048, 2048, 60'000); }},
        {"jpeg_progressive_2048x2048_at_scan_budget", [] { return jpegAtTheScanBudget(); }},
        {"webp_lossless_blank_2048x2048", [] { return encoded(blank(2048, 2048), "webp", 100); }},
        {"webp_lossy_blank_2048x2048", [] { return encoded(blank(2048, 2048), "webp", 75); }},
        {"gif_blank_2048x2048", [] { return blankGif(2048, 2048); }},
    };
    return all;
}

const std::string& bytesOf(std::size_t input) {
    static std::map<std::size_t, std::string> made;
    auto found = made.find(input);
    if (found == made.end()) found = made.emplace(input, inputs().at(input).make()).first;
    return found->second;
}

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

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), in MiB.
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return 0;
}

// Runs one call on one input in this process, freshly started for it, and prints how far the call raised the
// peak resident memory above what was resident before it, in MiB: the memory making the input took is handed
// back and the peak reset first.
int printPeakOfOneCall(std::size_t input, std::size_t call) {
    const std::string& bytes = bytesOf(input);
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS:");
    calls[call](bytes);
    std::printf("%f\n", statusMiB("VmHWM:") - before);
    return 0;
}

// What printPeakOfOneCall() prints, from a new process of this program (a forked copy of this one could wait
// for ever on a lock another of its threads held at the fork).
double peakMiB(std::size_t input, std::size_t call) {
    int channel[2];
    if (::pipe(channel) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    const std::string inputArgument = std::to_string(input);
    const std::string callArgument = std::to_string(call);
    char self[] = "/proc/self/exe";
    char flag[] = "--peak-of-one-call";
    char* const arguments[] = {self, flag, const_cast<char*>(inputArgument.c_str()),
                               const_cast<char*>(callArgument.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    std::string output;
    char buffer[64];
    for (ssize_t count; spawned == 0 && (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, count);
    ::close(channel[0]);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return output.empty() ? -1 : std::stod(output);
}

void BM_DecodeSmallFile(benchmark::State& state) {
    const auto input = static_cast<std::size_t>(state.range(0));
    const auto callIndex = static_cast<std::size_t>(state.range(1));
    const std::string& bytes = bytesOf(input);
    const Call& call = calls[callIndex];
    state.SetLabel(std::string(callNames[callIndex]) + " " + inputs().at(input).name + " (" +
                   std::to_string(bytes.size()) + " bytes)");
    state.counters["peak_MiB"] = peakMiB(input, callIndex);
    for (auto _ : state) call(bytes);
}
BENCHMARK(BM_DecodeSmallFile)
    ->Apply([](benchmark::internal::Benchmark* bench) {
        for (std::size_t input = 0; input < inputs().size(); ++input) {
            for (int call = 0; call < 3; ++call) bench->Args({static_cast<std::int64_t>(input), call});
        }
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--peak-of-one-call") {
        return printPeakOfOneCall(std::stoul(argv[2]), std::stoul(argv[3]));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
