#include "context/SecretFilter.h"

#include "base/Text.h"
#include "context/ProjectFolder.h"
#include "context/SecretScanner.h"

#include <algorithm>
#include <array>

namespace bw::SecretFilter {

namespace {

constexpr std::array<std::string_view, 8> secretWords = {
    "secret", "credential", "service-account", "serviceaccount", "id_rsa", "id_ed25519", "private_key", "privatekey",
};

// The patterns name the fixed prefixes of each issuer's keys; none of them is anchored to word boundaries.
constexpr std::array<std::string_view, 9> patternTexts = {
    // A private-key block of any label; without an end boundary it runs to the end of the text.
    R"(-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z0-9 ]*PRIVATE KEY-----|\z))",
    R"(sk-[A-Za-z0-9_-]{20,})",                        // OpenAI and Anthropic secret keys
    R"(AKIA[0-9A-Z]{16})",                             // AWS access key ids
    R"(gh[pousr]_[A-Za-z0-9]{30,})",                   // GitHub tokens
    R"(github_pat_[A-Za-z0-9_]{30,})",                 // GitHub fine-grained tokens
    R"(xox[abprs]-[A-Za-z0-9-]{10,})",                 // Slack tokens
    R"(AIza[0-9A-Za-z_-]{30,})",                       // Google API keys
    R"(eyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{10,})", // JSON Web Tokens
    // The value ends at the quote it began with: a value in double quotes may hold single ones, and the other way.
    R"((?i)(api[_-]?key|secret|token|password|passwd|authorization)(["']?\s*[:=]\s*)(?:"[^"\n]{6,}"|'[^'\n]{6,}'))",
};

// What every match of each of the first eight patterns begins with.
constexpr std::array<std::string_view, 9> patternMarks = {
    "-----BEGIN ", "sk-", "AKIA", "gh", "github_pat_", "xox", "AIza", "eyJ", "",
};

// Private keys in the other armours: OpenPGP key blocks, PEM labels in any case or with "_" and "-", SSH.com's
// four-hyphen boundaries, and PuTTY key files. Like the first pattern, a block without its end runs to the end of
// the text.
constexpr std::array<std::string_view, 2> keyBlockTexts = {
    R"((?i)-{4,5} ?BEGIN[ A-Z0-9_-]*PRIVATE KEY(?: BLOCK)? ?-{4,5}[\s\S]*?(?:-{4,5} ?END[ A-Z0-9_-]*PRIVATE KEY(?: BLOCK)? ?-{4,5}|\z))",
    R"(PuTTY-User-Key-File-[0-9]+:[\s\S]*?(?:Private-MAC:[ \t]*[0-9A-Fa-f]+|\z))",
};

} // namespace

const std::unordered_set<std::string>& skippedFolders() {
    static const std::unordered_set<std::string> names = {
        ".git", ".build", ".swiftpm", ".gradle", ".next", ".idea", ".vscode", ".venv", ".terraform", "build",
        "DerivedData", "node_modules", "Pods", "Carthage", "dist", "out", "vendor", "coverage", "venv",
        "__pycache__", "xcuserdata",
    };
    return names;
}

const std::unordered_set<std::string>& secretFileNames() {
    static const std::unordered_set<std::string> names = {
        "googleservice-info.plist", "google-services.json", ".npmrc", ".netrc", ".pypirc", "local.properties",
        "gradle.properties", "auth.json",
    };
    return names;
}

const std::unordered_set<std::string>& secretExtensions() {
    static const std::unordered_set<std::string> extensions = {
        "pem", "key", "p8", "p12", "pfx", "jks", "keystore", "mobileprovision", "provisionprofile", "keychain",
        "tfstate", "sqlite", "sqlite3", "db", "xcconfig", "cer", "crt", "der", "asc", "gpg",
    };
    return extensions;
}

const std::vector<Regex>& patterns() {
    static const std::vector<Regex> compiled = [] {
        // Project files come from outside: ICU's time limit bounds a search that would run away.
        Regex::Options options;
        options.timeLimit = 1000;
        std::vector<Regex> list;
        for (std::string_view text : patternTexts) {
            try {
                list.emplace_back(text, options);
            } catch (const Error&) {
                // A pattern that does not compile is left out; the others still apply.
            }
        }
        return list;
    }();
    return compiled;
}

const std::vector<Regex>& keyBlockPatterns() {
    static const std::vector<Regex> compiled = [] {
        Regex::Options options;
        options.timeLimit = 1000;
        std::vector<Regex> list;
        for (std::string_view text : keyBlockTexts) list.emplace_back(text, options);
        return list;
    }();
    return compiled;
}

bool isSkippedFolder(std::string_view name) {
    return skippedFolders().contains(std::string(name));
}

bool isSecretFile(std::string_view name) {
    const std::string lower = ProjectFolder::lowercased(name);
    if (text::startsWith(lower, ".env") || text::endsWith(lower, ".env")) return true;
    if (secretFileNames().contains(lower)) return true;
    if (secretExtensions().contains(ProjectFolder::pathExtension(lower))) return true;
    for (std::string_view word : secretWords) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of `word` (small letters) at `at` in the text, matched as the pattern's case folding matches it: ASCII
// letters in either case, and the characters outside ASCII that fold onto its letters (long s for "s", the Kelvin
// sign for "k", sharp s for "ss"). 0 when it does not stand there.
std::size_t wordAt(std::string_view text, std::size_t at, std::string_view word) {
    std::size_t j = at;
    for (std::size_t i = 0; i < word.size();) {
        if (j >= text.size()) return 0;
        if (static_cast<unsigned char>(text[j]) < 0x80) {
            if (lowerAscii(text[j]) != word[i]) return 0;
            ++i;
            ++j;
            continue;
        }
        const std::string_view rest = text.substr(j);
        if (word.compare(i, 2, "ss") == 0 && (rest.starts_with("\xC3\x9F") || rest.starts_with("\xE1\xBA\x9E"))) {
            i += 2;
            j += rest[0] == '\xC3' ? 2 : 3;
        } else if (word[i] == 's' && rest.starts_with("\xC5\xBF")) {
            ++i;
            j += 2;
        } else if (word[i] == 'k' && rest.starts_with("\xE2\x84\xAA")) {
            ++i;
            j += 3;
        } else if (lowerAscii(text[j]) == word[i]) {
            ++i;
            ++j;
        } else {
            return 0;
        }
    }
    return j - at;
}

// The length of the key word of the assignment pattern that begins at `at`, in the order of its alternatives, or 0.
// The alternatives begin with different letters, so the first byte picks the one or two to try (a long s begins
// with 0xC5 and folds onto "s").
std::size_t assignmentWord(std::string_view text, std::size_t at) {
    switch (text[at]) {
    case 'a': case 'A': {
        const std::size_t api = wordAt(text, at, "api");
        if (api != 0) {
            std::size_t k = at + api;
            if (k < text.size() && (text[k] == '_' || text[k] == '-')) {
                if (const std::size_t key = wordAt(text, k + 1, "key")) return k + 1 + key - at;
            }
            if (const std::size_t key = wordAt(text, k, "key")) return k + key - at;
        }
        return wordAt(text, at, "authorization");
    }
    case 's': case 'S': case '\xC5': return wordAt(text, at, "secret");
    case 't': case 'T': return wordAt(text, at, "token");
    case 'p': case 'P': {
        if (const std::size_t length = wordAt(text, at, "password")) return length;
        return wordAt(text, at, "passwd");
    }
    default: return 0;
    }
}

// The length of the pattern's "\s" at `at` (tab, line feed, form feed, carriage return and the separators of
// Unicode's category Z), or 0.
std::size_t regexSpace(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\xA0")) return 2;
    if (rest.starts_with("\xE1\x9A\x80") || rest.starts_with("\xE2\x81\x9F") || rest.starts_with("\xE3\x80\x80")) return 3;
    if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80') {
        const auto d = static_cast<unsigned char>(rest[2]);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    return 0;
}

} // namespace

std::vector<Assignment> assignments(std::string_view text) {
    // The pattern's matches, found by hand in one pass: it leaves nothing to choose (its separator, its quote and
    // its value each match in one way only). Its value's length is counted in characters.
    std::vector<Assignment> found;
    const std::size_t n = text.size();
    auto spaces = [&](std::size_t j) {
        while (j < n) {
            const std::size_t length = regexSpace(text, j);
            if (length == 0) break;
            j += length;
        }
        return j;
    };
    for (std::size_t at = 0; at < n; ++at) {
        const std::size_t word = assignmentWord(text, at);
        if (word == 0) continue;
        const std::size_t k = at + word;
        std::size_t matched = 0;
        for (int quoted = 1; quoted >= 0 && matched == 0; --quoted) {
            std::size_t j = k;
            if (quoted) {
                if (j >= n || (text[j] != '"' && text[j] != '\'')) continue;
                ++j;
            }
            j = spaces(j);
            if (j >= n || (text[j] != ':' && text[j] != '=')) continue;
            j = spaces(j + 1);
            if (j >= n || (text[j] != '"' && text[j] != '\'')) continue;
            const char quote = text[j];
            const std::size_t valueBegin = j + 1;
            std::size_t e = valueBegin;
            std::size_t characters = 0;
            while (e < n && text[e] != quote && text[e] != '\n') {
                if ((static_cast<unsigned char>(text[e]) & 0xC0) != 0x80) ++characters;
                ++e;
            }
            if (e < n && text[e] == quote && characters >= 6) {
                found.push_back({at, e + 1, valueBegin, e});
                matched = e + 1;
            }
        }
        if (matched != 0) at = matched - 1;
    }
    return found;
}

namespace {

bool mayHoldKeyBlock(std::string_view text) {
    for (std::size_t at = text.find("----"); at != std::string_view::npos; at = text.find("----", at + 4)) {
        std::size_t k = at + 4;
        while (k < text.size() && (text[k] == '-' || text[k] == ' ')) ++k;
        if (k + 5 <= text.size() && wordAt(text, k, "begin") == 5) return true;
        at = k - 4 > at ? k - 4 : at;
    }
    return false;
}

// The armoured key block pattern's matches, found by hand in one pass with the regular expression's own choices.
// Its label is a run of the class "[ A-Z0-9_-]" without regard to case, which holds the long s and the Kelvin sign
// as well; the class also holds every character of the boundary's end ("PRIVATE KEY", " BLOCK", the hyphens), so
// the label's greedy run reaches the end of its run of class characters and gives back only as far as the last
// place there where "PRIVATE KEY" and the boundary's end stand. A run's last such place is found once and kept, so
// that the starts tried one after another in a long run (a hostile line of boundaries) do not read it again.
class KeyBlockMatcher {
public:
    explicit KeyBlockMatcher(std::string_view text) : t_(text) {}

    // The first match at or after `from`: its begin and end, or false.
    bool next(std::size_t from, std::size_t& begin, std::size_t& end) {
        for (std::size_t at = t_.find("----", from); at != std::string_view::npos;) {
            std::size_t run = at;
            while (run < t_.size() && t_[run] == '-') ++run;
            // Of a run of hyphens, only the last five (or four) can begin the boundary: after them comes its word.
            const std::size_t start = run - std::min<std::size_t>(run - at, 5);
            const std::size_t header = boundaryEnd(run, "begin");
            if (header != 0) {
                begin = start;
                end = bodyEnd(header);
                return true;
            }
            at = t_.find("----", run);
        }
        return false;
    }

private:
    std::string_view t_;
    // The run of class characters last read: where it was read from, its end, and the last place in it from there
    // where the boundary's end begins (none when there is none).
    std::size_t runFrom_ = std::string_view::npos;
    std::size_t runEnd_ = 0;
    std::size_t lastTail_ = std::string_view::npos;

    // The length of the class character at `at`, or 0.
    std::size_t classChar(std::size_t at) const {
        const char c = t_[at];
        if (c == ' ' || c == '_' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
            (c >= 'a' && c <= 'z')) {
            return 1;
        }
        const std::string_view rest = t_.substr(at);
        if (rest.starts_with("\xC5\xBF")) return 2;
        if (rest.starts_with("\xE2\x84\xAA")) return 3;
        return 0;
    }

    // "PRIVATE KEY", " BLOCK" if it stands there, a space if it stands there, then five hyphens or four, in the
    // order the pattern tries them: the end of the first that stands at `at`, or 0.
    std::size_t tailEnd(std::size_t at) const {
        const std::size_t key = wordAt(t_, at, "private key");
        if (key == 0) return 0;
        const std::size_t r = at + key;
        const std::size_t block = wordAt(t_, r, " block");
        const std::size_t blocks[2] = {block, 0};
        for (int withBlock = block != 0 ? 0 : 1; withBlock < 2; ++withBlock) {
            const std::size_t r2 = r + blocks[withBlock];
            const bool space = r2 < t_.size() && t_[r2] == ' ';
            for (int withSpace = space ? 0 : 1; withSpace < 2; ++withSpace) {
                const std::size_t r3 = r2 + (withSpace == 0 ? 1 : 0);
                std::size_t hyphens = 0;
                while (r3 + hyphens < t_.size() && hyphens < 5 && t_[r3 + hyphens] == '-') ++hyphens;
                if (hyphens >= 4) return r3 + hyphens;
            }
        }
        return 0;
    }

    // The end of the boundary whose hyphens end at `hyphensEnd` (an optional space, `word`, a label, the
    // boundary's end), or 0.
    std::size_t boundaryEnd(std::size_t hyphensEnd, std::string_view word) {
        std::size_t at = hyphensEnd;
        if (at < t_.size() && t_[at] == ' ') ++at;
        const std::size_t length = wordAt(t_, at, word);
        if (length == 0) return 0;
        at += length;
        // The run of class characters from here, read once for all the starts in it.
        if (runFrom_ == std::string_view::npos || at < runFrom_ || at > runEnd_) {
            runFrom_ = at;
            runEnd_ = at;
            lastTail_ = std::string_view::npos;
            while (runEnd_ < t_.size()) {
                const std::size_t c = classChar(runEnd_);
                if (c == 0) break;
                if ((t_[runEnd_] == 'p' || t_[runEnd_] == 'P') && tailEnd(runEnd_) != 0) lastTail_ = runEnd_;
                runEnd_ += c;
            }
        }
        if (lastTail_ == std::string_view::npos || lastTail_ < at) return 0;
        return tailEnd(lastTail_);
    }

    // The end of the block whose first boundary ends at `from`: the first place after it where an end boundary
    // stands, or the end of the text.
    std::size_t bodyEnd(std::size_t from) {
        for (std::size_t at = t_.find("----", from); at != std::string_view::npos;) {
            // Every start in a run of hyphens is tried in turn; only the last five or four can be followed by the
            // word, so those are the ones that decide.
            std::size_t run = at;
            while (run < t_.size() && t_[run] == '-') ++run;
            if (const std::size_t end = boundaryEnd(run, "end")) return end;
            at = t_.find("----", run);
        }
        return t_.size();
    }
};

// The PuTTY key file pattern's matches: its first line's mark, a number and a colon, up to the first
// "Private-MAC:" with hexadecimal digits after it (blanks between), or the end of the text.
bool nextPuttyKey(std::string_view text, std::size_t from, std::size_t& begin, std::size_t& end) {
    static constexpr std::string_view mark = "PuTTY-User-Key-File-";
    static constexpr std::string_view mac = "Private-MAC:";
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (std::size_t at = text.find(mark, from); at != std::string_view::npos; at = text.find(mark, at + 1)) {
        std::size_t j = at + mark.size();
        const std::size_t digits = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j == digits || j >= text.size() || text[j] != ':') continue;
        begin = at;
        end = text.size();
        for (std::size_t m = text.find(mac, j + 1); m != std::string_view::npos; m = text.find(mac, m + 1)) {
            std::size_t k = m + mac.size();
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
            const std::size_t hex = k;
            while (k < text.size() && isHex(text[k])) ++k;
            if (k > hex) {
                end = k;
                break;
            }
        }
        return true;
    }
    return false;
}

} // namespace

std::string redactKeyBlocks(std::string_view text) {
    std::string once;
    {
        KeyBlockMatcher matcher(text);
        std::size_t at = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
        while (at < text.size() && matcher.next(at, begin, end)) {
            once.append(text, at, begin - at);
            once += redaction;
            at = end;
        }
        once.append(text, std::min(at, text.size()), std::string_view::npos);
    }
    std::string out;
    std::size_t at = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    while (at < once.size() && nextPuttyKey(once, at, begin, end)) {
        out.append(once, at, begin - at);
        out += redaction;
        at = end;
    }
    out.append(once, std::min(at, once.size()), std::string::npos);
    return out;
}

namespace {

// The first eight patterns' matches, found by hand: each begins with a fixed text and goes on with runs of one
// class each, and none of its choices can be taken back to any use (a run's class never holds what follows it),
// so the leftmost match at each place is its longest runs. The end of the match of pattern `index` that begins at
// `at`, or 0.
bool upperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool alnum(char c) { return upperOrDigit(c) || (c >= 'a' && c <= 'z'); }
bool alnumDash(char c) { return alnum(c) || c == '-'; }
bool alnumUnderscore(char c) { return alnum(c) || c == '_'; }
bool alnumUnderscoreDash(char c) { return alnum(c) || c == '_' || c == '-'; }
bool labelChar(char c) { return upperOrDigit(c) || c == ' '; }

std::size_t runEnd(std::string_view text, std::size_t at, bool (*in)(char)) {
    while (at < text.size() && in(text[at])) ++at;
    return at;
}

// A private-key boundary's label and end, from `at`: the label's run, then "PRIVATE KEY-----" as its last part
// (the run holds every character of "PRIVATE KEY" but not the hyphens, so they stand right after the run).
std::size_t labelledEnd(std::string_view text, std::size_t at) {
    static constexpr std::string_view tail = "PRIVATE KEY-----";
    const std::size_t end = runEnd(text, at, labelChar);
    if (end < at + 11 || text.compare(end - 11, tail.size(), tail) != 0) return 0;
    return end - 11 + tail.size();
}

std::size_t leadingMatchEnd(std::size_t index, std::string_view text, std::size_t at) {
    const std::size_t n = text.size();
    auto run = [&](std::size_t from, bool (*in)(char), std::size_t least) -> std::size_t {
        const std::size_t end = runEnd(text, from, in);
        return end - from >= least ? end : 0;
    };
    switch (index) {
    case 0: {
        const std::size_t header = labelledEnd(text, at + 11);
        if (header == 0) return 0;
        for (std::size_t end = text.find("-----END ", header); end != std::string_view::npos;
             end = text.find("-----END ", end + 1)) {
            if (const std::size_t close = labelledEnd(text, end + 9)) return close;
        }
        return n;
    }
    case 1: return run(at + 3, alnumUnderscoreDash, 20);
    case 2: return n - at >= 20 && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                               text.begin() + static_cast<std::ptrdiff_t>(at + 20), upperOrDigit)
                       ? at + 20
                       : 0;
    case 3: {
        if (at + 4 > n || std::string_view("pousr").find(text[at + 2]) == std::string_view::npos || text[at + 3] != '_') {
            return 0;
        }
        return run(at + 4, alnum, 30);
    }
    case 4: return run(at + 11, alnumUnderscore, 30);
    case 5: {
        if (at + 5 > n || std::string_view("abprs").find(text[at + 3]) == std::string_view::npos || text[at + 4] != '-') {
            return 0;
        }
        return run(at + 5, alnumDash, 10);
    }
    case 6: return run(at + 4, alnumUnderscoreDash, 30);
    case 7: {
        const std::size_t header = run(at + 3, alnumUnderscoreDash, 20);
        if (header == 0 || header >= n || text[header] != '.') return 0;
        const std::size_t payload = run(header + 1, alnumUnderscoreDash, 20);
        if (payload == 0 || payload >= n || text[payload] != '.') return 0;
        return run(payload + 1, alnumUnderscoreDash, 10);
    }
    default: return 0;
    }
}

} // namespace

std::string redactLeadingPatterns(std::string_view text) {
    std::string current(text);
    const std::vector<Regex>& list = patterns();
    for (const Regex& pattern : list) {
        const auto found = std::find(patternTexts.begin(), patternTexts.end() - 1, pattern.pattern());
        if (found == patternTexts.end() - 1) continue;
        const auto index = static_cast<std::size_t>(found - patternTexts.begin());
        const std::string_view mark = patternMarks[index];
        std::string out;
        std::size_t at = 0;
        bool matched = false;
        for (std::size_t start = current.find(mark); start != std::string::npos;) {
            const std::size_t end = leadingMatchEnd(index, current, start);
            if (end == 0) {
                start = current.find(mark, start + 1);
                continue;
            }
            out.append(current, at, start - at);
            out += redaction;
            matched = true;
            at = end;
            start = end < current.size() ? current.find(mark, end) : std::string::npos;
        }
        if (!matched) continue;
        out.append(current, at, std::string::npos);
        current = std::move(out);
    }
    return current;
}

namespace {

std::string redactOnce(std::string_view text) {
    const std::vector<Regex>& list = patterns();
    std::string current = redactLeadingPatterns(text);
    // The assignment pattern, last of the nine; the values it takes are secrets wherever else they stand.
    std::vector<std::string> values;
    if (!list.empty() && list.back().pattern() == patternTexts.back()) {
        const std::vector<Assignment> found = assignments(current);
        if (!found.empty()) {
            std::string out;
            out.reserve(current.size());
            std::size_t at = 0;
            for (const Assignment& match : found) {
                std::string value = current.substr(match.valueBegin, match.valueEnd - match.valueBegin);
                if (value.size() >= 8 && value.find(redaction) == std::string::npos && values.size() < 256) {
                    values.push_back(std::move(value));
                }
                out.append(current, at, match.begin - at);
                out += redaction;
                at = match.end;
            }
            out.append(current, at, std::string::npos);
            current = std::move(out);
        }
    }
    // Both armours' boundaries hold four hyphens in a row and BEGIN in any case, or the PuTTY file's first line.
    if (mayHoldKeyBlock(current) || current.find("PuTTY-User-Key-File-") != std::string::npos) {
        current = redactKeyBlocks(current);
    }
    const std::vector<SecretScanner::Span> spans = SecretScanner::credentialSpans(current, values);
    if (spans.empty()) return current;
    std::string out;
    out.reserve(current.size());
    std::size_t at = 0;
    for (const SecretScanner::Span& span : spans) {
        out.append(current, at, span.begin - at);
        out += redaction;
        at = span.end;
    }
    out.append(current, at, std::string::npos);
    return out;
}

} // namespace

std::string redact(std::string_view text) {
    try {
        // What one round takes can leave a form that a pattern reads in the next ("password = \"[REDACTED]\""):
        // the rounds go on until one changes nothing, so that a filtered text comes back from the filter as it is.
        std::string current = redactOnce(text);
        if (current == text) return current;
        for (int round = 0; round < 4; ++round) {
            std::string next = redactOnce(current);
            if (next == current) break;
            current = std::move(next);
        }
        return current;
    } catch (const Error&) {
        return std::string(redaction);
    }
}

} // namespace bw::SecretFilter
