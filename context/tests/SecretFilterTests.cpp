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
    const std::string cloudKey = "lbqlNh3FW5/3Awn" + std::string("BoWsYIJam9w2Us4ZOH5Un8RyR");
    const std::string longRun = "Qm9v3Zx" + std::string("k2PfR8sLw4TbN7yHc1DjE5");
    const Row rows[] = {
        {"STRIPE_KEY: " + stripe, "STRIPE_KEY: [REDACTED]"},
        {"use " + stripe + " in tests", "use [REDACTED] in tests"},
        // AWS's documented example key stands in its documentation and samples for a real one.
        {"AWS_SECRET_ACCESS_KEY=" + cloudSecret, "AWS_SECRET_ACCESS_KEY=" + cloudSecret},
        {"AWS_SECRET_ACCESS_KEY=" + cloudKey, "AWS_SECRET_ACCESS_KEY=[REDACTED]"},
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
        "    password: Option<String>,",
        "Password: Choose one you do not use elsewhere.",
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

// One row per kind of form the widely used secret scanners' rule sets know, with the text kept around it.
TEST(SecretFilter, RedactsEachFormOfTheScannersRuleSets) {
    struct Row {
        const char* family;
        std::string text;
        std::string expected;
    };
    const std::string gitlab = std::string("gl") + "cbt-" + "aB3dE_" + repeat("Xy7Kq", 4);
    const std::string digitalOcean = std::string("dop") + "_v1_" + repeat("3fa9c0d1", 8);
    const std::string shopify = std::string("shp") + "at_" + repeat("0a1b2c3d", 4);
    const std::string huggingFace = std::string("api") + "_org_" + "PsvVHMtfecsbsdScIMRjhReQYUBOZqOJTs";
    const std::string slack = std::string("xo") + "xe-1-" + repeat("My0xLTMxNzcwMjQ0", 10);
    const std::string databricks = std::string("da") + "pi" + repeat("f13ac4b4", 4);
    const std::string alibaba = std::string("LT") + "AI" + "5tQz8Kp2Wm9Xq4Zr7Tv1";
    const std::string azure = std::string("bP8") + "8Q~" + "rcBcYjzzOhg1Hnn76Wm3jGgakZiZ.8vMgR";
    const std::string awsTemporary = std::string("AB") + "IA" + "Q7ZK3M5N2P4R6T7V";
    const std::string awsSecret = std::string("lbqlNh3FW5/3Awn") + "BoWsYIJam9w2Us4ZOH5Un8RyR";
    const std::string age = std::string("AGE-SECRET") + "-KEY-1" + repeat("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L", 2).substr(0, 58);
    const std::string planetScale = std::string("pscale") + "_pw_" + repeat("aB3-d_E9.", 4) + "x";
    const std::string vault = std::string("hv") + "s." + repeat("CAESIP2jTxc9S2K7Z6Ct", 5);
    const std::string doppler = std::string("dp.pt.") + repeat("aB3dE9fGh", 5).substr(0, 43);
    const std::string linear = std::string("lin") + "_api_" + repeat("Qm9v3Zx1", 5);
    const std::string pulumi = std::string("pu") + "l-" + repeat("0a1b2c3d4e", 4);
    const std::string grafana = std::string("gl") + "sa_" + repeat("pITqMOBIfNH2KL4P", 2) + "_486f63e1";
    const std::string key = std::string("-----BEGIN PGP ") + "PRIVATE KEY BLOCK-----\nlQWGBGSVV4YBDAClvRnxezIRy2Yv7SF\n"
                            "=8xQN\n-----END PGP PRIVATE KEY BLOCK-----";
    const std::string ssh = std::string("---- BEGIN SSH2 ENCRYPTED ") + "PRIVATE KEY ----\nP2/56wAAAi4AAAA3aWY\n"
                            "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
    const Row rows[] = {
        {"gitlab", "CI uses " + gitlab + ".", "CI uses [REDACTED]."},
        {"digitalocean", "{\"value\": \"" + digitalOcean + "\"}", "{\"value\": \"[REDACTED]\"}"},
        {"shopify", "`" + shopify + "`", "`[REDACTED]`"},
        {"huggingface", "(" + huggingFace + ")", "([REDACTED])"},
        {"slack", "refresh with " + slack, "refresh with [REDACTED]"},
        {"databricks", "host: x\ntoken = " + databricks, "host: x\ntoken = [REDACTED]"},
        {"alibaba", "id " + alibaba + " here", "id [REDACTED] here"},
        {"azure", "(use the client secret: " + azure + ")", "(use the client secret: [REDACTED])"},
        {"aws", "key " + awsTemporary + " and secret " + awsSecret, "key [REDACTED] and secret [REDACTED]"},
        {"age", "# " + age, "# [REDACTED]"},
        {"planetscale", "'" + planetScale + "'", "'[REDACTED]'"},
        {"vault", "-vaultToken " + vault, "-vaultToken [REDACTED]"},
        {"doppler", doppler, "[REDACTED]"},
        {"linear", "- " + linear, "- [REDACTED]"},
        {"pulumi", "[\"" + pulumi + "\"]", "[\"[REDACTED]\"]"},
        {"grafana", "-H \"Authorization: Bearer " + grafana + "\"", "-H \"Authorization: Bearer [REDACTED]\""},
        {"private key", "a\n" + key + "\nb", "a\n[REDACTED]\nb"},
        {"private key", ssh + "\n", "[REDACTED]\n"},
        {"curl", "curl -u elastic:P@ssw0rd$1 https://localhost:9200", "curl -u [REDACTED] https://localhost:9200"},
        {"curl", "curl --user 'johns:h0pk1ns~21s' $URL", "curl --user [REDACTED] $URL"},
        {"header", "-H \"Authorization: Token 22cb987851bc5659229114c62e60c79abd0d2c08\"",
         "-H \"Authorization: Token [REDACTED]\""},
        {"header", "-H \"Api-Token: Sk94HG7f6KB\"", "-H \"Api-Token: [REDACTED]\""},
        {"named", "\"credentials\": \"0afae57f3ccfd9d7f5767067bc48b30f719e271ba470488056e37ab35d4b6506\"",
         "\"credentials\": \"[REDACTED]\""},
        {"named", "const HEROKU_KEY = \"63866443-cb87-446f-8bf0-80e9be787301\"", "const HEROKU_KEY = \"[REDACTED]\""},
        {"named", "user = Aladdin\npassword = open_sesame\n", "user = Aladdin\npassword = [REDACTED]\n"},
        {"named", "[credentials]\npassword = 123456789a1234\n", "[credentials]\npassword = [REDACTED]\n"},
        {"bare", "mimi=gX69YO4CvBsVjzAwYxdGyDd30t5+9ez31gKATtj4", "mimi=[REDACTED]"},
        {"access id", "export SUMOLOGIC_ACCESSID=\"suDbJw97o9WVo0\"", "export SUMOLOGIC_ACCESSID=\"[REDACTED]\""},
        {"discord", "bot.run(\"" + std::string("MTEwNzY0MjE5NzIzNjQ0MzI0Mw") + ".GvTKzN." + "Xq7Wz2Km9Tp4Rv1Nb6Lc3Df8Gs5Hj0Ya2U" +
                        "\")",
         "bot.run(\"[REDACTED]\")"},
        {"netrc", "machine example.com login me password 7cc938e45e63e9014f88",
         "machine example.com login me password [REDACTED]"},
        {"kubernetes", "kind: Secret\ndata:\n  extra: YWRtaW46cGFzc3dvcmQ=\n", "kind: Secret\ndata:\n  extra: [REDACTED]\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(SecretFilter::redact(row.text), row.expected) << row.family << ": " << row.text;
}

// What only looks like a secret stays as it was: identifiers, addresses' paths, coordinates, host names, stand-ins.
TEST(SecretFilter, KeepsLookAlikes) {
    const std::string lines[] = {
        "key_length = XSalsa20.key_length",
        "https://docs.google.com/document/d/1W7KCxOxP-1Fy5EyF2lbJGE2WuKmu5v0suYqoHas1jRM",
        "[DEBUG]\t\torg.neo4j.neo4j-graphdb-api:jar:3.5.12:test",
        "X-MS-Exchange-Organization-AuthSource: sm02915.int.contoso.com",
        "public_key = \"9Cnzj4p4WGeKLs1Pt8QuKUpRKfFLfRYC9AIKjbJTWit\"",
        "\"kms_key_id\": \"555ea4a3-d53a-4412-9c66-3a7cb667b0d6\",",
        "report_access_id: e8e4df51-2054-49b0-ab1c-516ac95c691d",
        "curl -u \"${username}\":\"${password}\"",
        "curl --user neo4j:[PASSWORD] http://[IP]:7474/db/data/",
        "postgres://user:${DB_PASSWORD}@db.example.com:5432/app",
        "Authorization: Bearer <Openverse API token>",
        "glpat-XXXXXXXXXXX-XXXXXXXX",
        "export OP_SERVICE_ACCOUNT_TOKEN=ops_eyJzaWduSW5BZGRyZXNzIjoiaHR0cHM6...",
        "administrator_login_password = var.db_password",
        "tokenizer: bert-base-uncased",
        "    password: Option<String>,",
        "Password: Choose one you do not use elsewhere.",
        "<script src=\"app.js\" integrity=\"sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC\">",
        "![logo](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==)",
        "golang.org/x/oauth2 v0.15.0 h1:s8pnnxNVzjWyrvYdFUQq5llS1PX2zhPXmccZv99h7uQ=",
        "\"integrity\": \"sha512-Zf3D0LXCM3EIMbgJpUNnkRtOfOueHznBa1b2c3d4e5f6g7h8i9j0kLmNoPqRsTuVwXyZ==\"",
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
