#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::testsupport {

// A private key made at run time for tests of what signs, with the means to check its signatures through
// OpenSSL. Copies share the key.
class TestKey {
public:
    // An EC key on the named curve ("P-256", "P-384", ...).
    static TestKey ec(const std::string& curve = "P-256");
    static TestKey rsa(unsigned bits = 2048);

    // PKCS#8 PEM ("BEGIN PRIVATE KEY").
    std::string privatePEM() const;
    // PKCS#8 PEM encrypted with AES-256-CBC under the password ("BEGIN ENCRYPTED PRIVATE KEY").
    std::string encryptedPEM(std::string_view password) const;
    // The key type's own DER form: PKCS#1 for RSA, the EC form for EC keys.
    std::vector<std::uint8_t> typeSpecificDER() const;

    // An ES256 signature in its raw r-then-s form over the data, by this key's public half.
    bool verifiesES256(std::string_view data, std::span<const std::uint8_t> raw) const;
    // An RS256 (RSASSA-PKCS1-v1_5, SHA-256) signature over the data.
    bool verifiesRS256(std::string_view data, std::span<const std::uint8_t> signature) const;

private:
    struct Key;
    explicit TestKey(std::shared_ptr<Key> key);
    std::shared_ptr<Key> key_;
};

} // namespace bw::testsupport
