/*
 * Builds gzip bytes in two ways: zlib writes the whole file, or the header and trailer are put
 * together by hand around a raw DEFLATE stream, which allows optional header fields. Both ways
 * share one compression routine, where the window setting decides which wrapper zlib adds.
 */
#pragma once

// gzip files for the tests of the analytics segment files, made with zlib.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bw::testsupport {

// The raw DEFLATE stream of the data.
inline std::string rawDeflate(std::string_view data, int windowBits = -MAX_WBITS) {
    // Negative windowBits gives bare DEFLATE, while MAX_WBITS + 16 makes zlib add a gzip header
    // and trailer.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // One Z_FINISH call must complete the stream, so the buffer is sized from zlib's upper bound
    // and cut to total_out afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so a failure doesn't leak zlib's state.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

// zlib's own gzip file of the data.
inline std::string zlibGzip(std::string_view data) { return rawDeflate(data, MAX_WBITS + 16); }

// The optional fields of a gzip header.
struct GzipHeader {
    std::optional<std::string> extra{};
    std::optional<std::string> name{};
    std::optional<std::string> comment{};
    bool headerChecksum = false;
};

// Low byte first: 0x1234 in 2 bytes gives 34 12.
inline void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A gzip file of the data with the given header fields.
inline std::string gzipWith(std::string_view data, const GzipHeader& header) {
    std::string out = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
    char flags = 0;
    if (header.headerChecksum) flags |= 0x02;
    if (header.extra) flags |= 0x04;
    if (header.name) flags |= 0x08;
    if (header.comment) flags |= 0x10;
    out[3] = flags;
    if (header.extra) {
        appendLittleEndian(out, static_cast<std::uint32_t>(header.extra->size()), 2);
        out += *header.extra;
    }
    if (header.name) out += *header.name + '\0';
    if (header.comment) out += *header.comment + '\0';
    // The low 16 bits of the CRC over the header so far, so the flags and optional fields must
    // already be in place.
    if (header.headerChecksum) {
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        appendLittleEndian(out, static_cast<std::uint32_t>(crc), 2);
    }
    out += rawDeflate(data);
    appendLittleEndian(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                              static_cast<uInt>(data.size()))), 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
    return out;
}

} // namespace bw::testsupport
