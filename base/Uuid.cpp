#include "base/Uuid.h"

#include "base/Hashing.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace bw {

namespace {

// The value of one hexadecimal digit in either letter case, or -1.
int uuidHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system's random source failed.");
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

Uuid Uuid::nameBased(const Uuid& nameSpace, std::string_view name) {
    std::vector<std::uint8_t> input(nameSpace.bytes_.begin(), nameSpace.bytes_.end());
    input.insert(input.end(), name.begin(), name.end());
    auto digest = sha1(input);
    Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = uuidHexDigit(text[i]);
        int low = uuidHexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromBytes(std::span<const std::uint8_t> data) {
    if (data.size() != 16) return std::nullopt;
    Bytes bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = data[i];
    return Uuid(bytes);
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

bool Uuid::isNil() const {
    for (auto b : bytes_) {
        if (b != 0) return false;
    }
    return true;
}

} // namespace bw

std::size_t std::hash<bw::Uuid>::operator()(const bw::Uuid& id) const noexcept {
    std::size_t seed = 0;
    const auto& b = id.bytes();
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (int i = 0; i < 8; ++i) high = (high << 8) | b[static_cast<std::size_t>(i)];
    for (int i = 8; i < 16; ++i) low = (low << 8) | b[static_cast<std::size_t>(i)];
    bw::hashCombine(seed, std::hash<std::uint64_t>{}(high));
    bw::hashCombine(seed, std::hash<std::uint64_t>{}(low));
    return seed;
}
