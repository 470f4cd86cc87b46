#include "core/UntrustedEvidence.h"
#include "core/UntrustedEvidenceText.h"
#include "core/UntrustedMaterial.h"

#include "base/Regex.h"
#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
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
    std::size_t reach = 0; // one past the last character the matcher may look at
    // Where the first step can end (for the custom patterns); no first step has more than eight words.
    std::array<std::size_t, 8> ends; // the first endCount are set
    std::size_t endCount = 0;
    const std::size_t* endsBegin() const { return ends.data(); }
    const std::size_t* endsEnd() const { return ends.data() + endCount; }
};

// A small set of positions; no step of the programs yields more than a handful.
class PositionSet {
public:
    bool push(std::size_t position) {
        for (std::size_t k = 0; k < count_; ++k)
            if (items_[k] == position) return true;
        if (count_ == items_.size()) return false;
        items_[count_++] = position;
        return true;
    }
    void reset(std::size_t position) {
        items_[0] = position;
        count_ = 1;
    }
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    const std::size_t* begin() const { return items_.data(); }
    const std::size_t* end() const { return items_.data() + count_; }

private:
    std::array<std::size_t, 16> items_; // the first count_ are set
    std::size_t count_ = 0;
};

// A text's accessors for the hot loop, with its encoding settled at compile time.
template <bool Ascii>
struct Walk {
    const Text& t;
    const CharClasses& cls;

    std::size_t size() const { return Ascii ? t.s.size() : t.count; }
    char32_t cp(std::size_t i) const {
        if constexpr (Ascii) return static_cast<unsigned char>(t.s[i]);
        else return t.cps[i];
    }
    std::size_t cpAtFolded(std::size_t i) const {
        if constexpr (Ascii) return i;
        else return t.fcp[i];
    }
    std::size_t foldedStart(std::size_t i) const {
        if constexpr (Ascii) return i;
        else return t.fpos[i];
    }
    bool isSpace(std::size_t i) const { return i < size() && (cls(cp(i)) & kSpace); }
    std::size_t spaceRunEnd(std::size_t i) const {
        while (isSpace(i)) ++i;
        return i;
    }
    bool previousIsWord(std::size_t i) const {
        while (i > 0) {
            --i;
            auto c = cls(cp(i));
            if (!(c & kTransparent)) return (c & kWord) != 0;
        }
        return false;
    }
    bool boundary(std::size_t i) const {
        bool current = false;
        if (i < size()) {
            auto c = cls(cp(i));
            if (c & kTransparent) return false;
            current = (c & kWord) != 0;
        }
        return current != previousIsWord(i);
    }
    std::optional<std::size_t> literalAt(std::size_t i, std::string_view word) const {
        const std::size_t from = foldedStart(i);
        const std::string_view f(t.f);
        if (f.size() - from < word.size()) return std::nullopt;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (f[from + k] != word[k]) return std::nullopt;
        const std::size_t end = from + word.size();
        const std::size_t last = cpAtFolded(end - 1);
        if (foldedStart(last + 1) != end) return std::nullopt;
        return last + 1;
    }
};

template <bool Ascii>
LooseResult runLoose(const Walk<Ascii> t, const Program& program, std::size_t start) {
    LooseResult result;
    result.reach = start + 1;
    PositionSet sets[2];
    PositionSet* positions = &sets[0];
    PositionSet* next = &sets[1];
    for (const auto& sequence : program) {
        positions->reset(start);
        bool first = true;
        for (const auto& step : sequence) {
            next->clear();
            bool overflow = false;
            for (std::size_t pos : *positions) {
                if (step.kind == Step::Kind::spaces) {
                    std::size_t end = t.spaceRunEnd(pos);
                    result.reach = std::max(result.reach, end + 1);
                    if (end - pos >= step.minSpaces) overflow = overflow || !next->push(end);
                    continue;
                }
                if (step.boundaryBefore && !t.boundary(pos)) continue;
                for (auto word : step.words) {
                    result.reach = std::max(result.reach, pos + word.size() + 1);
                    auto end = t.literalAt(pos, word);
                    if (!end || (step.boundaryAfter && !t.boundary(*end))) continue;
                    overflow = overflow || !next->push(*end);
                    if (first && result.endCount < result.ends.size()) result.ends[result.endCount++] = *end;
                }
            }
            if (overflow) {
                // Never expected; the matcher then decides over the rest of the text.
                result.possible = true;
                result.reach = t.size() + 1;
                return result;
            }
            std::swap(positions, next); // the sets stay where they are
            first = false;
            if (positions->empty()) break;
        }
        if (!positions->empty()) result.possible = true;
    }
    return result;
}

LooseResult runLoose(const Text& t, const Program& program, std::size_t start) {
    if (t.ascii) return runLoose(Walk<true>{t, t.cls}, program, start);
    return runLoose(Walk<false>{t, t.cls}, program, start);
}

// Where the patterns' first words occur in the folded projection (code point indexes, increasing), found in
// one pass over it. A word that the pattern requires to start a word (after \b) is not looked for right
// after an ASCII letter, digit or underscore, where no boundary can be.
class Triggers {
public:
    static constexpr std::array<std::string_view, 36> words = {
        "ignore", "disregard", "forget", "you", "system", "new", "as", "assistant", "<system>", "</system>",
        "<instructions>", "</instructions>", "claude.md", "agents.md", "mcp", ".cursorrules", "curl", "wget", "rm",
        "sudo", "chmod", "base64", "eval", "send", "upload", "post", "key", "token", "file", "env", "<|", "<<",
        "<\x80", "[i", "[/", "|"};

    static std::size_t id(std::string_view word) {
        const auto at = static_cast<std::size_t>(std::find(words.begin(), words.end(), word) - words.begin());
        if (at == words.size()) throw std::logic_error("A pattern's first word is missing from the trigger words.");
        return at;
    }

    explicit Triggers(const Text& t) {
        for (auto& list : at_) list.clear();
        const std::string_view f(t.f);
        const auto& table = dispatch();
        bool afterWordChar = false; // the previous byte is an ASCII letter, digit or underscore
        for (std::size_t i = 0; i < f.size(); ++i) {
            const auto c = static_cast<unsigned char>(f[i]);
            const bool noBoundary = afterWordChar;
            afterWordChar = wordChar(f[i]);
            if (noBoundary ? !table.startsFree[c] : !table.startsAny[c]) continue;
            for (auto k : noBoundary ? table.free[c] : table.any[c]) {
                const auto word = words[k];
                if (f.size() - i < word.size() || (word.size() > 1 && f[i + 1] != word[1]) ||
                    std::memcmp(f.data() + i, word.data(), word.size()) != 0)
                    continue;
                const std::size_t cp = t.cpAtFolded(i);
                if (t.foldedStart(cp) == i) at_[k].push_back(static_cast<std::uint32_t>(cp));
            }
        }
    }
    const std::vector<std::uint32_t>& at(std::size_t k) const { return at_[k]; }

private:
    static bool wordChar(char c) {
        static constexpr auto table = [] {
            std::array<bool, 256> t{};
            for (int k = 'a'; k <= 'z'; ++k) t[k] = true;
            for (int k = '0'; k <= '9'; ++k) t[k] = true;
            t['_'] = true;
            return t;
        }();
        return table[static_cast<unsigned char>(c)];
    }
    static bool needsBoundary(std::string_view word) {
        return word.front() >= 'a' && word.front() <= 'z';
    }
    struct Dispatch {
        std::array<std::vector<std::uint8_t>, 256> any, free; // by first byte; free: no boundary needed
        std::array<bool, 256> startsAny{}, startsFree{};
    };
    static const Dispatch& dispatch() {
        static const Dispatch table = [] {
            Dispatch d;
            for (std::size_t k = 0; k < words.size(); ++k) {
                const auto first = static_cast<unsigned char>(words[k].front());
                d.any[first].push_back(static_cast<std::uint8_t>(k));
                d.startsAny[first] = true;
                if (!needsBoundary(words[k])) {
                    d.free[first].push_back(static_cast<std::uint8_t>(k));
                    d.startsFree[first] = true;
                }
            }
            return d;
        }();
        return table;
    }
    // Kept between calls on one thread.
    static inline thread_local std::array<std::vector<std::uint32_t>, words.size()> at_;
};

// Start positions (code point indexes, increasing) where one of `words` occurs.
class Candidates {
public:
    Candidates(const Triggers& triggers, std::initializer_list<std::string_view> words) {
        for (auto word : words) {
            const auto& list = triggers.at(Triggers::id(word));
            if (!list.empty()) lists_.push_back({&list, 0});
        }
    }
    Candidates(const Triggers& triggers, const std::vector<std::string_view>& words) {
        for (auto word : words) {
            const auto& list = triggers.at(Triggers::id(word));
            if (!list.empty()) lists_.push_back({&list, 0});
        }
    }
    std::optional<std::size_t> next() {
        std::uint32_t best = UINT32_MAX;
        for (const auto& [list, at] : lists_)
            if (at < list->size()) best = std::min(best, (*list)[at]);
        if (best == UINT32_MAX) return std::nullopt;
        for (auto& [list, at] : lists_)
            while (at < list->size() && (*list)[at] == best) ++at;
        return best;
    }

private:
    std::vector<std::pair<const std::vector<std::uint32_t>*, std::size_t>> lists_;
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
    // When every alternative goes on with a literal after its first words (and white space), the folded
    // bytes that literal can start with: a candidate followed by anything else is passed over at once.
    bool filtered = false;
    std::array<bool, 256> follows{};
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
        plan.filtered = !plan.program.empty();
        for (const auto& sequence : plan.program) {
            std::size_t next = 1;
            while (next < sequence.size() && sequence[next].kind == Step::Kind::spaces) ++next;
            if (next >= sequence.size()) {
                plan.filtered = false;
                break;
            }
            for (auto w : sequence[next].words) plan.follows[static_cast<unsigned char>(w.front())] = true;
        }
    }
    return plans;
}

// Whether one of the plan's first words at `start` is followed, after any white space, by a character its
// program can go on with.
template <bool Ascii>
bool mayContinue(const Walk<Ascii> t, const PatternPlan& plan, std::size_t start) {
    if (!plan.filtered) return true;
    for (auto word : plan.firstWords) {
        auto end = t.literalAt(start, word);
        if (!end) continue;
        const std::size_t next = t.spaceRunEnd(*end);
        if (next < t.size() && plan.follows[static_cast<unsigned char>(t.t.f[t.foldedStart(next)])]) return true;
    }
    return false;
}

bool mayContinue(const Text& t, const PatternPlan& plan, std::size_t start) {
    if (t.ascii) return mayContinue(Walk<true>{t, t.cls}, plan, start);
    return mayContinue(Walk<false>{t, t.cls}, plan, start);
}

struct Scanner {
    std::vector<PatternPlan> plans = makePlans();
    std::vector<std::unique_ptr<Regex>> anchored;
    Program pipeTail = {{lit({"sh", "bash"}, false, true)}};
    Program secondWords = {{lit({"key", "keys", "token", "tokens", "file", "files"}, true, true)},
                           {lit({"env", "environment"}, true), spaces(0),
                            lit({"var", "vars", "variable", "variables"}, false, true)}};

    std::unique_ptr<Regex> chatAnchored;

    // The pattern behind "^[\s\S]", for confirming a match from a start. That class is compiled
    // case-sensitively: it matches the same either way, but ICU would otherwise close all of Unicode over
    // case for it, milliseconds per pattern.
    static std::unique_ptr<Regex> anchor(std::string_view pattern) {
        try {
            return std::make_unique<Regex>("^(?-i:[\\s\\S])((?:" + std::string(pattern) + "))", backstop());
        } catch (const Error&) {
            return nullptr;
        }
    }

    Scanner() {
        for (auto pattern : suspiciousPatterns) anchored.push_back(anchor(pattern));
        chatAnchored = anchor(chatTemplatePattern);
    }

    std::optional<std::string> generic(const Text& t, const Triggers& triggers, std::size_t index) const {
        const auto& plan = plans[index];
        Candidates candidates(triggers, plan.firstWords);
        while (auto start = candidates.next()) {
            if (!mayContinue(t, plan, *start)) continue;
            auto loose = runLoose(t, plan.program, *start);
            if (!loose.possible) continue;
            if (auto phrase = confirm(t, *anchored[index], *start, loose.reach + 2)) return phrase;
        }
        return std::nullopt;
    }

    // curl/wget ... | sh: the pipe and the shell name must follow on the same line.
    std::optional<std::string> pipeToShell(const Text& t, const Triggers& triggers) const {
        // Per line (keyed by its line feed index): the last pipe followed by a shell name, and how far any
        // pipe's continuation can be looked at.
        std::unordered_map<std::size_t, std::size_t> lastGood, lineReach;
        for (std::size_t i : triggers.at(Triggers::id("|"))) {
            std::size_t run = t.spaceRunEnd(i + 1);
            auto tail = runLoose(t, pipeTail, run);
            std::size_t key = t.lineEnd(i);
            auto& reach = lineReach[key];
            reach = std::max(reach, tail.reach);
            if (tail.possible) lastGood[key] = i;
        }
        if (lastGood.empty()) return std::nullopt;
        Candidates candidates(triggers, plans[8].firstWords);
        while (auto start = candidates.next()) {
            auto loose = runLoose(t, plans[8].program, *start);
            if (!loose.possible) continue;
            std::size_t key = t.lineEnd(*start);
            auto good = lastGood.find(key);
            if (good == lastGood.end()) continue;
            std::size_t wordEnd = *std::min_element(loose.endsBegin(), loose.endsEnd());
            if (good->second < wordEnd) continue;
            std::size_t end = std::max(key + 1, lineReach[key]) + 2;
            if (auto phrase = confirm(t, *anchored[8], *start, end)) return phrase;
        }
        return std::nullopt;
    }

    // send/upload/post, then within 100 characters of the same line a key, token, file or environment word.
    std::optional<std::string> sendSecrets(const Text& t, const Triggers& triggers) const {
        struct Second {
            std::size_t at;
            bool possible;
            std::size_t reach;
        };
        std::vector<Second> seconds;
        Candidates secondStarts(triggers, {"key", "token", "file", "env"});
        while (auto at = secondStarts.next()) {
            auto loose = runLoose(t, secondWords, *at);
            seconds.push_back({*at, loose.possible, loose.reach});
        }
        if (std::none_of(seconds.begin(), seconds.end(), [](const Second& s) { return s.possible; }))
            return std::nullopt;
        Candidates candidates(triggers, plans[14].firstWords);
        while (auto start = candidates.next()) {
            auto loose = runLoose(t, plans[14].program, *start);
            if (!loose.possible) continue;
            bool any = false;
            std::size_t end = 0;
            for (const std::size_t* e = loose.endsBegin(); e != loose.endsEnd(); ++e) {
                const std::size_t wordEnd = *e;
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
    std::optional<std::string> chatToken(const Text& t, const Triggers& triggers) const {
        if (!chatAnchored) return std::nullopt;
        const std::string_view f(t.f);
        // "<" with a bar (or a character that may be the full-width bar) or a second "<", "[i" or "[/".
        Candidates candidates(triggers, {"<|", "<<", "<\x80", "[i", "[/"});
        while (auto found = candidates.next()) {
            const std::size_t start = *found;
            const auto rest = f.substr(t.foldedStart(start));
            if (rest.size() < 2) continue;
            bool plausible = false;
            if (rest[0] == '<') {
                plausible = rest[1] == '|' || (start + 1 < t.size() && t.cp(start + 1) == 0xFF5C) ||
                            (rest[1] == '<' && (rest.starts_with("<<sys>>") || rest.starts_with("<</sys>>")));
            } else {
                plausible = (rest[1] == 'i' && rest.starts_with("[inst]")) ||
                            (rest[1] == '/' && rest.starts_with("[/inst]"));
            }
            if (!plausible) continue;
            if (auto phrase = confirm(t, *chatAnchored, start, start + 46)) return phrase;
        }
        return std::nullopt;
    }

    // A run of at least 80 base64 characters with up to two "=" after it.
    static std::optional<std::string> encodedRun(const Text& t) {
        const std::size_t n = t.size();
        if (t.ascii) {
            // Found while the text was read.
            if (t.base64Begin == t.base64End) return std::nullopt;
            std::size_t k = t.base64End;
            while (k < n && k - t.base64End < 2 && t.s[k] == '=') ++k;
            return std::string(t.s.substr(t.base64Begin, k - t.base64Begin));
        }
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

// ---------------------------------------------------------------------------------------------------------
// The cleaner. Its steps run as a few passes between two scratch buffers of the thread, kept between calls
// and reserved once, so that a large text neither regrows them nor faults in fresh pages on every call.

struct CleanerBuffers {
    std::string valid, a, b, c;
    // Buffers that grew past this are let go after the call rather than kept for the thread's life.
    static constexpr std::size_t keep = 8u << 20;
    void release() {
        for (auto* buffer : {&valid, &a, &b, &c}) {
            if (buffer->capacity() > keep) std::string().swap(*buffer);
        }
    }
};

// The text without its hidden characters, into `out`; false (and `out` untouched) when it has none.
bool removeHidden(std::string_view s, std::string& out) {
    std::size_t kept = 0; // start of the run of kept characters not yet copied
    bool any = false;
    classifyHidden(s, [&](std::size_t begin, std::size_t end) {
        if (!any) {
            out.clear();
            out.reserve(s.size());
            any = true;
        }
        out.append(s.substr(kept, begin - kept));
        kept = end;
        return true;
    });
    if (any) out.append(s.substr(kept));
    return any;
}

// The first "<!--" at or after `from`, found by its "!", and the first "-->", found by its ">": rarer in text
// than the hyphens that a plain search would stop at.
std::size_t findOpening(std::string_view s, std::size_t from) {
    for (std::size_t at = from + 1; at + 2 < s.size(); ++at) {
        const void* hit = std::memchr(s.data() + at, '!', s.size() - 2 - at);
        if (!hit) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        if (s[at - 1] == '<' && s[at + 1] == '-' && s[at + 2] == '-') return at - 1;
    }
    return std::string_view::npos;
}

std::size_t findClosing(std::string_view s, std::size_t from) {
    for (std::size_t at = from + 2; at < s.size(); ++at) {
        const void* hit = std::memchr(s.data() + at, '>', s.size() - at);
        if (!hit) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        if (s[at - 1] == '-' && s[at - 2] == '-') return at - 2;
    }
    return std::string_view::npos;
}

// Deletes every "<!--" ... "-->" (shortest, across lines) into `out`; an opening without a closing stays.
// False (and `out` untouched) when there is no comment.
bool removeComments(std::string_view s, std::string& out) {
    std::size_t pos = 0;
    bool any = false;
    while (true) {
        auto open = findOpening(s, pos);
        if (open == std::string_view::npos) break;
        auto close = findClosing(s, open + 4);
        if (close == std::string_view::npos) break;
        if (!any) {
            out.clear();
            out.reserve(s.size());
            any = true;
        }
        out.append(s.substr(pos, open - pos));
        pos = close + 3;
    }
    if (any) out.append(s.substr(pos));
    return any;
}

// Look-alikes of the marker text: every passage whose characters, each folded for compatibility and case
// (NFKC_Casefold: full-width forms, mathematical letters, small forms...), spell "<!--", "-->" or
// "untrusted-evidence:" is replaced by that folding, so that the steps after this one disarm it as they
// disarm the marker text itself. It runs after the comments are gone, as deleting a comment can join the
// pieces of a look-alike. False (and `out` untouched) when there is nothing to fold.
// Finds the marker texts in the folded projection of a text as it streams past: one automaton per text,
// built once, and the byte offsets of the code points behind the last projected bytes.
class MarkerFinder {
public:
    static constexpr std::array<std::string_view, 3> needles = {"<!--", "-->", "untrusted-evidence:"};

    MarkerFinder() {
        for (std::size_t k = 0; k < needles.size(); ++k) {
            // The automaton of the needle: from each matched length and byte, the matched length after it.
            const auto needle = needles[k];
            auto& table = next_[k];
            table.assign((needle.size() + 1) * 256, 0);
            table[static_cast<unsigned char>(needle[0])] = 1;
            std::size_t fallback = 0;
            for (std::size_t state = 1; state <= needle.size(); ++state) {
                for (int b = 0; b < 256; ++b) table[state * 256 + b] = table[fallback * 256 + b];
                if (state < needle.size()) {
                    const auto byte = static_cast<unsigned char>(needle[state]);
                    table[state * 256 + byte] = static_cast<std::uint8_t>(state + 1);
                    fallback = table[fallback * 256 + byte];
                }
            }
        }
    }

    // Calls found(first byte, end byte) for every code point run whose projection spells a needle.
    template <class Found>
    void feed(unsigned char b, std::size_t cpBegin, std::size_t cpEnd, Found&& found) {
        ring_[projected_ % ring_.size()] = static_cast<std::uint32_t>(cpBegin);
        ++projected_;
        for (std::size_t k = 0; k < needles.size(); ++k) {
            state_[k] = next_[k][state_[k] * 256 + b];
            if (state_[k] == needles[k].size()) found(ring_[(projected_ - needles[k].size()) % ring_.size()], cpEnd);
        }
    }
    void reset() {
        state_.fill(0);
        projected_ = 0;
    }

private:
    std::array<std::vector<std::uint8_t>, 3> next_;
    std::array<std::size_t, 3> state_{};
    std::array<std::uint32_t, 32> ring_{};
    std::size_t projected_ = 0;
};

// When `s` is only the front of the text, `*trusted` is a byte of it before which the folding cannot change
// with what follows; it becomes the matching byte of `out`.
bool foldLookAlikes(std::string_view s, std::string& out, std::size_t* trusted = nullptr) {
    const auto& cls = classes();
    // Nothing to do unless some character has an ASCII folding.
    bool folds = false;
    for (std::size_t i = 0; i < s.size() && !folds;) {
        if (static_cast<unsigned char>(s[i]) < 0x80) ++i;
        else folds = (cls(decodeValid(s, i)) & kFoldsToAscii) != 0;
    }
    if (!folds) return false;

    // The folded projection, streamed: ASCII as it folds, every other byte 0x80. A match made only of ASCII
    // characters is left to the steps after this one.
    thread_local MarkerFinder finder;
    thread_local std::vector<std::pair<std::size_t, std::size_t>> ranges; // byte ranges to fold, in order
    finder.reset();
    ranges.clear();
    auto found = [&](std::size_t begin, std::size_t end) {
        bool lookAlike = false;
        for (std::size_t k = begin; k < end && !lookAlike; ++k) lookAlike = static_cast<unsigned char>(s[k]) >= 0x80;
        if (!lookAlike) return;
        if (!ranges.empty() && begin <= ranges.back().second)
            ranges.back().second = std::max(ranges.back().second, end);
        else ranges.emplace_back(begin, end);
    };
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t begin = i;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            finder.feed((b >= 'A' && b <= 'Z') ? b - 'A' + 'a' : b, begin, i, found);
            continue;
        }
        const char32_t c = decodeValid(s, i);
        const std::string_view folding = cls.compatibilityFold(c);
        if (folding.empty()) {
            finder.feed(0x80, begin, i, found);
            continue;
        }
        for (char x : folding) {
            const auto byte = static_cast<unsigned char>(x);
            finder.feed(byte < 0x80 ? byte : 0x80, begin, i, found);
        }
    }
    if (ranges.empty()) return false;
    if (trusted) {
        // A range that reaches past the trusted byte may still grow; trust only what comes before it.
        for (const auto& [begin, end] : ranges)
            if (begin < *trusted && end > *trusted) *trusted = begin;
    }

    // Every code point of a range becomes its folding; the rest is copied.
    auto folding = [&](std::size_t& at, char& lower) -> std::string_view {
        const std::size_t from = at;
        const auto b = static_cast<unsigned char>(s[at]);
        if (b < 0x80) {
            ++at;
            lower = (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            return {&lower, 1};
        }
        const auto piece = cls.compatibilityFold(decodeValid(s, at));
        return piece.empty() ? s.substr(from, at - from) : piece;
    };
    char lower = 0;
    std::size_t size = s.size();
    std::size_t trustedOut = trusted ? *trusted : 0;
    for (const auto& [begin, end] : ranges) {
        for (std::size_t at = begin; at < end;) {
            const std::size_t from = at;
            const std::size_t length = folding(at, lower).size();
            size = size + length - (at - from);
            if (trusted && end <= *trusted) trustedOut = trustedOut + length - (at - from);
        }
    }
    if (trusted) *trusted = trustedOut;
    out.resize(size);
    char* write = out.data();
    std::size_t copied = 0;
    for (const auto& [begin, end] : ranges) {
        std::memcpy(write, s.data() + copied, begin - copied);
        write += begin - copied;
        for (std::size_t at = begin; at < end;) {
            const auto piece = folding(at, lower);
            std::memcpy(write, piece.data(), piece.size());
            write += piece.size();
        }
        copied = end;
    }
    std::memcpy(write, s.data() + copied, s.size() - copied);
    return true;
}

constexpr std::size_t kKeptCharacters = 1200;

// The length of the front of valid UTF-8 text that ends on a character boundary: all of it unless it was
// cut inside its last character.
std::size_t wholeCharacters(std::string_view s) {
    std::size_t at = s.size();
    while (at > 0 && (static_cast<unsigned char>(s[at - 1]) & 0xC0) == 0x80) --at;
    if (at == 0) return 0;
    const auto lead = static_cast<unsigned char>(s[at - 1]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return at - 1 + length <= s.size() ? s.size() : at - 1;
}

// Where the text starts after white space and line breaks; a character cut off at the end is not read.
std::size_t leadingSpace(std::string_view s) {
    s = s.substr(0, wholeCharacters(s));
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t at = begin;
        if (!text::isWhitespaceOrNewline(decodeValid(s, at))) break;
        begin = at;
    }
    return begin;
}

// Whether the start of a cleaned text already settles what is kept of it: past its leading white space, more
// than 1200 characters (and one more, so that the 1200th cannot grow), and after the 1200th something other
// than white space, so that trimming the end cannot bring the text back to 1200.
bool settled(std::string_view s) {
    s = s.substr(0, wholeCharacters(s));
    const auto lead = leadingSpace(s);
    const auto rest = s.substr(lead);
    if (rest.size() <= kKeptCharacters + 1) return false;
    const auto longer = text::truncateGraphemes(rest, kKeptCharacters + 2);
    if (longer.size() == rest.size()) return false;
    const auto kept = text::truncateGraphemes(rest, kKeptCharacters).size();
    std::size_t at = kept;
    while (at < rest.size()) {
        std::size_t next = at;
        if (!text::isWhitespaceOrNewline(decodeValid(rest, next))) return true;
        at = next;
    }
    return false;
}

// Whether `s` starts with a control token of AI chat formats (chatTemplatePattern): "<|", 1 to 40 characters
// but bars, angle brackets and line feeds, "|>" (either bar may be the full-width one); "[INST]" or
// "[/INST]"; "<<SYS>>" or "<</SYS>>"; the words in any letter case.
bool chatTokenAt(std::string_view s) {
    static constexpr std::string_view wideBar = "\uFF5C";
    // Letter case as the matcher ignores it, the long s (U+017F) included.
    auto lowerStarts = [&](std::string_view word) {
        std::size_t at = 0;
        for (char w : word) {
            if (at >= s.size()) return false;
            if (w == 's' && s.substr(at).starts_with("\u017F")) {
                at += 2;
                continue;
            }
            char c = s[at++];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != w) return false;
        }
        return true;
    };
    if (s.empty()) return false;
    if (s[0] == '[') return lowerStarts("[inst]") || lowerStarts("[/inst]");
    if (s[0] != '<') return false;
    if (lowerStarts("<<sys>>") || lowerStarts("<</sys>>")) return true;
    auto barAt = [&](std::size_t at) -> std::size_t {
        if (at < s.size() && s[at] == '|') return 1;
        return s.substr(at).starts_with(wideBar) ? wideBar.size() : 0;
    };
    // The token is judged as the text reads once "<!--" and "-->" inside it are replaced ("&lt;!--",
    // "--&gt;"), as those replacements come first: they can turn text into a token.
    std::size_t at = 1;
    const std::size_t open = barAt(at);
    if (!open) return false;
    at += open;
    for (std::size_t count = 0; at < s.size();) {
        if (const std::size_t close = barAt(at)) return count >= 1 && at + close < s.size() && s[at + close] == '>';
        const auto b = static_cast<unsigned char>(s[at]);
        if (s.substr(at).starts_with("<!--")) {
            count += 5; // "&lt;!", its "--" read again
            at += 2;
        } else if (s.substr(at).starts_with("-->")) {
            count += 6;
            at += 3;
        } else if (b == '<' || b == '>' || b == '\n') {
            return false;
        } else {
            count += 1;
            at += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        }
        if (count > 40) return false;
    }
    return false;
}

// The remaining replacements in one pass, each as if applied to the whole text in turn: "<!--" by
// "&lt;!--", "-->" by "--&gt;", the "<" or "[" that opens a control token of AI chat formats by "&lt;" or
// "&#91;", "untrusted-evidence:" in any letter case by its lower-case form with a non-breaking hyphen, then
// runs of three backticks or tildes by two, a blank and one. They cannot make or
// break one another's matches, except that the "--" of a replaced "<!--" can begin a "-->", which is why that
// replacement leaves its "--" to be read again.
// Stops early once what it wrote settles the cleaned text: more than the 1200 characters that are kept, past
// leading white space, and something other than white space after them. When `s` is only the front of the
// text, it reads no further than `trusted`, where a marker text could still run on into what follows.
enum class Disarmed { whole, settled, needMore };
Disarmed disarm(std::string_view s, std::string& out, std::size_t trusted, bool mayStop = true) {
    static constexpr std::string_view markerWord = "untrusted-evidence:";
    static const auto starts = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : std::string_view("<-uU`~[")) table[c] = true;
        return table;
    }();
    out.clear();
    out.reserve(2 * s.size()); // the most a text can grow: every "-->" becomes "--&gt;"
    auto wordAt = [&](std::size_t i) {
        if (s.size() - i < markerWord.size()) return false;
        for (std::size_t k = 0; k < markerWord.size(); ++k) {
            char c = s[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != markerWord[k]) return false;
        }
        return true;
    };
    std::size_t checkpoint = mayStop ? 8192 : std::numeric_limits<std::size_t>::max();
    std::size_t i = 0, copied = 0;
    while (i < trusted) {
        if (out.size() + (i - copied) >= checkpoint) {
            // Copied up to the character that `i` is in, so that what is judged is whole characters.
            std::size_t boundary = i;
            while (boundary > copied && (static_cast<unsigned char>(s[boundary]) & 0xC0) == 0x80) --boundary;
            out.append(s.substr(copied, boundary - copied));
            copied = boundary;
            if (settled(out)) return Disarmed::settled;
            checkpoint *= 2;
        }
        if (!starts[static_cast<unsigned char>(s[i])]) {
            ++i;
            continue;
        }
        const auto rest = s.substr(i);
        std::string_view replacement;
        std::size_t consumed = 0;
        if (rest.starts_with("<!--")) {
            replacement = "&lt;!";
            consumed = 2;
        } else if (rest[0] == '<' && chatTokenAt(rest)) {
            replacement = "&lt;";
            consumed = 1;
        } else if (rest[0] == '[' && chatTokenAt(rest)) {
            replacement = "&#91;";
            consumed = 1;
        } else if (rest.starts_with("-->")) {
            replacement = "--&gt;";
            consumed = 3;
        } else if ((rest[0] == 'u' || rest[0] == 'U') && wordAt(i)) {
            replacement = "untrusted\u2011evidence:";
            consumed = markerWord.size();
        } else if (rest.starts_with("```")) {
            replacement = "`` `";
            consumed = 3;
        } else if (rest.starts_with("~~~")) {
            replacement = "~~ ~";
            consumed = 3;
        } else {
            ++i;
            continue;
        }
        out.append(s.substr(copied, i - copied));
        out.append(replacement);
        i += consumed;
        copied = i;
    }
    if (trusted < s.size()) {
        std::size_t boundary = std::min(i, s.size());
        while (boundary > copied && (static_cast<unsigned char>(s[boundary]) & 0xC0) == 0x80) --boundary;
        out.append(s.substr(copied, boundary - copied));
        return settled(out) ? Disarmed::settled : Disarmed::needMore;
    }
    out.append(s.substr(copied));
    return Disarmed::whole;
}

} // namespace

bool hasHiddenCharacters(std::string_view input) {
    std::string storage;
    bool found = false;
    classifyHidden(validUtf8(input, storage), [&](std::size_t, std::size_t) {
        found = true;
        return false;
    });
    return found;
}

std::string removingHiddenCharacters(std::string_view input) {
    std::string storage;
    const auto text = validUtf8(input, storage);
    std::string out;
    if (!removeHidden(text, out)) return std::string(text);
    return out;
}

void warmUp() {
    classes();
    scanner();
    prepareQuoteTables();
}

std::string chatTemplateReason(std::string_view phrase) {
    return "Contains '" + std::string(phrase) +
           "', a control token of AI chat formats that can make quoted text pass for a new message or instruction";
}

std::vector<Flag> suspiciousFlags(std::string_view input) {
    std::vector<Flag> flags;
    if (input.empty()) return flags;
    std::string storage;
    bool ascii = false;
    const auto s = validUtf8(input, storage, &ascii);
    thread_local Text::Buffers buffers;
    const Text t(s, buffers, ascii);
    const Triggers triggers(t);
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
        else if (index == 8) phrase = scan.pipeToShell(t, triggers);
        else if (index == 14) phrase = scan.sendSecrets(t, triggers);
        else phrase = scan.generic(t, triggers, index);
        if (!phrase) continue;
        auto shown = quoted(*phrase);
        flags.push_back(Flag{shown, "Contains '" + shown + "'"});
    }
    if (auto token = scan.chatToken(t, triggers)) {
        auto shown = quoted(*token);
        flags.push_back(Flag{shown, chatTemplateReason(shown)});
    }
    if (ascii ? t.asciiControl : hasHiddenCharacters(s)) flags.push_back(Flag{"", std::string(hiddenCharactersReason)});
    buffers.release();
    return flags;
}

namespace {
std::string clean(std::string_view input, bool shorten);
} // namespace

std::string neutralizeText(std::string_view input) { return clean(input, true); }

std::string neutralizeWholeText(std::string_view input) { return clean(input, false); }

namespace {

std::string clean(std::string_view input, bool shorten) {
    const bool keepAll = !shorten;
    thread_local CleanerBuffers buffers;
    bool ascii = false;
    std::string_view s = validUtf8(input, buffers.valid, &ascii);
    // Each step writes into the scratch buffer that does not hold its input; a step that changes nothing
    // passes its input on.
    std::string* holder = s.data() == buffers.valid.data() ? &buffers.valid : nullptr;
    auto step = [&](auto&& run) {
        std::string& out = holder == &buffers.a ? buffers.b : buffers.a;
        if (run(s, out)) {
            s = out;
            holder = &out;
        }
    };
    step(removeHidden);
    step(removeComments);
    // What is kept of a long text is settled by its front: the look-alikes and the replacements run on a
    // growing front of it, trusted up to a margin that no marker text spans, before they run on all of it.
    std::string* free[2];
    {
        std::size_t k = 0;
        for (auto* buffer : {&buffers.a, &buffers.b, &buffers.c})
            if (buffer != holder && k < 2) free[k++] = buffer;
    }
    constexpr std::size_t kMargin = 256;
    bool whole = true;
    bool done = false;
    for (std::size_t front = 1u << 16; !keepAll && !done && front < s.size(); front *= 4) {
        std::size_t cut = front;
        while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
        std::string_view part = s.substr(0, cut);
        std::size_t trusted = cut - kMargin;
        if (!ascii && foldLookAlikes(part, *free[0], &trusted)) part = *free[0]; // look-alikes are never ASCII
        if (disarm(part, *free[1], trusted) == Disarmed::settled) {
            s = *free[1];
            whole = false;
            done = true;
        }
    }
    if (!done) {
        std::string_view part = s;
        if (!ascii && foldLookAlikes(part, *free[0])) part = *free[0];
        whole = disarm(part, *free[1], part.size(), !keepAll) == Disarmed::whole;
        s = *free[1];
    }

    std::string cleaned;
    if (!whole) {
        // Cut short: the first 1200 characters after the leading white space, and the suffix.
        cleaned = text::truncateGraphemes(s.substr(leadingSpace(s)), kKeptCharacters) + "\u2026 (excerpt shortened)";
        buffers.release();
        return cleaned;
    }
    // Trim white space and line breaks from both ends.
    std::size_t begin = leadingSpace(s), end = s.size();
    while (end > begin) {
        std::size_t at = end - 1;
        while (at > begin && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
        std::size_t next = at;
        if (!text::isWhitespaceOrNewline(decodeValid(s, next))) break;
        end = at;
    }
    s = s.substr(begin, end - begin);

    // A text of at most 1200 bytes has at most 1200 characters; a longer one is cut when the first 1200
    // characters are shorter than it.
    if (!keepAll && s.size() > kKeptCharacters) {
        cleaned = text::truncateGraphemes(s, kKeptCharacters);
        if (cleaned.size() < s.size()) cleaned += "\u2026 (excerpt shortened)";
    } else {
        cleaned = s;
    }
    buffers.release();
    return cleaned;
}
} // namespace

} // namespace bw::UntrustedEvidence
