// The secret filter on one row per form: what it must take (with the text kept around it), what it must leave as
// the owner wrote it, and the properties every output has (valid UTF-8, unchanged by a second filtering).
#include "base/Text.h"
#include "context/SecretFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bw::secretforms {
namespace {

// Secret-shaped values are put together at run time, so that no secret scanner flags the repository.
std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// The same arguments give the same text on every run with one standard library; how
// uniform_int_distribution maps the generator's numbers is left to the library. `characters` must
// not be empty, or size() - 1 wraps around.
std::string drawn(std::string_view characters, int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    std::string out;
    for (int i = 0; i < length; ++i) out += characters[pick(random)];
    return out;
}

constexpr std::string_view base62 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view base64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view hex = "0123456789abcdef";


// `what` only labels failures and repeats across rows of one form. `expected` must match the whole
// result, so the text kept around a secret is checked as well.
struct Row {
    const char* what;
    std::string text;
    std::string expected;
};

void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const std::string once = SecretFilter::redact(row.text);
        EXPECT_EQ(once, row.expected) << row.what << ": " << row.text;
        // Filters the actual output rather than `expected`, so stability is checked even when the
        // line above has failed; [REDACTED] itself must not be taken for a new secret.
        EXPECT_EQ(SecretFilter::redact(once), once) << row.what << " (filtered twice): " << row.text;
    }
}

// Forms that were caught once and leaked later, and forms no earlier scanner knew.
TEST(SecretFilterForms, TakesEachForm) {
    const std::string header = std::string("ey") + "JhbGciOiJIUzI1NiJ9";     // {"alg":"HS256"}
    const std::string payload = std::string("ey") + "JzdWIiOiI0MiJ9";        // {"sub":"42"}
    // An HS256 signature is 256 bits; at 6 bits a character that takes 43 characters without
    // padding.
    const std::string signature = drawn(base64Url, 43, 1);
    const std::string key = drawn(base62, 32, 2);
    const std::string stripe = std::string("rk") + "_live_" + drawn(base62, 24, 3);
    const std::string stripe2 = std::string("rk") + "_live_" + drawn(base62, 24, 4);
    const std::string letters = std::string("YzlYFwfwfe") + "QyHYCpypkiOVDH8FYzoL";
    const std::string randomLetters = drawn("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 20, 5);
    const std::string braces = std::string("{AQAAABAAAAAQ") + drawn(base62, 40, 6) + "=}";
    // Four fixed digits and 36 drawn ones make 40, the length of the commit hash that
    // KeepsTheOwnersText expects to stay. Length can't decide between them; the words around the
    // value have to.
    const std::string hex40 = "4478" + drawn(hex, 36, 7);
    const std::string hex64 = drawn(hex, 64, 8);
    const std::string hex32 = drawn(hex, 32, 9);
    const std::string airtable = std::string("pat") + drawn(base62, 14, 10) + "." + hex64;
    const std::string sanity = std::string("sat") + "." + drawn(base64Url, 48, 11);
    const std::string value = drawn(base62, 24, 12);
    // The apostrophe stands inside a double-quoted value: a match that ended at either kind of
    // quote would leave sHorseBatteryStaple9 in the output.
    const std::string password = "Tr0ub4dor'sHorseBatteryStaple9";
    // How much goes with the secret depends on the form, and `expected` fixes it: DB_PASSWORD=...
    // keeps its name, while db_password = "..." becomes db_[REDACTED], with the rest of the name,
    // the equals sign and the quotes gone. The rows joined to an issuer token expect a single
    // [REDACTED] for the whole run, not one per part. In the rows with a second bare copy, the
    // value must also go where no name stands beside it.
    const std::vector<Row> rows = {
        {"short web token", "token " + header + "." + payload + "." + signature + " here",
         "token [REDACTED] here"},
        {"dotted token", "use v1." + key + " now", "use [REDACTED] now"},
        {"dotted token", "use " + key + ".v2 now", "use [REDACTED] now"},
        {"dotted token", drawn(base62, 14, 13) + ".atlasv1." + drawn(base62, 67, 14), "[REDACTED]"},
        {"dotted token", "t1." + key, "[REDACTED]"},
        {"brackets in a password", "password=q7(W3)e9R1", "password=[REDACTED]"},
        {"ampersand in a password", "DB_PASSWORD=Tr0ub4dor&3xyz", "DB_PASSWORD=[REDACTED]"},
        {"letters only", "export API_KEY=" + letters, "export API_KEY=[REDACTED]"},
        {"letters only", "<apiKey>" + randomLetters + "</apiKey>", "<apiKey>[REDACTED]</apiKey>"},
        {"the other quote inside", "db_password = \"" + password + "\"", "db_[REDACTED]"},
        {"the other quote inside", "secret: '" + std::string("say \"") + value + "\" twice'", "[REDACTED]"},
        {"joined to an issuer token", stripe + "_" + value, "[REDACTED]"},
        {"joined to an issuer token", stripe + "-" + value, "[REDACTED]"},
        {"joined to an issuer token", stripe + "/" + value, "[REDACTED]"},
        {"one issuer token after another", stripe + stripe2, "[REDACTED]"},
        {"comparison", "if (apiKey == \"" + value + "\") {", "if (apiKey == \"[REDACTED]\") {"},
        {"comparison", "if (\"" + value + "\" == password) {", "if (\"[REDACTED]\" == password) {"},
        {"comparison", "if token != '" + value + "':", "if token != '[REDACTED]':"},
        {"comparison", "if (secret === \"" + value + "\") {", "if (secret === \"[REDACTED]\") {"},
        {"Objective-C string", "password = @\"" + value + "\";", "password = @\"[REDACTED]\";"},
        {"C array", "char secret[] = \"" + value + "\";", "char secret[] = \"[REDACTED]\";"},
        {"XML element with braces", "<secret>" + braces + "</secret>", "<secret>[REDACTED]</secret>"},
        {"name, dash, value", "name token - '" + value + "'", "name token - '[REDACTED]'"},
        {"second bare copy", "API_TOKEN=" + value + "\nThen send " + value + " along.",
         "API_TOKEN=[REDACTED]\nThen send [REDACTED] along."},
        {"second bare copy", "password = \"" + value + "\"\nor " + value, "[REDACTED]\nor [REDACTED]"},
        {"named in a sentence", "The signing secret is " + hex40 + ".", "The signing secret is [REDACTED]."},
        {"issuer form", "key s-s4t2ud-" + hex64, "key [REDACTED]"},
        {"issuer form", "key s-s4t2af-" + hex64, "key [REDACTED]"},
        {"issuer form", "mc " + hex32 + "-us6 ok", "mc [REDACTED] ok"},
        {"issuer form", "(" + airtable + ")", "([REDACTED])"},
        {"issuer form", "`" + sanity + "`", "`[REDACTED]`"},
        {"private key in hex", "PRIVATE_KEY=0x" + hex64, "PRIVATE_KEY=[REDACTED]"},
        {"private key in hex", "const privateKey = \"0x" + hex64 + "\";", "const privateKey = \"[REDACTED]\";"},
        {"heredoc", "API_TOKEN=$(cat <<EOF\n" + value + "\nEOF\n)", "API_TOKEN=$(cat <<EOF\n[REDACTED]\nEOF\n)"},
        {"header", "-H \"Authorization: Bearer " + value + "\"", "-H \"Authorization: Bearer [REDACTED]\""},
        {"curl user", "curl -u deploy:" + value + " https://example.com", "curl -u [REDACTED] https://example.com"},
        {"psexec", "psexec \\\\host -u admin -p " + value + " cmd", "psexec \\\\host -u admin -p [REDACTED] cmd"},
    };
    expectRows(rows);
}

// What the owner wrote stays whole: scheme words in prose, types and expressions after credential names, package
// names, paths, documented example values.
TEST(SecretFilterForms, KeepsTheOwnersText) {
    // Some lines come close to a row of TakesEachForm: token := match[1] assigns to a credential
    // name, and the sha256sum line holds 64 hex digits like hex64. A change that widens what the
    // filter takes still has to leave them whole.
    const std::vector<std::string> lines = {
        "This is a basic example of the app.",
        "A basic demo; the bearer of the token decides.",
        "Token-based sign-in is basic: the bearer token goes in a header.",
        "Bearer tokens expire after an hour. Basic authentication is off.",
        "SecretParts: map[string]string{\"a\": \"b\"},",
        "token := match[1]",
        "secrets: Dict[Tuple[str, str], Any] = {}",
        "Pass `password=` with `your-password` to the command.",
        "\"@aws-sdk/client-secrets-manager\": \"^3.454.0\",",
        "secret-tool store --label=mine service example",
        "libsecret-1-0 (0.20.5-3) and python3-secretstorage (3.3.3-1)",
        "cd /tmp/bw-project-3f2a9c1e-77b0-4d2e-9a61-0c5b7e8d9f10/apps/XqT7pLm2RkV9sWd3",
        "See Sources/App/Kx7PqL2mRt9VbN3wYcD4/View.swift for the view.",
        "aws_secret_access_key = wJkvaQBijIDOM/W0VFMYD/lWpOed" + std::string("CYEXAMPLEKEY"),
        "administrator_login_password = var.db_password",
        "password: Option<String>,",
        "max_tokens: 4096",
        "token_url = \"https://example.com/oauth/token\"",
        "The API key is in Settings; paste it there.",
        "commit 4478e1b2c3d4e5f60718293a4b5c6d7e8f901234 fixes the crash",
        "sha256sum: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "Message-Id: <CAKx9fPq3Lm7TzV2wR8sN5bY4cD6gH1jK0lM9nO2pQ@mail.example.com>",
        // Names in code and published key ids, as package changelogs and READMEs write them.
        "    libQt6EglFsKmsGbmSupport and libQt6EglFsKmsSupport from qt6-base-dev",
        "\t* configure.ac: Add HAVE_NATIVE_mpn_div_qr_1n_pi1 to config.in.",
        "  * Fixed NULL Pointer Dereference in `PKCS12_item_decrypt_d2i_ex()` function.",
        "  578094 ProcessIdToSessionId needs to be declared as WINAPI",
        "gpg --keyserver hkps://keys.openpgp.org --recv-keys 5BE8A3F6C8A5C01D106C0AD820B1A390B168D356 # Antoine",
        "   * Add new upstream signing key 19882D92DDA4C400C22C0D56CC2AF4472167BE03",
        "    + Add file (GnuPG key: 0x7EC2DBB6F4DBF434).",
    };
    // Each line is filtered on its own, so a value named on one line cannot affect another.
    for (const std::string& line : lines) EXPECT_EQ(SecretFilter::redact(line), line) << line;
}

// A folder's name in a path is not a credential, however random it looks.
TEST(SecretFilterForms, PathsKeepTheirFolders) {
    std::mt19937 random(77);
    for (int n = 0; n < 500; ++n) {
        const std::string uuid = drawn(hex, 8, random()) + "-" + drawn(hex, 4, random()) + "-" +
                                 drawn(hex, 4, random()) + "-" + drawn(hex, 4, random()) + "-" + drawn(hex, 12, random());
        // Lengths go round from 16 to 31: n = 0 gives 16, n = 15 gives 31 and n = 16 gives 16
        // again.
        const std::string folder = drawn(base62, 16 + n % 16, random());
        for (const std::string& path : {"/tmp/bw-project-" + uuid + "/apps/ios", "/tmp/" + folder + "/PRODUCT.md",
                                        "/home/me/" + folder, "apps/" + folder + "/App"}) {
            // The path stands as a list item, so the word, colon and dash before it must not make
            // it look like a named value.
            EXPECT_EQ(SecretFilter::redact("paths:\n  - " + path + "\n"), "paths:\n  - " + path + "\n");
        }
    }
}

// Whatever is cut, the text stays UTF-8; a second filtering changes nothing.
TEST(SecretFilterForms, OutputIsUtf8AndStable) {
    std::mt19937 random(5);
    // Openings, quotes and values are separate pieces, so joining them gives forms left open,
    // nested or cut short. The characters of two, three and four bytes are whole in their pieces,
    // so every input is valid UTF-8 and broken output can only come from the filter.
    const std::vector<std::string> pieces = {
        "password=", "token: ", "\"", "'", "`", "curl --user ", "me:", "Authorization: Bearer ", "-H ", "\xC3\xA9",
        "\xE9\x9B\xBB", "\xF0\x9F\x93\x9D", " ", "\n", "=", ":", "@", "/", "https://", "<apiKey>", "</apiKey>",
        "psexec ", "-p ", std::string("gh") + "p_", std::string("sk") + "_live_", "api_key = ", "{", "}", "(", ")",
        drawn(base62, 24, 1), drawn(base62, 40, 2), drawn(hex, 40, 3), repeat("\xC3\xA9", 200), "<<EOF\n", "EOF\n",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) text += pieces[pick(random)];
        const std::string once = SecretFilter::redact(text);
        EXPECT_TRUE(text::isValidUtf8(once)) << text;
        EXPECT_EQ(SecretFilter::redact(once), once) << text;
    }
    // Counted from after the quote, me: and the 250 letters fill bytes 0 to 252, and each two-byte
    // character starts at an odd offset: 253, 255 and so on. A cut after an even number of bytes
    // in that stretch, such as 256, would keep half a character.
    const std::string longUser = "curl --user 'me:" + repeat("a", 250) + repeat("\xC3\xA9", 20) + "' x";
    EXPECT_TRUE(text::isValidUtf8(SecretFilter::redact(longUser)));
}

} // namespace
} // namespace bw::secretforms

namespace bw::secretforms {
namespace {

// The assignment pattern's matches found by hand over ASCII text are the pattern's own.
TEST(SecretFilterForms, AssignmentsAreThePatternsMatches) {
    std::mt19937 random(11);
    // Near misses such as passw and tok stand beside whole names. The long s (C5 BF) and the
    // Kelvin sign (E2 84 AA) equal s and k when case is ignored by Unicode's rules, so they show
    // whether both sides fold letters alike. A literal is split after such an escape when the next
    // letter is a hex digit: \xBFec would be read as one longer escape.
    const std::vector<std::string> pieces = {
        "api_key", "API-KEY", "apikey", "api_", "Secret", "TOKEN", "password", "passwd", "Authorization", "\"", "'",
        ":", "=", " ", "\t", "\n", "\r", "abcdef", "ab", "x", "\\", "passw", "tok", "\xC3\xA9", "\xE2\x80\x94",
        "pa\xC3\x9Fword", "\xC5\xBF" "ecret", "to\xE2\x84\xAA" "en", "\xC2\xA0", "\xE2\x80\x83",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // The assignment pattern has to stay last in patterns(): this test takes it by back(), and
    // LeadingPatternsAreThePatternsMatches takes the others by leaving out the last.
    const Regex& pattern = SecretFilter::patterns().back();
    for (int n = 0; n < 4000; ++n) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 16);
        for (int k = 0; k < count; ++k) text += pieces[pick(random)];
        const std::vector<Regex::Match> expected = pattern.allMatches(text);
        const std::vector<SecretFilter::Assignment> found = SecretFilter::assignments(text);
        // ASSERT because the loop below indexes both lists with one i; a missing or extra match
        // ends the test here.
        ASSERT_EQ(found.size(), expected.size()) << text;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].begin, expected[i].begin) << text;
            EXPECT_EQ(found[i].end, expected[i].end) << text;
        }
    }
}


// Over 6,000 texts that `text` makes, `byHand` replaces exactly what the patterns, in turn, replace; and often
// enough (more than one text in ten changes) for the comparison to say something.
void expectThePatternsReplacements(const std::vector<const Regex*>& patterns, const std::function<std::string()>& text,
                                   std::string (*byHand)(std::string_view)) {
    int changed = 0;
    for (int n = 0; n < 6000; ++n) {
        const std::string input = text();
        // Each pattern runs over the result of the one before, so the order of `patterns` counts,
        // and byHand must agree even where one replacement alters what a later pattern sees.
        const std::string expected = Regex::replaceAllInTurn(input, patterns, SecretFilter::redaction);
        ASSERT_EQ(byHand(input), expected) << input;
        changed += expected != input ? 1 : 0;
    }
    // 600 is a tenth of 6,000, so 601 changed texts are the fewest that pass. New pieces or seeds
    // that seldom form a match fail here, even though both sides agree.
    EXPECT_GT(changed, 600);
}

// The key blocks found by hand are the key block patterns' own matches, in every armour, case and length of
// boundary, with blocks on one line, cut short, nested and run together.
TEST(SecretFilterForms, KeyBlocksAreThePatternsMatches) {
    std::mt19937 random(13);
    const std::vector<std::string> pieces = {
        "-", "----", "-----", "------", " ", "BEGIN", "begin", "BEGIN ", "END", "End ", "RSA ", "OPENSSH ", "PRIVATE KEY",
        "private key", "PRIVATE \xE2\x84\xAA" "EY", " BLOCK", " bloc\xE2\x84\xAA", "\n", "x", "+", "/", "\xC5\xBF", "_",
        "9", "\xC3\xA9", "PuTTY-User-Key-File-", "2", ":", "Private-MAC:", "\t", "a0F", "Private-MAC: ", "zz",
        "\xE2\x80\x94", "PRIVATE  KEY", "KEY", "PRIVATE", "\r\n",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Captures the generator by reference, so every helper moves the same sequence on; a copy
    // would repeat its draws.
    auto one = [&](std::initializer_list<const char*> choices) {
        return std::string(choices.begin()[random() % choices.size()]);
    };
    // A boundary, often whole and often with one of its parts changed or left out.
    auto boundary = [&] {
        // Gives three to six dashes, so the five of a PEM boundary come up about one time in four.
        std::string out(3 + random() % 4, '-');
        if (random() % 3 == 0) out += " ";
        // Repeated choices raise their share: of seven, BEGIN and END hold two each, and just BEGI
        // is not a whole word.
        out += one({"BEGIN", "begin", "END", "end", "BEGIN", "END", "BEGI"});
        // None to three parts go in the middle; the choice that ends in dashes can close the
        // boundary early, with the rest running on behind it.
        for (int k = static_cast<int>(random() % 4); k > 0; --k) {
            out += one({" RSA", " ", "-", "_9", "\xC5\xBF", "\xC3\xA9", " PRIVATE KEY-----", "x"});
        }
        out += one({" PRIVATE KEY", " private key", " PRIVATE \xE2\x84\xAA" "EY", " PRIVATE", "PRIVATE KEY"});
        if (random() % 3 == 0) out += one({" BLOCK", " bloc\xE2\x84\xAA", " BLOC"});
        if (random() % 3 == 0) out += " ";
        out += std::string(3 + random() % 4, '-');
        return out;
    };
    auto putty = [&] {
        // The header may lack its number or colon, and the next line sometimes supplies it: File-
        // followed by 3: gets both, File-2 followed by x still has no colon, and File-3: may get a
        // second one.
        std::string out = one({"PuTTY-User-Key-File-", "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-3:"});
        if (random() % 2) out += one({":", "x", "3:"});
        return out;
    };
    std::vector<const Regex*> patterns;
    // The addresses are used after this loop, so keyBlockPatterns() has to return a list that
    // outlives it, not a temporary.
    for (const Regex& pattern : SecretFilter::keyBlockPatterns()) patterns.push_back(&pattern);
    expectThePatternsReplacements(patterns, [&] {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            // Of six kinds, 0 is a boundary, 1 a key file header and 2 to 5 a loose piece, so a
            // text of 12 parts has about two boundaries and two headers on average.
            const unsigned kind = random() % 6;
            text += kind == 0 ? boundary() : kind == 1 ? putty() : pieces[pick(random)];
        }
        return text;
    }, SecretFilter::redactKeyBlocks);
}


// The first eight patterns' matches found by hand are the patterns' own: tokens of every issuer at, under and over
// their least length, joined, cut by other signs, and private-key blocks whole, cut short and on one line.
TEST(SecretFilterForms, LeadingPatternsAreThePatternsMatches) {
    std::mt19937 random(17);
    // Lengths 9 and 10, and 19 and 20, differ by one, so a limit between them is met from both
    // sides; neighbouring pieces add up to more, such as 16 + 20 = 36. [REDACTED] is a piece too,
    // so the input can already hold the replacement text.
    const std::vector<std::string> pieces = {
        "sk-", "AKIA", "gh", "ghp_", "ghx_", "gho_", "github_pat_", "xox", "xoxb-", "xoxz-", "AIza", "eyJ", ".", "-",
        "_", " ", "\n", "=", "\xC3\xA9", "aZ9", "Q", "-----BEGIN ", "-----END ", "RSA ", "PRIVATE KEY-----",
        "PRIVATE KEY", "-----", "rsa ", drawn(base62, 9, 1), drawn(base62, 10, 2), drawn(base62, 16, 3),
        drawn(base62, 19, 4), drawn(base62, 20, 5), drawn(base62, 30, 6), "ABCDEFGHIJKLMNOP", "[REDACTED]",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::vector<const Regex*> leading;
    // Leaves out the last pattern, the one for assignments: with nine patterns, i runs from 0 to
    // 7. Comparing i with size() - 1 instead would wrap around on an empty list. patterns() is
    // called on each step, so the stored addresses need it to return the same list every time.
    for (std::size_t i = 0; i + 1 < SecretFilter::patterns().size(); ++i) leading.push_back(&SecretFilter::patterns()[i]);
    expectThePatternsReplacements(leading, [&] {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 16);
        for (int k = 0; k < count; ++k) text += pieces[pick(random)];
        return text;
    }, SecretFilter::redactLeadingPatterns);
}

} // namespace
} // namespace bw::secretforms
