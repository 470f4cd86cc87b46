#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bw {

// A private key that signs JSON Web Tokens: ECDSA on P-256 (ES256) or RSA (RS256), both over SHA-256.
//
// Reading a key never asks for a password: an encrypted key is refused like any other unreadable text, and
// nothing is read from the terminal or standard input. Failures say nothing about the key's text, and
// OpenSSL's error queue is cleared so no detail of it lingers. A key is immutable once read; copies share
// it, and one key may sign on several threads at once.
class SigningKey {
public:
    enum class Algorithm { es256, rs256 };

    // A P-256 private key from PEM text: PKCS#8 ("BEGIN PRIVATE KEY", as .p8 files carry it) or the EC form.
    // Nothing for anything else, including another curve, another kind of key and an encrypted key.
    static std::optional<SigningKey> p256FromPEM(std::string_view pem);
    // An RSA private key from its PKCS#1 DER bytes (RSAPrivateKey). Nothing for anything else.
    static std::optional<SigningKey> rsaFromPKCS1(std::span<const std::uint8_t> der);

    Algorithm algorithm() const { return algorithm_; }

    // The signature of the bytes: for ES256 the 64-byte r followed by s (each 32 bytes, big-endian), for
    // RS256 RSASSA-PKCS1-v1_5 as long as the modulus. Nothing when signing fails.
    std::optional<std::vector<std::uint8_t>> sign(std::string_view data) const;

private:
    struct Key;
    SigningKey(std::shared_ptr<const Key> key, Algorithm algorithm);

    std::shared_ptr<const Key> key_;
    Algorithm algorithm_;
};

} // namespace bw
