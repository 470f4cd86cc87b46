#include "platform/SigningKey.h"

#include "base/Hashing.h"
#include "platform/testing/TestKeys.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace bw {
namespace {

using testsupport::TestKey;

const TestKey& rsaKey()
{
    static const TestKey key = TestKey::rsa(2048);
    return key;
}

TEST(SigningKey, P256KeysSignInTheRawFormThatVerifies)
{
    const TestKey key = TestKey::ec("P-256");
    const auto signer = SigningKey::p256FromPEM(key.privatePEM());
    ASSERT_TRUE(signer);
    EXPECT_EQ(signer->algorithm(), SigningKey::Algorithm::es256);

    // Enough signatures that some r or s begins with a zero byte and must keep its full 32 bytes.
    for (int i = 0; i < 200; ++i) {
        const std::string data = "header.claims." + std::to_string(i);
        const auto signature = signer->sign(data);
        ASSERT_TRUE(signature);
        ASSERT_EQ(signature->size(), 64u);
        EXPECT_TRUE(key.verifiesES256(data, *signature)) << i;
        EXPECT_FALSE(key.verifiesES256(data + "x", *signature)) << i;
    }
}

TEST(SigningKey, TheEcFormOfAP256KeyReadsToo)
{
    const TestKey key = TestKey::ec("P-256");
    const auto der = key.typeSpecificDER();
    const std::string base64 = base64Encode(der);
    const auto signer =
        SigningKey::p256FromPEM("-----BEGIN EC PRIVATE KEY-----\n" + base64 + "\n-----END EC PRIVATE KEY-----\n");
    ASSERT_TRUE(signer);
    const auto signature = signer->sign("data");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(key.verifiesES256("data", *signature));
}

TEST(SigningKey, RsaKeysSignWithPkcs1Padding)
{
    const auto signer = SigningKey::rsaFromPKCS1(rsaKey().typeSpecificDER());
    ASSERT_TRUE(signer);
    EXPECT_EQ(signer->algorithm(), SigningKey::Algorithm::rs256);
    const auto signature = signer->sign("header.claims");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 256u);
    EXPECT_TRUE(rsaKey().verifiesRS256("header.claims", *signature));
    EXPECT_FALSE(rsaKey().verifiesRS256("header.claims!", *signature));
    // PKCS#1 v1.5 is deterministic.
    EXPECT_EQ(signer->sign("header.claims"), signature);
}

TEST(SigningKey, OnlyAP256PrivateKeyReadsAsOne)
{
    const std::string p256 = TestKey::ec("P-256").privatePEM();
    std::string damaged = p256;
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"another curve", TestKey::ec("P-384").privatePEM()},
        {"secp256k1", TestKey::ec("secp256k1").privatePEM()},
        {"an RSA key", rsaKey().privatePEM()},
        {"empty", ""},
        {"not PEM", "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg"},
        {"markers only", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n"},
        {"cut short", p256.substr(0, p256.size() / 2)},
        {"damaged", damaged},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SigningKey::p256FromPEM(text));
        EXPECT_EQ(ERR_peek_error(), 0u);  // nothing about the text lingers in OpenSSL's error queue
    }
}

TEST(SigningKey, AnEncryptedKeyIsRefusedWithoutAskingForItsPassword)
{
    const TestKey key = TestKey::ec("P-256");
    const std::string encrypted = key.encryptedPEM("hunter2");
    ASSERT_NE(encrypted.find("ENCRYPTED"), std::string::npos);

    // Standard input holds the password: a key reader that asked for one would find it there.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string typed = "hunter2\n";
    ASSERT_EQ(write(pipeEnds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(pipeEnds[1]);
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(dup2(pipeEnds[0], STDIN_FILENO), STDIN_FILENO);

    const bool read = SigningKey::p256FromPEM(encrypted).has_value();

    char left[16] = {};
    const ssize_t unread = ::read(STDIN_FILENO, left, sizeof left);
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    close(pipeEnds[0]);

    EXPECT_FALSE(read);
    EXPECT_EQ(std::string(left, unread > 0 ? static_cast<std::size_t>(unread) : 0), typed);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(SigningKey, OnlyAnRsaKeyReadsFromPkcs1Bytes)
{
    auto der = rsaKey().typeSpecificDER();
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs = {
        {"an EC key", TestKey::ec("P-256").typeSpecificDER()},
        {"empty", {}},
        {"cut short", std::vector<std::uint8_t>(der.begin(), der.begin() + static_cast<long>(der.size() / 2))},
        {"not DER", {0x01, 0x02, 0x03}},
    };
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SigningKey::rsaFromPKCS1(bytes));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

} // namespace
} // namespace bw
