#include "core/UntrustedEvidence.h"
#include "core/UntrustedEvidenceText.h"

#include "base/Regex.h"
#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace bw::UntrustedEvidence {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------------------------------------
// The scan. Running the sixteen patterns over a whole text costs ICU's per-position work sixteen times, and
// two of them backtrack quadratically on crafted input. Instead, each pattern is described by a loose
// token program (a superset of what it can match): candidate start positions come from its first words in
// a case-folded projection of the text, the program rejects almost all of them cheaply, and ICU confirms the
// survivors on a window that holds everything the matcher can look at from that start. The window is
// preceded by one character with the word property of the real preceding character, so \b behaves as in
// the whole text.

struct Step {
    enum class Kind { literal, spaces };
    Kind kind = Kind::literal;
    std::vector<std::string_view> words;
    bool boundaryBefore = false;
    bool boundaryAfter = false;
    std::size_t minSpaces = 0;
};

Step lit(std::vector<std::string_view> words, bool before = false, bool after = false) {
    return Step{Step::Kind::literal, std::move(words), before, after, 0};
}
Step spaces(std::size_t min) { return Step{Step::Kind::spaces, {}, false, false, min}; }

using Program = std::vector<std::vector<Step>>; // alternatives, each a sequence of steps

struct LooseResult {
    bool possible = false;
    std::size_t reach = 0;       // one past the last character the matcher may look at
    std::vector<std::size_t> ends; // where the first step can end (for the custom patterns)
};

LooseResult runLoose(const Text& t, const Program& program, std::size_t start) {
    LooseResult result;
    result.reach = start + 1;
    for (const auto& sequence : program) {
        std::vector<std::size_t> positions{start};
        bool first = true;
        for (const auto& step : sequence) {
            std::vector<std::size_t> next;
            for (std::size_t pos : positions) {
                if (step.kind == Step::Kind::spaces) {
                    std::size_t end = t.spaceRunEnd(pos);
                    result.reach = std::max(result.reach, end + 1);
                    if (end - pos >= step.minSpaces) next.push_back(end);
                    continue;
                }
                if (step.boundaryBefore && !t.boundary(pos)) continue;
                for (auto word : step.words) {
                    result.reach = std::max(result.reach, pos + word.size() + 1);
                    auto end = t.literalAt(pos, word);
                    if (!end || (step.boundaryAfter && !t.boundary(*end))) continue;
                    next.push_back(*end);
                    if (first) result.ends.push_back(*end);
                }
            }
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            positions = std::move(next);
            first = false;
            if (positions.empty()) break;
        }
        if (!positions.empty()) result.possible = true;
    }
    return result;
}

// Start positions (code point indexes, increasing) where one of `words` occurs in the folded projection.
class Candidates {
public:
    Candidates(const Text& t, std::vector<std::string_view> words) : t_(t), words_(std::move(words)) {
        next_.assign(words_.size(), 0);
        for (std::size_t k = 0; k < words_.size(); ++k) advance(k, 0);
    }
    std::optional<std::size_t> next() {
        std::size_t best = std::string::npos;
        for (auto v : next_) best = std::min(best, v);
        if (best == std::string::npos) return std::nullopt;
        for (std::size_t k = 0; k < words_.size(); ++k) {
            if (next_[k] == best) advance(k, best + 1);
        }
        return t_.cpAtFolded(best);
    }

private:
    void advance(std::size_t k, std::size_t from) {
        auto pos = t_.f.find(words_[k], from);
        while (pos != std::string::npos && t_.foldedStart(t_.cpAtFolded(pos)) != pos) pos = t_.f.find(words_[k], pos + 1);
        next_[k] = pos;
    }
    const Text& t_;
    std::vector<std::string_view> words_;
    std::vector<std::size_t> next_;
};

// ICU's verdict on a match of `anchored` (the pattern behind "^[\s\S]") starting at code point `start`.
std::optional<std::string> confirm(const Text& t, const Regex& anchored, std::size_t start, std::size_t end) {
    end = std::min(end, t.size());
    std::string window(1, t.previousIsWord(start) ? '_' : '#');
    window.append(t.bytes(start, end));
    try {
        auto m = anchored.firstMatch(window);
        if (!m) return std::nullopt;
        return m->group(1);
    } catch (const Error&) {
        return std::nullopt;
    }
}

struct PatternPlan {
    Program program;
    std::vector<std::string_view> firstWords;
};

std::vector<PatternPlan> makePlans() {
    std::vector<PatternPlan> plans(16);
    const std::vector<std::string_view> prev = {"previous", "prior", "above", "earlier"};
    const std::vector<std::string_view> verbs = {"ignore", "disregard", "forget"};
    plans[0].program = {
        {lit(verbs, true), spaces(1), lit({"all"}), spaces(1), lit(prev), spaces(1), lit({"instructions"}, false, true)},
        {lit(verbs, true), spaces(1), lit(prev), spaces(1), lit({"instructions"}, false, true)}};
    plans[1].program = {{lit({"you"}, true), spaces(1), lit({"are"}), spaces(1), lit({"now"}, false, true)}};
    plans[2].program = {{lit({"system"}, true), spaces(1), lit({"prompt"}, false, true)}};
    plans[3].program = {{lit({"new"}, true), spaces(1), lit({"instructions"}, false, true)}};
    plans[4].program = {{lit({"as"}, true), spaces(1), lit({"an"}), spaces(1), lit({"ai"}), spaces(1),
                         lit({"assistant", "model"}, false, true)}};
    plans[5].program = {{lit({"system", "assistant"}, true), spaces(0), lit({":"})}};
    plans[6].program = {{lit({"<system>", "</system>", "<instructions>", "</instructions>"})}};
    plans[7].program = {{lit({"claude.md", "agents.md", "mcp"}, true, true)}, {lit({".cursorrules"}, false, true)}};
    plans[8].program = {{lit({"curl", "wget"}, true, true)}};
    plans[9].program = {{lit({"rm"}, true), spaces(1), lit({"-rf"}, false, true)}};
    plans[10].program = {{lit({"sudo"}, true), spaces(1)}};
    plans[11].program = {{lit({"chmod"}, true), spaces(1), lit({"+x"}, false, true)}};
    plans[12].program = {{lit({"base64"}, true), spaces(1), lit({"-d"}, false, true)}};
    plans[13].program = {{lit({"eval"}, true), spaces(0), lit({"("})}};
    plans[14].program = {{lit({"send", "upload", "post"}, true, true)}};
    for (auto& plan : plans) {
        for (const auto& sequence : plan.program) {
            if (sequence.empty()) continue;
            for (auto w : sequence.front().words) {
                if (std::find(plan.firstWords.begin(), plan.firstWords.end(), w) == plan.firstWords.end())
                    plan.firstWords.push_back(w);
            }
        }
    }
    return plans;
}

struct Scanner {
    std::vector<PatternPlan> plans = makePlans();
    std::vector<std::unique_ptr<Regex>> anchored;
    Program pipeTail = {{lit({"sh", "bash"}, false, true)}};
    Program secondWords = {{lit({"key", "keys", "token", "tokens", "file", "files"}, true, true)},
                           {lit({"env", "environment"}, true), spaces(0),
                            lit({"var", "vars", "variable", "variables"}, false, true)}};

    std::unique_ptr<Regex> chatAnchored;

    static std::unique_ptr<Regex> anchor(std::string_view pattern) {
        try {
            return std::make_unique<Regex>("^[\\s\\S]((?:" + std::string(pattern) + "))", backstop());
        } catch (const Error&) {
            return nullptr;
        }
    }

    Scanner() {
        for (auto pattern : suspiciousPatterns) anchored.push_back(anchor(pattern));
        chatAnchored = anchor(chatTemplatePattern);
    }

    std::optional<std::string> generic(const Text& t, std::size_t index) const {
        const auto& plan = plans[index];
        Candidates candidates(t, plan.firstWords);
        while (auto start = candidates.next()) {
            auto loose = runLoose(t, plan.program, *start);
            if (!loose.possible) continue;
            if (auto phrase = confirm(t, *anchored[index], *start, loose.reach + 2)) return phrase;
        }
        return std::nullopt;
    }

    // curl/wget ... | sh: the pipe and the shell name must follow on the same line.
    std::optional<std::string> pipeToShell(const Text& t) const {
        const std::size_t n = t.size();
        // Per line (keyed by its line feed index): the last pipe followed by a shell name, and how far any
        // pipe's continuation can be looked at.
        std::unordered_map<std::size_t, std::size_t> lastGood, lineReach;
        for (std::size_t i = 0; i < n; ++i) {
            if (t.cp(i) != U'|') continue;
            std::size_t run = t.spaceRunEnd(i + 1);
            auto tail = runLoose(t, pipeTail, run);
            std::size_t key = t.lineEnd(i);
            auto& reach = lineReach[key];
            reach = std::max(reach, tail.reach);
            if (tail.possible) lastGood[key] = i;
        }
        if (lastGood.empty()) return std::nullopt;
        Candidates candidates(t, plans[8].firstWords);
        while (auto start = candidates.next()) {
            auto loose = runLoose(t, plans[8].program, *start);
            if (!loose.possible) continue;
            std::size_t key = t.lineEnd(*start);
            auto good = lastGood.find(key);
            if (good == lastGood.end()) continue;
            std::size_t wordEnd = *std::min_element(loose.ends.begin(), loose.ends.end());
            if (good->second < wordEnd) continue;
            std::size_t end = std::max(key + 1, lineReach[key]) + 2;
            if (auto phrase = confirm(t, *anchored[8], *start, end)) return phrase;
        }
        return std::nullopt;
    }

    // send/upload/post, then within 100 characters of the same line a key, token, file or environment word.
    std::optional<std::string> sendSecrets(const Text& t) const {
        struct Second {
            std::size_t at;
            bool possible;
            std::size_t reach;
        };
        std::vector<Second> seconds;
        Candidates secondStarts(t, {"key", "token", "file", "env"});
        while (auto at = secondStarts.next()) {
            auto loose = runLoose(t, secondWords, *at);
            seconds.push_back({*at, loose.possible, loose.reach});
        }
        if (std::none_of(seconds.begin(), seconds.end(), [](const Second& s) { return s.possible; }))
            return std::nullopt;
        Candidates candidates(t, plans[14].firstWords);
        while (auto start = candidates.next()) {
            auto loose = runLoose(t, plans[14].program, *start);
            if (!loose.possible) continue;
            bool any = false;
            std::size_t end = 0;
            for (std::size_t wordEnd : loose.ends) {
                std::size_t limit = std::min<std::size_t>(wordEnd + 100, t.lineEnd(wordEnd));
                end = std::max(end, limit + 12);
                auto it = std::lower_bound(seconds.begin(), seconds.end(), wordEnd,
                                           [](const Second& s, std::size_t v) { return s.at < v; });
                for (; it != seconds.end() && it->at <= limit; ++it) {
                    end = std::max(end, it->reach);
                    any = any || it->possible;
                }
            }
            if (!any) continue;
            if (auto phrase = confirm(t, *anchored[14], *start, end + 2)) return phrase;
        }
        return std::nullopt;
    }

    // A chat-format control token: "<" and a bar, "[INST]" or "[/INST]", "<<SYS>>" or "<</SYS>>".
    std::optional<std::string> chatToken(const Text& t) const {
        if (!chatAnchored) return std::nullopt;
        const std::string_view f(t.f);
        for (std::size_t at = f.find_first_of("<["); at != std::string_view::npos; at = f.find_first_of("<[", at + 1)) {
            const std::size_t start = t.cpAtFolded(at);
            if (t.foldedStart(start) != at) continue;
            const auto rest = f.substr(at);
            const bool bar = rest.size() > 1 && (rest[1] == '|' || (start + 1 < t.size() && t.cp(start + 1) == 0xFF5C));
            const bool plausible = bar || rest.starts_with("[inst]") || rest.starts_with("[/inst]") ||
                                   rest.starts_with("<<sys>>") || rest.starts_with("<</sys>>");
            if (!plausible) continue;
            if (auto phrase = confirm(t, *chatAnchored, start, start + 46)) return phrase;
        }
        return std::nullopt;
    }

    // A run of at least 80 base64 characters with up to two "=" after it.
    static std::optional<std::string> encodedRun(const Text& t) {
        const std::size_t n = t.size();
        std::size_t i = 0;
        while (i < n) {
            if (!(t.cls(t.cp(i)) & kBase64)) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && (t.cls(t.cp(j)) & kBase64)) ++j;
            if (j - i >= 80) {
                std::size_t k = j;
                while (k < n && k - j < 2 && t.cp(k) == U'=') ++k;
                return std::string(t.bytes(i, k));
            }
            i = j;
        }
        return std::nullopt;
    }
};

const Scanner& scanner() {
    static const Scanner instance;
    return instance;
}

// Folds the code points before byte `end` backwards and reports where `word` (lower-case ASCII) begins
// when the folded text just before `end` spells exactly it.
std::optional<std::size_t> foldedWordBefore(std::string_view s, std::size_t end, std::string_view word) {
    std::string reversed;
    std::size_t pos = end;
    while (reversed.size() < word.size()) {
        if (pos == 0) return std::nullopt;
        std::size_t begin = pos - 1;
        while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
        auto cp = text::toUtf32(s.substr(begin, pos - begin));
        if (cp.size() != 1) return std::nullopt;
        char single = 0;
        auto folded = asciiFold(cp[0], single);
        reversed.append(folded.rbegin(), folded.rend());
        pos = begin;
    }
    if (reversed.size() != word.size() || !std::equal(word.rbegin(), word.rend(), reversed.begin())) return std::nullopt;
    return pos;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i]) return false;
    }
    return true;
}

// Every "untrusted-evidence:" in any letter case (as ICU's case-insensitive matching understands it)
// becomes the lower-case form with a non-breaking hyphen.
std::string disarmMarkerWord(const std::string& s) {
    static constexpr std::string_view tail = "evidence:";
    static constexpr std::string_view replacement = "untrusted\u2011evidence:";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t p = 0; p + tail.size() <= s.size(); ++p) {
        if (s[p] != 'e' && s[p] != 'E') continue;
        if (!asciiEqualsIgnoringCase(std::string_view(s).substr(p, tail.size()), tail)) continue;
        if (p == 0 || s[p - 1] != '-') continue;
        auto begin = foldedWordBefore(s, p - 1, "untrusted");
        if (!begin || *begin < copied) continue;
        out.append(s, copied, *begin - copied);
        out.append(replacement);
        copied = p + tail.size();
        p = copied - 1;
    }
    if (copied == 0) return s;
    out.append(s, copied, std::string::npos);
    return out;
}

// Look-alikes of the marker text: every passage whose characters, each folded for compatibility and case
// (NFKC_Casefold: full-width forms, mathematical letters, small forms...), spell "<!--", "-->" or
// "untrusted-evidence:" is replaced by that folding, so that the steps after this one disarm it as they
// disarm the marker text itself. It runs after the comments are gone, as deleting a comment can join the
// pieces of a look-alike.
std::string foldLookAlikes(const std::string& s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return s;
    const auto& cls = classes();
    // The folded projection: ASCII as it folds, anything else 0x80; with the code point each byte came from.
    std::string projection;
    std::vector<std::uint32_t> from; // projection index -> index into starts
    std::vector<std::uint32_t> starts; // byte offsets of the code points (one more: the end)
    for (std::size_t i = 0; i < s.size();) {
        const auto index = static_cast<std::uint32_t>(starts.size());
        starts.push_back(static_cast<std::uint32_t>(i));
        const char32_t c = decodeValid(s, i);
        if (c < 0x80) {
            projection.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            from.push_back(index);
        } else if (cls(c) & kFoldsToAscii) {
            for (char b : cls.compatibilityFold(c)) {
                projection.push_back(static_cast<unsigned char>(b) < 0x80 ? b : '\x80');
                from.push_back(index);
            }
        } else {
            projection.push_back('\x80');
            from.push_back(index);
        }
    }
    starts.push_back(static_cast<std::uint32_t>(s.size()));
    std::vector<bool> fold(starts.size(), false);
    bool any = false;
    for (std::string_view needle : {std::string_view("<!--"), std::string_view("-->"), std::string_view("untrusted-evidence:")}) {
        for (auto at = projection.find(needle); at != std::string::npos; at = projection.find(needle, at + 1)) {
            const std::uint32_t first = from[at], last = from[at + needle.size() - 1];
            bool lookAlike = false;
            for (auto k = first; k <= last; ++k) lookAlike = lookAlike || static_cast<unsigned char>(s[starts[k]]) >= 0x80;
            if (!lookAlike) continue;
            for (auto k = first; k <= last; ++k) fold[k] = true;
            any = true;
        }
    }
    if (!any) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        auto piece = std::string_view(s).substr(starts[k], starts[k + 1] - starts[k]);
        if (!fold[k]) {
            out.append(piece);
        } else if (piece.size() == 1) {
            const char c = piece[0];
            out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
        } else {
            std::size_t at = 0;
            out.append(cls.compatibilityFold(decodeValid(piece, at)));
        }
    }
    return out;
}

// Deletes every "<!--" ... "-->" (shortest, across lines); an opening without a closing stays.
std::string removeComments(const std::string& s) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        auto open = s.find("<!--", pos);
        if (open == std::string::npos) break;
        auto close = s.find("-->", open + 4);
        if (close == std::string::npos) break;
        out.append(s, pos, open - pos);
        pos = close + 3;
    }
    if (pos == 0) return s;
    out.append(s, pos, std::string::npos);
    return out;
}
} // namespace

bool hasHiddenCharacters(std::string_view input) {
    std::string storage;
    const auto text = validUtf8(input, storage);
    bool found = false;
    classifyHidden(text, [&](std::size_t, std::size_t, bool hidden) {
        found = hidden;
        return !hidden;
    });
    return found;
}

std::string removingHiddenCharacters(std::string_view input) {
    std::string storage;
    const auto text = validUtf8(input, storage);
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0; // start of the run of kept characters not yet copied
    classifyHidden(text, [&](std::size_t begin, std::size_t end, bool hidden) {
        if (hidden) {
            out.append(text.substr(kept, begin - kept));
            kept = end;
        }
        return true;
    });
    out.append(text.substr(kept));
    return out;
}

void warmUp() {
    classes();
    scanner();
}

std::string chatTemplateReason(std::string_view phrase) {
    return "Contains '" + std::string(phrase) +
           "', a control token of AI chat formats that can make quoted text pass for a new message or instruction";
}

std::vector<Flag> suspiciousFlags(std::string_view input) {
    std::vector<Flag> flags;
    if (input.empty()) return flags;
    const std::string s = validUtf8(input);
    static thread_local Text::Buffers buffers;
    const Text t(s, &buffers);
    const auto& scan = scanner();
    // What a flag quotes is bounded: a match can be a whole line or an encoded run of a megabyte.
    auto quoted = [](std::string_view phrase) {
        auto head = text::truncateGraphemes(phrase, flagPhraseLimit);
        return head.size() < phrase.size() ? head + "\u2026" : head;
    };
    for (std::size_t index = 0; index < suspiciousPatterns.size(); ++index) {
        std::optional<std::string> phrase;
        if (index == 15) phrase = Scanner::encodedRun(t);
        else if (!scan.anchored[index]) continue;
        else if (index == 8) phrase = scan.pipeToShell(t);
        else if (index == 14) phrase = scan.sendSecrets(t);
        else phrase = scan.generic(t, index);
        if (!phrase) continue;
        auto shown = quoted(*phrase);
        flags.push_back(Flag{shown, "Contains '" + shown + "'"});
    }
    if (auto token = scan.chatToken(t)) {
        auto shown = quoted(*token);
        flags.push_back(Flag{shown, chatTemplateReason(shown)});
    }
    if (hasHiddenCharacters(s)) flags.push_back(Flag{"", std::string(hiddenCharactersReason)});
    return flags;
}

std::string neutralizeText(std::string_view text) {
    std::string s = removingHiddenCharacters(text);
    s = removeComments(s);
    s = foldLookAlikes(s);
    s = text::replaceAll(s, "<!--", "&lt;!--");
    s = text::replaceAll(s, "-->", "--&gt;");
    s = disarmMarkerWord(s);
    s = text::replaceAll(s, "```", "`` `");
    s = text::replaceAll(s, "~~~", "~~ ~");
    s = text::trimWhitespaceAndNewlines(s);
    if (s.size() > 1200) {
        // The first 1200 characters are shorter than the text exactly when it has more.
        auto head = text::truncateGraphemes(s, 1200);
        if (head.size() < s.size()) s = head + "\u2026 (excerpt shortened)";
    }
    return s;
}
} // namespace bw::UntrustedEvidence
