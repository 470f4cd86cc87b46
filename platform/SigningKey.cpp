#include "platform/SigningKey.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>

namespace bw {

struct SigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    explicit Key(EVP_PKEY* key) : pkey(key) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

constexpr std::size_t p256CoordinateBytes = 32;

// Without a callback OpenSSL would ask for the password of an encrypted key on the terminal or standard
// input; this one declines, so an encrypted key simply fails to read.
int refusePassword(char*, int, int, void*)
{
    return -1;
}

struct Bio {
    BIO* bio = nullptr;
    Bio() = default;
    Bio(const Bio&) = delete;
    Bio& operator=(const Bio&) = delete;
    ~Bio() { BIO_free(bio); }
};

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    DigestContext() = default;
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

struct EcdsaSignature {
    ECDSA_SIG* signature = nullptr;
    EcdsaSignature() = default;
    EcdsaSignature(const EcdsaSignature&) = delete;
    EcdsaSignature& operator=(const EcdsaSignature&) = delete;
    ~EcdsaSignature() { ECDSA_SIG_free(signature); }
};

struct Decoder {
    OSSL_DECODER_CTX* context = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { OSSL_DECODER_CTX_free(context); }
};

bool isP256(EVP_PKEY* key)
{
    if (EVP_PKEY_is_a(key, "EC") != 1) {
        return false;
    }
    char name[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_group_name(key, name, sizeof name, &length) != 1) {
        return false;
    }
    return OBJ_txt2nid(name) == NID_X9_62_prime256v1 || EC_curve_nist2nid(name) == NID_X9_62_prime256v1;
}

// OpenSSL's DER ECDSA-Sig-Value as the fixed-size r followed by s.
std::optional<std::vector<std::uint8_t>> rawEcdsaSignature(const std::vector<std::uint8_t>& der)
{
    const unsigned char* cursor = der.data();
    EcdsaSignature parsed;
    parsed.signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    if (parsed.signature == nullptr) {
        return std::nullopt;
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(parsed.signature, &r, &s);
    std::vector<std::uint8_t> raw(2 * p256CoordinateBytes);
    if (BN_bn2binpad(r, raw.data(), p256CoordinateBytes) != static_cast<int>(p256CoordinateBytes)
        || BN_bn2binpad(s, raw.data() + p256CoordinateBytes, p256CoordinateBytes)
               != static_cast<int>(p256CoordinateBytes)) {
        return std::nullopt;
    }
    return raw;
}

} // namespace

SigningKey::SigningKey(std::shared_ptr<const Key> key, Algorithm algorithm)
    : key_(std::move(key)), algorithm_(algorithm)
{
}

std::optional<SigningKey> SigningKey::p256FromPEM(std::string_view pem)
{
    if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    Bio input;
    input.bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (input.bio == nullptr) {
        return std::nullopt;
    }
    auto key = std::make_shared<Key>(nullptr);
    key->pkey = PEM_read_bio_PrivateKey(input.bio, nullptr, refusePassword, nullptr);
    ERR_clear_error();
    if (key->pkey == nullptr || !isP256(key->pkey)) {
        return std::nullopt;
    }
    return SigningKey(std::move(key), Algorithm::es256);
}

std::optional<SigningKey> SigningKey::rsaFromPKCS1(std::span<const std::uint8_t> der)
{
    if (der.empty()) {
        return std::nullopt;
    }
    auto key = std::make_shared<Key>(nullptr);
    {
        Decoder decoder;
        decoder.context = OSSL_DECODER_CTX_new_for_pkey(&key->pkey, "DER", "type-specific", "RSA",
                                                        EVP_PKEY_KEYPAIR, nullptr, nullptr);
        if (decoder.context != nullptr) {
            OSSL_DECODER_CTX_set_pem_password_cb(decoder.context, refusePassword, nullptr);
            const unsigned char* cursor = der.data();
            std::size_t remaining = der.size();
            if (OSSL_DECODER_from_data(decoder.context, &cursor, &remaining) != 1) {
                EVP_PKEY_free(key->pkey);
                key->pkey = nullptr;
            }
        }
    }
    ERR_clear_error();
    if (key->pkey == nullptr || EVP_PKEY_is_a(key->pkey, "RSA") != 1 || EVP_PKEY_get_bits(key->pkey) <= 0) {
        return std::nullopt;
    }
    return SigningKey(std::move(key), Algorithm::rs256);
}

std::optional<std::vector<std::uint8_t>> SigningKey::sign(std::string_view data) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::vector<std::uint8_t> signature;
    const auto signInto = [&] {
        DigestContext digest;
        EVP_PKEY_CTX* keyContext = nullptr;  // owned by the digest context
        if (digest.context == nullptr
            || EVP_DigestSignInit(digest.context, &keyContext, EVP_sha256(), nullptr, key_->pkey) != 1) {
            return false;
        }
        if (algorithm_ == Algorithm::rs256 && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
            return false;
        }
        std::size_t length = 0;
        if (EVP_DigestSign(digest.context, nullptr, &length, bytes, data.size()) != 1) {
            return false;
        }
        signature.resize(length);
        if (EVP_DigestSign(digest.context, signature.data(), &length, bytes, data.size()) != 1) {
            return false;
        }
        signature.resize(length);
        return true;
    };
    const bool signedData = signInto();
    ERR_clear_error();
    if (!signedData) {
        return std::nullopt;
    }
    if (algorithm_ == Algorithm::es256) {
        return rawEcdsaSignature(signature);
    }
    return signature;
}

} // namespace bw
