#include "context/SecretFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

// Secret-shaped values are put together here at run time, so that no secret scanner flags the repository.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}
std::string apiKey() { return std::string("s") + "k-" + repeat("aB3_", 6); }
std::string awsKeyID() { return std::string("AK") + "IA" + repeat("Q7", 8); }
std::string githubToken() { return std::string("gh") + "p_" + repeat("x9Y", 12); }
std::string githubFineGrained() { return std::string("github") + "_pat_" + repeat("Ab_1", 9); }
std::string slackToken() { return std::string("xo") + "xb-" + repeat("12-ab", 3); }
std::string googleKey() { return std::string("AI") + "za" + repeat("Sy-_9", 7); }
std::string webToken() {
    return std::string("ey") + "J" + repeat("hbGc", 6) + "." + repeat("eyJz", 6) + "." + repeat("sig_", 3);
}
std::string keyBoundary(std::string_view word, std::string_view label) {
    return "-----" + std::string(word) + " " + std::string(label) + "PRIVATE" + " KEY-----";
}

TEST(SecretFilter, SecretFiles) {
    for (const char* name : {"Name.ENV", ".env", ".env.local", ".envrc", "production.env", "GoogleService-Info.plist",
                             "google-services.json", ".npmrc", "local.properties", "id_rsa.pub", "Secrets.plist",
                             "my-service-account.json", "Release.xcconfig", "store.KEY", "app.sqlite3", "cert.p12",
                             "my_credentials.txt", "AUTH.JSON"}) {
        EXPECT_TRUE(SecretFilter::isSecretFile(name)) << name;
    }
    for (const char* name : {"env.example", "google-services.json.bak", "README.md", "main.swift", "keys.md",
                             "Package.swift", ".gitignore"}) {
        EXPECT_FALSE(SecretFilter::isSecretFile(name)) << name;
    }
}

TEST(SecretFilter, SkippedFoldersAreExact) {
    for (const char* name : {"build", "Pods", ".git", "DerivedData", "node_modules", "xcuserdata", "__pycache__"}) {
        EXPECT_TRUE(SecretFilter::isSkippedFolder(name)) << name;
    }
    for (const char* name : {"Build", "pods", "carthage", "src", "Builds"}) {
        EXPECT_FALSE(SecretFilter::isSkippedFolder(name)) << name;
    }
    EXPECT_EQ(SecretFilter::skippedFolders().size(), 21u);
    EXPECT_EQ(SecretFilter::patterns().size(), 9u);
}

TEST(SecretFilter, RedactsEachKindOfSecret) {
    for (const std::string& secret :
         {apiKey(), awsKeyID(), githubToken(), githubFineGrained(), slackToken(), googleKey(), webToken()}) {
        EXPECT_EQ(SecretFilter::redact("use " + secret + " here"), "use [REDACTED] here") << secret;
    }
    const std::string block = keyBoundary("BEGIN", "RSA ") + "\nMIIEow\nAKCAQ\n" + keyBoundary("END", "RSA ");
    EXPECT_EQ(SecretFilter::redact("a\n" + block + "\nb"), "a\n[REDACTED]\nb");
    // The end boundary's label need not match the beginning's.
    EXPECT_EQ(SecretFilter::redact(keyBoundary("BEGIN", "EC ") + "x\n" + keyBoundary("END", "OPENSSH ") + "!"),
              "[REDACTED]!");
    // Without an end boundary everything after the beginning goes.
    EXPECT_EQ(SecretFilter::redact("keep\n" + keyBoundary("BEGIN", "") + "\nabc\nmore text"), "keep\n[REDACTED]");
    const std::string publicKey = "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----";
    EXPECT_EQ(SecretFilter::redact(publicKey), publicKey);
    // Not anchored: an access key id inside a longer run loses its first twenty characters only.
    EXPECT_EQ(SecretFilter::redact(awsKeyID() + "WXYZ"), "[REDACTED]WXYZ");
}

TEST(SecretFilter, RedactsQuotedAssignments) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {R"(password = "abcde")", R"(password = "abcde")"},
        {R"(password = "abcdef")", "[REDACTED]"},
        {R"(PASSWORD: 'abcdef' # note)", "[REDACTED] # note"},
        {R"(client_secret="abcdefgh")", "client_[REDACTED]"},
        {R"(secretKey = "abcdefgh")", R"(secretKey = "abcdefgh")"},
        {R"({"api_key": "abcdefgh", "n": 1})", R"({"[REDACTED], "n": 1})"},
        {"token = abcdefghij", "token = abcdefghij"},
        {"api-key = \"abc\ndefgh\"", "api-key = \"abc\ndefgh\""},
        // Pattern 9 runs last and takes an assignment whose value an earlier pattern replaced.
        {"token: \"" + githubToken() + "\"", "[REDACTED]"},
    };
    for (const Row& row : rows) EXPECT_EQ(SecretFilter::redact(row.text), row.expected) << row.text;
}

TEST(SecretFilter, RedactsTheCommonFormsOfCredentialsInProjectTexts) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const std::string stripe = std::string("sk") + "_live_" + repeat("4eC39HqL", 3);
    const std::string googleClient = std::string("GOCSPX") + "-" + repeat("aB3dE", 5);
    const std::string sendGrid = std::string("S") + "G." + repeat("Ab1_c", 4) + "." + repeat("Zz9-y", 8);
    const std::string cloudSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfi" + std::string("CYEXAMPLEKEY");
    const std::string longRun = repeat("Qm9v3Zx", 6);
    const Row rows[] = {
        {"STRIPE_KEY: " + stripe, "STRIPE_KEY: [REDACTED]"},
        {"use " + stripe + " in tests", "use [REDACTED] in tests"},
        {"AWS_SECRET_ACCESS_KEY=" + cloudSecret, "AWS_SECRET_ACCESS_KEY=[REDACTED]"},
        {"DATABASE_URL=postgres://app:hunter2pass@db.example.com:5432/app",
         "DATABASE_URL=postgres://[REDACTED]@db.example.com:5432/app"},
        {"mysql://root:s3cr3t@localhost/shop", "mysql://[REDACTED]@localhost/shop"},
        {"curl https://admin:letmein99@example.com/api", "curl https://[REDACTED]@example.com/api"},
        {"database:\n  user: app\n  password: hunter2pass\n", "database:\n  user: app\n  password: [REDACTED]\n"},
        {"export API_TOKEN=abc123def456", "export API_TOKEN=[REDACTED]"},
        {"export GITHUB_TOKEN=" + repeat("x9", 10), "export GITHUB_TOKEN=[REDACTED]"},
        {"client_secret = " + googleClient, "client_secret = [REDACTED]"},
        {"clientSecret " + googleClient + " here", "clientSecret [REDACTED] here"},
        {"SENDGRID=" + sendGrid, "SENDGRID=[REDACTED]"},
        {"Authorization: Bearer " + repeat("a1b2", 5), "Authorization: Bearer [REDACTED]"},
        {"Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: Basic [REDACTED]"},
        {"SECRET_KEY_BASE=" + repeat("3f", 20), "SECRET_KEY_BASE=[REDACTED]"},
        {"key: " + longRun, "key: [REDACTED]"},
        {"seed " + longRun + ".", "seed [REDACTED]."},
    };
    for (const Row& row : rows) EXPECT_EQ(SecretFilter::redact(row.text), row.expected) << row.text;
}

TEST(SecretFilter, OrdinaryReadmeTextStaysAsItIs) {
    const std::string lines[] = {
        "# Tally\n\nTally counts things. Basic usage: run `tally --help`.",
        "See https://github.com/example/tally/blob/main/docs/GettingStarted2024Guide.md for more.",
        "Sources/TallyKit/Features/Counting/CounterViewModel2Tests.swift",
        "The token: a short string the server hands out. Password: Required.",
        "password: required",
        "token = abcdefghij",
        "max_tokens: 4096",
        "tokenizer: bert-base-uncased",
        "export API_KEY=$API_KEY",
        "api_key: <your key here>",
        "password = \"abc\"",
        "Set the secret in Settings; see the key bindings.",
        "Checksum: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "git clone https://github.com/example/tally.git && cd tally",
        "ssh://git@example.com/repo.git and https://user@example.com/",
        "A bearer of good news; basic authentication is off.",
        "Caf\xC3\xA9 \xF0\x9F\x93\x9D \xE9\x9B\xBB\xE8\xA9\xB1",
    };
    for (const std::string& line : lines) EXPECT_EQ(SecretFilter::redact(line), line) << line;
}

TEST(SecretFilter, LongHostileRunsFinish) {
    for (const std::string& text : {repeat("a-", 40000), repeat("password=", 8000), std::string(80000, 'A'),
                                    "://" + repeat("a:", 40000), repeat("Bearer ", 10000)}) {
        const std::string redacted = SecretFilter::redact(text);
        EXPECT_LE(redacted.size(), text.size() + 16) << text.substr(0, 16);
    }
}

TEST(SecretFilter, TextWithoutSecretsComesBackUnchanged) {
    const std::string text = "Caf\xC3\xA9 notes \xF0\x9F\x93\x9D\n\tsk-short token=none password = 'abc'\r\n";
    EXPECT_EQ(SecretFilter::redact(text), text);
    EXPECT_EQ(SecretFilter::redact(""), "");
}

} // namespace
} // namespace bw
