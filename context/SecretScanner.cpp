#include "context/SecretScanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bw::SecretScanner {

namespace {

using namespace std::string_view_literals;

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return isLower(c) || isUpper(c); }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }
bool isHexLower(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isHexUpper(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }
char lowerAscii(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// What a name is made of, and what a key written bare is made of ("=" only as its padding at the end).
bool isNameChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; }
bool isRunChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.' || c == '+' || c == '/' || c == '~'; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

bool startsWithAt(std::string_view text, std::size_t at, std::string_view what) {
    if (at > text.size() || text.size() - at < what.size()) return false;
    // Most tries fail at the first byte: decided here without a call.
    if (!what.empty() && text[at] != what[0]) return false;
    return std::memcmp(text.data() + at, what.data(), what.size()) == 0;
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Texts looked for in a value or a name without regard to the case of its ASCII letters (each is given in small
// letters): each position is tried only against those that begin with its byte.
class Marks {
public:
    Marks(std::initializer_list<std::string_view> marks) {
        for (std::string_view mark : marks) byFirst_[static_cast<unsigned char>(mark.front())].push_back(mark);
    }
    bool foundIn(std::string_view s) const {
        for (std::size_t i = 0; i < s.size(); ++i) {
            for (std::string_view mark : byFirst_[static_cast<unsigned char>(lowerAscii(s[i]))]) {
                if (s.size() - i < mark.size()) continue;
                std::size_t k = 1;
                while (k < mark.size() && lowerAscii(s[i + k]) == mark[k]) ++k;
                if (k == mark.size()) return true;
            }
        }
        return false;
    }

private:
    std::array<std::vector<std::string_view>, 256> byFirst_;
};

// ---------------------------------------------------------------------------------------------------------------
// The shape of a value: which alphabet it is drawn from, how often it changes between small letters, capitals,
// digits and signs, how many different characters it holds, and how much of it reads as words.

struct Shape {
    std::size_t size = 0;
    int lower = 0;
    int upper = 0;
    int digit = 0;
    int base64Signs = 0; // + / = - _ . ~
    int otherSigns = 0;  // anything else
    int distinct = 0;
    int changes = 0;     // neighbours of different kinds
    int lowerRuns = 0;   // runs of small letters: long in words, one or two letters in random text
    int wordStarts = 0;  // capitals followed by two small letters: most capitals in CamelCase, few in random text
    bool hexLower = true;
    bool hexUpper = true;

    int letters() const { return lower + upper; }
    bool hex() const { return (hexLower || hexUpper) && base64Signs == 0 && otherSigns == 0; }
};

int kindOf(char c) {
    if (isLower(c)) return 0;
    if (isUpper(c)) return 1;
    if (isDigit(c)) return 2;
    return 3;
}

Shape shapeOf(std::string_view s) {
    Shape shape;
    shape.size = s.size();
    std::array<bool, 256> seen{};
    int previous = -1;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        const auto byte = static_cast<unsigned char>(c);
        if (!seen[byte]) seen[byte] = true, ++shape.distinct;
        const int kind = kindOf(c);
        if (kind == 0) ++shape.lower;
        else if (kind == 1) ++shape.upper;
        else if (kind == 2) ++shape.digit;
        else if (c == '+' || c == '/' || c == '=' || c == '-' || c == '_' || c == '.' || c == '~') ++shape.base64Signs;
        else ++shape.otherSigns;
        if (!isHexLower(c)) shape.hexLower = false;
        if (!isHexUpper(c)) shape.hexUpper = false;
        if (previous >= 0 && kind != previous) ++shape.changes;
        if (kind == 0 && previous != 0) ++shape.lowerRuns;
        if (kind == 0 && previous == 1 && k + 1 < s.size() && isLower(s[k + 1])) ++shape.wordStarts;
        previous = kind;
    }
    return shape;
}

bool isVowel(char c) {
    switch (lowerAscii(c)) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return true;
    default: return false;
    }
}

// A run of letters that reads as a word: a word's share of vowels. Long runs are held to the share of written
// words (random letters have about one in five).
bool wordLike(std::string_view letters) {
    if (letters.size() < 3) return false;
    int vowels = 0;
    for (char c : letters) vowels += isVowel(c) ? 1 : 0;
    const double share = static_cast<double>(vowels) / static_cast<double>(letters.size());
    // Words keep their consonants in runs of two or three, short words three only at their start ("str", "thr")
    // or end ("rst", "nds").
    std::size_t run = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        run = isVowel(letters[i]) || lowerAscii(letters[i]) == 'y' ? 0 : run + 1;
        if (run < 3) continue;
        const bool start = i == 2 && (lowerAscii(letters[0]) == 's' || lowerAscii(letters[1]) == 'h');
        const char last = lowerAscii(letters[i]);
        const bool end = i + 1 == letters.size() && (last == 's' || last == 't' || last == 'd' || last == 'h');
        if (run > 3 || !(start || end || letters.size() > 6)) return false;
    }
    if (letters.size() <= 3) return vowels >= 1 && vowels <= 2;
    if (letters.size() <= 6) return vowels >= 1 && share <= 0.75;
    return share >= (letters.size() > 8 ? 0.3 : 0.2) && share <= 0.75;
}

// How much of a value is made of words, short numbers and the signs between them: names, versions, identifiers
// (CamelCase, snake_case, dotted), as a share of its characters.
double wordShare(std::string_view s) {
    std::size_t covered = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        std::size_t j = i;
        if (isLetter(c)) {
            // A word: a capital and small letters, small letters, or capitals (an acronym) up to a capitalised word.
            if (isUpper(c)) {
                while (j < s.size() && isUpper(s[j])) ++j;
                if (j < s.size() && isLower(s[j])) {
                    if (j - i > 1) --j; // "HTTPServer": the last capital begins the next word
                    if (j == i) ++j;
                    while (j < s.size() && isLower(s[j])) ++j;
                }
            } else {
                while (j < s.size() && isLower(s[j])) ++j;
            }
            if (wordLike(s.substr(i, j - i))) covered += j - i;
        } else if (isDigit(c)) {
            while (j < s.size() && isDigit(s[j])) ++j;
            if (j - i <= 4) covered += j - i;
        } else {
            // The signs between words; base64's own signs are not among them.
            ++j;
            if (c != '+' && c != '/' && c != '=') ++covered;
        }
        i = j;
    }
    return s.empty() ? 1.0 : static_cast<double>(covered) / static_cast<double>(s.size());
}

// Names and words; held to more when a name already says the value is a secret.
bool identifierLike(std::string_view s, double share = 0.75) { return wordShare(s) >= share; }

bool isUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !(isHexLower(s[i]) || isHexUpper(s[i]))) return false;
    }
    return true;
}

bool sameCharacterRun(std::string_view s, std::size_t length) {
    std::size_t run = 1;
    for (std::size_t i = 1; i < s.size(); ++i) {
        run = s[i] == s[i - 1] ? run + 1 : 1;
        if (run >= length) return true;
    }
    return false;
}

// Values published on purpose as examples, each where it is documented, that stand in documentation and sample
// configuration for a real key.
constexpr std::array<std::string_view, 3> documentedExamples = {
    // AWS, "Managing access keys for IAM users": the example secret access key
    "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
    // AWS, "Managing access keys for IAM users": the example access key id
    "AKIAIOSFODNN7EXAMPLE",
    // Stripe, API reference "Authentication": the test-mode key its examples use
    "sk_test_4eC39HqLyjWDarjtT1zdp7dc",
};

// Texts written where a real value is to go: runs of one character, stars and dots, cut-short values, counting
// sequences (unless the value is a password: a password may be one), the words for "put yours here", and
// documented example values (AWS marks each of its examples with EXAMPLE).
bool isPlaceholder(std::string_view v, bool password) {
    if (v.empty()) return true;
    if (std::find(documentedExamples.begin(), documentedExamples.end(), v) != documentedExamples.end()) return true;
    static const Marks standIns = {"xxxx", "****", "...", "\xE2\x80\xA6", "####", "changeme", "change_me", "changeit",
                                   "placeholder", "redacted", "your_", "your-", "yourpass", "yourkey", "yourtoken",
                                   "dummy", "example", "insert_", "replace_", "_here", "-here"};
    if (standIns.foundIn(v)) return true;
    if (!password) {
        static const Marks sequences = {"123456", "abcdef", "qwerty"};
        if (sequences.foundIn(v)) return true;
        if (sameCharacterRun(v, 6)) return true;
    }
    static const std::unordered_set<std::string_view> words = {
        "password", "passwd", "pass", "pwd", "secret", "secrets", "token", "key", "apikey", "api_key", "test",
        "testing", "none", "null", "nil", "true", "false", "undefined", "required", "optional", "empty", "string", "str",
        "value", "default", "user", "username", "admin", "sample", "fake", "hidden", "unset", "disabled", "enabled",
        "mypassword", "mysecret", "secret123", "password123", "letmein"};
    if (v.size() > 11) return false; // longer than every one of the words
    return words.contains(lowered(v));
}

// A text that names a value instead of being one: a variable, a template, a lookup, a placeholder in brackets.
bool isReference(std::string_view v) {
    if (v.empty()) return true;
    const char first = v.front();
    if (first == '$' && v.size() > 1) {
        // "$NAME" whole, "${...}", "$(...)".
        if ((v[1] == '{' && v.back() == '}') || (v[1] == '(' && v.back() == ')')) return true;
        if ((isLetter(v[1]) || v[1] == '_' || isDigit(v[1])) &&
            std::all_of(v.begin() + 1, v.end(), [](char c) { return isAlnum(c) || c == '_'; })) {
            return true;
        }
    }
    if (first == '%' && v.size() > 2 && (v[1] == '(' || (isLetter(v[1]) && v.back() == '%'))) return true;
    // Each of the marks below holds one of these signs; most values hold none.
    const bool marked = std::any_of(v.begin(), v.end(), [](char c) { return c == '[' || c == ':' || c == '{' || c == '('; });
    for (std::string_view mark : {"ENC["sv, "op://"sv, "vault:"sv, "arn:aws:"sv}) {
        if (marked && v.find(mark) != std::string_view::npos) return true;
    }
    // A template's or a shell's substitution inside: "${NAME}", "{{ name }}", "#{name}", "$(command)".
    for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"${", "}"}, {"{{", "}}"}, {"#{", "}"},
                               {"$(", ")"}}) {
        if (!marked) break;
        const std::size_t at = v.find(open);
        if (at == std::string_view::npos || at + 2 >= v.size()) continue;
        const char next = v[at + 2];
        if ((isLetter(next) || next == '_' || next == ' ' || next == '.' || next == '$') &&
            v.find(close, at + 2) != std::string_view::npos) {
            return true;
        }
    }
    // Brackets around words: <your key>, [PASSWORD], (optional), {token}.
    const char last = v.back();
    if (v.size() >= 2 && ((first == '<' && last == '>') || (first == '[' && last == ']') ||
                          (first == '(' && last == ')') || (first == '{' && last == '}'))) {
        const std::string_view inner = v.substr(1, v.size() - 2);
        if (inner.find(' ') != std::string_view::npos || identifierLike(inner) || inner.size() < 8) return true;
    }
    if (first == '<' && v.find('>') != std::string_view::npos) return true;
    return false;
}

// An expression in code after a name: a call, an index, a member, a generic type (`match[1]`, `var.db_password`,
// `Option<String>,`, `map[string]string{}`, `os.environ["KEY"]`).
bool isCode(std::string_view v) {
    std::size_t head = 0;
    while (head < v.size() && (isLetter(v[head]) || v[head] == '_')) ++head;
    if (head < 2) return false;
    std::size_t digits = head;
    while (digits < v.size() && isDigit(v[digits])) ++digits;
    if (digits == v.size()) return false;
    const char next = v[digits];
    const bool opener = next == '(' || next == '[' || next == '<' || next == '.' || startsWithAt(v, digits, "::") ||
                        startsWithAt(v, digits, "->");
    if (!opener) return false;
    const std::string_view word = v.substr(0, head);
    if (!identifierLike(word, 0.9) && !(head <= 3 && std::all_of(word.begin(), word.end(), isLower))) return false;
    // A word called, indexed or given type arguments: `map[string]string{`, `Dict[Tuple[str,`, `getenv("KEY")`.
    if (head >= 3 && digits == head && next != '.' && std::any_of(word.begin(), word.end(), isLower)) return true;
    const char last = v.back();
    if (last == ')' || last == ']' || last == '>' || last == '}' || last == ',' || last == ';' || last == '{') return true;
    // Dotted names of words: `var.db_password`, `settings.API_TOKEN`, `this.password`.
    if (next != '.') return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == '.') {
            const std::string_view part = v.substr(start, i - start);
            if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return isAlnum(c) || c == '_'; }) ||
                !identifierLike(part)) {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

// Capitalised words written together ("libQt6EglFsKmsGbmSupport", "ProcessIdToSessionId"): at least `least`
// capitals, each followed by a small letter. A random run of key characters has one chance in two or three of a
// small letter after each of its capitals.
bool capitalisedWords(std::string_view s, int least = 4) {
    int capitals = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!isUpper(s[i])) continue;
        if (i + 1 >= s.size() || !isLower(s[i + 1])) return false;
        ++capitals;
    }
    return capitals >= least;
}

// A name in code: snake_case of at least three pieces, each of one case with digits ("HAVE_NATIVE_mpn_gcd_11",
// "PKCS12_item_decrypt_d2i_ex") or capitalised words; or capitalised words alone. Random keys rarely hold two
// underscores, and their pieces mix the cases.
bool codeName(std::string_view v) {
    if (!std::all_of(v.begin(), v.end(), [](char c) { return isAlnum(c) || c == '_'; })) return false;
    if (std::count(v.begin(), v.end(), '_') < 2) {
        // Names hold a version or a width now and then, random runs of 20 a digit in six places.
        return v.find('_') == std::string_view::npos && std::count_if(v.begin(), v.end(), isDigit) <= 2 &&
               capitalisedWords(v);
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v[i] != '_') continue;
        const std::string_view piece = v.substr(start, i - start);
        start = i + 1;
        if (piece.empty()) return false;
        const bool oneCase = std::none_of(piece.begin(), piece.end(), isUpper) ||
                             std::none_of(piece.begin(), piece.end(), isLower);
        if (!oneCase && !(isUpper(piece.front()) && capitalisedWords(piece, 1))) return false;
    }
    return true;
}

// An OpenPGP key's long id or fingerprint, written in capitals as gpg prints them: public, given to a "key" in
// changelogs and READMEs ("Add new upstream signing key 19882D92…", "GnuPG key: 0x7EC2DBB6F4DBF434").
bool openPgpId(std::string_view v) {
    if (v.size() > 2 && v[0] == '0' && v[1] == 'x') v.remove_prefix(2);
    return (v.size() == 16 || v.size() == 40) && std::all_of(v.begin(), v.end(), isHexUpper) &&
           std::any_of(v.begin(), v.end(), isUpper);
}

enum class Strength : std::uint8_t {
    named, // given to a name that says it holds a secret
    weak,  // given to a name like "key" that says less
    prose, // written in a sentence right after such a name
    bare,  // nothing names it
};

// Whether a value reads as drawn at random, with the thresholds of its alphabet: hexadecimal, digits, one case of
// letters with digits, letters alone, both cases with digits and signs.
bool looksRandom(std::string_view v, Strength strength) {
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
    const std::size_t n = v.size();
    if (n < 8) return false;
    const Shape shape = shapeOf(v);
    if (shape.otherSigns > 0 && (strength == Strength::bare || strength == Strength::prose)) return false;
    // Where nothing names it a secret, a name in code: snake_case pieces each in one case, or capitalised words.
    if ((strength == Strength::bare || strength == Strength::prose) && codeName(v)) return false;
    // Dotted names of short pieces: packages, versions, hosts ("io.example:lib-name-0.11.2").
    if (v.find('.') != std::string_view::npos && wordShare(v) >= 0.5) {
        std::size_t longest = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= n; ++i) {
            if (i == n || v[i] == '.' || v[i] == '-' || v[i] == '_' || v[i] == ':') {
                longest = std::max(longest, i - start);
                start = i + 1;
            }
        }
        if (longest < 12) return false;
    }
    if (isUuid(v)) return strength == Strength::named || strength == Strength::weak;
    if (shape.hex() && shape.letters() > 0 && shape.digit > 0) {
        switch (strength) {
        case Strength::named: return n >= 16 || (n >= 10 && shape.changes >= 3);
        case Strength::weak: return n >= 16;
        case Strength::prose: return n >= 16;
        case Strength::bare: return false;
        }
    }
    if (shape.letters() == 0) return false; // numbers, dates, times
    const bool bothCases = shape.lower > 0 && shape.upper > 0;
    if (strength == Strength::bare) {
        if (n < 20 || !bothCases || shape.upper < 2 || shape.lower < 2) return false;
        if (shape.digit == 0 && v.find('_') != std::string_view::npos) return false; // snake_case and CONSTANTS
        if (identifierLike(v) || (shape.upper >= 4 && shape.wordStarts * 5 >= shape.upper * 4)) return false;
        if (static_cast<std::size_t>(shape.distinct) * 2 < std::min<std::size_t>(n, 24)) return false;
        if (static_cast<std::size_t>(shape.changes) * 4 < n) return false;
        if (shape.digit == 0 && shape.base64Signs == 0 && static_cast<std::size_t>(shape.changes) * 3 < n) return false;
        // Words written together keep their small letters in runs of four and more; random text has one or two.
        return shape.lower <= shape.lowerRuns * 3;
    }
    const std::size_t least = strength == Strength::named ? 8 : 16;
    if (n < least) return false;
    if (shape.digit == 0 && shape.base64Signs == 0 && shape.otherSigns == 0) {
        // Letters alone: a random run unless it reads as words.
        return n >= 16 && !identifierLike(v, strength == Strength::named ? 0.9 : 0.75) && shape.distinct >= 8;
    }
    if (shape.digit > 0 && !bothCases && shape.base64Signs == 0 && shape.otherSigns == 0) {
        // One case of letters with digits: a key changes between them more than a name with a number does.
        return shape.changes >= 3 || (n >= 16 && shape.changes >= 2);
    }
    if (shape.otherSigns > 0) return shape.distinct >= 6;
    // One case of letters and no digit between separators: a constant's or a file's name ("LDFLAGS_FOR_TARGET");
    // in a sentence, snake_case names with digits too ("sm4_aesni_avx_crypt_blk1_8").
    if (shape.digit == 0 && !bothCases) return false;
    if (strength != Strength::named && !bothCases && v.find('_') != std::string_view::npos) return false;
    return !identifierLike(v, strength == Strength::named ? 0.9 : 0.75) && shape.distinct >= 5;
}
// ---------------------------------------------------------------------------------------------------------------
// Names: what a name given to a value says of it. A name says it holds a secret when its last word (or its last
// two) is a credential's word, possibly followed by words that say only how the value is written.

enum class NameClass : std::uint8_t {
    none,
    password, // password, passwd, pwd, passphrase: any value but a stand-in
    secret,   // token, secret, api key, credentials, private key
    weak,     // key, or a service's key: a value that reads as random
    accessId, // an access key's id: half the credential
    header,   // authorization: a scheme word, then the credential
    publicValue, // ids, hashes, checksums, public keys, addresses: published on purpose
};

// The words of a name, in small letters: split at "_", "-", "." and where a small letter or digit meets a capital.
std::vector<std::string> nameWords(std::string_view name) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_' || c == '-' || c == '.' || c == ' ') {
            if (!word.empty()) words.push_back(word), word.clear();
            continue;
        }
        const bool boundary = !word.empty() && isUpper(c) &&
                              (isLower(name[i - 1]) || isDigit(name[i - 1]) ||
                               (isUpper(name[i - 1]) && i + 1 < name.size() && isLower(name[i + 1])));
        if (boundary) words.push_back(word), word.clear();
        word += lowerAscii(c);
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool passwordWord(std::string_view w) {
    return oneOf(w, {"password"sv, "passwd"sv, "pwd"sv, "passphrase"sv, "passcode"sv, "pword"sv}) ||
           (w.size() > 8 && w.ends_with("password")) || (w.size() > 6 && w.ends_with("passwd"));
}

bool secretWord(std::string_view w) {
    if (oneOf(w, {"token"sv, "secret"sv, "apikey"sv, "apitoken"sv, "credential"sv, "credentials"sv, "creds"sv, "privatekey"sv,
                  "secretkey"sv, "accesskey"sv, "clientsecret"sv, "apisecret"sv, "appsecret"sv, "authtoken"sv, "accesstoken"sv,
                  "refreshtoken"sv, "sessiontoken"sv, "bearertoken"sv, "bottoken"sv, "authkey"sv, "masterkey"sv, "signingkey"sv,
                  "encryptionkey"sv, "licensekey"sv, "servicekey"sv, "secretaccesskey"sv, "connectionstring"sv})) {
        return true;
    }
    return w.size() > 5 && w.ends_with("token") && !w.ends_with("csrftoken");
}

// Words after a credential's word that make the name one about the credential, not of it ("token_url",
// "password_length", "key_down_event", "client_secret_expires_at").
bool neighbourWord(std::string_view w) {
    static const std::unordered_set<std::string_view> words = {"url", "uri", "urls", "endpoint", "path", "file", "filename", "dir", "folder", "name", "names",
                     "type", "kind", "length", "len", "size", "count", "max", "min", "limit", "ttl", "expiry",
                     "expires", "expiration", "expire", "timeout", "format", "mode", "header", "field", "param",
                     "prefix", "suffix", "hint", "label", "policy", "provider", "store", "version", "hash", "hashed",
                     "enabled", "required", "rotation", "regex", "pattern", "location", "source", "id", "ids", "event",
                     "events", "down", "up", "press", "pressed", "handler", "listener", "callback", "code", "binding",
                     "bindings", "map", "index", "column", "table", "schema", "usage", "manager", "helper", "util",
                     "utils", "spec", "error", "errors", "message", "description", "help", "option", "options",
                     "list", "class", "method", "func", "function", "reset", "changed", "change", "at", "date",
                     "time", "input", "placeholder", "part", "parts", "prompt", "label", "validation", "validator", "rule",
                     "rules", "strength", "policy", "env", "var", "variable", "ref", "arn", "vault", "signature", "signatures"};
    return words.contains(w);
}

// Words before "key" that make it a secret's key, and words before "token" or "key" that say it is none.
bool secretKeyQualifier(std::string_view w) {
    static const std::unordered_set<std::string_view> words = {"api", "access", "secret", "private", "client", "auth", "master", "signing", "sign", "app",
                     "application", "encryption", "license", "service", "account", "consumer", "session", "shared",
                     "hmac", "jwt", "bot", "write", "read", "admin", "deploy", "root", "server", "storage",
                     "subscription", "webhook", "integration", "personal", "partner", "merchant", "live", "prod"};
    return words.contains(w);
}
bool notASecretQualifier(std::string_view w) {
    static const std::unordered_set<std::string_view> words = {"public", "pub", "primary", "foreign", "sort", "partition", "cache", "idempotency", "lookup",
                     "map", "dict", "row", "object", "hot", "page", "next", "continuation", "cursor", "sync", "csrf",
                     "xsrf", "cancel", "cancellation", "resume", "pagination", "pad", "eos", "bos", "unk", "sep",
                     "cls", "mask", "start", "end", "last", "first", "current", "special", "max", "min", "num",
                     "input", "output", "total", "prompt", "completion", "sso", "verification", "jwks",
                     "host", "ssh", "gpg", "pgp", "kms", "recv", "receive", "search", "list", "import", "send", "fetch",
                     "refresh", "show", "trusted", "signing_public"};
    return words.contains(w);
}

bool publicWord(std::string_view w) {
    static const std::unordered_set<std::string_view> words = {"id", "ids", "uuid", "guid", "hash", "digest", "checksum", "integrity", "fingerprint", "sha",
                     "sha1", "sha256", "sha512", "md5", "commit", "revision", "rev", "publickey", "pubkey", "nonce",
                     "etag", "version", "name"};
    return words.contains(w);
}

// The class a name's word gives it, with the word before it.
NameClass wordClass(std::string_view w, std::string_view before, std::string_view after, bool hasBefore) {
    if (w == "pass" && (before == "to" || before == "can" || before == "must" || before == "and")) return NameClass::none;
    if (passwordWord(w) || ((w == "pass" || w == "pw") && hasBefore)) return NameClass::password;
    if (w == "authorization" || w == "auth") return NameClass::header;
    if (w == "accessid" || (w == "id" && before == "access")) return NameClass::accessId;
    if (w == "key" && after == "id" && before == "access") return NameClass::none; // read at "id"
    if ((w == "key" || w == "keys") && (before == "public" || notASecretQualifier(before))) return NameClass::publicValue;
    if (w == "key" || w == "keys") return secretKeyQualifier(before) ? NameClass::secret : NameClass::weak;
    if (secretWord(w)) return w == "token" && notASecretQualifier(before) ? NameClass::publicValue : NameClass::secret;
    return NameClass::none;
}

// Whether a name holds any of the words the classes are made of: most names hold none, and are passed over without
// being split into words.
bool mayBeClassed(std::string_view name) {
    static const Marks parts = {"pw", "pass", "auth", "id", "key", "token", "secret", "cred", "connectionstring",
                                "hash", "digest", "checksum", "integrity", "fingerprint", "sha", "md5", "commit", "rev",
                                "nonce", "etag", "version", "name", "bundle"};
    return parts.foundIn(name);
}

NameClass classifyName(std::string_view name) {
    if (name.empty() || name.size() > 80 || !mayBeClassed(name)) return NameClass::none;
    const std::vector<std::string> words = nameWords(name);
    if (words.empty()) return NameClass::none;
    // Bundler's credentials for a gem host: BUNDLE_GEMS__EXAMPLE__COM=user:password.
    if (words.front() == "bundle" && name.find("__") != std::string_view::npos) return NameClass::password;
    // The last of its words that says a credential decides, unless a word after it says the name is about one.
    NameClass cls = NameClass::none;
    std::size_t at = words.size();
    for (std::size_t i = words.size(); i-- > 0;) {
        const std::string_view before = i > 0 ? std::string_view(words[i - 1]) : std::string_view();
        const std::string_view after = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view();
        cls = wordClass(words[i], before, after, i > 0);
        if (cls != NameClass::none) {
            at = i;
            break;
        }
    }
    if (cls == NameClass::none) return publicWord(words.back()) ? NameClass::publicValue : NameClass::none;
    // A file's name ("passwd.master", "secret.yaml"): the credential's word is not its last part.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && classifyName(name.substr(dot + 1)) == NameClass::none) return NameClass::none;
    if (cls == NameClass::accessId) return cls;
    for (std::size_t i = at + 1; i < words.size(); ++i) {
        if (neighbourWord(words[i])) return NameClass::publicValue;
    }
    return cls;
}

// Scheme words of an authorization header, which stay; the credential after them goes.
bool schemeWord(std::string_view w) {
    const std::string lower = lowered(w);
    return oneOf(lower, {"bearer"sv, "basic"sv, "token"sv, "digest"sv, "bot"sv, "oauth"sv, "apikey"sv, "api-token"sv, "jwt"sv, "ssws"sv,
                         "key"sv, "hmac"sv, "splunk"sv, "negotiate"sv, "sharedaccesssignature"sv, "genietoken"sv});
}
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
    // 42, Mailchimp is read apart (its mark ends the key), Airtable, Sanity
    {"s-s4t2ud-", Body::hexLower, 64, 64}, {"s-s4t2af-", Body::hexLower, 64, 64},
    {"sat.", Body::wordDash, 40, open, needsDigit},
    // Password hashes in crypt(3) form: MD5, bcrypt, SHA-256 and SHA-512 crypt
    {"$1$", Body::crypt, 20, 40}, {"$2a$", Body::crypt, 50, 70}, {"$2b$", Body::crypt, 50, 70},
    {"$2y$", Body::crypt, 50, 70}, {"$2x$", Body::crypt, 50, 70}, {"$5$", Body::crypt, 40, 90},
    {"$6$", Body::crypt, 80, 130},
};

// The forms by the first two bytes of their prefix (every prefix has two), in their order in the table, so that
// each position of the text is tried only against the few forms that could begin there.
struct FormIndex {
    std::vector<const Form*> forms;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges = std::vector<std::pair<std::uint16_t, std::uint16_t>>(65536);
};

std::uint16_t firstTwoBytes(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(a) << 8 | static_cast<unsigned char>(b));
}

const FormIndex& formIndex() {
    static const FormIndex index = [] {
        FormIndex built;
        for (const Form& form : forms) built.forms.push_back(&form);
        std::stable_sort(built.forms.begin(), built.forms.end(), [](const Form* x, const Form* y) {
            return firstTwoBytes(x->prefix[0], x->prefix[1]) < firstTwoBytes(y->prefix[0], y->prefix[1]);
        });
        for (std::size_t i = 0; i < built.forms.size(); ++i) {
            auto& range = built.ranges[firstTwoBytes(built.forms[i]->prefix[0], built.forms[i]->prefix[1])];
            if (range.second == 0) range.first = static_cast<std::uint16_t>(i);
            ++range.second;
        }
        return built;
    }();
    return index;
}

// A body made to show the form, not a key: one character over and over, or a stand-in.
bool weakBody(std::string_view body) {
    const Shape shape = shapeOf(body);
    if (shape.distinct < (body.size() >= 40 ? 8 : 4)) return true;
    static const Marks standIns = {"xxxx", "****", "12345678", "example"};
    return standIns.foundIn(body);
}

// The end of an issuer's token that begins at `at`, or 0; `keep` is set to where the secret begins.
std::size_t issuerToken(std::string_view text, std::size_t at, std::size_t& secretBegin) {
    const std::size_t n = text.size();
    if (at + 1 >= n) return 0;
    const FormIndex& index = formIndex();
    const auto [first, count] = index.ranges[firstTwoBytes(text[at], text[at + 1])];
    if (count == 0) return 0;
    const bool boundary = at == 0 || !isAlnum(text[at - 1]);
    for (std::size_t f = first; f < first + count; ++f) {
        const Form* form = index.forms[f];
        if (!boundary && !(form->flags & anyLeft)) continue;
        if (!startsWithAt(text, at, form->prefix)) continue;
        const std::size_t start = at + form->prefix.size();
        std::size_t end = start;
        // An open form's body is read only as far as it takes to judge it (the rest of its run goes with it
        // anyway), so that a long run holding many prefixes is not read again from each.
        const std::size_t limit = form->max == open ? std::max<std::size_t>(form->min * 2u, 64u) : form->max + 1u;
        while (end < n && end - start < limit && inBody(form->body, text[end])) ++end;
        if (form->max != open && end - start > form->max) continue; // longer than the issuer's form: something else
        // A dot or a hyphen that ends the run ends the sentence or the name, not the key.
        while (end > start && (text[end - 1] == '.' || text[end - 1] == '-') && end - start > form->min) --end;
        if (end - start < form->min) continue;
        if (end < n && isAlnum(text[end])) continue;
        const std::string_view body = text.substr(start, end - start);
        if (!form->holds.empty() && body.find(form->holds) == std::string_view::npos) continue;
        if ((form->flags & needsDigit) && std::none_of(body.begin(), body.end(), isDigit)) continue;
        if ((form->flags & needsMixedCase) &&
            !(std::any_of(body.begin(), body.end(), isUpper) && std::any_of(body.begin(), body.end(), isLower))) {
            continue;
        }
        if (weakBody(body)) continue;
        secretBegin = (form->flags & keepPrefix) ? start : at;
        return end;
    }
    return 0;
}

bool azureChar(char c) { return isAlnum(c) || c == '_' || c == '~' || c == '.' || c == '-'; }

// Forms whose mark stands inside the key, read in a run of key characters: Azure AD client secrets (three
// characters, a digit, "Q~", then 31 to 34 more) and Mailchimp keys (32 hexadecimal digits, "-us" and the data
// centre's number).
bool infixToken(std::string_view run) {
    for (std::size_t at = run.find("Q~"); at != std::string_view::npos; at = run.find("Q~", at + 2)) {
        if (at < 4 || !isDigit(run[at - 1])) continue;
        std::size_t end = at + 2;
        while (end < run.size() && end - at - 2 <= 40 && azureChar(run[end])) ++end;
        const std::size_t length = end - at - 2;
        if (length >= 31 && length <= 40 && !weakBody(run.substr(at + 2, length))) return true;
    }
    const std::size_t us = run.rfind("-us");
    if (us == 32 && std::all_of(run.begin(), run.begin() + 32, isHexLower) && run.size() > 35 && run.size() <= 37 &&
        std::all_of(run.begin() + 35, run.end(), isDigit)) {
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// The scan: one pass over the text that reads each candidate value with its syntax, then the classifier for it.

constexpr std::size_t none = std::string_view::npos;

struct Value {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t resume = 0; // where the scan goes on after it
    bool quoted = false;
    bool schemeGiven = false;
};

bool pathLike(std::string_view piece);

class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text), n_(text.size()) {}

    std::vector<Span> run(const std::vector<std::string>& known);

private:
    std::string_view t_;
    std::size_t n_;
    std::vector<Span> spans_;
    std::vector<std::string_view> secrets_; // the values taken, whose other occurrences go too

    // The line being read.
    std::size_t lineStart_ = 0;
    std::size_t lineEnd_ = 0;
    std::size_t firstNonBlank_ = 0;
    bool curl_ = false;   // the line is (or continues) a curl command
    bool psexec_ = false; // ... a PsExec command
    bool armour_ = false; // inside an armoured block that is not a private key (signatures, public keys)
    std::size_t urlEnd_ = 0;      // the end of the address the scan is in
    std::size_t proseAt_ = none;  // a credential's name written in a sentence on this line
    int proseWords_ = 0;
    NameClass pending_ = NameClass::none; // `key="ApiKey" value="..."`, `- name: API_TOKEN` / `value: ...`
    std::size_t pendingUntil_ = 0;
    // Kubernetes secrets: the document, whether it is of kind Secret, the indentation of its data.
    std::size_t docStart_ = 0;
    int docSecret_ = -1;
    std::size_t dataIndent_ = none;

    void startLine(std::size_t at);
    void advanceTo(std::size_t at);
    std::size_t word(std::size_t at);
    std::size_t address(std::size_t at);
    std::size_t bareRun(std::size_t at, Strength strength);
    bool documentIsSecret();
    std::size_t quoteEnd(std::size_t open) const;
    std::size_t shellWordEnd(std::size_t at, std::string& unquoted) const;
    bool readValue(std::size_t at, char enclosing, bool spaced, bool inAddress, Value& value);
    bool heredoc(std::size_t at, Value& value) const;
    bool block(std::size_t at, Value& value) const;
    bool takes(NameClass cls, std::string_view v, bool quoted, bool spaced, bool flag, bool schemeGiven,
               std::size_t end) const;
    bool judge(NameClass cls, std::string_view v, bool quoted, bool spaced, bool flag, bool schemeGiven,
               std::size_t end) const;
    struct Judged {
        std::string_view value;
        std::uint8_t how = 0;
        bool operator==(const Judged&) const = default;
    };
    struct JudgedHash {
        std::size_t operator()(const Judged& j) const {
            return std::hash<std::string_view>()(j.value) ^ (static_cast<std::size_t>(j.how) * 0x9E3779B97F4A7C15ull);
        }
    };
    mutable std::unordered_map<Judged, bool, JudgedHash> judged_;
    // A run written bare, judged once for each different run and strength.
    std::unordered_map<Judged, bool, JudgedHash> runs_;
    bool runLooksRandom(std::string_view piece, Strength strength) {
        // Long runs come back seldom, and are read once anyway.
        if (piece.size() > 256) return !pathLike(piece) && looksRandom(piece, strength);
        const Judged key{piece, static_cast<std::uint8_t>(strength)};
        if (const auto found = runs_.find(key); found != runs_.end()) return found->second;
        const bool verdict = !pathLike(piece) && looksRandom(piece, strength);
        if (runs_.size() < 4096) runs_.emplace(key, verdict);
        return verdict;
    }
    bool userPassword(std::string_view word) const;
    void take(std::size_t begin, std::size_t end);
    // A name's class, worked out once for each different name in the text (names come back again and again).
    std::unordered_map<std::string_view, NameClass> nameClasses_;
    NameClass nameClass(std::string_view name) {
        if (name.empty() || name.size() > 80 || !mayBeClassed(name)) return NameClass::none;
        if (const auto found = nameClasses_.find(name); found != nameClasses_.end()) return found->second;
        const NameClass cls = classifyName(name);
        if (nameClasses_.size() < 4096) nameClasses_.emplace(name, cls);
        return cls;
    }
    void otherOccurrences(const std::vector<std::string>& known);
};

void Scanner::take(std::size_t begin, std::size_t end) {
    if (end <= begin) return;
    spans_.push_back({begin, end});
    // Its other occurrences go too, when it cannot be a word or a name that the text uses elsewhere.
    const std::string_view value = t_.substr(begin, end - begin);
    if (value.size() >= 8 && secrets_.size() < 256 && looksRandom(value, Strength::named)) secrets_.push_back(value);
}

void Scanner::startLine(std::size_t at) {
    const bool continued = at >= 2 && (t_[at - 2] == '\\' || (t_[at - 2] == '\r' && at >= 3 && t_[at - 3] == '\\'));
    lineStart_ = at;
    const void* newline = at < n_ ? std::memchr(t_.data() + at, '\n', n_ - at) : nullptr;
    lineEnd_ = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - t_.data()) : n_;
    firstNonBlank_ = at;
    while (firstNonBlank_ < lineEnd_ && isBlank(t_[firstNonBlank_])) ++firstNonBlank_;
    if (!continued) curl_ = psexec_ = false;
    proseAt_ = none;
    const std::string_view line = t_.substr(firstNonBlank_, lineEnd_ - firstNonBlank_);
    if (line.starts_with("-----BEGIN ") && line.find("PRIVATE") == std::string_view::npos) armour_ = true;
    if (line.starts_with("-----END ")) armour_ = false;
    if (line == "---" || line == "---\r") {
        docStart_ = lineEnd_;
        docSecret_ = -1;
        dataIndent_ = none;
    } else if (dataIndent_ != none && !line.empty() && line.front() != '#' && firstNonBlank_ - lineStart_ <= dataIndent_) {
        dataIndent_ = none;
    }
}

void Scanner::advanceTo(std::size_t at) {
    while (lineEnd_ < at && lineEnd_ < n_) startLine(lineEnd_ + 1);
}

// The closing quote of the quoted text that opens at `open`, on the same line, or none.
std::size_t Scanner::quoteEnd(std::size_t open) const {
    const char quote = t_[open];
    for (std::size_t j = open + 1; j < lineEnd_; ++j) {
        if (t_[j] == '\\' && quote != '\'') ++j;
        else if (t_[j] == quote) return j;
    }
    return none;
}

// A shell word: quoted and unquoted pieces up to a blank; `unquoted` is the word without its quotes.
std::size_t Scanner::shellWordEnd(std::size_t at, std::string& unquoted) const {
    std::size_t j = at;
    while (j < lineEnd_ && !isBlank(t_[j]) && t_[j] != '\r') {
        if (t_[j] == '"' || t_[j] == '\'') {
            const std::size_t close = quoteEnd(j);
            if (close == none) break;
            unquoted.append(t_.substr(j + 1, close - j - 1));
            j = close + 1;
        } else {
            unquoted += t_[j++];
        }
        if (unquoted.size() > 1024) break;
    }
    return j;
}

bool Scanner::documentIsSecret() {
    if (docSecret_ >= 0) return docSecret_ == 1;
    std::size_t end = t_.find("\n---", docStart_);
    if (end == none) end = n_;
    docSecret_ = 0;
    for (std::size_t at = t_.find("kind:", docStart_); at != none && at < end; at = t_.find("kind:", at + 5)) {
        std::size_t v = at + 5;
        while (v < end && isBlank(t_[v])) ++v;
        if (v < end && (t_[v] == '"' || t_[v] == '\'')) ++v;
        if (v + 6 <= end && equalsIgnoringCase(t_.substr(v, 6), "secret") &&
            (v + 6 == end || !isAlnum(t_[v + 6]))) {
            docSecret_ = 1;
            break;
        }
    }
    return docSecret_ == 1;
}

// A heredoc that begins at "<<": its lines up to the line that holds only its word.
bool Scanner::heredoc(std::size_t at, Value& value) const {
    std::size_t k = at + 2;
    if (k < lineEnd_ && (t_[k] == '~' || t_[k] == '-')) ++k;
    const bool quotedTag = k < lineEnd_ && (t_[k] == '\'' || t_[k] == '"');
    if (quotedTag) ++k;
    const std::size_t tagBegin = k;
    while (k < lineEnd_ && (isAlnum(t_[k]) || t_[k] == '_')) ++k;
    if (k == tagBegin || lineEnd_ >= n_) return false;
    const std::string_view tag = t_.substr(tagBegin, k - tagBegin);
    const std::size_t bodyBegin = lineEnd_ + 1;
    std::size_t line = bodyBegin;
    for (int count = 0; line < n_ && count < 200; ++count) {
        const void* newline = std::memchr(t_.data() + line, '\n', n_ - line);
        const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - t_.data()) : n_;
        std::string_view text = t_.substr(line, end - line);
        while (!text.empty() && (isBlank(text.front()))) text.remove_prefix(1);
        while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
        if (text == tag) {
            value.begin = bodyBegin;
            value.end = line == bodyBegin ? bodyBegin : line - 1;
            value.resume = end;
            return true;
        }
        line = end + 1;
    }
    value.begin = value.end = bodyBegin;
    value.resume = std::min(line, n_);
    return true;
}

// A YAML block scalar ("|" or ">" ending the line): the lines below indented deeper than the name's.
bool Scanner::block(std::size_t at, Value& value) const {
    std::size_t k = at + 1;
    while (k < lineEnd_ && (t_[k] == '-' || t_[k] == '+' || isDigit(t_[k]))) ++k;
    while (k < lineEnd_ && (isBlank(t_[k]) || t_[k] == '\r')) ++k;
    if (k != lineEnd_ || lineEnd_ >= n_) return false;
    const std::size_t indent = firstNonBlank_ - lineStart_;
    std::size_t line = lineEnd_ + 1;
    value.begin = value.end = none;
    value.resume = lineEnd_;
    while (line < n_) {
        const void* newline = std::memchr(t_.data() + line, '\n', n_ - line);
        const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - t_.data()) : n_;
        std::size_t first = line;
        while (first < end && isBlank(t_[first])) ++first;
        const bool blank = first == end || (first + 1 == end && t_[first] == '\r');
        if (!blank && first - line <= indent) break;
        if (!blank) {
            if (value.begin == none) value.begin = first;
            std::size_t last = end;
            while (last > first && (isBlank(t_[last - 1]) || t_[last - 1] == '\r')) --last;
            value.end = last;
        }
        value.resume = end;
        line = end + 1;
    }
    if (value.begin == none) return false;
    return true;
}

// The value after a name and its operator, from `at`: quoted, a heredoc, a block, in brackets, or a run up to a
// blank. `enclosing` is the quote the name itself stands in (the value cannot go past it).
bool Scanner::readValue(std::size_t at, char enclosing, bool spaced, bool inAddress, Value& value) {
    std::size_t v = at;
    // A scheme word stays: "Bearer", "Basic", "Token".
    {
        std::size_t inner = v < lineEnd_ && isQuote(t_[v]) && t_[v] != enclosing ? v + 1 : v;
        std::size_t w = inner;
        while (w < lineEnd_ && (isLetter(t_[w]) || t_[w] == '-')) ++w;
        if (w > inner && w < lineEnd_ && isBlank(t_[w]) && schemeWord(t_.substr(inner, w - inner))) {
            std::size_t after = w;
            while (after < lineEnd_ && isBlank(t_[after])) ++after;
            if (inner == v) {
                v = after;
            } else {
                const std::size_t close = quoteEnd(v);
                if (close != none) {
                    value = {after, close, close + 1, true, true};
                    return after < close;
                }
            }
            value.schemeGiven = true;
        }
    }
    if (v >= lineEnd_) return false;
    const bool scheme = value.schemeGiven;
    char c = t_[v];
    if (c == '@' && v + 1 < lineEnd_ && t_[v + 1] == '"') c = t_[++v];
    if (c == enclosing) return false; // the quoted text the name stands in ends here: no value
    if (isQuote(c)) {
        const std::size_t close = quoteEnd(v);
        if (close != none) {
            value = {v + 1, close, close + 1, true, scheme};
            return true;
        }
    }
    if (!spaced && startsWithAt(t_, v, "<<")) return heredoc(v, value);
    if (!spaced && startsWithAt(t_, v, "$(cat <<")) {
        if (!heredoc(v + 6, value)) return false;
        return true;
    }
    if (!spaced && (c == '|' || c == '>') && block(v, value)) return true;
    std::size_t j = v;
    // A value in brackets, or a substitution ("$(command args)", "${NAME:-x}"), may hold blanks.
    const std::size_t bracket = c == '$' && v + 1 < lineEnd_ && (t_[v + 1] == '(' || t_[v + 1] == '{') ? v + 1 : v;
    const char b = t_[bracket];
    const char closer = b == '<' ? '>' : b == '[' ? ']' : b == '{' ? '}' : b == '(' ? ')' : 0;
    if (closer != 0) {
        int depth = 0;
        for (std::size_t k = bracket; k < lineEnd_; ++k) {
            if (t_[k] == b) ++depth;
            else if (t_[k] == closer && --depth == 0) {
                j = k + 1;
                break;
            }
            if (k - bracket > 1024) break;
        }
    }
    while (j < lineEnd_) {
        const char d = t_[j];
        if (isBlank(d) || d == '\r' || (enclosing != 0 && d == enclosing)) break;
        if (inAddress && (d == '&' || d == '#')) break;
        if (d == '\\' && j + 1 < lineEnd_ && (t_[j + 1] == 'n' || t_[j + 1] == 't' || t_[j + 1] == 'r' || t_[j + 1] == '"')) {
            break;
        }
        ++j;
    }
    std::size_t end = j;
    // What ends the statement or the sentence, and closing quotes and brackets the value did not open.
    auto count = [&](char ch) { return std::count(t_.begin() + static_cast<std::ptrdiff_t>(v), t_.begin() + static_cast<std::ptrdiff_t>(end), ch); };
    // A sentence's full stop after a closing bracket: "(GnuPG key: 0x7EC2DBB6F4DBF434)."
    if (end > v + 2 && t_[end - 1] == '.' && t_[end - 2] == ')' && (end == lineEnd_ || isSpace(t_[end]))) --end;
    for (int round = 0; round < 3 && end > v; ++round) {
        const char last = t_[end - 1];
        if (last == ',' || last == ';') --end;
        else if ((last == '"' || last == '\'' || last == '`') && count(last) % 2 == 1) --end;
        else if (last == ')' && count('(') < count(')')) --end;
        else if (last == ']' && count('[') < count(']')) --end;
        else if (last == '}' && count('{') < count('}')) --end;
        else break;
    }
    if (end > v + 1 && t_[end - 1] == '.' && t_[end - 2] != '.' && (end == lineEnd_ || isSpace(t_[end]))) --end;
    if (end <= v) return false;
    value = {v, end, j, false, scheme};
    return true;
}

// Whether a value given to a name of that class is a secret.
bool Scanner::takes(NameClass cls, std::string_view v, bool quoted, bool spaced, bool flag, bool schemeGiven,
                    std::size_t end) const {
    // A value is judged by itself and the syntax around it alone (but for an unquoted password, which is read
    // with the words after it): the judgement of each different one is kept, as a text gives the same values
    // again and again. Values read out of the text only: the key is a view.
    const bool inText = v.data() >= t_.data() && v.data() + v.size() <= t_.data() + n_;
    if (!inText || (cls == NameClass::password && !quoted)) return judge(cls, v, quoted, spaced, flag, schemeGiven, end);
    const Judged key{v, static_cast<std::uint8_t>(static_cast<unsigned>(cls) << 4 | (quoted ? 8u : 0u) |
                                                  (spaced ? 4u : 0u) | (flag ? 2u : 0u) | (schemeGiven ? 1u : 0u))};
    if (const auto found = judged_.find(key); found != judged_.end()) return found->second;
    const bool verdict = judge(cls, v, quoted, spaced, flag, schemeGiven, end);
    if (judged_.size() < 4096) judged_.emplace(key, verdict);
    return verdict;
}

bool Scanner::judge(NameClass cls, std::string_view v, bool quoted, bool spaced, bool flag, bool schemeGiven,
                    std::size_t end) const {
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    if (const std::size_t newline = v.find('\n'); newline != none) {
        std::string_view first = v.substr(0, newline);
        while (!first.empty() && isSpace(first.back())) first.remove_suffix(1);
        v = first;
    }
    if (v.empty() || v.find("[REDACTED]") != none || isReference(v)) return false;
    if (isPlaceholder(v, cls == NameClass::password)) return false;
    if (!quoted && isCode(v)) return false;
    const bool prose = spaced && !flag;
    switch (cls) {
    case NameClass::password: {
        if (v.size() < 6) return false;
        // In a sentence ("the password 7cc938e45e63e9014f88"), only what reads as drawn at random.
        if (prose) return v.front() != '-' && looksRandom(v, Strength::prose);
        const bool letters = std::all_of(v.begin(), v.end(), isLetter);
        // An option's word ("--passphrase-repeat option") and a folder ("pwd: /home/user/") are no passwords.
        if (spaced && std::all_of(v.begin(), v.end(), isLetter) && identifierLike(v)) return false;
        if (!quoted && (v.starts_with("/") || v.starts_with("~/")) && std::count(v.begin(), v.end(), '/') >= 2 &&
            std::all_of(v.begin(), v.end(), [](char c) { return isNameChar(c) || c == '/' || c == '~'; })) {
            return false;
        }
        // A variable's or a constant's name given as the value: `PASSWORD = LDFLAGS_FOR_TARGET`.
        if (!quoted && isUpper(v.front()) && v.find('_') != none &&
            std::all_of(v.begin(), v.end(), [](char c) { return isUpper(c) || isDigit(c) || c == '_'; })) {
            return false;
        }
        if (!quoted) {
            // Words followed by more words are a sentence; a capitalised word a type or a sentence's start.
            if (end + 1 < lineEnd_ && isBlank(t_[end]) && isLetter(t_[end + 1]) && wordShare(v) >= 0.75) return false;
            if (letters && isUpper(v.front()) && std::all_of(v.begin() + 1, v.end(), isLower)) return false;
        }
        if (quoted && std::count(v.begin(), v.end(), ' ') >= 2) return false;
        return !(prose && letters);
    }
    case NameClass::header:
        if (v.size() < 6 || v.find(' ') != none) return false;
        if (prose) return !identifierLike(v) && looksRandom(v, Strength::prose);
        return schemeGiven || !identifierLike(v) || std::any_of(v.begin(), v.end(), isDigit);
    case NameClass::secret:
        if (v.find(' ') != none) return false;
        if (prose) return looksRandom(v, Strength::prose);
        return looksRandom(v, Strength::named);
    case NameClass::weak:
        if (v.find(' ') != none || openPgpId(v)) return false;
        return looksRandom(v, prose ? Strength::prose : Strength::weak);
    case NameClass::accessId:
        return v.size() >= 12 && !isUuid(v) && looksRandom(v, Strength::named);
    case NameClass::none:
    case NameClass::publicValue:
        return false;
    }
    return false;
}

// curl's and PsExec's user: "user:password", a key given as the user ("key:"), never stand-ins.
bool Scanner::userPassword(std::string_view word) const {
    if (word.empty() || isReference(word)) return false;
    const std::size_t colon = word.find(':');
    if (colon == none) return false;
    const std::string_view user = word.substr(0, colon);
    const std::string_view password = word.substr(colon + 1);
    if (!password.empty()) {
        if (password.size() < 4 || isReference(password) || isPlaceholder(password, true)) return false;
        return shapeOf(password).distinct > 1;
    }
    return !user.empty() && !isReference(user) && looksRandom(user, Strength::named);
}

// A path of folders ("apps/ios/App", "src/Kx7PqL2mRt9V/View"): a folder's name is not a key, however random.
bool pathLike(std::string_view piece) {
    if (piece.find('/') == std::string_view::npos) return false;
    if (piece.find_first_of("_-~") != std::string_view::npos) return true;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= piece.size(); ++i) {
        if (i == piece.size() || piece[i] == '/') {
            const std::string_view part = piece.substr(start, i - start);
            if (part.size() >= 3 && identifierLike(part, 0.9)) return true;
            start = i + 1;
        }
    }
    return false;
}

// A run of key characters that begins at `at`, written where nothing names it: its end when it is taken, else 0.
std::size_t Scanner::bareRun(std::size_t at, Strength strength) {
    std::size_t end = at;
    while (end < n_ && isRunChar(t_[end])) ++end;
    std::size_t padded = end;
    while (padded < n_ && padded - end < 3 && t_[padded] == '=') ++padded;
    if (at < urlEnd_ || armour_) return 0;
    // A mailbox or a message's id; published digests: data addresses, Go module sums, subresource integrity.
    if (padded < n_ && t_[padded] == '@') return 0;
    // A value cut short on purpose ("ops_eyJz...").
    if (startsWithAt(t_, end, "..") || startsWithAt(t_, end, "\xE2\x80\xA6")) return 0;
    if ((at >= 7 && t_[at - 1] == ',' && t_.substr(at - 7, 7) == "base64,") ||
        (at >= 3 && t_[at - 1] == ':' && t_.substr(at - 3, 3) == "h1:")) {
        return 0;
    }
    std::size_t last = end;
    while (last > at && (t_[last - 1] == '.' || t_[last - 1] == '-' || t_[last - 1] == '~')) --last;
    if (last == end) last = padded;
    if (last > at + 1 && t_[last - 1] == '/' && t_.substr(at, last - at - 1).find('/') != none) --last;
    const std::string_view run = t_.substr(at, last - at);
    if (run.size() < 16) return 0;
    for (std::string_view digest : {"sha1-"sv, "sha256-"sv, "sha384-"sv, "sha512-"sv, "_Z"sv}) {
        if (run.starts_with(digest)) return 0; // published digests, and C++'s mangled names
    }
    // A path: its folders' names are not credentials, however random they look.
    if (run.starts_with("./") || run.starts_with("../") || run.starts_with("~/") ||
        (run.front() == '/' && run.find('/', 1) != none)) {
        return 0;
    }
    bool random = infixToken(run);
    // Dotted tokens ("v1.<key>", "<key>.v2", "<id>.atlasv1.<key>") go whole when one of their pieces is a key.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= run.size() && !random; ++i) {
        if (i == run.size() || run[i] == '.') {
            const std::string_view piece = run.substr(start, i - start);
            random = piece.size() >= 16 && runLooksRandom(piece, strength);
            start = i + 1;
        }
    }
    if (!random) return 0;
    take(at, last);
    return last;
}

// "scheme://user:password@host": the user and password go, the address stays. The scan then knows it is in an
// address up to its end.
std::size_t Scanner::address(std::size_t at) {
    const std::size_t from = at + 3;
    if (at >= urlEnd_) {
        std::size_t e = from;
        while (e < lineEnd_ && !isSpace(t_[e]) && t_[e] != '"' && t_[e] != '\'' && t_[e] != '<' && t_[e] != '>' &&
               t_[e] != '`') {
            ++e;
        }
        urlEnd_ = e;
    }
    if (at == 0 || !isAlnum(t_[at - 1])) return from;
    // The user information ends at "@"; a password may hold "/" (unescaped, as people write it), never a blank.
    std::size_t j = from;
    const std::size_t bound = std::min(lineEnd_, from + 512);
    while (j < bound && !isSpace(t_[j]) && t_[j] != '?' && t_[j] != '#' && t_[j] != '@' && t_[j] != '"' &&
           t_[j] != '\'' && t_[j] != '<' && t_[j] != '>' && t_[j] != '`') {
        ++j;
    }
    if (j >= bound || t_[j] != '@') return from;
    {
        const std::string_view info = t_.substr(from, j - from);
        const std::size_t colon = info.find(':');
        const std::size_t slash = info.find('/');
        if (colon == none || slash < colon) return from;
        if (slash != none) {
            // "host:8080/path@x" is a port and a path.
            const std::string_view port = info.substr(colon + 1, slash - colon - 1);
            if (!port.empty() && std::all_of(port.begin(), port.end(), isDigit)) return from;
        }
    }
    const std::string_view info = t_.substr(from, j - from);
    const std::size_t colon = info.find(':');
    if (colon == none) return from;
    const std::string_view password = info.substr(colon + 1);
    if (password.empty() || isReference(password) || isReference(info) || isPlaceholder(password, true) ||
        password == info.substr(0, colon)) {
        return from;
    }
    take(from, j);
    return j + 1;
}

// A word at `at`: an issuer's token, a name with the value given to it, or a run written bare.
std::size_t Scanner::word(std::size_t at) {
    if (t_[at] == '$') {
        std::size_t secretBegin = at;
        if (const std::size_t end = issuerToken(t_, at, secretBegin)) {
            take(secretBegin, end);
            return end;
        }
        return at + 1;
    }
    std::size_t nameEnd = at;
    while (nameEnd < n_ && isNameChar(t_[nameEnd])) ++nameEnd;
    // Issuers' tokens, at the word's start and after each sign in it; the rest of a run joined to one goes with it.
    for (std::size_t j = at; j < nameEnd; ++j) {
        if (j > at && isAlnum(t_[j - 1])) continue;
        std::size_t secretBegin = j;
        if (std::size_t end = issuerToken(t_, j, secretBegin)) {
            while (end < n_ && isRunChar(t_[end])) ++end;
            while (end < n_ && t_[end] == '=') ++end;
            while (end > secretBegin && (t_[end - 1] == '.' || t_[end - 1] == '-')) --end;
            take(secretBegin, end);
            return end;
        }
    }
    // Telegram's bot tokens: the bot's number, ":AA", 33 more.
    if (nameEnd - at >= 8 && nameEnd - at <= 10 && startsWithAt(t_, nameEnd, ":AA") &&
        std::all_of(t_.begin() + static_cast<std::ptrdiff_t>(at), t_.begin() + static_cast<std::ptrdiff_t>(nameEnd), isDigit)) {
        std::size_t end = nameEnd + 3;
        while (end < n_ && (isAlnum(t_[end]) || t_[end] == '_' || t_[end] == '-')) ++end;
        if (end - nameEnd - 3 == 33) {
            take(at, end);
            return end;
        }
    }
    const bool runStart = at == 0 || !isRunChar(t_[at - 1]);
    std::size_t ne = nameEnd;
    while (ne > at + 1 && (t_[ne - 1] == '.' || t_[ne - 1] == '-')) --ne;
    const std::string_view name = t_.substr(at, ne - at);
    if (proseAt_ != none && ++proseWords_ > 5) proseAt_ = none;
    // A run written bare is read in the light of the words before it, not of itself.
    const Strength bareStrength = proseAt_ != none ? Strength::prose : Strength::bare;
    if (name == "curl") curl_ = true;
    if (equalsIgnoringCase(name, "psexec") || equalsIgnoringCase(name, "psexec.exe") ||
        equalsIgnoringCase(name, "psexec64")) {
        psexec_ = true;
    }
    NameClass cls = nameClass(name);
    const bool k8s = dataIndent_ != none && firstNonBlank_ - lineStart_ > dataIndent_ &&
                     (at == firstNonBlank_ || (at == firstNonBlank_ + 1 && t_[firstNonBlank_] == '.') ||
                      (at == firstNonBlank_ + 1 && isQuote(t_[firstNonBlank_])));

    // A name that says nothing, outside every context that gives names a meaning: only its run is read.
    if (cls == NameClass::none && !k8s && pending_ == NameClass::none && !curl_ && !psexec_ && dataIndent_ == none &&
        !((name == "data" || name == "stringData") && at == firstNonBlank_)) {
        if (runStart) {
            if (const std::size_t end = bareRun(at, bareStrength)) return end;
        }
        return ne > at ? ne : at + 1;
    }

    // What stands around the name: a quote it is in, the "<" of an element, the dashes of an option.
    char quote = at > 0 && isQuote(t_[at - 1]) ? t_[at - 1] : 0;
    const bool escaped = quote != 0 && at > 1 && t_[at - 2] == '\\';
    const bool element = at > 0 && t_[at - 1] == '<';
    const bool longFlag = at > 1 && t_[at - 1] == '-' && t_[at - 2] == '-' && (at == 2 || isSpace(t_[at - 3]));
    const bool shortFlag = !longFlag && at > 0 && t_[at - 1] == '-' && (at == 1 || isSpace(t_[at - 2]));
    const bool flag = longFlag || shortFlag;
    std::size_t p = ne;
    bool nameQuoted = false;
    char enclosing = 0;
    if (quote != 0) {
        if (escaped && startsWithAt(t_, p, "\\") && p + 1 < n_ && t_[p + 1] == quote) p += 2, nameQuoted = true;
        else if (p < n_ && t_[p] == quote) ++p, nameQuoted = true;
        else enclosing = quote;
    }
    if (p < n_ && t_[p] == ']' && nameQuoted) ++p;
    else if (p + 1 < n_ && t_[p] == '[') {
        std::size_t q = p + 1;
        while (q < n_ && isDigit(t_[q])) ++q;
        if (q < n_ && t_[q] == ']') p = q + 1;
    }

    // The curl user and the PsExec password are options whatever their names say.
    if (flag && p < lineEnd_ && (isBlank(t_[p]) || t_[p] == '=') &&
        ((curl_ && (name == "u" || name == "user")) || (psexec_ && name == "p"))) {
        std::size_t v = p + 1;
        while (v < lineEnd_ && isBlank(t_[v])) ++v;
        std::string unquoted;
        const std::size_t end = shellWordEnd(v, unquoted);
        const bool secret = name == "p" ? takes(NameClass::password, unquoted, true, false, true, false, end)
                                        : userPassword(unquoted);
        if (secret) take(v, end);
        return std::max(end, ne);
    }

    if (element && p < n_ && t_[p] == '>' && (cls != NameClass::none || pending_ != NameClass::none)) {
        // <apiKey>value</apiKey>, the value possibly on lines of its own.
        const void* lt = std::memchr(t_.data() + p + 1, '<', n_ - p - 1);
        std::size_t e = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - t_.data()) : n_;
        std::size_t b = p + 1;
        while (b < e && isSpace(t_[b])) ++b;
        std::size_t last = e;
        while (last > b && isSpace(t_[last - 1])) --last;
        if (last > b && t_.substr(b, last - b).find('\n') == none && cls != NameClass::publicValue &&
            cls != NameClass::none && takes(cls, t_.substr(b, last - b), true, false, false, false, last)) {
            take(b, last);
        }
        return p + 1;
    }

    std::size_t q = p;
    while (q < lineEnd_ && isBlank(t_[q])) ++q;
    std::size_t op = 0;
    for (std::string_view o : {"==="sv, "!=="sv, "=="sv, "!="sv, ":="sv, "=>"sv, "<-"sv, "?="sv, "+="sv, "="sv, ":"sv}) {
        if (startsWithAt(t_, q, o)) {
            op = o.size();
            break;
        }
    }
    if (op == 1 && t_[q] == ':' && q + 1 < n_ && (t_[q + 1] == ':' || t_[q + 1] == '/')) op = 0;
    if (op == 0 && nameQuoted && q < lineEnd_ && t_[q] == ',') op = 1;
    if (op == 0 && q > p && q + 1 < lineEnd_ && t_[q] == '-' && isBlank(t_[q + 1])) {
        std::size_t r = q + 1;
        while (r < lineEnd_ && isBlank(t_[r])) ++r;
        if (r < lineEnd_ && isQuote(t_[r])) op = 1;
    }
    const bool spaced = op == 0 && (q > p || (flag && q < lineEnd_ && t_[q] == '='));

    // `key="ApiKey" value="..."`, `name: API_TOKEN` then `value: ...`: the name is given as a value.
    if (op != 0 && (equalsIgnoringCase(name, "key") || equalsIgnoringCase(name, "name"))) {
        Value given;
        if (readValue(q + op + (q + op < lineEnd_ && isBlank(t_[q + op]) ? 1 : 0), enclosing, false, false, given) &&
            given.end - given.begin <= 80) {
            const NameClass named = nameClass(t_.substr(given.begin, given.end - given.begin));
            if (named != NameClass::none && named != NameClass::publicValue) {
                pending_ = named;
                const void* newline = lineEnd_ < n_ ? std::memchr(t_.data() + lineEnd_ + 1, '\n', n_ - lineEnd_ - 1) : nullptr;
                pendingUntil_ = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - t_.data()) : n_;
            }
        }
    }
    if (cls == NameClass::none && pending_ != NameClass::none && at < pendingUntil_ &&
        (equalsIgnoringCase(name, "value") || (element && equalsIgnoringCase(name, "value")))) {
        cls = pending_;
        pending_ = NameClass::none;
    }
    // A Kubernetes secret's data.
    if (op == 1 && t_[q] == ':' && (name == "data" || name == "stringData") && at == firstNonBlank_) {
        std::size_t r = q + 1;
        while (r < lineEnd_ && (isBlank(t_[r]) || t_[r] == '\r')) ++r;
        if (r == lineEnd_ && documentIsSecret()) dataIndent_ = firstNonBlank_ - lineStart_;
    }
    const bool k8sValue = k8s && op == 1 && t_[q] == ':';

    // `"value" == password`: a comparison with the literal first.
    if (cls != NameClass::none && cls != NameClass::publicValue && op == 0) {
        std::size_t b = at;
        if (quote != 0 && !nameQuoted) b = at; // inside a string: no comparison
        while (b > lineStart_ && isBlank(t_[b - 1])) --b;
        std::size_t o = 0;
        for (std::string_view cmp : {"==="sv, "!=="sv, "=="sv, "!="sv}) {
            if (b >= lineStart_ + cmp.size() && t_.substr(b - cmp.size(), cmp.size()) == cmp) {
                o = cmp.size();
                break;
            }
        }
        if (o != 0) {
            std::size_t c = b - o;
            while (c > lineStart_ && isBlank(t_[c - 1])) --c;
            if (c > lineStart_ && isQuote(t_[c - 1])) {
                const char close = t_[c - 1];
                const std::string_view before = t_.substr(lineStart_, c - 1 - lineStart_);
                const std::size_t open = before.rfind(close);
                if (open != none) {
                    const std::size_t vb = lineStart_ + open + 1;
                    if (takes(cls, t_.substr(vb, c - 1 - vb), true, false, false, false, c - 1)) take(vb, c - 1);
                }
            }
        }
    }

    if ((cls != NameClass::none && cls != NameClass::publicValue) || k8sValue) {
        if (op != 0 || spaced) {
            std::size_t v = q + op;
            if (spaced && flag && q < lineEnd_ && t_[q] == '=') ++v;
            while (v < lineEnd_ && isBlank(t_[v])) ++v;
            Value value;
            const bool inAddress = at < urlEnd_;
            if (readValue(v, enclosing, spaced, inAddress, value)) {
                const std::string_view text = t_.substr(value.begin, value.end - value.begin);
                bool secret = false;
                if (k8sValue) {
                    std::string_view s = text;
                    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
                    secret = s.size() >= 12 && !isReference(s) && s.find("[REDACTED]") == none &&
                             std::all_of(s.begin(), s.end(), [](char ch) {
                                 return isAlnum(ch) || ch == '+' || ch == '/' || ch == '=' || isSpace(ch);
                             });
                } else {
                    secret = takes(cls, text, value.quoted, spaced, flag, value.schemeGiven, value.end);
                }
                if (secret) {
                    take(value.begin, value.end);
                    advanceTo(value.resume);
                    return std::max(value.resume, ne);
                }
                // A stand-in stays whole: no part of it is read again as a key.
                if (!spaced) {
                    advanceTo(value.resume);
                    return std::max(value.resume, ne);
                }
            }
        }
        if (cls == NameClass::secret || cls == NameClass::password || cls == NameClass::header) {
            proseAt_ = ne;
            proseWords_ = 0;
        }
    } else if (cls == NameClass::publicValue && op != 0) {
        // Ids, hashes and public keys are published on purpose: their values are not read as keys.
        std::size_t v = q + op;
        while (v < lineEnd_ && isBlank(t_[v])) ++v;
        Value value;
        if (readValue(v, enclosing, false, at < urlEnd_, value) && value.resume <= lineEnd_ &&
            t_.substr(value.begin, value.end - value.begin).find("://") == none) {
            return value.resume;
        }
    }
    if (runStart) {
        if (const std::size_t end = bareRun(at, bareStrength)) return end;
    }
    return ne > at ? ne : at + 1;
}

// Every further occurrence of a value taken as a secret, and of the values the caller already knows to be secrets:
// one pass over the text, each position tried only against the values whose first 8 bytes it holds.
void Scanner::otherOccurrences(const std::vector<std::string>& known) {
    std::vector<std::string_view> values(secrets_.begin(), secrets_.end());
    for (const std::string& value : known) {
        if (value.size() >= 8 && values.size() < 512) values.push_back(value);
    }
    if (values.empty() || n_ < 8) return;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    auto head = [](const char* at) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, 8);
        return word;
    };
    std::unordered_map<std::uint64_t, std::vector<std::string_view>> byHead;
    std::vector<std::uint64_t> filter(1024, 0);
    auto bit = [](std::uint64_t word) { return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> 48); };
    for (std::string_view value : values) {
        const std::uint64_t word = head(value.data());
        byHead[word].push_back(value);
        const std::size_t b = bit(word);
        filter[b >> 6] |= 1ull << (b & 63);
    }
    for (std::size_t i = 0; i + 8 <= n_; ++i) {
        const std::uint64_t word = head(t_.data() + i);
        const std::size_t b = bit(word);
        if (!(filter[b >> 6] & (1ull << (b & 63)))) continue;
        const auto found = byHead.find(word);
        if (found == byHead.end()) continue;
        std::size_t longest = 0;
        for (std::string_view value : found->second) {
            if (value.size() > longest && startsWithAt(t_, i, value)) longest = value.size();
        }
        if (longest == 0) continue;
        spans_.push_back({i, i + longest});
        i += longest - 1;
    }
}

std::vector<Span> Scanner::run(const std::vector<std::string>& known) {
    if (n_ == 0) return {};
    startLine(0);
    std::size_t i = 0;
    while (i < n_) {
        if (i >= lineEnd_) {
            if (lineEnd_ >= n_) break;
            startLine(lineEnd_ + 1);
            i = lineStart_;
            continue;
        }
        const char c = t_[i];
        if (isAlnum(c) || c == '_' || c == '$') {
            i = word(i);
            if (i > lineEnd_) advanceTo(i);
        } else if (c == ':' && startsWithAt(t_, i, "://")) {
            i = address(i);
        } else if (isRunChar(c) && (i == 0 || !isRunChar(t_[i - 1])) && i + 1 < n_ && isRunChar(t_[i + 1])) {
            const std::size_t end = bareRun(i, proseAt_ != none ? Strength::prose : Strength::bare);
            i = end > i ? end : i + 1;
        } else {
            ++i;
        }
    }
    const std::size_t scanned = spans_.size();
    otherOccurrences(known);
    // Sorted, joined where they meet, and never ending inside a character of several bytes.
    // The scan's spans come nearly in order, the other occurrences' in order: merged, not sorted anew.
    const auto byBegin = [](const Span& a, const Span& b) { return a.begin < b.begin; };
    const auto middle = spans_.begin() + static_cast<std::ptrdiff_t>(scanned);
    if (!std::is_sorted(spans_.begin(), middle, byBegin)) std::sort(spans_.begin(), middle, byBegin);
    std::inplace_merge(spans_.begin(), middle, spans_.end(), byBegin);
    std::vector<Span> merged;
    for (Span span : spans_) {
        while (span.begin > 0 && (static_cast<unsigned char>(t_[span.begin]) & 0xC0) == 0x80) --span.begin;
        while (span.end < n_ && (static_cast<unsigned char>(t_[span.end]) & 0xC0) == 0x80) ++span.end;
        if (!merged.empty() && span.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

} // namespace

std::vector<Span> credentialSpans(std::string_view text, const std::vector<std::string>& known) {
    return Scanner(text).run(known);
}

} // namespace bw::SecretScanner
