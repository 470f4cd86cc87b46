/*
 * Makes EC and RSA keys with OpenSSL, writes them out in several encodings and checks signatures
 * against them. Each factory wraps a new EVP_PKEY in a shared Key, which frees it when the last
 * TestKey copy goes. The PEM writers fill a memory BIO that one helper turns into a string, and
 * both signature checks end in another helper that hashes with SHA-256.
 */
#include "platform/testing/TestKeys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace bw::testsupport {

struct TestKey::Key {
    EVP_PKEY* pkey = nullptr;
    explicit Key(EVP_PKEY* key) : pkey(key) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

// Takes ownership of the BIO. The data pointer leads into the BIO's own buffer, so the text is
// copied before the BIO is freed.
std::string drain(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

bool verify(EVP_PKEY* key, bool pkcs1Padding, std::string_view data, std::span<const std::uint8_t> signature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Belongs to the digest context once set and is freed with it.
    EVP_PKEY_CTX* keyContext = nullptr;
    bool valid = EVP_DigestVerifyInit(context, &keyContext, EVP_sha256(), nullptr, key) == 1;
    if (valid && pkcs1Padding) {
        valid = EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1;
    }
    // A wrong signature gives 0 and an error may give a negative value; comparing with 1 makes
    // both count as not valid.
    valid = valid
            && EVP_DigestVerify(context, signature.data(), signature.size(),
                                reinterpret_cast<const unsigned char*>(data.data()), data.size())
                   == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

} // namespace

TestKey::TestKey(std::shared_ptr<Key> key) : key_(std::move(key)) {}

TestKey TestKey::ec(const std::string& curve)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.c_str());
    if (key == nullptr) throw std::runtime_error("could not make an EC test key on " + curve);
    return TestKey(std::make_shared<Key>(key));
}

TestKey TestKey::rsa(unsigned bits)
{
    // The function is variadic and reads the RSA size as a size_t, so without the cast an argument
    // of the wrong width would be passed.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
    if (key == nullptr) throw std::runtime_error("could not make an RSA test key");
    return TestKey(std::make_shared<Key>(key));
}

std::string TestKey::privatePEM() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key_->pkey, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

std::string TestKey::encryptedPEM(std::string_view password) const
{
    BIO* bio = BIO_new(BIO_s_mem());
    const std::string pass(password);
    PEM_write_bio_PKCS8PrivateKey(bio, key_->pkey, EVP_aes_256_cbc(), pass.c_str(), static_cast<int>(pass.size()),
                                  nullptr, nullptr);
    return drain(bio);
}

std::vector<std::uint8_t> TestKey::typeSpecificDER() const
{
    OSSL_ENCODER_CTX* encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key_->pkey, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    const bool encoded = encoder != nullptr && OSSL_ENCODER_to_data(encoder, &data, &length) == 1;
    OSSL_ENCODER_CTX_free(encoder);
    if (!encoded) throw std::runtime_error("could not encode a test key");
    std::vector<std::uint8_t> der(data, data + length);
    OPENSSL_free(data);
    return der;
}

bool TestKey::verifiesES256(std::string_view data, std::span<const std::uint8_t> raw) const
{
    // On P-256, r and s take 32 bytes each at full width, 64 together.
    if (raw.size() != 64) return false;
    ECDSA_SIG* signature = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(raw.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + 32, 32, nullptr);
    // Hands r and s over to the signature, so ECDSA_SIG_free below frees them too.
    ECDSA_SIG_set0(signature, r, s);
    unsigned char* der = nullptr;
    // OpenSSL verifies ECDSA signatures in DER form, so the raw pair is encoded again. Because der
    // is null, the call allocates the buffer, which is freed after the check.
    const int length = i2d_ECDSA_SIG(signature, &der);
    ECDSA_SIG_free(signature);
    if (length <= 0) return false;
    const bool valid = verify(key_->pkey, false, data, {der, static_cast<std::size_t>(length)});
    OPENSSL_free(der);
    return valid;
}

bool TestKey::verifiesRS256(std::string_view data, std::span<const std::uint8_t> signature) const
{
    return verify(key_->pkey, true, data, signature);
}

} // namespace bw::testsupport
