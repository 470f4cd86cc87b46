#include "imaging/PngReading.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtGui/QColorSpace>

#include <png.h>

#include <cstring>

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

// What the header and the transformations set up make of the picture.
struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool alpha = false;
    int passes = 1;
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

} // namespace

std::optional<QImage> decode(std::string_view bytes, std::uint32_t maxWidth, std::uint32_t maxHeight) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1A\n", 8);
    if (!bytes.starts_with(signature) || maxWidth == 0 || maxHeight == 0) return std::nullopt;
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

} // namespace bw::PngReading
