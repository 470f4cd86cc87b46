#include "imaging/PngReading.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtGui/QColorSpace>

#include <libdeflate.h>
#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bw::PngReading {

namespace {

struct Source {
    const png_byte* data;
    std::size_t size;
    std::size_t at;
};

extern "C" void readFromSource(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "cut short");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// An error leaves the decoding at once (to the setjmp of the step under way); warnings are of no use here.
extern "C" void stopAtError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void ignoreWarning(png_structp, png_const_charp) {}

class ReadStructs {
public:
    ReadStructs() : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopAtError, ignoreWarning)) {
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~ReadStructs() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;

    bool valid() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// A 32-bit pixel of QImage's formats.
inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The palette's colours with their transparency, as 32-bit pixels; an index beyond the palette is black, as
// libpng reads it.
std::array<std::uint32_t, 256> paletteOf(png_structp png, png_infop info) {
    std::array<std::uint32_t, 256> colours;
    colours.fill(argb(0xFF, 0, 0, 0));
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) == 0) count = 0;
    for (int i = 0; i < count && i < 256; ++i)
        colours[i] = argb(0xFF, entries[i].red, entries[i].green, entries[i].blue);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0) {
        for (int i = 0; i < alphaCount && i < 256; ++i)
            colours[i] = (colours[i] & 0xFFFFFFu) | (std::uint32_t{alpha[i]} << 24);
    }
    return colours;
}

// What the header and the transformations set up make of the picture.
struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool alpha = false;
    int passes = 1;
    // As the file stores its pixels, before the transformations (which leave the header's record of them
    // describing what they make).
    int colourType = 0;
    int depth = 8;
    bool transparentColour = false;          // a colour of a grey or RGB picture stands for transparency
    std::array<std::uint32_t, 256> palette{}; // of a palette picture
};

// The bounds and the chunks read, then everything before the pixels, and the transformations to 8-bit BGRA
// (Qt's 32-bit formats in memory). Only trivial locals live here, as an error jumps back to the setjmp.
bool readHeader(png_structp png, png_infop info, png_uint_32 maxWidth, png_uint_32 maxHeight, Layout* layout) {
    png_set_user_limits(png, maxWidth, maxHeight);
    png_set_chunk_malloc_max(png, maxProfileBytes);
    png_set_chunk_cache_max(png, 1); // keep no text, palette suggestion or unknown chunk
    // Every chunk but the pixels' own (header, palette, transparency, data, end) is skipped unread, except those
    // that say how the colours are meant.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte colourChunks[] = "cHRM\0gAMA\0iCCP\0sRGB";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, colourChunks, sizeof colourChunks / 5);
    // As other readers do: files whose compressed data claims too small a window still decode.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    // Every chunk's CRC already guards the compressed pixels; the second checksum, over all they inflate to, would
    // cost a pass over up to 16 MiB more.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const png_byte colourType = png_get_color_type(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->colourType = colourType;
    layout->depth = png_get_bit_depth(png, info);
    layout->transparentColour = colourType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) layout->palette = paletteOf(png, info);
    layout->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png); // palettes to colours, fewer than 8 bits to 8, transparency to alpha
    png_set_scale_16(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        png_set_bgr(png);
        if (!layout->alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(png);
        if (!layout->alpha) png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
    layout->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == std::size_t{layout->width} * 4;
}

bool readRows(png_structp png, uchar* bits, qsizetype stride, png_uint_32 height, int passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, bits + static_cast<qsizetype>(y) * stride, nullptr);
    }
    return true;
}

// As the file says its colours are meant: its profile, else the sRGB mark, else its gamma (with its primaries, or
// sRGB's). Nothing when it says nothing.
QColorSpace colourSpace(png_structp png, png_infop info) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) != 0) {
        QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile), static_cast<qsizetype>(profileLength)));
        if (space.isValid()) return space;
    }
    int intent = -1;
    if (png_get_sRGB(png, info, &intent) != 0 && intent >= 0 && intent <= 3) return QColorSpace::SRgb;
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma) != 0 && gamma > 0) {
        double white[2], red[2], green[2], blue[2];
        if (png_get_cHRM(png, info, &white[0], &white[1], &red[0], &red[1], &green[0], &green[1], &blue[0], &blue[1]) !=
            0) {
            QColorSpace space(QPointF(white[0], white[1]), QPointF(red[0], red[1]), QPointF(green[0], green[1]),
                              QPointF(blue[0], blue[1]), QColorSpace::TransferFunction::Gamma,
                              static_cast<float>(1 / gamma));
            if (space.isValid()) return space;
        }
        return QColorSpace(QColorSpace::Primaries::SRgb, static_cast<float>(1 / gamma));
    }
    return {};
}

std::uint32_t big32(const png_byte* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// The compressed pixels of the data chunks that follow one another from `at` (where the first one's length
// stands), each chunk's CRC checked; nothing for a chunk cut short or damaged.
std::optional<std::string> dataChunks(std::string_view bytes, std::size_t at) {
    const auto* data = reinterpret_cast<const png_byte*>(bytes.data());
    std::string compressed;
    while (bytes.size() - at >= 12 && bytes.substr(at + 4, 4) == "IDAT") {
        const std::uint32_t length = big32(data + at);
        if (length > 0x7FFFFFFFu || bytes.size() - at - 12 < length) return std::nullopt;
        if (libdeflate_crc32(0, data + at + 4, std::size_t{length} + 4) != big32(data + at + 8 + length))
            return std::nullopt;
        compressed.append(bytes.data() + at + 8, length);
        at += std::size_t{length} + 12;
    }
    return compressed;
}

#if defined(__SSE2__)
// The Paeth filter undone a pixel at a time, the pixel's bytes side by side as 16-bit lanes (ties go to the left,
// then to the one above).
template <int step>
struct Paeth {
    static_assert(step == 3 || step == 4 || step == 6 || step == 8);
    // The pixel at `at` in the low lanes; the lanes past it hold whatever follows it, which is never stored (rows
    // are followed by at least 8 bytes they may read).
    static __m128i load(const png_byte* at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
    }
    static void store(png_byte* at, __m128i lanes) {
        const auto bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
        if constexpr (step == 8) {
            std::memcpy(at, &bytes, 8);
        } else if constexpr (step >= 4) {
            const auto first = static_cast<std::uint32_t>(bytes);
            std::memcpy(at, &first, 4);
            if constexpr (step == 6) {
                const auto rest = static_cast<std::uint16_t>(bytes >> 32);
                std::memcpy(at + 4, &rest, 2);
            }
        } else {
            const auto first = static_cast<std::uint16_t>(bytes);
            std::memcpy(at, &first, 2);
            at[2] = static_cast<png_byte>(bytes >> 16);
        }
    }
    static __m128i magnitude(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }
    static __m128i choose(__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }
    // The pixel `filtered` as it was, from its left (a), upper (b) and upper left (c) neighbours.
    static __m128i undo(__m128i filtered, __m128i a, __m128i b, __m128i c) {
        const __m128i towardsA = _mm_sub_epi16(b, c), towardsB = _mm_sub_epi16(a, c);
        const __m128i pa = magnitude(towardsA), pb = magnitude(towardsB),
                      pc = magnitude(_mm_add_epi16(towardsA, towardsB));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i predicted = choose(_mm_cmpeq_epi16(smallest, pa), a, choose(_mm_cmpeq_epi16(smallest, pb), b, c));
        return _mm_and_si128(_mm_add_epi16(filtered, predicted), _mm_set1_epi16(0xFF));
    }
    // The row, and the row after it when there is one (`next`, also filtered by Paeth, whose upper row is `row`),
    // the second one pixel behind the first: each pixel waits on the one before it, so two rows at once take
    // about the time of one.
    static void rows(png_byte* row, const png_byte* prior, png_byte* next, std::size_t count) {
        const std::size_t pixels = count / step;
        __m128i a = _mm_setzero_si128(), c = a, nextA = a, nextC = a;
        for (std::size_t x = 0; x < pixels; ++x) {
            const __m128i b = load(prior + x * step);
            const __m128i done = undo(load(row + x * step), a, b, c);
            store(row + x * step, done);
            if (next && x > 0) {
                nextA = undo(load(next + (x - 1) * step), nextA, a, nextC);
                store(next + (x - 1) * step, nextA);
                nextC = a;
            }
            a = done;
            c = b;
        }
        if (next && pixels > 0) {
            png_byte* last = next + (pixels - 1) * step;
            store(last, undo(load(last), nextA, a, nextC));
        }
    }
};
#endif

// The Paeth filter undone on a row of `count` bytes of `step` bytes a pixel, from the row above it (`prior`).
template <int step>
void unpaeth(png_byte* row, const png_byte* prior, std::size_t count) {
#if defined(__SSE2__)
    if constexpr (step >= 3) {
        Paeth<step>::rows(row, prior, nullptr, count);
        return;
    }
#endif
    for (std::size_t i = 0; i < step && i < count; ++i) row[i] = static_cast<png_byte>(row[i] + prior[i]);
    for (std::size_t i = step; i < count; i += step) {
        for (int k = 0; k < step; ++k) {
            const int a = row[i + k - step], b = prior[i + k], c = prior[i + k - step];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            row[i + k] = static_cast<png_byte>(row[i + k] + predicted);
        }
    }
}

// Two rows filtered by Paeth undone together, `next` being the row after `row`; false where that is not done
// faster than one after the other.
bool unpaethTwo(png_byte* row, const png_byte* prior, png_byte* next, std::size_t count, std::size_t step) {
#if defined(__SSE2__)
    switch (step) {
    case 3: Paeth<3>::rows(row, prior, next, count); return true;
    case 4: Paeth<4>::rows(row, prior, next, count); return true;
    case 6: Paeth<6>::rows(row, prior, next, count); return true;
    case 8: Paeth<8>::rows(row, prior, next, count); return true;
    default: return false;
    }
#else
    (void)row, (void)prior, (void)next, (void)count, (void)step;
    return false;
#endif
}

// The row of `count` bytes as it was before the filter named `filter`, from the row above it (`prior`) and with
// `step` bytes a pixel (at least one); false for a filter PNG does not have.
bool unfilter(png_byte filter, png_byte* row, const png_byte* prior, std::size_t count, std::size_t step) {
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = step; i < count; ++i) row[i] = static_cast<png_byte>(row[i] + row[i - step]);
        return true;
    case 2:
        for (std::size_t i = 0; i < count; ++i) row[i] = static_cast<png_byte>(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < step && i < count; ++i) row[i] = static_cast<png_byte>(row[i] + (prior[i] >> 1));
        for (std::size_t i = step; i < count; ++i)
            row[i] = static_cast<png_byte>(row[i] + ((row[i - step] + prior[i]) >> 1));
        return true;
    case 4:
        switch (step) {
        case 1: unpaeth<1>(row, prior, count); return true;
        case 2: unpaeth<2>(row, prior, count); return true;
        case 3: unpaeth<3>(row, prior, count); return true;
        case 4: unpaeth<4>(row, prior, count); return true;
        case 6: unpaeth<6>(row, prior, count); return true;
        default: unpaeth<8>(row, prior, count); return true;
        }
    default:
        return false;
    }
}

// A sample of 16 bits to 8, rounded as libpng's scaling does (the nearest of v × 255 / 65535): the high byte,
// one more where the low one is over it by more than 128, one less where it is under it by more than 128.
inline std::uint32_t scaled(const png_byte* sample) {
    const int high = sample[0], difference = sample[1] - high;
    return static_cast<std::uint32_t>(high + (difference > 128) - (difference < -128));
}

// What an unfiltered row holds, as the 32-bit pixels of a QImage (what the row reader's transformations make).
struct RowFormat {
    int colourType;
    int depth;
    const std::uint32_t* palette; // 256 entries, for palette pictures
};

void convertRow(const RowFormat& format, const png_byte* row, std::uint32_t* out, std::uint32_t width) {
    const bool wide = format.depth == 16;
    switch (format.colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (format.depth < 8) {
            const int depth = format.depth;
            const std::uint32_t mask = (1u << depth) - 1, factor = 255 / mask;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t bit = std::size_t{x} * depth;
                const std::uint32_t grey = ((row[bit / 8] >> (8 - depth - bit % 8)) & mask) * factor;
                out[x] = argb(0xFF, grey, grey, grey);
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t grey = wide ? scaled(row + 2 * x) : row[x];
                out[x] = argb(0xFF, grey, grey, grey);
            }
        }
        return;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t grey = wide ? scaled(row + 4 * x) : row[2 * x];
            out[x] = argb(wide ? scaled(row + 4 * x + 2) : row[2 * x + 1], grey, grey, grey);
        }
        return;
    case PNG_COLOR_TYPE_RGB:
        if (wide) {
            for (std::uint32_t x = 0; x < width; ++x, row += 6)
                out[x] = argb(0xFF, scaled(row), scaled(row + 2), scaled(row + 4));
        } else {
            for (std::uint32_t x = 0; x < width; ++x, row += 3) out[x] = argb(0xFF, row[0], row[1], row[2]);
        }
        return;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (wide) {
            std::uint32_t x = 0;
#if defined(__SSE2__)
            // Four pixels at a time, each channel's two bytes a 16-bit lane, scaled as below.
            const __m128i lowByte = _mm_set1_epi16(0xFF), up = _mm_set1_epi16(128), down = _mm_set1_epi16(-128);
            const auto toBgra = [&](const png_byte* at) {
                const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                const __m128i high = _mm_and_si128(samples, lowByte), low = _mm_srli_epi16(samples, 8);
                const __m128i difference = _mm_sub_epi16(low, high);
                const __m128i scaled8 = _mm_add_epi16(_mm_sub_epi16(high, _mm_cmpgt_epi16(difference, up)),
                                                      _mm_cmplt_epi16(difference, down));
                const __m128i bgra = _mm_shufflelo_epi16(scaled8, _MM_SHUFFLE(3, 0, 1, 2));
                return _mm_shufflehi_epi16(bgra, _MM_SHUFFLE(3, 0, 1, 2));
            };
            for (; x + 4 <= width; x += 4, row += 32) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(toBgra(row), toBgra(row + 16)));
            }
#endif
            for (; x < width; ++x, row += 8)
                out[x] = argb(scaled(row + 6), scaled(row), scaled(row + 2), scaled(row + 4));
        } else {
            for (std::uint32_t x = 0; x < width; ++x, row += 4) {
                std::uint32_t rgba;
                std::memcpy(&rgba, row, 4);
                if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
                    out[x] = (rgba & 0xFF00FF00u) | ((rgba >> 16) & 0xFFu) | ((rgba & 0xFFu) << 16);
                } else {
                    out[x] = argb(row[3], row[0], row[1], row[2]);
                }
            }
        }
        return;
    default: { // a palette
        const int depth = format.depth;
        const unsigned mask = (1u << depth) - 1;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t bit = std::size_t{x} * depth;
            out[x] = format.palette[(row[bit / 8] >> (8 - depth - bit % 8)) & mask];
        }
        return;
    }
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The most the whole inflated pixels of a picture read at once may take; larger ones are read row by row.
constexpr std::size_t maxInflatedAtOnce = std::size_t{64} << 20;

// Where the pixels of each of an interlaced picture's seven passes lie: the first column and row, and the steps
// between columns and rows.
struct Pass {
    png_uint_32 left, top, across, down;
    png_uint_32 width(png_uint_32 full) const { return full > left ? (full - left + across - 1) / across : 0; }
    png_uint_32 height(png_uint_32 full) const { return full > top ? (full - top + down - 1) / down : 0; }
};
constexpr Pass wholePicture{0, 0, 1, 1};
constexpr Pass interlacePasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// A picture read at once: its data chunks inflated into one buffer of exactly the size its rows take, unfiltered
// and converted row by row into the image (pass by pass, for an interlaced one). Nothing for any picture this
// does not read (one with a transparent colour other than a palette's, or larger than maxInflatedAtOnce) and for
// any that does not inflate to exactly its rows: the row reader decides about those.
std::optional<QImage> decodeAtOnce(std::string_view bytes, std::uint32_t maxWidth, std::uint32_t maxHeight) {
    ReadStructs structs;
    if (!structs.valid()) return std::nullopt;
    png_structp png = structs.png();
    png_infop info = structs.info();
    Source source{reinterpret_cast<const png_byte*>(bytes.data()), bytes.size(), 0};
    png_set_read_fn(png, &source, readFromSource);
    Layout layout;
    if (!readHeader(png, info, maxWidth, maxHeight, &layout) || layout.transparentColour) return std::nullopt;
    const int colourType = layout.colourType;
    const int depth = layout.depth;
    const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    const auto bytesOfRow = [&](png_uint_32 width) { return (std::size_t{width} * channels * depth + 7) / 8; };
    const std::size_t step = std::max<std::size_t>(1, channels * depth / 8);
    const std::span<const Pass> passes = layout.passes == 1 ? std::span<const Pass>(&wholePicture, 1)
                                                            : std::span<const Pass>(interlacePasses);
    // Every row of every pass behind its filter byte (a pass without pixels has no rows).
    std::size_t inflatedBytes = 0;
    for (const Pass& pass : passes) {
        const png_uint_32 width = pass.width(layout.width), height = pass.height(layout.height);
        if (width == 0 || height == 0) continue;
        if (bytesOfRow(width) + 1 > (maxInflatedAtOnce - inflatedBytes) / height) return std::nullopt;
        inflatedBytes += (bytesOfRow(width) + 1) * height;
    }
    // png_read_info() stops right after the first data chunk's length and name.
    if (source.at < 8 || bytes.substr(source.at - 4, 4) != "IDAT") return std::nullopt;
    const auto compressed = dataChunks(bytes, source.at - 8);
    if (!compressed) return std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    // The rows, and past them the bytes a filter may read beyond a row's end.
    constexpr std::size_t readPast = 8;
    const auto inflated = std::make_unique_for_overwrite<png_byte[]>(inflatedBytes + readPast);
    if (libdeflate_zlib_decompress(decompressor.get(), compressed->data(), compressed->size(), inflated.get(),
                                   inflatedBytes, nullptr) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    QImage image(static_cast<int>(layout.width), static_cast<int>(layout.height),
                 layout.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    const RowFormat format{colourType, depth, layout.palette.data()};
    const std::string above(bytesOfRow(layout.width) + readPast, '\0');
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<std::uint32_t> passPixels(passes.size() > 1 ? (layout.width + 1) / 2 : 0);
    png_byte* rows = inflated.get();
    for (const Pass& pass : passes) {
        const png_uint_32 width = pass.width(layout.width), height = pass.height(layout.height);
        if (width == 0 || height == 0) continue;
        const std::size_t rowBytes = bytesOfRow(width);
        const auto rowAt = [&](png_uint_32 y) { return rows + y * (rowBytes + 1); };
        // The row's pixels into the image: straight into its line, or through passPixels to their columns.
        const auto put = [&](png_uint_32 y, const png_byte* row) {
            auto* line = reinterpret_cast<std::uint32_t*>(bits + (pass.top + y * pass.down) * stride);
            if (pass.across == 1) {
                convertRow(format, row, line, width);
                return;
            }
            convertRow(format, row, passPixels.data(), width);
            for (png_uint_32 x = 0; x < width; ++x) line[pass.left + x * pass.across] = passPixels[x];
        };
        const png_byte* prior = reinterpret_cast<const png_byte*>(above.data());
        for (png_uint_32 y = 0; y < height; ++y) {
            png_byte* row = rowAt(y);
            if (y + 1 < height && row[0] == 4 && rowAt(y + 1)[0] == 4 &&
                unpaethTwo(row + 1, prior, rowAt(y + 1) + 1, rowBytes, step)) {
                put(y, row + 1);
                row = rowAt(++y);
            } else if (!unfilter(row[0], row + 1, prior, rowBytes, step)) {
                return std::nullopt;
            }
            put(y, row + 1);
            prior = row + 1;
        }
        rows += (rowBytes + 1) * height;
    }
    if (const QColorSpace space = colourSpace(png, info); space.isValid()) image.setColorSpace(space);
    return image;
}

// Any picture, read row by row by libpng.
std::optional<QImage> decodeByRows(std::string_view bytes, std::uint32_t maxWidth, std::uint32_t maxHeight) {
    ReadStructs structs;
    if (!structs.valid()) return std::nullopt;
    Source source{reinterpret_cast<const png_byte*>(bytes.data()), bytes.size(), 0};
    png_set_read_fn(structs.png(), &source, readFromSource);
    Layout layout;
    if (!readHeader(structs.png(), structs.info(), maxWidth, maxHeight, &layout)) return std::nullopt;
    QImage image(static_cast<int>(layout.width), static_cast<int>(layout.height),
                 layout.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    if (!readRows(structs.png(), image.bits(), image.bytesPerLine(), layout.height, layout.passes)) return std::nullopt;
    if (const QColorSpace space = colourSpace(structs.png(), structs.info()); space.isValid())
        image.setColorSpace(space);
    return image;
}

} // namespace

std::optional<QImage> decode(std::string_view bytes, std::uint32_t maxWidth, std::uint32_t maxHeight) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1A\n", 8);
    if (!bytes.starts_with(signature) || maxWidth == 0 || maxHeight == 0) return std::nullopt;
    if (auto image = decodeAtOnce(bytes, maxWidth, maxHeight)) return image;
    return decodeByRows(bytes, maxWidth, maxHeight);
}

} // namespace bw::PngReading
