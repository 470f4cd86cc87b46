/*
 * Compiles a pattern into an ICU object once and runs each search with a short-lived matcher made
 * from it. The query methods build a Searcher over the caller's bytes, call find() or matches(),
 * and read the hit with current() only after that call returned true. The replacing methods work
 * without a Searcher: they convert the text to UTF-16, let ICU replace, and convert back at the
 * end. ICU status codes become exceptions on both routes.
 */
#include "base/Regex.h"

#include "base/Error.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace bw {

// Held through a shared_ptr to const, so copies of a Regex share one compiled pattern. Matchers
// refer to the pattern and must not outlive it.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    int timeLimit = 0;
};

namespace {

// Wraps the UTF-8 bytes without copying them, so they must stay in place while the handle lives.
// Copying is disabled because two handles would close the same UText.
struct UTextHandle {
    UText* text = nullptr;
    explicit UTextHandle(std::string_view s) {
        UErrorCode status = U_ZERO_ERROR;
        text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
        if (U_FAILURE(status)) throw Error("The text could not be searched.");
    }
    ~UTextHandle() { utext_close(text); }
    UTextHandle(const UTextHandle&) = delete;
    UTextHandle& operator=(const UTextHandle&) = delete;
};

struct Searcher {
    // Declared before matcher so that it is destroyed after it: the matcher reads through this
    // UText.
    UTextHandle input;
    std::unique_ptr<icu::RegexMatcher> matcher;
    std::string_view text;

    Searcher(const icu::RegexPattern& pattern, int timeLimit, std::string_view s) : input(s), text(s) {
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(pattern.matcher(status));
        if (U_FAILURE(status)) throw Error("The text could not be searched.");
        matcher->reset(input.text);
        if (timeLimit > 0) matcher->setTimeLimit(timeLimit, status);
    }

    Regex::Match current() const {
        UErrorCode status = U_ZERO_ERROR;
        Regex::Match m;
        // Positions in a UTF-8 UText are byte offsets, so they cut `text` directly. Searching
        // "(a)|(b)" in "éb" gives begin 2 and end 3, because é takes two bytes.
        m.begin = static_cast<std::size_t>(matcher->start64(status));
        m.end = static_cast<std::size_t>(matcher->end64(status));
        m.text = std::string(text.substr(m.begin, m.end - m.begin));
        int32_t groups = matcher->groupCount();
        for (int32_t g = 1; g <= groups; ++g) {
            int64_t b = matcher->start64(g, status);
            int64_t e = matcher->end64(g, status);
            // ICU gives -1 for a group that took no part. An empty entry is still added so that
            // groups[g - 1] stays group g: in "éb" above, group 1 is absent and group 2 is {2, 3,
            // "b"}.
            if (U_FAILURE(status) || b < 0) {
                m.groups.emplace_back(std::nullopt);
                // ICU calls do nothing when handed a failed status, so it is cleared before the
                // next group is read.
                status = U_ZERO_ERROR;
                continue;
            }
            Regex::Group group{static_cast<std::size_t>(b), static_cast<std::size_t>(e),
                               std::string(text.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b)))};
            m.groups.emplace_back(std::move(group));
        }
        if (U_FAILURE(status)) throw Error("The text could not be searched.");
        return m;
    }

    // Each call continues after the previous match, which lets callers loop. After an empty match
    // ICU moves on by one position, so such loops end: "x*" in "ab" matches at 0, 1 and 2.
    bool find() {
        UErrorCode status = U_ZERO_ERROR;
        bool found = matcher->find(status);
        check(status);
        return found;
    }

    // Succeeds only if the pattern can cover the entire input, trying other alternatives if
    // needed: "a|ab" matches all of "ab" here, while find() stops at "a".
    bool matches() {
        UErrorCode status = U_ZERO_ERROR;
        bool found = matcher->matches(status);
        check(status);
        return found;
    }

    static void check(UErrorCode status) {
        // Tested first because a timeout is also a failure code and would otherwise become the
        // general Error.
        if (status == U_REGEX_TIME_OUT) throw RegexTimeout();
        if (U_FAILURE(status)) throw Error("The text could not be searched.");
    }
};

} // namespace

std::string Regex::Match::group(std::size_t n) const {
    if (n == 0) return text;
    // n = 0 has returned by now, so n - 1 cannot wrap around. A number past the last group and an
    // absent group both give an empty text.
    if (n > groups.size() || !groups[n - 1]) return {};
    return groups[n - 1]->text;
}

Regex::Regex(std::string_view pattern, Options options) : pattern_(pattern) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.multiline) flags |= UREGEX_MULTILINE;
    if (options.dotAll) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto unicodePattern = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(unicodePattern, flags, parseError, status));
    if (U_FAILURE(status) || !compiled->pattern) {
        throw Error("The pattern \"" + std::string(pattern) + "\" is not a valid regular expression.");
    }
    compiled->timeLimit = options.timeLimit;
    compiled_ = std::move(compiled);
}

bool Regex::matchesWhole(std::string_view text) const {
    Searcher s(*compiled_->pattern, compiled_->timeLimit, text);
    return s.matches();
}

bool Regex::search(std::string_view text) const {
    Searcher s(*compiled_->pattern, compiled_->timeLimit, text);
    return s.find();
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    Searcher s(*compiled_->pattern, compiled_->timeLimit, text);
    if (!s.find()) return std::nullopt;
    return s.current();
}

std::optional<Regex::Match> Regex::wholeMatch(std::string_view text) const {
    Searcher s(*compiled_->pattern, compiled_->timeLimit, text);
    if (!s.matches()) return std::nullopt;
    return s.current();
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    Searcher s(*compiled_->pattern, compiled_->timeLimit, text);
    std::vector<Match> out;
    while (s.find()) out.push_back(s.current());
    return out;
}

std::size_t Regex::countMatches(std::string_view text) const {
    Searcher s(*compiled_->pattern, compiled_->timeLimit, text);
    std::size_t count = 0;
    while (s.find()) ++count;
    return count;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status)) throw Error("The text could not be searched.");
    if (compiled_->timeLimit > 0) matcher->setTimeLimit(compiled_->timeLimit, status);
    auto result = matcher->replaceAll(
        icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size()))), status);
    Searcher::check(status);
    std::string out;
    result.toUTF8String(out);
    return out;
}

// The output of one pattern is the input of the next, so their order matters: with the replacement
// "X", the patterns "b" and "aX" turn "ab" into "aX" and then into "X".
std::string Regex::replaceAllInTurn(std::string_view text, const std::vector<const Regex*>& patterns,
                                    std::string_view replacement) {
    auto current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const auto with =
        icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size())));
    for (const Regex* regex : patterns) {
        icu::UnicodeString next;
        {
            // The matcher reads `current`; it is gone before `current` changes.
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(regex->compiled_->pattern->matcher(current, status));
            if (U_FAILURE(status)) throw Error("The text could not be searched.");
            if (regex->compiled_->timeLimit > 0) matcher->setTimeLimit(regex->compiled_->timeLimit, status);
            next = matcher->replaceAll(with, status);
            Searcher::check(status);
        }
        current = std::move(next);
    }
    std::string out;
    current.toUTF8String(out);
    return out;
}

} // namespace bw
