#include "core/UntrustedEvidence.h"
#include "core/UntrustedEvidenceText.h"

#include "base/Regex.h"
#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace bw::UntrustedEvidence {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------------------------------------
// Verbatim quotes. The rule tries one pattern per window of eight or more consecutive words of an excerpt,
// longest first, each against the whole text: quadratic in the excerpt's length. A window's pattern can
// only match where the text holds its inner words as whole, consecutive words (each is enclosed by white
// space on both sides), so windows whose inner words never occur in a row in the text are passed over
// without ICU; the rest are tried exactly as the rule says.

std::vector<std::string> splitWords(const Text& t) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n) {
        if (t.isSpace(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && !t.isSpace(j)) ++j;
        words.emplace_back(t.bytes(i, j));
        i = j;
    }
    return words;
}

bool isAscii(std::string_view word);

std::string wordKey(const std::string& word) {
    if (isAscii(word)) {
        std::string key = word;
        for (auto& c : key) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return key;
    }
    return text::lowercased(text::uppercased(word));
}

std::string escapeLiteral(const std::string& word) {
    std::string out;
    for (char c : word) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

bool isAscii(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text's whole words: their keys, whether they are ASCII, and where each key occurs.
struct WordIndex {
    std::vector<std::string> keys;
    std::vector<bool> ascii;
    std::unordered_map<std::string, std::vector<std::uint32_t>> where;
};

WordIndex indexWords(const std::string& current) {
    Text::Buffers buffers;
    const Text t(current, buffers);
    WordIndex index;
    for (const auto& word : splitWords(t)) {
        index.ascii.push_back(isAscii(word));
        index.keys.push_back(wordKey(word));
        index.where[index.keys.back()].push_back(static_cast<std::uint32_t>(index.keys.size() - 1));
    }
    return index;
}

// For each excerpt word j, the places i in the text where at least six consecutive excerpt words from j
// stand as consecutive whole words, with the length of that run.
struct Run {
    std::uint32_t at;
    std::uint32_t length;
};

std::vector<std::vector<Run>> longRuns(const std::vector<std::string>& excerptKeys, const WordIndex& index) {
    const std::size_t n = excerptKeys.size();
    std::vector<std::vector<Run>> runs(n + 1);
    // Run lengths at each text word for excerpt word j + 1 (`after`) and j (`here`); only touched entries
    // are reset.
    std::vector<std::uint32_t> after(index.keys.size() + 1, 0), here(index.keys.size() + 1, 0);
    std::vector<std::uint32_t> afterTouched, hereTouched;
    for (std::size_t j = n; j-- > 0;) {
        auto it = index.where.find(excerptKeys[j]);
        if (it != index.where.end()) {
            for (auto i : it->second) {
                std::uint32_t length = 1 + after[i + 1];
                here[i] = length;
                hereTouched.push_back(i);
                if (length >= 6) runs[j].push_back({i, length});
            }
        }
        for (auto i : afterTouched) after[i] = 0;
        std::swap(after, here);
        std::swap(afterTouched, hereTouched);
        hereTouched.clear();
    }
    return runs;
}

} // namespace

std::string replaceVerbatimQuotes(std::string_view text, const std::vector<EvidenceExcerpt>& excerpts) {
    // Outside text that reached the AI may carry malformed bytes; the rule sees the text as valid UTF-8.
    std::string current = validUtf8(text);
    std::optional<WordIndex> index;
    for (const auto& excerpt : excerpts) {
        const std::string excerptText = validUtf8(excerpt.text);
        Text::Buffers excerptBuffers;
        const Text et(excerptText, excerptBuffers);
        const auto words = splitWords(et);
        const std::size_t n = words.size();
        if (n < 8) continue;
        const std::string replacement =
            excerpt.leftOut == true ? std::string(leftOutQuoteNote) : "[" + excerpt.id + "]";
        std::vector<std::string> keys, escaped;
        std::vector<bool> ascii;
        for (const auto& w : words) {
            keys.push_back(wordKey(w));
            escaped.push_back(escapeLiteral(w));
            ascii.push_back(isAscii(w));
        }
        if (!index) index = indexWords(current);
        auto runs = longRuns(keys, *index);
        // The window's first word must end the text word before the run and its last word begin the text
        // word after it; only ASCII pairs are judged here, anything else is left to the pattern.
        auto possible = [&](std::size_t start, std::size_t length) {
            for (const auto& run : runs[start + 1]) {
                if (run.length < length - 2 || run.at == 0) continue;
                const std::size_t before = run.at - 1, last = run.at + length - 2;
                if (last >= index->keys.size()) continue;
                if (ascii[start] && index->ascii[before] && !text::endsWith(index->keys[before], keys[start])) continue;
                const auto& lastKey = keys[start + length - 1];
                if (ascii[start + length - 1] && index->ascii[last] && !text::startsWith(index->keys[last], lastKey))
                    continue;
                return true;
            }
            return false;
        };
        for (std::size_t length = n; length >= 8; --length) {
            for (std::size_t start = 0; start + length <= n; ++start) {
                if (!possible(start, length)) continue;
                std::string pattern = escaped[start];
                for (std::size_t k = start + 1; k < start + length; ++k) pattern += "\\s+" + escaped[k];
                std::vector<Regex::Match> matches;
                try {
                    matches = Regex(pattern, backstop()).allMatches(current);
                } catch (const Error&) {
                    continue;
                }
                if (matches.empty()) continue;
                std::string replaced;
                std::size_t copied = 0;
                for (const auto& m : matches) {
                    replaced.append(current, copied, m.begin - copied);
                    replaced.append(replacement);
                    copied = m.end;
                }
                replaced.append(current, copied, std::string::npos);
                current = std::move(replaced);
                index = indexWords(current);
                runs = longRuns(keys, *index);
            }
        }
    }
    return current;
}

} // namespace bw::UntrustedEvidence
