#pragma once

// The secret scanner samples of context/tests/fixtures/secret-samples.tsv (see its header), the ways a secret is
// written around them (named in an assignment, bare in a sentence, quoted as a value), and the scoring of the secret
// filter on them. Shared by the tests and the benchmark.

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace bw::secretsamples {

struct Sample {
    std::string kind;   // token, value, line, harmless, blob
    std::string family; // the issuer or the rule
    std::string text;   // for a line, the secrets marked with « and »
};

inline std::string unrotated(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
    return out;
}

inline std::string unescaped(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char next = s[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

inline std::string fixturePath() {
    const char* root = std::getenv("BW_SOURCE_DIR");
#ifdef BW_SOURCE_DIR_DEFAULT
    if (!root) root = BW_SOURCE_DIR_DEFAULT;
#endif
    return std::string(root ? root : ".") + "/context/tests/fixtures/secret-samples.tsv";
}

inline std::vector<Sample> load(const std::string& path = fixturePath()) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Sample> samples;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t a = line.find('\t');
        const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        // The letters are rotated back before the escapes are read: "\n" was written as "\a".
        samples.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), unescaped(unrotated(line.substr(b + 1)))});
    }
    return samples;
}

inline std::string replaced(std::string_view form, std::string_view name, std::string_view secret) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::string out;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form.compare(i, 3, "{s}") == 0) out += secret, i += 2;
        else if (form.compare(i, 3, "{i}") == 0) out += name, i += 2;
        else if (form.compare(i, 3, "{I}") == 0) out += upper, i += 2;
        else out += form[i];
    }
    return out;
}

// A secret given to a name, in the ways configuration files, code and shells write it.
inline const std::vector<std::string_view>& namedForms() {
    static const std::vector<std::string_view> forms = {
        "{i}Token=\"{s}\"",
        "{i}Token = \"{s}\"",
        "{i}Token={s}",
        "{i}Token = {s}",
        "{\n    \"{i}_token\": \"{s}\"\n}",
        "{\"config.ini\": \"{I}_TOKEN={s}\\nBACKUP_ENABLED=true\"}",
        "<{i}Token>\n    {s}\n</{i}Token>",
        "<{i}Token>{s}</{i}Token>",
        "{i}_token: {s}",
        "{i}_token: '{s}'",
        "{i}_token: \"{s}\"",
        "{i}_token: |\n  {s}\n",
        "export {I}_TOKEN={s}",
        "{I}_TOKEN=\"{s}\" ./run.sh",
        "{i}_api_token = \"{s}\"",
        "{i}Token := \"{s}\"",
        "$env:{I}_TOKEN = \"{s}\"",
        "'{i}_token' => '{s}',",
        "os.environ[\"{I}_TOKEN\"] = \"{s}\"",
        "getenv(\"{I}_TOKEN\", \"{s}\")",
        "run --{i}-token {s} --verbose",
        "{i}.token={s}",
        "{i}_secret: {s}",
        "{I}_API_KEY={s}",
    };
    return forms;
}

// A secret written bare, where nothing names it.
inline const std::vector<std::string_view>& bareForms() {
    static const std::vector<std::string_view> forms = {
        "Use {s} for the account.", "The one we use is {s}, for now.", "({s})", "`{s}`", "{s}", "- {s}\n",
    };
    return forms;
}

// A secret quoted as the value of a name that says nothing of it.
inline const std::vector<std::string_view>& quotedForms() {
    static const std::vector<std::string_view> forms = {
        "{\"value\": \"{s}\"}", "[\"{s}\"]", "'{s}'", "settings.add(\"{s}\");", "<string>{s}</string>",
    };
    return forms;
}

// The marked secrets of a line, and the line without its marks.
inline std::vector<std::string> markedSecrets(const std::string& marked, std::string& plain) {
    static const std::string open = "\xC2\xAB";
    static const std::string close = "\xC2\xBB";
    std::vector<std::string> secrets;
    plain.clear();
    std::size_t at = 0;
    while (true) {
        const std::size_t begin = marked.find(open, at);
        if (begin == std::string::npos) break;
        const std::size_t end = marked.find(close, begin);
        if (end == std::string::npos) break;
        plain += marked.substr(at, begin - at);
        secrets.push_back(marked.substr(begin + open.size(), end - begin - open.size()));
        plain += secrets.back();
        at = end + close.size();
    }
    plain += marked.substr(at);
    return secrets;
}

// Caught: no 6 characters in a row of the secret (all of it, when shorter) are left in the redacted text, leaving
// out those that the text around the secret holds too (a token's prefix in the name it is given to).
inline bool caught(std::string_view secret, std::string_view redacted, std::string_view around = {}) {
    const std::size_t window = secret.size() < 6 ? secret.size() : 6;
    for (std::size_t i = 0; i + window <= secret.size(); ++i) {
        const std::string_view piece = secret.substr(i, window);
        if (redacted.find(piece) != std::string_view::npos && around.find(piece) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The text without the secret, for `caught`.
inline std::string around(std::string_view text, std::string_view secret) {
    std::string out(text);
    for (std::size_t at = out.find(secret); !secret.empty() && at != std::string::npos; at = out.find(secret, at)) {
        out.replace(at, secret.size(), "\n");
    }
    return out;
}

struct Tally {
    int total = 0;
    int passed = 0;
    std::vector<std::string> failures;

    void add(bool ok, const std::string& what) {
        ++total;
        if (ok) ++passed;
        else if (failures.size() < 40) failures.push_back(what);
    }
    double share() const { return total == 0 ? 1.0 : static_cast<double>(passed) / total; }
};

struct Scores {
    Tally named;          // tokens and values named in an assignment
    Tally bare;           // tokens and values bare in a sentence
    Tally lines;          // the scanner's own sample lines
    Tally harmless;       // harmless look-alikes left unchanged
    Tally blobs;          // secret-shaped look-alikes left unchanged (counted apart)
    Tally tokensNamed;    // issuer-prefixed tokens named
    Tally tokensBare;     // issuer-prefixed tokens bare
    Tally tokensQuoted;   // issuer-prefixed tokens quoted
};

template <typename Redact>
Scores score(const std::vector<Sample>& samples, Redact&& redact, std::string_view family = {}) {
    Scores scores;
    for (const Sample& sample : samples) {
        if (!family.empty() && sample.family != family) continue;
        const std::string label = sample.family + ": ";
        if (sample.kind == "token" || sample.kind == "value") {
            const bool token = sample.kind == "token";
            for (std::string_view form : namedForms()) {
                const std::string text = replaced(form, sample.family, sample.text);
                const bool ok = caught(sample.text, redact(text), around(text, sample.text));
                scores.named.add(ok, label + text);
                if (token) scores.tokensNamed.add(ok, label + text);
            }
            for (std::string_view form : bareForms()) {
                const std::string text = replaced(form, sample.family, sample.text);
                const bool ok = caught(sample.text, redact(text), around(text, sample.text));
                scores.bare.add(ok, label + text);
                if (token) scores.tokensBare.add(ok, label + text);
            }
            if (token) {
                for (std::string_view form : quotedForms()) {
                    const std::string text = replaced(form, sample.family, sample.text);
                    scores.tokensQuoted.add(caught(sample.text, redact(text), around(text, sample.text)), label + text);
                }
            }
        } else if (sample.kind == "line") {
            std::string plain;
            const std::vector<std::string> secrets = markedSecrets(sample.text, plain);
            const std::string redacted = redact(plain);
            // A line without marks is caught when it is changed at all.
            bool ok = secrets.empty() ? redacted != plain : true;
            for (const std::string& secret : secrets) ok = ok && caught(secret, redacted, around(plain, secret));
            scores.lines.add(ok, label + plain + "  ->  " + redacted);
        } else if (sample.kind == "harmless" || sample.kind == "blob") {
            const std::string redacted = redact(sample.text);
            (sample.kind == "harmless" ? scores.harmless : scores.blobs)
                .add(redacted == sample.text, label + sample.text + "  ->  " + redacted);
        }
    }
    return scores;
}

inline std::vector<std::string> families(const std::vector<Sample>& samples) {
    std::map<std::string, bool> seen;
    for (const Sample& sample : samples) seen[sample.family] = true;
    std::vector<std::string> out;
    for (const auto& [name, _] : seen) out.push_back(name);
    return out;
}

} // namespace bw::secretsamples
