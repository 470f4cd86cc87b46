#include "base/Hashing.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace bw {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, const void* data, std::size_t size) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1 || length != N) {
        throw std::runtime_error("Hashing failed.");
    }
    return out;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char base64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> data, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    std::size_t rest = data.size() - i;
    if (rest == 1) {
        std::uint32_t n = std::uint32_t(data[i]) << 16;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        if (pad) out.push_back('=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text, const char* alphabet, bool padded) {
    int table[256];
    for (int& t : table) t = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    std::size_t length = text.size();
    if (padded) {
        if (length % 4 != 0) return std::nullopt;
        std::size_t padding = 0;
        while (padding < 2 && length > 0 && text[length - 1] == '=') {
            --length;
            ++padding;
        }
    }
    if (length % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(length * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        int v = table[static_cast<unsigned char>(text[i])];
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero (canonical form).
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data) {
    return digest<20>(EVP_sha1(), data.data(), data.size());
}
std::array<std::uint8_t, 20> sha1(std::string_view data) { return sha1(bytesOf(data)); }
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    return digest<32>(EVP_sha256(), data.data(), data.size());
}
std::array<std::uint8_t, 32> sha256(std::string_view data) { return sha256(bytesOf(data)); }

std::string hexLower(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::string base64Encode(std::span<const std::uint8_t> data) { return encode(data, base64Alphabet, true); }
std::string base64Encode(std::string_view data) { return base64Encode(bytesOf(data)); }
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) { return decode(text, base64Alphabet, true); }
std::string base64UrlEncode(std::span<const std::uint8_t> data) { return encode(data, base64UrlAlphabet, false); }
std::string base64UrlEncode(std::string_view data) { return base64UrlEncode(bytesOf(data)); }
std::optional<std::vector<std::uint8_t>> base64UrlDecode(std::string_view text) {
    return decode(text, base64UrlAlphabet, false);
}

} // namespace bw
