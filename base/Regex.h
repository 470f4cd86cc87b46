#pragma once

#include "base/Error.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A match ran past the pattern's time limit.
class RegexTimeout : public Error {
public:
    RegexTimeout() : Error("The text took too long to search.") {}
};

// A regular expression with ICU syntax and semantics, compiled once. Immutable and safe to share across
// threads; every match call uses its own matcher. Offsets are UTF-8 byte offsets into the searched text.
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        bool multiline = false;  // ^ and $ match at line breaks
        bool dotAll = false;     // . matches line breaks
        // A backstop for patterns run over outside text: a match that takes longer than about this many
        // milliseconds of matching work (ICU's time limit, in its steps) fails with RegexTimeout. 0: none.
        int timeLimit = 0;
    };

    struct Group {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string text;
    };
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string text;
        std::vector<std::optional<Group>> groups; // groups[0] is group 1; absent when it did not take part
        // Group text, empty when absent; n = 0 is the whole match.
        std::string group(std::size_t n) const;
    };

    // Throws bw::Error when the pattern does not compile.
    explicit Regex(std::string_view pattern) : Regex(pattern, false) {}
    Regex(std::string_view pattern, bool caseInsensitive) : Regex(pattern, Options{caseInsensitive, false, false}) {}
    Regex(std::string_view pattern, Options options);

    // Whole text matches.
    bool matchesWhole(std::string_view text) const;
    // A match anywhere.
    bool search(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    // Whole-text match with groups.
    std::optional<Match> wholeMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    std::size_t countMatches(std::string_view text) const;
    // Replacement with ICU's "$1" syntax.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    // Each pattern in turn replaces all its matches in what the one before left, as replaceAll one after the other
    // would; the text is converted for ICU once, not once per pattern.
    static std::string replaceAllInTurn(std::string_view text, const std::vector<const Regex*>& patterns,
                                        std::string_view replacement);

    const std::string& pattern() const { return pattern_; }

private:
    struct Compiled;
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace bw
