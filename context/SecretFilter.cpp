#include "context/SecretFilter.h"

#include "base/Text.h"
#include "context/ProjectFolder.h"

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
    R"((?i)(api[_-]?key|secret|token|password|passwd|authorization)(["']?\s*[:=]\s*)["'][^"'\n]{6,}["'])",
};

// What a project's own texts hold beyond the issuers' key forms above: more issuers' prefixes, credentials
// written into addresses, unquoted values given to a credential's name (shell, YAML, .env style) and long runs of
// key characters. Each is written so a search costs time in proportion to the text: quantifiers over runs are
// bounded or start only where a run starts.
struct Replacement {
    std::string_view pattern;
    std::string_view with;
};
constexpr std::array<Replacement, 5> credentialTexts = {{
    // Stripe, Google OAuth client secrets, SendGrid, Google access tokens, GitLab, npm, Hugging Face, the
    // generic "sk_" form and temporary AWS key ids.
    {R"re(\b[rsp]k_(?:live|test)_[A-Za-z0-9]{10,}|\bwhsec_[A-Za-z0-9]{20,}|GOCSPX-[A-Za-z0-9_-]{10,})re"
     R"re(|\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}|\bya29\.[A-Za-z0-9_-]{20,}|\bglpat-[A-Za-z0-9_-]{20,})re"
     R"re(|\bnpm_[A-Za-z0-9]{36}|\bhf_[A-Za-z0-9]{30,}|\bsk_[A-Za-z0-9]{20,}|\bASIA[0-9A-Z]{16})re",
     "[REDACTED]"},
    // A user and password in an address (database URLs, basic authentication): the pair goes, the rest stays.
    {R"re((?<=://)[^\s/?#@:]{0,256}:[^\s/?#@]{1,256}(?=@))re", "[REDACTED]"},
    // An authorization header's token.
    {R"re(((?i:\b(?:bearer|basic))[ \t]+)(?=[A-Za-z_.-]{0,256}[0-9+/=])[A-Za-z0-9_.+/=-]{16,})re", "$1[REDACTED]"},
    // An unquoted value given to a name that says it holds a credential: `export API_TOKEN=...`,
    // `password: ...`, `AWS_SECRET_ACCESS_KEY=...`. Values that read as a plain word or a small number, and
    // references to variables or placeholders, stay. A value's characters are anything but white space,
    // quotes, angle brackets and list punctuation.
    {R"re((?<![A-Za-z0-9_.-]))re"
     R"re(((?i:[A-Za-z0-9_.-]{0,48}(?:password|passwd|secret|token|credentials?|key)))re"
     R"re((?:[_.-][A-Za-z0-9]{1,16}){0,3}["']?[ \t]*[:=][ \t]*))re"
     R"re((?![$%{<(\[]))re"
     R"re((?![A-Z]?[a-z]{1,15}[.!?]?(?![^\s"'`<>;,}])))re"
     R"re((?![0-9]{1,11}(?![^\s"'`<>;,}])))re"
     R"re([^\s"'`<>;,}]{6,})re",
     "$1[REDACTED]"},
    // A long run of key characters that mixes digits, small and capital letters; a path (two "/" or more) is
    // no key.
    {R"re((?<![A-Za-z0-9_+/=-])(?=[A-Za-z0-9_+/=-]{32}))re"
     R"re((?=[A-Za-z_+/=-]*+[0-9])(?=[A-Z0-9_+/=-]*+[a-z])(?=[a-z0-9_+/=-]*+[A-Z]))re"
     R"re([A-Za-z0-9_+=-]*+(?:/[A-Za-z0-9_+=-]*+)?+(?![A-Za-z0-9_+/=-]))re",
     "[REDACTED]"},
}};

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

const std::vector<std::pair<Regex, std::string>>& credentialPatterns() {
    static const std::vector<std::pair<Regex, std::string>> compiled = [] {
        Regex::Options options;
        options.timeLimit = 1000;
        std::vector<std::pair<Regex, std::string>> list;
        for (const Replacement& replacement : credentialTexts) {
            list.emplace_back(Regex(replacement.pattern, options), std::string(replacement.with));
        }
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

std::string redact(std::string_view text) {
    std::string current(text);
    for (const Regex& pattern : patterns()) {
        try {
            current = pattern.replaceAll(current, redaction);
        } catch (const Error&) {
            return std::string(redaction);
        }
    }
    for (const auto& [pattern, replacement] : credentialPatterns()) {
        try {
            current = pattern.replaceAll(current, replacement);
        } catch (const Error&) {
            return std::string(redaction);
        }
    }
    return current;
}

} // namespace bw::SecretFilter
