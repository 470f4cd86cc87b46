#include "context/SecretScanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace bw::SecretScanner {

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return isLower(c) || isUpper(c); }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
bool isHexLower(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isHexUpper(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpaceOrBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
char lowerAscii(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsAt(std::string_view text, std::size_t at, std::string_view what) {
    return at <= text.size() && text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// The shape of a value: which kinds of characters it mixes, how often it changes between them, and how much each
// character tells (Shannon entropy in bits). Random keys mix small and capital letters and digits all through;
// names, words, versions and paths change kind seldom.

enum class Kind : std::uint8_t { lower, upper, digit, other };

Kind kindOf(char c) {
    if (isLower(c)) return Kind::lower;
    if (isUpper(c)) return Kind::upper;
    if (isDigit(c)) return Kind::digit;
    return Kind::other;
}

bool isVowel(char c) {
    switch (lowerAscii(c)) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return true;
    default: return false;
    }
}

struct Shape {
    std::size_t size = 0;
    int lower = 0;
    int upper = 0;
    int digit = 0;
    int other = 0;
    int vowels = 0;
    // A small letter followed by a capital, or a change between a letter and a digit: CamelCase names have one
    // per word, random text one in every two or three characters.
    int mixes = 0;
    int caseRuns = 0;
    int digitRuns = 0;
    int letterRuns = 0;
    int distinct = 0;
    double entropy = 0;

    int letters() const { return lower + upper; }
};

Shape shapeOf(std::string_view s) {
    Shape shape;
    shape.size = s.size();
    std::array<std::uint16_t, 256> counts{};
    std::array<unsigned char, 256> seen{};
    int kinds = 0;
    bool first = true;
    Kind previous = Kind::other;
    for (char c : s) {
        if (counts[static_cast<unsigned char>(c)]++ == 0) seen[kinds++] = static_cast<unsigned char>(c);
        const Kind kind = kindOf(c);
        switch (kind) {
        case Kind::lower: ++shape.lower; break;
        case Kind::upper: ++shape.upper; break;
        case Kind::digit: ++shape.digit; break;
        case Kind::other: ++shape.other; break;
        }
        const bool letter = kind == Kind::lower || kind == Kind::upper;
        const bool wasLetter = !first && (previous == Kind::lower || previous == Kind::upper);
        if (letter && isVowel(c)) ++shape.vowels;
        if (letter && (first || kind != previous)) ++shape.caseRuns;
        if (letter && !wasLetter) ++shape.letterRuns;
        if (kind == Kind::digit && (first || previous != Kind::digit)) ++shape.digitRuns;
        if (!first) {
            if (previous == Kind::lower && kind == Kind::upper) ++shape.mixes;
            if ((previous == Kind::digit && letter) || (wasLetter && kind == Kind::digit)) ++shape.mixes;
        }
        previous = kind;
        first = false;
    }
    shape.distinct = kinds;
    for (int k = 0; k < kinds; ++k) {
        const double p = static_cast<double>(counts[seen[k]]) / static_cast<double>(s.size());
        shape.entropy -= p * std::log2(p);
    }
    return shape;
}

bool allOf(std::string_view s, bool (*test)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), test);
}

bool isUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !(isHexLower(s[i]) || isHexUpper(s[i]))) return false;
    }
    return true;
}

// Random mixed-case letters (no digits): many short runs of each case and few vowels, unlike words and names.
bool randomLetters(std::string_view s, const Shape& shape) {
    return s.size() >= 16 && shape.upper >= 3 && shape.lower >= 3 &&
           static_cast<std::size_t>(shape.caseRuns) * 3 >= s.size() &&
           shape.vowels * 10 <= shape.letters() * 3;
}

// One piece of a value (between separators) that reads as drawn at random.
bool randomSegment(std::string_view s) {
    const std::size_t n = s.size();
    if (n < 8) return false;
    const Shape shape = shapeOf(s);
    const double floor = std::min(2.5, std::log2(static_cast<double>(n)) - 0.5);
    if (shape.entropy < floor) return false;
    if ((allOf(s, isHexLower) || allOf(s, isHexUpper)) && n >= 12 && shape.digit >= 2 && shape.letters() >= 2) {
        return true;
    }
    if (shape.letters() == 0) return n >= 16 && shape.other == 0;
    if (shape.digit == 0 && shape.other == 0) return randomLetters(s, shape);
    if (static_cast<std::size_t>(shape.mixes) * 10 >= n * 3) return true;
    return n >= 10 && shape.digitRuns >= 2 && shape.letterRuns >= 2;
}

bool isSeparator(char c) { return c == '.' || c == '_' || c == '-' || c == '/' || c == ':' || c == '@' || c == ' '; }

template <typename F>
void forEachSegment(std::string_view s, F&& f) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isSeparator(s[i])) {
            if (i > start) f(s.substr(start, i - start));
            start = i + 1;
        }
    }
}

// Texts that stand for a value instead of being one: a variable, a template, a placeholder in brackets, a call.
bool randomSegment(std::string_view s);

bool isReference(std::string_view v) {
    while (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (v.empty()) return true;
    // A value in single braces that reads as random is the value itself, written as some documentation shows it.
    if (v.size() > 10 && v.front() == '{' && v.back() == '}' && v[1] != '{' &&
        randomSegment(v.substr(1, v.size() - 2))) {
        return false;
    }
    switch (v.front()) {
    case '$': case '%': case '{': case '<': case '[': case '(': case '@': case '&': case '*': case '!': case '#':
        return true;
    default: break;
    }
    for (std::string_view mark : {"${", "{{", "$(", "}}", "%(", "ENC[", "("}) {
        if (v.find(mark) != std::string_view::npos) return true;
    }
    return false;
}

// Texts written where a real value is to go: runs of x, stars, dots, counting sequences (unless `sequences` is
// false: a password may be one), or words that say so.
bool isPlaceholder(std::string_view v, bool sequences = true) {
    const std::string lower = lowered(v);
    for (std::string_view mark : {"xxxx", "****", "...", "####", "changeme", "change_me", "changeit", "placeholder",
                                  "redacted", "your", "dummy", "insert", "<", ">"}) {
        if (lower.find(mark) != std::string::npos) return true;
    }
    if (sequences && (lower.find("123456") != std::string::npos || lower.find("abcdef") != std::string::npos)) {
        return true;
    }
    for (std::string_view word : {"password", "passwd", "pass", "pwd", "secret", "token", "test", "testing", "none",
                                  "null", "nil", "true", "false", "undefined", "required", "optional", "empty",
                                  "string", "value", "default", "user", "username", "admin", "sample", "fake", "example"}) {
        if (lower == word) return true;
    }
    // One character over and over, whatever stands between the repeats.
    int alnumKinds = 0;
    std::array<bool, 128> seen{};
    for (char c : lower) {
        if (isAlnum(c) && !seen[static_cast<unsigned char>(c)]) {
            seen[static_cast<unsigned char>(c)] = true;
            ++alnumKinds;
        }
    }
    return alnumKinds <= 1 || (v.size() >= 8 && shapeOf(v).entropy < 1.0);
}

// A value given to a name like key, api or auth: kept unless it reads as random.
bool looksRandom(std::string_view v) {
    if (v.size() < 8 || isReference(v) || isPlaceholder(v)) return false;
    if (isUuid(v)) return true;
    bool random = false;
    int segments = 0;
    forEachSegment(v, [&](std::string_view segment) {
        ++segments;
        if (randomSegment(segment)) random = true;
    });
    if (random) return true;
    if (segments <= 3 && v.size() >= 16) {
        std::string joined;
        for (char c : v) {
            if (!isSeparator(c)) joined += c;
        }
        return randomSegment(joined);
    }
    return false;
}

// A value given to a name like password, secret or token: taken unless it is a plain word, a number, a name made
// of words and numbers (an identifier, a version, a path, a host) or a stand-in.
bool looksLikePassword(std::string_view v) {
    if (v.size() < 6 || isReference(v) || isPlaceholder(v)) return false;
    const Shape shape = shapeOf(v);
    if (shape.letters() == 0) return shape.other == 0 ? v.size() >= 12 : shape.digit >= 4;
    bool separated = false;
    bool symbols = false;
    for (char c : v) {
        if (isSeparator(c)) separated = true;
        else if (!isAlnum(c)) symbols = true;
    }
    if (!separated) return symbols || shape.digit > 0 || randomLetters(v, shape);
    if (symbols) return true;
    bool strong = false;
    forEachSegment(v, [&](std::string_view segment) {
        const Shape piece = shapeOf(segment);
        if (randomSegment(segment) || (piece.digitRuns + piece.letterRuns >= 3 && piece.letters() > 0)) strong = true;
    });
    return strong;
}

// ---------------------------------------------------------------------------------------------------------------
// Issuer-prefixed tokens: the fixed start an issuer gives its keys, then a body of known characters and length.
// They need no context: a prefix followed by such a body is a key wherever it stands.

enum class Body : std::uint8_t {
    alnum,          // A-Z a-z 0-9
    word,           // and _
    wordDash,       // and _ -
    wordDashDot,    // and _ - .
    hexLower,       // 0-9 a-f
    hex,            // 0-9 a-f A-F
    hexDash,        // 0-9 a-f A-F -
    letters,        // A-Z a-z
    base64,         // alnum + / =
    base64Url,      // alnum - _ =
    upperDigit,     // A-Z 0-9
    upperDigitDash, // A-Z 0-9 -
    tokenChars,     // alnum _ - . = ~ + /
    crypt,          // alnum . / $ (crypt(3) password hashes)
    webhook,        // alnum _ - / @
};

bool inBody(Body body, char c) {
    switch (body) {
    case Body::alnum: return isAlnum(c);
    case Body::word: return isAlnum(c) || c == '_';
    case Body::wordDash: return isAlnum(c) || c == '_' || c == '-';
    case Body::wordDashDot: return isAlnum(c) || c == '_' || c == '-' || c == '.';
    case Body::hexLower: return isHexLower(c);
    case Body::hex: return isHexLower(c) || isHexUpper(c);
    case Body::hexDash: return isHexLower(c) || isHexUpper(c) || c == '-';
    case Body::letters: return isLetter(c);
    case Body::base64: return isAlnum(c) || c == '+' || c == '/' || c == '=';
    case Body::base64Url: return isAlnum(c) || c == '-' || c == '_' || c == '=';
    case Body::upperDigit: return isUpper(c) || isDigit(c);
    case Body::upperDigitDash: return isUpper(c) || isDigit(c) || c == '-';
    case Body::tokenChars:
        return isAlnum(c) || c == '_' || c == '-' || c == '.' || c == '=' || c == '~' || c == '+' || c == '/';
    case Body::crypt: return isAlnum(c) || c == '.' || c == '/' || c == '$';
    case Body::webhook: return isAlnum(c) || c == '_' || c == '-' || c == '/' || c == '@';
    }
    return false;
}

enum Flags : std::uint8_t {
    keepPrefix = 1,     // the prefix names a place (a webhook's host), only the body is secret
    needsDigit = 2,     // a body without a digit is a word, not a key
    needsMixedCase = 4, // a body without both cases is a word, not a key
    anyLeft = 8,        // may follow a letter or digit
};

struct Form {
    std::string_view prefix;
    Body body;
    std::uint16_t min;
    std::uint16_t max;
    std::uint8_t flags = 0;
    std::string_view holds = {}; // what the body holds, when the prefix alone says too little
};

constexpr std::uint16_t open = 1024;

// The issuers' key forms, as the widely used open-source secret scanners' public rule sets describe them.
constexpr Form forms[] = {
    // GitHub
    {"ghp_", Body::alnum, 30, open}, {"gho_", Body::alnum, 30, open}, {"ghu_", Body::alnum, 30, open},
    {"ghs_", Body::alnum, 30, open}, {"ghr_", Body::alnum, 30, open}, {"github_pat_", Body::word, 30, open},
    // GitLab
    {"glpat-", Body::wordDashDot, 20, open}, {"gldt-", Body::wordDash, 20, open},
    {"glcbt-", Body::wordDash, 20, open}, {"glffct-", Body::wordDash, 20, open}, {"glft-", Body::wordDash, 20, open},
    {"glimt-", Body::wordDash, 25, open}, {"glagent-", Body::wordDash, 50, open},
    {"gloas-", Body::wordDash, 64, open}, {"glptt-", Body::hexLower, 40, 40}, {"glrt-", Body::wordDashDot, 20, open},
    {"glrtr-", Body::wordDash, 20, open}, {"glsoat-", Body::wordDash, 20, open}, {"glwt-", Body::wordDash, 20, open},
    {"gltst-", Body::wordDash, 20, open}, {"GR1348941", Body::wordDash, 20, open},
    {"_gitlab_session=", Body::alnum, 32, 32, keepPrefix | anyLeft},
    // DigitalOcean
    {"dop_v1_", Body::hexLower, 64, 64}, {"doo_v1_", Body::hexLower, 64, 64}, {"dor_v1_", Body::hexLower, 64, 64},
    // Shopify
    {"shpat_", Body::hex, 32, 32}, {"shpss_", Body::hex, 32, 32}, {"shpca_", Body::hex, 32, 32},
    {"shppa_", Body::hex, 32, 32},
    // Hugging Face
    {"hf_", Body::letters, 34, 34}, {"api_org_", Body::letters, 34, 34},
    // Slack (the classic token forms are also among the patterns applied first)
    {"xoxb-", Body::wordDash, 10, open}, {"xoxp-", Body::wordDash, 10, open}, {"xoxa-", Body::wordDash, 8, open},
    {"xoxr-", Body::wordDash, 8, open}, {"xoxs-", Body::wordDash, 10, open}, {"xoxo-", Body::wordDash, 10, open},
    {"xoxe.xoxp-", Body::wordDash, 100, open}, {"xoxe.xoxb-", Body::wordDash, 100, open},
    {"xoxe-", Body::wordDash, 50, open}, {"xapp-", Body::wordDash, 30, open},
    {"hooks.slack.com/services/", Body::base64, 40, open, keepPrefix | anyLeft},
    {"hooks.slack.com/workflows/", Body::base64, 40, open, keepPrefix | anyLeft},
    {"hooks.slack.com/triggers/", Body::base64, 40, open, keepPrefix | anyLeft},
    // Discord webhooks
    {"discord.com/api/webhooks/", Body::tokenChars, 60, open, keepPrefix | anyLeft},
    {"discordapp.com/api/webhooks/", Body::tokenChars, 60, open, keepPrefix | anyLeft},
    // Stripe
    {"sk_live_", Body::alnum, 10, open}, {"sk_test_", Body::alnum, 10, open}, {"rk_live_", Body::alnum, 10, open},
    {"rk_test_", Body::alnum, 10, open}, {"pk_live_", Body::alnum, 10, open}, {"pk_test_", Body::alnum, 10, open},
    {"whsec_", Body::alnum, 20, open},
    // Databricks, Alibaba, AWS (long-term access key ids are among the patterns applied first)
    {"dapi", Body::hexDash, 32, 34, needsDigit}, {"LTAI", Body::alnum, 12, 30, needsDigit},
    {"ASIA", Body::upperDigit, 16, 16, needsDigit}, {"ABIA", Body::upperDigit, 16, 16, needsDigit},
    {"ACCA", Body::upperDigit, 16, 16, needsDigit}, {"A3T", Body::upperDigit, 17, 17, needsDigit},
    {"AKIA", Body::upperDigit, 16, 16, needsDigit},
    // age, PlanetScale, Vault, Doppler, Linear, Pulumi
    {"AGE-SECRET-KEY-1", Body::upperDigit, 58, 58},
    {"pscale_pw_", Body::tokenChars, 32, 64}, {"pscale_tkn_", Body::tokenChars, 32, 64},
    {"pscale_oauth_", Body::tokenChars, 32, 64},
    {"hvs.", Body::wordDash, 90, open}, {"hvb.", Body::wordDash, 130, open}, {"hvr.", Body::wordDash, 20, open},
    {"s.", Body::alnum, 24, 24, needsDigit | needsMixedCase},
    {"dp.pt.", Body::alnum, 40, 50}, {"dp.st.", Body::wordDashDot, 40, 80}, {"dp.sa.", Body::alnum, 40, 50},
    {"dp.ct.", Body::alnum, 40, 50}, {"dp.scim.", Body::alnum, 40, 50}, {"dp.audit.", Body::alnum, 40, 50},
    {"lin_api_", Body::alnum, 40, 40}, {"lin_oauth_", Body::alnum, 40, 80},
    {"pul-", Body::hexLower, 40, 40},
    // Grafana
    {"glc_", Body::base64, 32, open}, {"glsa_", Body::word, 41, 41}, {"eyJrIjoi", Body::base64, 60, open},
    // npm, PyPI, SendGrid, Twilio, Mailgun, New Relic, Sentry, Postman, Atlassian
    {"npm_", Body::alnum, 36, 36}, {"pypi-AgEIcHlwaS5vcmc", Body::wordDash, 50, open},
    {"SG.", Body::wordDashDot, 60, open}, {"SK", Body::hex, 32, 32, needsDigit}, {"key-", Body::hexLower, 32, 32},
    {"NRAK-", Body::upperDigit, 27, 27}, {"NRJS-", Body::hexLower, 19, 19}, {"NRII-", Body::wordDash, 32, 32},
    {"NRAA-", Body::hexLower, 27, 27},
    {"sntrys_eyJ", Body::base64Url, 60, open}, {"sntryu_", Body::hexLower, 64, 64},
    {"PMAK-", Body::hexDash, 59, 59}, {"ATATT3", Body::base64Url, 150, open},
    // 1Password, Heroku, Google, Facebook, Square, Twitter
    {"ops_eyJ", Body::base64, 200, open}, {"A3-", Body::upperDigitDash, 36, 37, needsDigit},
    {"HRKU-AA", Body::wordDash, 58, 58}, {"GOCSPX-", Body::wordDash, 24, open}, {"ya29.", Body::wordDash, 20, open},
    {"EAACEdEose0cBA", Body::alnum, 20, open}, {"EAAM", Body::alnum, 100, open},
    {"EAAC", Body::alnum, 100, open},
    {"sq0atp-", Body::wordDash, 22, open}, {"sq0csp-", Body::wordDash, 40, open}, {"EAAA", Body::wordDash, 60, open},
    {"AAAAAAAAAAAAAAAAAAAAA", Body::tokenChars, 40, open},
    // Shippo, EasyPost, Flutterwave, Duffel, Frame.io, Clojars, RubyGems, Prefect, ReadMe, Sourcegraph
    {"shippo_live_", Body::hexLower, 40, 40}, {"shippo_test_", Body::hexLower, 40, 40},
    {"EZAK", Body::alnum, 54, 54}, {"EZTK", Body::alnum, 54, 54},
    {"FLWSECK_TEST-", Body::hex, 32, 32}, {"FLWSECK-", Body::hex, 32, 32}, {"FLWPUBK_TEST-", Body::hex, 32, 32},
    {"duffel_test_", Body::wordDash, 43, 43}, {"duffel_live_", Body::wordDash, 43, 43},
    {"fio-u-", Body::wordDash, 64, 64}, {"CLOJARS_", Body::alnum, 60, 60}, {"rubygems_", Body::hexLower, 48, 48},
    {"pnu_", Body::alnum, 36, 36}, {"rdme_", Body::alnum, 70, 70},
    {"sgp_", Body::wordDash, 40, open}, {"slk_", Body::hexLower, 64, 64},
    // Infracost, Scalingo, SettleMint, Typeform, Fly.io, Dynatrace, Harness, OpenShift, LaunchDarkly, Plaid
    {"ico-", Body::alnum, 32, 32}, {"tk-us-", Body::wordDash, 48, 48},
    {"sm_pat_", Body::alnum, 16, 16}, {"sm_aat_", Body::alnum, 16, 16}, {"sm_sat_", Body::alnum, 16, 16},
    {"tfp_", Body::wordDashDot, 50, open}, {"fo1_", Body::wordDash, 43, 43}, {"fm1r_", Body::base64, 60, open},
    {"fm2_", Body::base64, 60, open}, {"dt0c01.", Body::wordDashDot, 80, open},
    {"pat.", Body::wordDashDot, 60, open, needsDigit}, {"sha256~", Body::wordDash, 43, 43},
    {"api-", Body::hexDash, 36, 36, needsDigit}, {"access-sandbox-", Body::hexDash, 36, 36},
    {"access-development-", Body::hexDash, 36, 36}, {"access-production-", Body::hexDash, 36, 36},
    // AI services
    {"gsk_", Body::alnum, 52, 52}, {"pplx-", Body::alnum, 48, 48}, {"lsv2_pt_", Body::wordDash, 40, open},
    {"lsv2_sk_", Body::wordDash, 40, open}, {"xai-", Body::alnum, 70, open}, {"r8_", Body::alnum, 37, 37},
    // Notion, Airtable, Mapbox, HubSpot, Supabase, Netlify, Render, Resend, Contentful, Dropbox
    {"ntn_", Body::alnum, 40, open}, {"secret_", Body::alnum, 43, 43, needsDigit},
    {"pat", Body::wordDashDot, 79, 79, needsDigit | needsMixedCase},
    {"sk.eyJ", Body::wordDashDot, 80, open}, {"pat-na1-", Body::hexDash, 36, 36}, {"pat-eu1-", Body::hexDash, 36, 36},
    {"sbp_", Body::hexLower, 40, 40}, {"sb_secret_", Body::wordDash, 30, open}, {"nfp_", Body::alnum, 36, 36},
    {"rnd_", Body::alnum, 32, open}, {"re_", Body::word, 30, open, needsDigit | needsMixedCase},
    {"CFPAT-", Body::wordDash, 43, 43}, {"sl.", Body::wordDash, 130, open}, {"sl.u.", Body::wordDash, 130, open},
    // Cloudflare origin CA keys, Octopus Deploy, Adobe, Adafruit, Artifactory, Sendinblue, Yandex, GoCardless
    {"v1.0-", Body::hexDash, 171, 171}, {"API-", Body::upperDigit, 26, 32, needsDigit},
    {"p8e-", Body::hex, 32, 32}, {"aio_", Body::alnum, 28, 28}, {"AKCp", Body::alnum, 69, open},
    {"xkeysib-", Body::wordDash, 80, 81}, {"AQVN", Body::wordDash, 35, 38},
    {"live_", Body::wordDash, 40, open, needsDigit},
    // Authress service client keys: "sc_" (and the like), the client, the key, the account ("acc_"), the secret
    {"sc_", Body::tokenChars, 50, 300, needsDigit, ".acc"}, {"ext_", Body::tokenChars, 50, 300, needsDigit, ".acc"},
    {"scauth_", Body::tokenChars, 50, 300, needsDigit, ".acc"},
    {"authress_", Body::tokenChars, 50, 300, needsDigit, ".acc"},
    // NuGet, Amazon MWS, Microsoft Teams webhooks
    {"oy2", Body::alnum, 43, 43, needsDigit}, {"amzn.mws.", Body::hexDash, 36, 36},
    {"outlook.office.com/webhook/", Body::webhook, 100, open, keepPrefix | anyLeft},
    {".webhook.office.com/webhookb2/", Body::webhook, 100, open, keepPrefix | anyLeft},
    // Password hashes in crypt(3) form: MD5, bcrypt, SHA-256 and SHA-512 crypt
    {"$1$", Body::crypt, 20, 40}, {"$2a$", Body::crypt, 50, 70}, {"$2b$", Body::crypt, 50, 70},
    {"$2y$", Body::crypt, 50, 70}, {"$2x$", Body::crypt, 50, 70}, {"$5$", Body::crypt, 40, 90},
    {"$6$", Body::crypt, 80, 130},
};

// The forms by the first byte of their prefix, so that each position of the text is tried only against the few
// forms that could begin there.
const std::array<std::vector<const Form*>, 256>& formsByFirstByte() {
    static const std::array<std::vector<const Form*>, 256> table = [] {
        std::array<std::vector<const Form*>, 256> byByte;
        for (const Form& form : forms) byByte[static_cast<unsigned char>(form.prefix.front())].push_back(&form);
        return byByte;
    }();
    return table;
}

bool weakBody(std::string_view body) {
    const Shape shape = shapeOf(body);
    if (shape.entropy < (body.size() >= 40 ? 3.0 : 2.0)) return true;
    const std::string lower = lowered(body);
    for (std::string_view mark : {"xxxx", "****", "12345678", "example"}) {
        if (lower.find(mark) != std::string::npos) return true;
    }
    return false;
}

void issuerTokens(std::string_view text, std::vector<Span>& spans) {
    const auto& table = formsByFirstByte();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& candidates = table[static_cast<unsigned char>(text[i])];
        if (candidates.empty()) continue;
        const bool boundary = i == 0 || !isAlnum(text[i - 1]);
        for (const Form* form : candidates) {
            if (!boundary && !(form->flags & anyLeft)) continue;
            if (form->prefix.size() > 1 && (i + 1 >= n || text[i + 1] != form->prefix[1])) continue;
            if (!containsAt(text, i, form->prefix)) continue;
            const std::size_t start = i + form->prefix.size();
            std::size_t end = start;
            while (end < n && end - start <= form->max && inBody(form->body, text[end])) ++end;
            if (end - start > form->max) continue; // a longer run than the issuer's form: something else
            // A dot or a hyphen that ends the run ends the sentence or the name, not the key.
            while (end > start && (text[end - 1] == '.' || text[end - 1] == '-') && end - start > form->min) --end;
            if (end - start < form->min) continue;
            if (end < n && isAlnum(text[end])) continue;
            const std::string_view body = text.substr(start, end - start);
            if (weakBody(body)) continue;
            if (!form->holds.empty() && body.find(form->holds) == std::string_view::npos) continue;
            if ((form->flags & needsDigit) && std::none_of(body.begin(), body.end(), isDigit)) continue;
            if ((form->flags & needsMixedCase) &&
                !(std::any_of(body.begin(), body.end(), isUpper) && std::any_of(body.begin(), body.end(), isLower))) {
                continue;
            }
            spans.push_back({(form->flags & keepPrefix) ? start : i, end});
            i = end - 1;
            break;
        }
    }
}

bool azureChar(char c) { return isAlnum(c) || c == '_' || c == '~' || c == '.'; }

// Forms whose mark stands inside the key: Azure AD client secrets (three characters, a digit, "Q~", then 31 to 34
// more) and Telegram bot tokens (a bot's number, ":AA", 33 more).
void infixTokens(std::string_view text, std::vector<Span>& spans) {
    for (std::size_t at = text.find("Q~"); at != std::string_view::npos; at = text.find("Q~", at + 2)) {
        if (at < 4 || !isDigit(text[at - 1])) continue;
        const std::size_t start = at - 4;
        if (!azureChar(text[start]) || !azureChar(text[start + 1]) || !azureChar(text[start + 2])) continue;
        if (start > 0 && (azureChar(text[start - 1]) || text[start - 1] == '-')) continue;
        std::size_t end = at + 2;
        while (end < text.size() && end - at - 2 <= 34 && (azureChar(text[end]) || text[end] == '-')) ++end;
        const std::size_t length = end - at - 2;
        if (length < 31 || length > 34) continue;
        if (weakBody(text.substr(at + 2, length))) continue;
        spans.push_back({start, end});
    }
    // Salesforce access tokens: "00", the organization's 13 more characters, "!", then 96 of the token.
    for (std::size_t at = text.find('!'); at != std::string_view::npos; at = text.find('!', at + 1)) {
        if (at < 15 || text[at - 15] != '0' || text[at - 14] != '0') continue;
        if (at > 15 && isAlnum(text[at - 16])) continue;
        if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at - 13), text.begin() + static_cast<std::ptrdiff_t>(at), isAlnum)) {
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && end - at - 1 <= 96 && (isAlnum(text[end]) || text[end] == '.' || text[end] == '_')) ++end;
        if (end - at - 1 != 96) continue;
        spans.push_back({at - 15, end});
    }
    for (std::size_t at = text.find(":AA"); at != std::string_view::npos; at = text.find(":AA", at + 3)) {
        std::size_t start = at;
        while (start > 0 && at - start < 10 && isDigit(text[start - 1])) --start;
        if (at - start < 8 || (start > 0 && isAlnum(text[start - 1]))) continue;
        std::size_t end = at + 3;
        while (end < text.size() && end - at - 3 <= 33 && (isAlnum(text[end]) || text[end] == '_' || text[end] == '-')) {
            ++end;
        }
        if (end - at - 3 != 33) continue;
        spans.push_back({start, end});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// A user and password in an address: "scheme://user:password@host". The pair goes, the address stays.

bool placeholderPassword(std::string_view user, std::string_view password) {
    if (password.empty() || isReference(password) || isPlaceholder(password)) return true;
    if (password == user) return true;
    return shapeOf(password).entropy < 1.5;
}

void addressCredentials(std::string_view text, std::vector<Span>& spans) {
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
        const std::size_t start = at + 3;
        std::size_t end = start;
        std::size_t colon = std::string_view::npos;
        while (end < text.size() && end - start < 256) {
            const char c = text[end];
            if (c == '@' || isSpaceOrBreak(c) || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' ||
                c == '`' || c == '<' || c == '>') {
                break;
            }
            if (c == ':' && colon == std::string_view::npos) colon = end;
            ++end;
        }
        if (end >= text.size() || text[end] != '@' || colon == std::string_view::npos) continue;
        // The last "@" of the authority ends the user information: a password may hold one.
        std::size_t last = end;
        for (std::size_t k = end + 1; k < text.size() && k - start < 256; ++k) {
            const char c = text[k];
            if (isSpaceOrBreak(c) || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'') break;
            if (c == '@') last = k;
        }
        const std::string_view user = text.substr(start, colon - start);
        const std::string_view password = text.substr(colon + 1, last - colon - 1);
        if (placeholderPassword(user, password)) continue;
        spans.push_back({start, last});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// curl's user option: "curl -u user:password", "--user 'user:password'", "--user=user:password".

bool curlNearby(std::string_view text, std::size_t at) {
    const std::size_t from = at > 600 ? at - 600 : 0;
    const std::string_view before = text.substr(from, at - from);
    const std::size_t curl = before.rfind("curl");
    if (curl == std::string_view::npos) return false;
    // The same command: no empty line between the program's name and the option.
    return before.find("\n\n", curl) == std::string_view::npos && before.find("\r\n\r\n", curl) == std::string_view::npos;
}

void curlUsers(std::string_view text, std::vector<Span>& spans) {
    const std::size_t n = text.size();
    for (std::size_t at = text.find("-u"); at != std::string_view::npos; at = text.find("-u", at + 2)) {
        std::size_t k = at + 2;
        if (at > 0 && !isSpaceOrBreak(text[at - 1])) {
            // "--user": the first hyphen stands before this one.
            if (!(at > 1 && text[at - 1] == '-' && isSpaceOrBreak(text[at - 2]))) continue;
        }
        if (containsAt(text, k, "ser")) k += 3;
        else if (at > 0 && text[at - 1] == '-') continue;
        if (k < n && text[k] == '=') ++k;
        else if (k < n && isBlank(text[k])) {
            while (k < n && isBlank(text[k])) ++k;
        } else {
            continue;
        }
        const std::size_t start = k;
        std::string value;
        char quote = 0;
        while (k < n && k - start < 256) {
            const char c = text[k];
            if (quote) {
                if (c == quote) quote = 0;
                else if (c == '\n') break;
                else value += c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (isSpaceOrBreak(c)) {
                break;
            } else {
                value += c;
            }
            ++k;
        }
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos || !curlNearby(text, at)) continue;
        const std::string_view user = std::string_view(value).substr(0, colon);
        const std::string_view password = std::string_view(value).substr(colon + 1);
        const std::string_view credential = password.empty() ? user : password;
        if (credential.size() < 3 || (!user.empty() && isReference(user)) ||
            placeholderPassword(password.empty() ? "" : user, credential)) {
            continue;
        }
        if (credential.find('$') != std::string_view::npos) {
            // "$1" or "$PASSWORD" anywhere in the pair: a script's variables.
            const std::size_t dollar = credential.find('$');
            if (dollar + 1 < credential.size() && (isAlnum(credential[dollar + 1]) || credential[dollar + 1] == '{')) {
                if (credential.size() - dollar <= 24 && shapeOf(credential).digit <= 1) continue;
            }
        }
        if (allOf(user, isDigit) && allOf(password, isDigit)) continue; // a user and group number
        spans.push_back({start, k});
    }
}

// PsExec's password option: "psexec \\\\host -u user -p password".
void psexecPasswords(std::string_view text, std::string_view lower, std::vector<Span>& spans) {
    for (std::size_t at = lower.find("psexec"); at != std::string_view::npos; at = lower.find("psexec", at + 6)) {
        std::size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::size_t option = text.substr(at, lineEnd - at).find(" -p ");
        if (option == std::string_view::npos) continue;
        std::size_t k = at + option + 4;
        while (k < lineEnd && isBlank(text[k])) ++k;
        const std::size_t start = k;
        while (k < lineEnd && !isSpaceOrBreak(text[k]) && text[k] != '"') ++k;
        const std::string_view value = text.substr(start, k - start);
        if (value.size() < 3 || isReference(value) || isPlaceholder(value) || value.front() == '%') continue;
        spans.push_back({start, k});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// An authorization scheme and its credential: "Bearer <token>", "Basic <base64>", "Token <token>".

bool credentialChar(char c) {
    return isAlnum(c) || c == '_' || c == '-' || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

void schemeCredentials(std::string_view text, std::string_view lower, std::vector<Span>& spans) {
    for (std::string_view scheme : {"bearer", "basic", "token", "bot", "ssws"}) {
        for (std::size_t at = lower.find(scheme); at != std::string_view::npos; at = lower.find(scheme, at + 1)) {
            if (at > 0 && isAlnum(text[at - 1])) continue;
            std::size_t k = at + scheme.size();
            if (k >= text.size() || !isBlank(text[k])) continue;
            while (k < text.size() && isBlank(text[k])) ++k;
            const std::size_t start = k;
            while (k < text.size() && k - start < 2048 && credentialChar(text[k])) ++k;
            std::size_t end = k;
            while (end > start && text[end - 1] == '.') --end;
            const std::string_view value = text.substr(start, end - start);
            if (value.size() < 8 || isPlaceholder(value) || isReference(value)) continue;
            const Shape shape = shapeOf(value);
            const bool marked = shape.digit > 0 || value.find_first_of("+/=~") != std::string_view::npos;
            if (!marked && !randomLetters(value, shape)) continue;
            if (shape.letters() == 0 && value.size() < 12) continue;
            spans.push_back({start, end});
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// A value given to a name that says it holds a credential, in the ways configuration files, code, shells and
// headers write it: `PASSWORD=...`, `password: ...`, `"api_key": "..."`, `apiKey := "..."`, `<apiToken>...
// </apiToken>`, `getenv("API_TOKEN", "...")`, `--token ...`. The name and separator stay; the value goes.

bool nameChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; }

enum class NameClass : std::uint8_t {
    none,      // says nothing of a credential
    accessId,  // the id half of an access key pair (SumoLogic, AWS): random values that are not UUIDs
    credential, // holds a credential by its very name (Bundler's host credentials): any value but a stand-in
    strong,    // password, passwd, pwd, pass: any value but a stand-in, a reference or a name with dots
    password,  // password, secret, token, credentials: any value but words, names and stand-ins
    key,       // key, api, auth: values that read as random
    protect,   // names a credential's neighbour (a public key, a key's id or length): its value stays as it is
};

// The words of a name: split at "_", "-" and ".", and where a small letter or digit meets a capital.
std::vector<std::string> nameWords(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_' || c == '-' || c == '.') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            continue;
        }
        if (isUpper(c) && i > 0 && (isLower(name[i - 1]) || isDigit(name[i - 1])) && !word.empty()) {
            words.push_back(word);
            word.clear();
        }
        word += lowerAscii(c);
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool neighbourWord(std::string_view word) {
    return oneOf(word, {"id", "ids", "name", "names", "size", "length", "len", "type", "types", "file", "files",
                        "path", "paths", "dir", "url", "uri", "urls", "endpoint", "version", "count", "format", "mode",
                        "field", "fields", "header", "headers", "env", "var", "variable", "label", "title", "ref",
                        "region", "alias", "expiry", "expires", "expiration", "ttl", "timeout", "enabled", "enable",
                        "required", "policy", "provider", "algorithm", "algo", "method", "location", "store", "hash",
                        "chars", "selector", "pressed", "press", "down", "up", "left", "right", "code", "board",
                        "frame", "word", "words", "mesh", "meshing", "ring", "stone", "pair", "prefix", "suffix",
                        "index", "idx", "list", "map", "service", "source", "results", "usage", "limit", "max", "min",
                        "spec", "schema", "status", "state", "class", "kind", "bits", "template", "tags", "tag", "note",
                        "description", "help", "hint", "link", "host", "domain", "user", "username", "email", "vault",
                        "manager", "generator", "rotation", "lifetime", "style", "color", "icon", "image", "text",
                        "message", "event", "events"});
}

// Whether a name in small letters holds one of the words that say a credential: one pass, a few comparisons at
// the letters those words begin with (most names hold none, and this runs for every name in a text).
bool hasCredentialWord(std::string_view lower) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const std::string_view rest = lower.substr(i);
        switch (lower[i]) {
        case 'p':
            if (rest.starts_with("pass") || rest.starts_with("pwd") || rest.starts_with("private")) return true;
            break;
        case 's':
            if (rest.starts_with("secret") || rest.starts_with("signature")) return true;
            break;
        case 't':
            if (rest.starts_with("token")) return true;
            break;
        case 'c':
            if (rest.starts_with("credential") || rest.starts_with("creds")) return true;
            break;
        case 'k':
            if (rest.starts_with("key")) return true;
            break;
        case 'a':
            if (rest.starts_with("auth") || rest.starts_with("api") || rest.starts_with("access")) return true;
            break;
        case 'l':
            if (rest.starts_with("login")) return true;
            break;
        default: break;
        }
    }
    return false;
}

// `lower` is the name in small letters.
NameClass classifyName(std::string_view name, std::string_view lower) {
    if (name.size() > 96) return NameClass::none;
    // Bundler's credentials for a gem host: BUNDLE_GEMS__EXAMPLE__COM=user:password.
    if (name.starts_with("BUNDLE_") && name.find("__") != std::string_view::npos) return NameClass::credential;
    if (!hasCredentialWord(lower)) {
        // Names of published digests: their random-looking values stay.
        for (std::string_view word : {"integrity", "checksum", "digest", "sha1", "sha256", "sha384", "sha512", "md5",
                                      "etag", "fingerprint", "commit", "revision", "srcrev", "uuid", "guid"}) {
            if (lower.ends_with(word)) return NameClass::protect;
        }
        return NameClass::none;
    }
    const std::vector<std::string> words = nameWords(name);
    if (words.empty()) return NameClass::none;
    const std::string& last = words.back();
    // An access key's id (access_id, ACCESS_KEY_ID, accessId) is half the credential.
    if (last == "id" || last == "accessid") {
        const std::size_t n = words.size();
        if (last == "accessid" || (n >= 2 && words[n - 2] == "access") || (n >= 3 && words[n - 3] == "access")) {
            return NameClass::accessId;
        }
    }
    // A credential's neighbours: what it is called, where it lives, how long it is, what kind it is; also when
    // the word stands right after "key" (key_down_event, keyPressed).
    if (neighbourWord(last)) return NameClass::protect;
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        if (contains(words[w], "key") && neighbourWord(words[w + 1])) return NameClass::protect;
    }
    for (const std::string& word : words) {
        if (oneOf(word, {"public", "pub", "primary", "foreign", "bucket", "sort", "partition", "cache", "hot",
                         "natural", "sequence", "monkey", "donkey", "turkey", "keyword", "keywords", "keyboard",
                         "keyframe", "keypress", "keystore", "keychain", "keytab", "keyring", "keying", "author",
                         "authors", "authority", "authentication", "accessor", "accessibility", "hotkey", "csrf",
                         "xsrf", "pubkey", "publickey", "tokenizer", "tokenize", "tokens", "with", "passport",
                         "passenger", "passage", "bypass", "compass", "surpass", "apis", "rapid", "capital"})) {
            return NameClass::protect;
        }
    }
    bool password = false;
    bool key = false;
    for (const std::string& word : words) {
        if (contains(word, "passw") || word == "pwd" || word == "pass" || contains(word, "secret") ||
            contains(word, "token") || contains(word, "credential") || word == "creds" ||
            contains(word, "passphrase")) {
            password = true;
        } else if (contains(word, "key") || word == "auth" || word == "oauth" || contains(word, "authorization") ||
                   word == "api" || word == "apikey" || word == "private" || contains(word, "signature") ||
                   word == "sig" || word == "login") {
            key = true;
        }
    }
    if (oneOf(last, {"password", "passwd", "pwd", "pass", "passphrase"})) return NameClass::strong;
    if (password) return NameClass::password;
    if (key) return NameClass::key;
    return NameClass::none;
}

bool valueEnd(char c) {
    return isSpaceOrBreak(c) || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == ';' || c == ',' ||
           c == ')' || c == '}' || c == ']' || c == '&' || c == '\\' || c == '|';
}

struct Value {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool quoted = false;
};

// Reads the separator and value after a name that ends at `at`; none when no value is given there.
// Whether a name that says it holds a credential begins at `at`.
bool startsCredentialName(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && end - at < 64 && nameChar(text[end])) ++end;
    if (end == at || end >= text.size() || (text[end] != '=' && text[end] != ':')) return false;
    const std::string name = lowered(text.substr(at, end - at));
    for (std::string_view word : {"passw", "pwd", "secret", "token", "key", "auth", "api", "cred"}) {
        if (name.find(word) != std::string::npos) return true;
    }
    return false;
}

// ".netrc": "machine host login user password secret", on one line or several.
bool loginBefore(std::string_view text, std::size_t at) {
    const std::size_t from = at > 200 ? at - 200 : 0;
    const std::string before = lowered(text.substr(from, at - from));
    const std::size_t login = before.rfind("login");
    return login != std::string::npos && (login == 0 || !isAlnum(before[login - 1])) &&
           login + 5 < before.size() && isSpaceOrBreak(before[login + 5]);
}

std::optional<Value> valueAfterName(std::string_view text, std::size_t nameBegin, std::size_t at, bool spaced) {
    const std::size_t n = text.size();
    const char before = nameBegin > 0 ? text[nameBegin - 1] : '\0';
    const bool quotedName = before == '"' || before == '\'';
    const bool element = before == '<';
    const bool flag = nameBegin >= 2 && text[nameBegin - 1] == '-' &&
                      (text[nameBegin - 2] == '-' || isSpaceOrBreak(text[nameBegin - 2]));
    std::size_t k = at;
    // The end of a quoted or bracketed name: `"api_key"`, `\"token\"`, `['TOKEN']`.
    for (int i = 0; i < 3 && k < n && (text[k] == '"' || text[k] == '\'' || text[k] == '\\' || text[k] == ']'); ++i) {
        ++k;
    }
    while (k < n && isBlank(text[k])) ++k;
    if (k >= n) return std::nullopt;
    bool acrossLines = false;
    if (element) {
        if (text[k] != '>') return std::nullopt;
        ++k;
        acrossLines = true;
    } else if (containsAt(text, k, ":=") || containsAt(text, k, "=>")) {
        k += 2;
    } else if (text[k] == '=') {
        if (k + 1 < n && text[k + 1] == '=') return std::nullopt;
        ++k;
    } else if (text[k] == ':') {
        if (k + 1 < n && text[k + 1] == ':') return std::nullopt;
        ++k;
    } else if (text[k] == ',' && quotedName) {
        ++k;
        acrossLines = true;
    } else if (flag && k > at) {
        // `--token value`: the blanks after a flag's name separate it from its value.
    } else if (spaced && k > at && (text[k] == '"' || text[k] == '\'' || loginBefore(text, nameBegin))) {
        // `password 'secret'` (Gradle, Groovy) and `login user password secret` (.netrc).
    } else {
        return std::nullopt;
    }
    while (k < n && (isBlank(text[k]) || (acrossLines && (text[k] == '\n' || text[k] == '\r')))) ++k;
    // A YAML block scalar: the value is on the lines below.
    if (k < n && (text[k] == '|' || text[k] == '>') && !element) {
        std::size_t line = k + 1;
        while (line < n && (text[line] == '-' || text[line] == '+' || isBlank(text[line]))) ++line;
        if (line < n && text[line] == '\n') {
            k = line + 1;
            while (k < n && isBlank(text[k])) ++k;
        }
    }
    if (k >= n) return std::nullopt;
    Value value;
    std::string_view close;
    if (containsAt(text, k, "\\\"")) close = "\\\"";
    else if (containsAt(text, k, "\\'")) close = "\\'";
    else if (text[k] == '"') close = "\"";
    else if (text[k] == '\'') close = "'";
    else if (text[k] == '`') close = "`";
    if (!close.empty()) {
        value.quoted = true;
        value.begin = k + close.size();
        std::size_t end = value.begin;
        while (end < n && end - value.begin < 512 && text[end] != '\n' && !containsAt(text, end, close)) ++end;
        if (end >= n || !containsAt(text, end, close)) return std::nullopt;
        value.end = end;
        return value;
    }
    value.begin = k;
    std::size_t end = k;
    // An unquoted value ends where the next credential's name begins: `a=password=...` is two assignments.
    while (end < n && end - k < 512 && !valueEnd(text[end])) {
        if (text[end] == '=' && end > k && startsCredentialName(text, end + 1)) break;
        ++end;
    }
    // One dot or colon after the value ends the sentence; an ellipsis says the value is cut short, and stays.
    if (end > k && (text[end - 1] == '.' || text[end - 1] == ':') && !(end - k >= 2 && text[end - 2] == '.')) --end;
    value.end = end;
    if (value.end == value.begin) return std::nullopt;
    return value;
}

// A value given to a name that is a password's own: anything but a stand-in, a reference or a dotted name
// (`var.db_password`), words included (`open_sesame`).
bool strongPassword(std::string_view v) {
    if (v.size() < 6 || isReference(v) || isPlaceholder(v, false)) return false;
    if (v.find('.') != std::string_view::npos && !looksLikePassword(v)) return false;
    const Shape shape = shapeOf(v);
    if (shape.letters() == 0 && shape.other == 0 && v.size() < 12) return false;
    // A capitalised word is a type (`password: Option<String>`) or the start of a sentence, not a password.
    const bool wordy = std::all_of(v.begin(), v.end(), [](char c) { return isLetter(c) || c == '_' || c == '-'; });
    return !(wordy && isUpper(v.front()));
}

void namedValues(std::string_view text, std::string_view lower, std::vector<Span>& spans, std::vector<Span>& kept) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (!nameChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && nameChar(text[j])) ++j;
        // A name ends in a letter or digit; dots and hyphens after it belong to the sentence.
        std::size_t nameEnd = j;
        while (nameEnd > i && (text[nameEnd - 1] == '.' || text[nameEnd - 1] == '-')) --nameEnd;
        const NameClass kind =
            nameEnd > i ? classifyName(text.substr(i, nameEnd - i), lower.substr(i, nameEnd - i)) : NameClass::none;
        if (kind != NameClass::none) {
            if (const auto value = valueAfterName(text, i, nameEnd, kind == NameClass::strong)) {
                const std::string_view v = text.substr(value->begin, value->end - value->begin);
                if (kind == NameClass::protect || isPlaceholder(v, kind != NameClass::strong) || isReference(v)) {
                    // A neighbour's value, or a stand-in where a credential is to go: kept as it is.
                    kept.push_back({value->begin, value->end});
                } else if (kind == NameClass::credential ? v.size() >= 6 && !isReference(v) && !isPlaceholder(v)
                           : kind == NameClass::strong     ? strongPassword(v)
                           : kind == NameClass::accessId   ? looksRandom(v) && !isUuid(v)
                           : kind == NameClass::password   ? looksLikePassword(v)
                                                           : looksRandom(v)) {
                    spans.push_back({value->begin, value->end});
                }
            }
        }
        i = j;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// A Kubernetes secret's data: in a document of kind Secret, the base64 values under "data:".

bool isKindSecret(std::string_view line) {
    std::size_t k = 0;
    while (k < line.size() && isBlank(line[k])) ++k;
    if (!containsAt(lowered(line), k, "kind:")) return false;
    k += 5;
    while (k < line.size() && isBlank(line[k])) ++k;
    std::string rest = lowered(line.substr(k));
    while (!rest.empty() && (isBlank(rest.back()) || rest.back() == '\r')) rest.pop_back();
    return rest == "secret" || rest == "\"secret\"" || rest == "'secret'";
}

bool base64Value(std::string_view v) {
    std::size_t end = v.size();
    while (end > 0 && v[end - 1] == '=') --end;
    if (end < 10 || v.size() - end > 3) return false;
    for (std::size_t i = 0; i < end; ++i) {
        if (!(isAlnum(v[i]) || v[i] == '+' || v[i] == '/')) return false;
    }
    return true;
}

void kubernetesSecrets(std::string_view text, std::string_view lower, std::vector<Span>& spans) {
    if (lower.find("kind:") == std::string_view::npos || lower.find("secret") == std::string_view::npos) return;
    struct Line {
        std::size_t begin;
        std::size_t end;
    };
    // Documents are separated by "---" lines.
    std::vector<Line> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back({start, end});
        start = end + 1;
    }
    auto indent = [&](const Line& line) {
        std::size_t k = line.begin;
        while (k < line.end && isBlank(text[k])) ++k;
        return k - line.begin;
    };
    std::size_t first = 0;
    for (std::size_t l = 0; l <= lines.size(); ++l) {
        const bool separator = l < lines.size() &&
                               text.substr(lines[l].begin, lines[l].end - lines[l].begin).starts_with("---");
        if (l < lines.size() && !separator) continue;
        bool secret = false;
        for (std::size_t m = first; m < l; ++m) {
            if (isKindSecret(text.substr(lines[m].begin, lines[m].end - lines[m].begin))) secret = true;
        }
        for (std::size_t m = first; secret && m < l; ++m) {
            const std::string_view line = text.substr(lines[m].begin, lines[m].end - lines[m].begin);
            const std::size_t own = indent(lines[m]);
            const std::string_view key = line.substr(own);
            if (!(key.starts_with("data:") || key.starts_with("stringData:"))) continue;
            for (std::size_t d = m + 1; d < l && indent(lines[d]) > own; ++d) {
                const std::string_view entry = text.substr(lines[d].begin, lines[d].end - lines[d].begin);
                const std::size_t colon = entry.find(':');
                std::size_t k = colon == std::string_view::npos ? indent(lines[d]) : colon + 1;
                while (k < entry.size() && isBlank(entry[k])) ++k;
                std::size_t end = entry.size();
                while (end > k && (isBlank(entry[end - 1]) || entry[end - 1] == '\r')) --end;
                if (end > k && (entry[k] == '"' || entry[k] == '\'') && entry[end - 1] == entry[k]) {
                    ++k;
                    --end;
                }
                if (end > k && base64Value(entry.substr(k, end - k))) {
                    spans.push_back({lines[d].begin + k, lines[d].begin + end});
                }
            }
        }
        first = l + 1;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Long runs of key characters that read as random, wherever they stand: keys pasted bare into a text. Addresses'
// paths, identifiers and checksums (one case of letters) stay.

bool runChar(char c) { return isAlnum(c) || c == '+' || c == '/' || c == '_' || c == '-'; }

bool insideAddress(std::string_view text, std::size_t at) {
    std::size_t k = at;
    while (k > 0 && at - k < 2048 && !isSpaceOrBreak(text[k - 1]) && text[k - 1] != '"' && text[k - 1] != '\'' &&
           text[k - 1] != '(' && text[k - 1] != '<') {
        --k;
    }
    const std::string_view chunk = text.substr(k, at - k);
    const std::size_t scheme = chunk.find("://");
    if (scheme == std::string_view::npos) return chunk.starts_with("www.");
    // A value in the query is named, and a named credential has been taken already.
    return true;
}

// Sorts the spans and joins those that overlap or touch.
std::vector<Span> merged(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<Span> out;
    for (const Span& span : spans) {
        if (span.end <= span.begin) continue;
        if (!out.empty() && span.begin <= out.back().end) {
            out.back().end = std::max(out.back().end, span.end);
        } else {
            out.push_back(span);
        }
    }
    return out;
}

// Whether [begin, end) meets one of the sorted, separate spans.
bool overlaps(const std::vector<Span>& spans, std::size_t begin, std::size_t end) {
    auto after = std::lower_bound(spans.begin(), spans.end(), end, [](const Span& s, std::size_t at) {
        return s.begin < at;
    });
    return after != spans.begin() && std::prev(after)->end > begin;
}

// A Discord bot token: three base64url pieces joined by dots (the bot's number, a time, a signature), where the
// first reads as random. The end of the token, or 0.
std::size_t botToken(std::string_view text, std::size_t at) {
    auto piece = [&](std::size_t from) {
        std::size_t k = from;
        while (k < text.size() && (isAlnum(text[k]) || text[k] == '_' || text[k] == '-')) ++k;
        return k;
    };
    if (at >= text.size() || (text[at] != 'M' && text[at] != 'N' && text[at] != 'O')) return 0;
    const std::size_t first = piece(at);
    if (first - at < 23 || first - at > 28 || first >= text.size() || text[first] != '.') return 0;
    const std::size_t second = piece(first + 1);
    if (second - first - 1 < 6 || second - first - 1 > 7 || second >= text.size() || text[second] != '.') return 0;
    const std::size_t third = piece(second + 1);
    if (third - second - 1 < 27 || third - second - 1 > 40) return 0;
    if (third < text.size() && text[third] == '.') return 0;
    const Shape shape = shapeOf(text.substr(at, first - at));
    if (shape.lower < 3 || shape.upper < 3 || shape.digit < 2) return 0;
    return third;
}

// Random runs that are published on purpose: subresource integrity hashes ("sha384-..."), Go module sums
// ("h1:..."), and the data of "data:" addresses ("base64,...").
bool publicDigest(std::string_view text, std::size_t at) {
    for (std::string_view mark : {"sha256-", "sha384-", "sha512-"}) {
        if (containsAt(text, at, mark)) return true;
    }
    for (std::string_view mark : {"h1:", "base64,"}) {
        if (at >= mark.size() && text.substr(at - mark.size(), mark.size()) == mark) return true;
    }
    return false;
}

void randomRuns(std::string_view text, const std::vector<Span>& taken, const std::vector<Span>& kept,
                std::vector<Span>& spans) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (!runChar(text[i]) || (i > 0 && (runChar(text[i - 1]) || text[i - 1] == '.'))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && runChar(text[j])) ++j;
        std::size_t end = j;
        while (end < n && end - j < 3 && text[end] == '=') ++end;
        const std::size_t begin = i;
        i = end;
        if (end < n && (text[end] == '.' || text[end] == '=') && end + 1 < n && runChar(text[end + 1])) {
            if (const std::size_t token = botToken(text, begin)) {
                spans.push_back({begin, token});
                i = token;
            }
            continue;
        }
        const std::string_view run = text.substr(begin, j - begin);
        if (run.size() < 20) continue;
        int lower = 0;
        int upper = 0;
        int digits = 0;
        for (char c : run) {
            lower += isLower(c);
            upper += isUpper(c);
            digits += isDigit(c);
        }
        if (lower < 3 || upper < 3 || digits < 2) continue;
        const Shape shape = shapeOf(run);
        if (shape.lower < 3 || shape.upper < 3 || shape.digit < 2) continue;
        bool random = false;
        if (run.size() >= 32) {
            if (static_cast<std::size_t>(shape.mixes) * 10 >= run.size() * 3 && shape.entropy >= 2.5) random = true;
            std::size_t start = 0;
            for (std::size_t k = 0; k <= run.size() && !random; ++k) {
                if (k == run.size() || run[k] == '/' || run[k] == '_' || run[k] == '-') {
                    const std::string_view piece = run.substr(start, k - start);
                    if (piece.size() >= 16 && randomSegment(piece) && shapeOf(piece).mixes * 10 >=
                                                                          static_cast<int>(piece.size()) * 3) {
                        random = true;
                    }
                    start = k + 1;
                }
            }
        } else {
            random = run.find('/') == std::string_view::npos &&
                     static_cast<std::size_t>(shape.mixes) * 10 >= run.size() * 4 && shape.entropy >= 3.8;
        }
        if (!random || isPlaceholder(run) || publicDigest(text, begin)) continue;
        if (overlaps(kept, begin, end) || overlaps(taken, begin, end) || insideAddress(text, begin)) continue;
        spans.push_back({begin, end});
    }
}

} // namespace

std::vector<Span> credentialSpans(std::string_view text) {
    std::vector<Span> spans;
    std::vector<Span> kept;
    const std::string lower = lowered(text);
    issuerTokens(text, spans);
    infixTokens(text, spans);
    addressCredentials(text, spans);
    curlUsers(text, spans);
    psexecPasswords(text, lower, spans);
    schemeCredentials(text, lower, spans);
    namedValues(text, lower, spans, kept);
    kubernetesSecrets(text, lower, spans);
    std::vector<Span> taken = merged(std::move(spans));
    std::vector<Span> runs;
    randomRuns(text, taken, merged(std::move(kept)), runs);
    taken.insert(taken.end(), runs.begin(), runs.end());
    return merged(std::move(taken));
}

} // namespace bw::SecretScanner
