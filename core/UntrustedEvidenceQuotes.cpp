#include "core/UntrustedEvidence.h"
#include "core/UntrustedEvidenceText.h"

#include "base/Text.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------------------------------------
// Verbatim quotes. The rule tries, for each excerpt, every window of eight or more of its consecutive words,
// longest first and then from the front, each as a pattern of the words (escaped, joined by \s+, matched
// without regard to case) against the text as changed so far, and replaces all of a window's matches by the
// citation. Tried one by one that is quadratic in the excerpt's length; this file gets the same result in
// about linear time.
//
// What a window's pattern matches is a run of the text's words (runs of non-white-space): its first word
// ends with the window's first word, its last word begins with the window's last word, and the words in
// between are the window's inner words exactly, compared by their full case folding, each at code point
// boundaries (as ICU compares literals without regard to case). Every match therefore rests on a run of at
// least six whole words that the text and the excerpt share.
//
// The excerpt is indexed by a suffix automaton of its reversed word sequence: its states are the distinct
// runs of excerpt words, prepending a word to a run is a transition, appending one a step down the suffix
// tree the automaton's links form, and each state knows where its runs first start in the excerpt. Walking
// the text from right to left through it gives, for every text word, the longest run of whole words from
// there that the excerpt holds (matching statistics), and from that, in constant time for plain text, the
// first window in the rule's order that matches from each text word ("the best window of a start").
//
// The rule's order is kept by a priority queue of those best windows. The first in order is a window that
// no earlier window can disturb any more; all starts whose best window it is are its matches, replaced from
// the left without overlap as ICU replaces them. A replacement changes only the words around it: the starts
// whose runs reach into it are computed again, right to left, until a start's run no longer changes. A match
// can also use the citation's own text (an excerpt with "[E2]" among its words): such a window counts only
// when the rule would still try it after that citation was made, which the priority order is told.
//
// Two economies keep a long excerpt and a long text cheap: only the parts of the excerpt that share a run of
// six words with the text are indexed, and a start's best window is worked out only when a bound on it
// reaches the top of the queue, so that the starts inside a long copied passage, which the passage's own
// match takes away, are never worked out.

namespace bw::UntrustedEvidence {

using namespace detail;

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Separators between the parts of an excerpt that get indexed: numbers no folding gets.
constexpr std::uint32_t kFirstSeparator = 0x80000000u;

// ---------------------------------------------------------------------------------------------------------
// Case folding of words, as ICU compares literals: every code point by its full case folding.

class CaseFolding {
public:
    CaseFolding() {
        // The code points whose full folding is not their simple folding (ß, ŉ, ﬁ, ...).
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet changes(u"[:Changes_When_Casefolded:]", status);
        for (int32_t r = 0; U_SUCCESS(status) && r < changes.getRangeCount(); ++r) {
            for (UChar32 c = changes.getRangeStart(r); c <= changes.getRangeEnd(r); ++c) {
                icu::UnicodeString folded(c);
                folded.foldCase(U_FOLD_CASE_DEFAULT);
                if (folded.countChar32() == 1) continue;
                std::string utf8;
                folded.toUTF8String(utf8);
                full_.emplace(static_cast<char32_t>(c), std::move(utf8));
            }
        }
    }
    void append(std::string& out, char32_t c) const {
        if (c < 0x80) {
            out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            return;
        }
        if (auto it = full_.find(c); it != full_.end()) {
            out += it->second;
            return;
        }
        text::appendUtf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }

private:
    std::unordered_map<char32_t, std::string> full_;
};

const CaseFolding& caseFolding() {
    static const CaseFolding instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------------------
// A hash table from 64-bit keys to 32-bit values with open addressing. Emptying it keeps its memory: a slot
// is in use only when it carries the table's current generation, so a table reused for the next excerpt is
// neither cleared nor faulted in again.

class FlatMap {
public:
    // Empties the table, making room for about `expected` entries.
    void reset(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        if (capacity > capacity_) allocate(capacity);
        if (++generation_ == 0) {
            // After four billion uses the old generations come round again.
            for (std::size_t k = 0; k < capacity_; ++k) slots_[k].generation = 0;
            generation_ = 1;
        }
        mask_ = capacity - 1;
        size_ = 0;
    }
    std::uint32_t get(std::uint64_t key) const {
        for (std::size_t at = slot(key);; at = (at + 1) & mask_) {
            const auto& s = slots_[at];
            if (s.generation != generation_) return kNone;
            if (s.key == key) return s.value;
        }
    }
    void set(std::uint64_t key, std::uint32_t value) {
        if (2 * (size_ + 1) > mask_ + 1) grow();
        for (std::size_t at = slot(key);; at = (at + 1) & mask_) {
            auto& s = slots_[at];
            if (s.generation != generation_) {
                s = {key, value, generation_};
                ++size_;
                return;
            }
            if (s.key == key) {
                s.value = value;
                return;
            }
        }
    }
    // Inserts the entry unless the key is there: then returns its value (and changes nothing), else kNone.
    std::uint32_t tryInsert(std::uint64_t key, std::uint32_t value) {
        if (2 * (size_ + 1) > mask_ + 1) grow();
        for (std::size_t at = slot(key);; at = (at + 1) & mask_) {
            auto& s = slots_[at];
            if (s.generation != generation_) {
                s = {key, value, generation_};
                ++size_;
                return kNone;
            }
            if (s.key == key) return s.value;
        }
    }
    // Lets go of a table that grew past `keep` bytes.
    void release(std::size_t keep) {
        if (capacity_ * sizeof(Slot) > keep) {
            slots_.reset();
            capacity_ = 0;
            mask_ = 0;
        }
    }

private:
    struct Slot {
        std::uint64_t key;
        std::uint32_t value;
        std::uint32_t generation;
    };
    std::size_t slot(std::uint64_t key) const {
        // The finalizer of splitmix64: every bit of the key moves every bit of the slot.
        key ^= key >> 30;
        key *= 0xBF58476D1CE4E5B9ULL;
        key ^= key >> 27;
        key *= 0x94D049BB133111EBULL;
        key ^= key >> 31;
        return static_cast<std::size_t>(key) & mask_;
    }
    void allocate(std::size_t capacity) {
        slots_ = std::make_unique<Slot[]>(capacity); // generation 0: in no use
        capacity_ = capacity;
        generation_ = 0;
    }
    void grow() {
        std::vector<Slot> used;
        used.reserve(size_);
        for (std::size_t k = 0; k <= mask_; ++k)
            if (slots_[k].generation == generation_) used.push_back(slots_[k]);
        const std::size_t capacity = 2 * (mask_ + 1);
        if (capacity > capacity_) allocate(capacity);
        if (++generation_ == 0) {
            for (std::size_t k = 0; k < capacity_; ++k) slots_[k].generation = 0;
            generation_ = 1;
        }
        mask_ = capacity - 1;
        size_ = 0;
        for (const auto& s : used) set(s.key, s.value);
    }
    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0, mask_ = 0, size_ = 0;
    std::uint32_t generation_ = 0;
};

// Foldings of words, each stored once and known by a number; the words of a text found by a hash of their
// bytes, then compared.
class Foldings {
public:
    void clear() {
        storage_.clear();
        byWord_.clear();
        byFolding_.clear();
        foldings_.clear();
        words_.clear();
        byWordHash_.reset(1024);
    }
    std::uint32_t ofWord(std::string_view word) {
        std::uint64_t h = 0xCBF29CE484222325ULL;
        for (unsigned char c : word) h = (h ^ c) * 0x100000001B3ULL;
        const auto at = byWordHash_.get(h);
        if (at != kNone && words_[at].first == word) return words_[at].second;
        if (at != kNone) {
            // Another word with the same hash: those are looked up by their bytes.
            if (auto it = byWord_.find(word); it != byWord_.end()) return it->second;
        }
        std::string folded;
        folded.reserve(word.size());
        const auto& folding = caseFolding();
        for (std::size_t i = 0; i < word.size();) folding.append(folded, decodeValid(word, i));
        const auto id = intern(std::move(folded));
        const auto stored = store(std::string(word));
        if (at == kNone) {
            byWordHash_.set(h, static_cast<std::uint32_t>(words_.size()));
            words_.emplace_back(stored, id);
        } else {
            byWord_.emplace(stored, id);
        }
        return id;
    }
    std::uint32_t intern(std::string folded) {
        if (auto it = byFolding_.find(folded); it != byFolding_.end()) return it->second;
        const auto id = static_cast<std::uint32_t>(foldings_.size());
        foldings_.push_back(store(std::move(folded)));
        byFolding_.emplace(foldings_.back(), id);
        return id;
    }
    std::string_view folding(std::uint32_t id) const { return foldings_[id]; }

private:
    std::string_view store(std::string s) { return storage_.emplace_back(std::move(s)); }
    std::deque<std::string> storage_;
    std::unordered_map<std::string_view, std::uint32_t> byWord_, byFolding_;
    std::vector<std::string_view> foldings_;
    std::vector<std::pair<std::string_view, std::uint32_t>> words_;
    FlatMap byWordHash_;
};

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) { return (static_cast<std::uint64_t>(a) << 32) | b; }

// ---------------------------------------------------------------------------------------------------------
// The suffix automaton of an excerpt's reversed words. A position (state, length) stands for the run of
// `length` excerpt words that the state's runs begin with.

class ExcerptIndex {
public:
    // Indexes `words` (which must outlive the index's use), keeping the memory of the last excerpt.
    void build(const std::vector<std::uint32_t>& words) {
        words_ = &words;
        const std::size_t n = words.size();
        len_.clear();
        link_.clear();
        end_.clear();
        edges_.clear();
        edgeHead_.clear();
        out_.clear();
        next_.reset(n / 4);
        // The root's transitions, by far the most looked up, in a plain array by word.
        std::uint32_t largest = 0;
        for (auto w : words)
            if (w < kFirstSeparator) largest = std::max(largest, w);
        rootNext_.assign(static_cast<std::size_t>(largest) + 1, kNone);
        newState(0, -1); // the root
        std::uint32_t last = 0;
        for (std::size_t k = 0; k < n; ++k) last = extend(last, words[n - 1 - k], static_cast<std::int64_t>(k));
        // The first start of each state's runs: the latest end among the states below it, read backwards.
        byLength_.resize(len_.size());
        counts_.assign(n + 2, 0);
        for (auto l : len_) ++counts_[l];
        for (std::size_t l = 1; l < counts_.size(); ++l) counts_[l] += counts_[l - 1];
        for (auto v = static_cast<std::uint32_t>(len_.size()); v-- > 0;) byLength_[--counts_[len_[v]]] = v;
        latestEnd_ = end_;
        for (std::size_t k = byLength_.size(); k-- > 1;) {
            const auto v = byLength_[k];
            latestEnd_[link_[v]] = std::max(latestEnd_[link_[v]], latestEnd_[v]);
        }
        // The suffix tree's children of each state, together (sorted by parent); the root's also by the word
        // that begins them.
        childStart_.assign(len_.size() + 1, 0);
        for (std::uint32_t v = 1; v < len_.size(); ++v) ++childStart_[link_[v] + 1];
        for (std::size_t k = 1; k < childStart_.size(); ++k) childStart_[k] += childStart_[k - 1];
        children_.resize(len_.size() > 0 ? len_.size() - 1 : 0);
        fill_.assign(childStart_.begin(), childStart_.end() - 1);
        for (std::uint32_t v = 1; v < len_.size(); ++v) children_[fill_[link_[v]]++] = v;
        rootChild_.assign(rootNext_.size(), kNone);
        childMap_.reset(16);
        for (auto k = childStart_[0]; k < childStart_[1]; ++k) {
            const auto c = children_[k];
            const auto first = word(firstStart(c));
            if (first < rootChild_.size()) rootChild_[first] = c;
            else childMap_.set(pairKey(0, first), c);
        }
        // A state with many children finds them by their word too.
        for (std::uint32_t v = 1; v < len_.size(); ++v) {
            if (childStart_[v + 1] - childStart_[v] <= kFewChildren) continue;
            for (auto k = childStart_[v]; k < childStart_[v + 1]; ++k)
                childMap_.set(pairKey(v, word(firstStart(children_[k]) + len_[v])), children_[k]);
        }
    }

    // Lets go of memory past `keep` bytes.
    void release(std::size_t keep) {
        next_.release(keep);
        childMap_.release(keep);

        auto shrink = [&](auto& v) {
            if (v.capacity() * sizeof(v[0]) > keep) std::decay_t<decltype(v)>().swap(v);
        };
        shrink(len_);
        shrink(link_);
        shrink(end_);
        shrink(latestEnd_);
        shrink(edges_);
        shrink(edgeHead_);
        shrink(out_);
        shrink(rootNext_);
        shrink(childStart_);
        shrink(children_);
        shrink(fill_);
        shrink(rootChild_);
        shrink(byLength_);
        shrink(counts_);
    }

    struct Position {
        std::uint32_t state = 0;
        std::uint32_t length = 0;
        bool operator==(const Position&) const = default;
    };

    // The longest run of `word` followed by the first words of `at` that the excerpt holds.
    Position prepend(Position at, std::uint32_t word) const {
        while (true) {
            const auto target = transition(at.state, word);
            if (target != kNone) return {target, at.length + 1};
            if (at.state == 0) return {};
            at.state = link_[at.state];
            at.length = len_[at.state];
        }
    }
    // The run followed by `word`, if the excerpt holds it.
    std::optional<Position> append(Position at, std::uint32_t word) const {
        if (at.length < len_[at.state]) {
            if (this->word(firstStart(at.state) + at.length) != word) return std::nullopt;
            return Position{at.state, at.length + 1};
        }
        std::uint32_t target = kNone;
        if (at.state == 0 && word < rootChild_.size()) {
            target = rootChild_[word];
        } else if (at.state == 0 || childStart_[at.state + 1] - childStart_[at.state] > kFewChildren) {
            target = childMap_.get(pairKey(at.state, word));
        } else {
            for (auto k = childStart_[at.state]; k < childStart_[at.state + 1]; ++k) {
                const auto c = children_[k];
                if (this->word(firstStart(c) + at.length) == word) {
                    target = c;
                    break;
                }
            }
        }
        if (target == kNone) return std::nullopt;
        return Position{target, at.length + 1};
    }
    // The first `length` words of the run.
    Position shortened(Position at, std::uint32_t length) const {
        while (at.state != 0 && len_[link_[at.state]] >= length) at.state = link_[at.state];
        at.length = length;
        return at;
    }
    // Where the run first starts in the excerpt.
    std::uint32_t firstStart(std::uint32_t state) const {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(words_->size()) - 1 - latestEnd_[state]);
    }
    // The least of `map(start)` over the starts of the run with `map(start)` > `after`, if any.
    template <class Map>
    std::optional<std::uint32_t> startAfter(std::uint32_t state, std::uint32_t after, Map map) {
        std::optional<std::uint32_t> best;
        std::vector<std::uint32_t> stack{state};
        while (!stack.empty()) {
            const auto v = stack.back();
            stack.pop_back();
            if (end_[v] >= 0) {
                const auto start =
                    map(static_cast<std::uint32_t>(static_cast<std::int64_t>(words_->size()) - 1 - end_[v]));
                if (start > after && (!best || start < *best)) best = start;
            }
            for (auto k = childStart_[v]; k < childStart_[v + 1]; ++k) stack.push_back(children_[k]);
        }
        return best;
    }

private:
    std::uint32_t newState(std::uint32_t length, std::int64_t end) {
        len_.push_back(length);
        link_.push_back(kNone);
        end_.push_back(end);
        edgeHead_.push_back(kNone);
        out_.emplace_back();
        return static_cast<std::uint32_t>(len_.size() - 1);
    }
    // A state's first two transitions are kept with it (most states have no more); further ones, and the
    // root's on separators, in a hash table, listed for cloning.
    std::uint32_t transition(std::uint32_t from, std::uint32_t word) const {
        if (from == 0) return word < rootNext_.size() ? rootNext_[word] : next_.get(pairKey(0, word));
        const auto& o = out_[from];
        if (o.word[0] == word) return o.target[0];
        if (o.word[1] == word) return o.target[1];
        if (o.word[1] == kNone || edgeHead_[from] == kNone) return kNone;
        return next_.get(pairKey(from, word));
    }
    // Adds the transition unless there is one on the word: then returns its target, else kNone.
    std::uint32_t addTransition(std::uint32_t from, std::uint32_t word, std::uint32_t to) {
        if (from == 0 && word < rootNext_.size()) {
            if (rootNext_[word] != kNone) return rootNext_[word];
            rootNext_[word] = to;
            return kNone;
        }
        if (from != 0) {
            auto& o = out_[from];
            for (int k = 0; k < 2; ++k) {
                if (o.word[k] == word) return o.target[k];
                if (o.word[k] == kNone) {
                    o.word[k] = word;
                    o.target[k] = to;
                    return kNone;
                }
            }
        }
        const auto existing = next_.tryInsert(pairKey(from, word), to);
        if (existing == kNone) {
            edges_.push_back({word, edgeHead_[from]});
            edgeHead_[from] = static_cast<std::uint32_t>(edges_.size() - 1);
        }
        return existing;
    }
    void redirect(std::uint32_t from, std::uint32_t word, std::uint32_t to) {
        if (from == 0 && word < rootNext_.size()) {
            rootNext_[word] = to;
            return;
        }
        if (from != 0) {
            auto& o = out_[from];
            for (int k = 0; k < 2; ++k) {
                if (o.word[k] == word) {
                    o.target[k] = to;
                    return;
                }
            }
        }
        next_.set(pairKey(from, word), to);
    }
    std::uint32_t extend(std::uint32_t last, std::uint32_t word, std::int64_t end) {
        const auto current = newState(len_[last] + 1, end);
        auto p = last;
        std::uint32_t q = kNone;
        while (p != kNone) {
            q = addTransition(p, word, current);
            if (q != kNone) break;
            p = link_[p];
        }
        if (p == kNone) {
            link_[current] = 0;
            return current;
        }
        if (len_[p] + 1 == len_[q]) {
            link_[current] = q;
            return current;
        }
        const auto clone = newState(len_[p] + 1, -1);
        // The root is never cloned.
        const Out copied = out_[q];
        for (int k = 0; k < 2 && copied.word[k] != kNone; ++k) addTransition(clone, copied.word[k], copied.target[k]);
        for (auto e = edgeHead_[q]; e != kNone; e = edges_[e].next)
            addTransition(clone, edges_[e].word, transition(q, edges_[e].word));
        link_[clone] = link_[q];
        while (p != kNone && transition(p, word) == q) {
            redirect(p, word, clone);
            p = link_[p];
        }
        link_[q] = clone;
        link_[current] = clone;
        return current;
    }

    struct Edge {
        std::uint32_t word;
        std::uint32_t next;
    };
    struct Out {
        std::uint32_t word[2] = {kNone, kNone};
        std::uint32_t target[2] = {kNone, kNone};
    };
    std::uint32_t word(std::size_t at) const { return (*words_)[at]; }

    const std::vector<std::uint32_t>* words_ = nullptr;
    std::vector<std::uint32_t> len_, link_, byLength_, counts_;
    std::vector<std::int64_t> end_, latestEnd_; // the end (read backwards) a state was made for; -1 for clones
    static constexpr std::uint32_t kFewChildren = 16;
    FlatMap next_, childMap_;
    std::vector<std::uint32_t> rootNext_;
    std::vector<std::uint32_t> edgeHead_;
    std::vector<Edge> edges_;
    std::vector<Out> out_;
    std::vector<std::uint32_t> childStart_, children_, fill_, rootChild_; // the suffix tree, see build()
};

// ---------------------------------------------------------------------------------------------------------
// The text as a list of words with the white space after each, changed in place by replacements.

struct Token {
    std::string_view text;
    std::string_view space;   // the white space after the word
    std::uint32_t folding = kNone;
    std::uint32_t prev = kNone, next = kNone;
    std::uint64_t order = 0;  // increasing along the list
    std::uint32_t version = 0;
    std::uint32_t made = 0;   // the batch of replacements that made it (counted over the whole call)
    bool alive = true;
};

// A piece of citation text inside a word, with the turn that put it there: the number, from 1 in the order
// tried, of the window of this excerpt whose replacement made it.
struct Citation {
    std::uint32_t begin, end, turn;
};

// A window of the rule: its length and first excerpt word, in the rule's order (longer first, then from the
// front of the excerpt).
struct WindowKey {
    std::uint32_t length = 0;
    std::uint32_t start = 0;
    bool operator==(const WindowKey&) const = default;
    // Whether this window is tried before `other`.
    bool before(const WindowKey& other) const {
        return length != other.length ? length > other.length : start < other.start;
    }
};

// A match of a window from a start word: the first word from byte `from` of `first`, the last word to byte
// `to` of `last`.
//
// A start whose best window is not known yet waits in the queue under a bound instead (`lazy`): no window
// from it is longer than the run after its first word plus two, nor starts earlier than the excerpt's first
// word.
struct Match {
    WindowKey key;
    std::uint32_t first = kNone, last = kNone;
    std::uint32_t from = 0, to = 0;
    std::uint64_t order = 0;
    std::uint32_t version = 0;
    std::uint32_t glue = 0; // for a bound: words to the nearest citation after the start
    bool lazy = false;
};

bool isWhiteSpace(const CharClasses& cls, std::string_view s, std::size_t at, std::size_t& next) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) {
        next = at + 1;
        return cls(b) & kSpace;
    }
    next = at;
    return cls(decodeValid(s, next)) & kSpace;
}

// The memory of one thread's replacements, kept from one excerpt and one call to the next, so that a large
// text and excerpt neither regrow it nor fault in fresh pages each time.
struct QuoteScratch {
    ExcerptIndex index;
    FlatMap runs, words;
    std::vector<std::uint32_t> relevant, origin;
    std::vector<std::uint8_t> keep;
    Foldings foldings;
    std::vector<Token> tokens;
    std::vector<ExcerptIndex::Position> at;
    std::vector<std::uint32_t> lastWord;
    std::vector<Match> queue;
    std::vector<std::uint8_t> queued;
    std::vector<std::string_view> excerptWords;
    std::vector<std::uint32_t> excerptIds;
    static constexpr std::size_t keepBytes = 64u << 20;
    void release() {
        index.release(keepBytes);
        runs.release(keepBytes);
        words.release(keepBytes);
        auto shrink = [](auto& v) {
            if (v.capacity() * sizeof(v[0]) > keepBytes) std::decay_t<decltype(v)>().swap(v);
        };
        shrink(relevant);
        shrink(origin);
        shrink(keep);
        shrink(tokens);
        shrink(at);
        shrink(lastWord);
        shrink(queue);
        shrink(queued);
        shrink(excerptWords);
        shrink(excerptIds);
    }
};

QuoteScratch& quoteScratch() {
    thread_local QuoteScratch scratch;
    return scratch;
}

class Replacer {
public:
    explicit Replacer(std::string_view text)
        : cls_(classes()), foldings_(quoteScratch().foldings), tokens_(quoteScratch().tokens) {
        foldings_.clear();
        tokens_.clear();
        head_ = newToken({}, {});
        std::uint32_t last = head_;
        std::size_t i = 0;
        auto spaceEnd = [&](std::size_t at) {
            std::size_t next = at;
            while (at < text.size() && isWhiteSpace(cls_, text, at, next)) at = next;
            return at;
        };
        i = spaceEnd(0);
        tokens_[head_].space = text.substr(0, i);
        while (i < text.size()) {
            std::size_t end = i, next = i;
            while (end < text.size() && !isWhiteSpace(cls_, text, end, next)) end = next;
            const std::size_t spaceTo = spaceEnd(end);
            const auto token = newToken(text.substr(i, end - i), text.substr(end, spaceTo - end));
            link(last, token);
            last = token;
            i = spaceTo;
        }
        renumber();
    }

    void apply(const std::vector<std::uint32_t>& words, std::string_view replacement) {
        if (words.size() < 8) return;
        auto& scratch = quoteScratch();
        if (!markShared(words, scratch)) return;
        Pass pass(*this, scratch, words, replacement);
        pass.run();
    }

    std::string text() const {
        std::string out;
        std::size_t size = 0;
        for (auto t = head_; t != kNone; t = tokens_[t].next) size += tokens_[t].text.size() + tokens_[t].space.size();
        out.reserve(size);
        for (auto t = head_; t != kNone; t = tokens_[t].next) {
            out += tokens_[t].text;
            out += tokens_[t].space;
        }
        return out;
    }

    Foldings& foldings() { return foldings_; }

private:
    friend class Pass;

    // One excerpt's pass over the text.
    class Pass {
    public:
        Pass(Replacer& r, QuoteScratch& scratch, const std::vector<std::uint32_t>& words, std::string_view replacement)
            : r_(r), scratch_(scratch), words_(words), index_(scratch.index), origin_(scratch.origin),
              wordSet_(scratch.words), replacement_(replacement), at_(scratch.at), lastWord_(scratch.lastWord),
              queue_(scratch.queue), queued_(scratch.queued) {
            batch_ = ++r_.batches_;
        }

        void run() {
            start();

            std::vector<Match> batch;
            while (true) {
                compact();
                if (queue_.empty()) break;
                const Match top = queue_.front();
                if (isStale(top)) {
                    popTop();
                    if (stale_ > 0) --stale_;
                    continue;
                }
                if (top.lazy) {
                    evaluate(popTop());
                    continue;
                }
                // A window on top: bounds that tie with it were worked out before it (see Later), so every
                // start whose best window it is is in the queue under it.
                batch.clear();
                while (!queue_.empty() && queue_.front().key == top.key) {
                    const auto m = popTop();
                    if (isStale(m)) {
                        if (stale_ > 0) --stale_;
                    } else if (m.lazy) {
                        evaluate(m);
                    } else {
                        queued_[m.first] = 0;
                        batch.push_back(m);
                    }
                }
                if (!batch.empty() && replaceAll(top.key, batch)) start();
            }
        }

        // Indexes the marked parts of the excerpt, works out every word's run and queues every start's bound:
        // at the start of the pass, and again when a citation made a run of six that the index lacked.
        void start() {
            auto& relevant = scratch_.relevant;
            relevant.clear();
            origin_.clear();
            std::uint32_t separator = kFirstSeparator;
            for (std::size_t k = 0; k < words_.size(); ++k) {
                if (!scratch_.keep[k]) continue;
                if (k > 0 && !scratch_.keep[k - 1] && !relevant.empty()) {
                    relevant.push_back(separator++);
                    origin_.push_back(kNone);
                }
                relevant.push_back(words_[k]);
                origin_.push_back(static_cast<std::uint32_t>(k));
            }
            index_.build(relevant);
            wordSet_.reset(relevant.size());
            longestWord_ = 0;
            for (auto w : relevant) {
                if (w >= kFirstSeparator) continue;
                const auto folded = r_.foldings_.folding(w);
                wordSet_.set(hashOf(folded), w);
                longestWord_ = std::max(longestWord_, folded.size());
            }
            // Runs from the right; every start's bound, with how far the nearest citation after it is.
            const auto count = r_.tokens_.size();
            at_.assign(count, {});
            lastWord_.assign(count, kNone);
            queue_.clear();
            queued_.assign(count, 0);
            stale_ = 0;
            std::size_t citation = kFar; // from the word before the current one to the nearest citation
            for (auto t = r_.last(); t != r_.head_; t = r_.tokens_[t].prev) {
                computeRun(t);
                ++r_.tokens_[t].version;
                if (auto bound = boundOf(t, citation)) {
                    queue_.push_back(*bound);
                    queued_[t] = 1;
                }
                citation = r_.citations_.contains(t) ? 1 : std::min(citation + 1, kFar);
            }
            // In linear time.
            std::make_heap(queue_.begin(), queue_.end(), Later{});
        }

        // After a turn's replacements: whether a run of six words that holds one of the new words is a run of
        // the excerpt whose part the index lacks. Marks such parts for indexing.
        bool citationsMadeRuns(const std::vector<std::uint32_t>& made) {
            if (!sixesIndexed_) {
                // Where each run of six of the excerpt's words first starts, and where it starts next.
                sixesIndexed_ = true;
                nextSix_.assign(words_.size(), kNone);
                sixIndex_.reset(words_.size());
                for (std::size_t k = words_.size() >= 6 ? words_.size() - 6 + 1 : 0; k-- > 0;) {
                    std::uint64_t h = 0;
                    for (std::size_t j = k; j < k + 6; ++j) h = roll(h, words_[j]);
                    nextSix_[k] = sixIndex_.get(h);
                    sixIndex_.set(h, static_cast<std::uint32_t>(k));
                }
            }
            bool marked = false;
            for (auto token : made) {
                if (!r_.tokens_[token].alive) continue;
                // The words from five before the new one to five after it.
                std::vector<std::uint32_t> around{token};
                for (auto t = r_.tokens_[token].prev; around.size() < 6 && t != r_.head_ && t != kNone; t = r_.tokens_[t].prev)
                    around.insert(around.begin(), t);
                const std::size_t at = around.size() - 1;
                for (auto t = r_.tokens_[token].next; around.size() < at + 6 && t != kNone; t = r_.tokens_[t].next)
                    around.push_back(t);
                for (std::size_t k = 0; k + 6 <= around.size(); ++k) {
                    if (k > at || k + 6 <= at) continue;
                    std::uint64_t h = 0;
                    for (std::size_t j = k; j < k + 6; ++j) h = roll(h, r_.tokens_[around[j]].folding);
                    for (auto p = sixIndex_.get(h); p != kNone; p = nextSix_[p]) {
                        for (std::size_t j = p == 0 ? 0 : p - 1; j < std::min(words_.size(), std::size_t{p} + 7); ++j) {
                            if (!scratch_.keep[j]) {
                                scratch_.keep[j] = 1;
                                marked = true;
                            }
                        }
                    }
                }
            }
            return marked;
        }

    private:
        static constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max() / 2;

        struct Option {
            std::uint32_t word;  // the excerpt word
            std::uint32_t bytes; // where it starts (a suffix) or ends (a prefix) in the text word
        };

        // A hash of a folding that can be extended at either end: the sum of its bytes times powers of
        // kBase by position, with the length folded in.
        static constexpr std::uint64_t kBase = 0x100000001B3ULL;
        static std::uint64_t hashOf(std::string_view s) {
            std::uint64_t h = 0, power = 1;
            for (unsigned char c : s) {
                h += c * power;
                power *= kBase;
            }
            return h ^ (static_cast<std::uint64_t>(s.size()) << 56);
        }

        // The excerpt words that a text word ends with (suffixes) or begins with (prefixes), at code point
        // boundaries of the word's folding; the whole word among the suffixes, not among the prefixes.
        const std::vector<Option>& options(std::uint32_t token, bool suffixes) const {
            thread_local std::vector<Option> out;
            thread_local std::string folded;
            thread_local std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts; // (byte, folded) at each boundary
            out.clear();
            folded.clear();
            cuts.clear();
            const auto text = r_.tokens_[token].text;
            const auto& folding = caseFolding();
            for (std::size_t i = 0; i < text.size();) {
                cuts.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(folded.size()));
                const auto b = static_cast<unsigned char>(text[i]);
                if (b < 0x80) {
                    folded.push_back((b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
                    ++i;
                } else {
                    folding.append(folded, decodeValid(text, i));
                }
            }
            cuts.emplace_back(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(folded.size()));
            auto check = [&](std::uint64_t h, std::size_t from, std::size_t to, std::uint32_t bytes) {
                const auto piece = std::string_view(folded).substr(from, to - from);
                const auto word = wordSet_.get(h ^ (static_cast<std::uint64_t>(piece.size()) << 56));
                if (word != kNone && r_.foldings_.folding(word) == piece) out.push_back({word, bytes});
            };
            if (suffixes) {
                // From the end: h(c + rest) = c + kBase * h(rest).
                std::uint64_t h = 0;
                std::size_t from = folded.size();
                for (std::size_t k = cuts.size() - 1; k-- > 0;) {
                    const std::size_t begin = cuts[k].second;
                    if (folded.size() - begin > longestWord_) break;
                    for (std::size_t j = from; j-- > begin;) h = static_cast<unsigned char>(folded[j]) + kBase * h;
                    from = begin;
                    check(h, begin, folded.size(), cuts[k].first);
                }
            } else {
                // From the front: h(piece + c) = h(piece) + c * kBase^length.
                std::uint64_t h = 0, power = 1;
                std::size_t to = 0;
                for (std::size_t k = 1; k + 1 < cuts.size(); ++k) {
                    const std::size_t end = cuts[k].second;
                    if (end > longestWord_) break;
                    for (; to < end; ++to) {
                        h += static_cast<unsigned char>(folded[to]) * power;
                        power *= kBase;
                    }
                    check(h, 0, end, cuts[k].first);
                }
            }
            return out;
        }

        // The longest run of whole words from `token` that the excerpt holds, and its last word.
        void computeRun(std::uint32_t token) {
            const auto next = r_.tokens_[token].next;
            ExcerptIndex::Position after = next == kNone ? ExcerptIndex::Position{} : at_[next];
            const auto afterLast = next == kNone ? kNone : lastWord_[next];
            const auto position = index_.prepend(after, r_.tokens_[token].folding);
            at_[token] = position;
            if (position.length == 0) {
                lastWord_[token] = kNone;
            } else if (position.length == after.length + 1) {
                lastWord_[token] = after.length == 0 ? token : afterLast;
            } else {
                // Shorter than before: walk back from the old last word.
                auto last = after.length == 0 ? token : afterLast;
                for (auto drop = after.length + 1 - position.length; drop > 0; --drop) last = r_.tokens_[last].prev;
                lastWord_[token] = last;
            }
        }

        // The word `steps` words after `token`.
        std::uint32_t ahead(std::uint32_t token, std::size_t steps) const {
            while (steps-- > 0 && token != kNone) token = r_.tokens_[token].next;
            return token;
        }

        // The turn after which a window using the citations in [from, to) of `token` is tried; 0 for none.
        std::uint32_t citationTurn(std::uint32_t token, std::uint32_t from, std::uint32_t to) const {
            std::uint32_t turn = 0;
            if (auto it = r_.citations_.find(token); it != r_.citations_.end())
                for (const auto& c : it->second)
                    if (c.begin < to && c.end > from) turn = std::max(turn, c.turn);
            return turn;
        }

        // Whether the rule tries window `key` after the turn `turn` (0: any).
        bool triedAfter(WindowKey key, std::uint32_t turn) const { return turn == 0 || turns_[turn - 1].before(key); }

        // The first window in the rule's order that matches from `start` and that the rule still tries. `glue`
        // is how many words after `start` the nearest word holding a citation of this pass may be (kFar when
        // there is none).
        std::optional<Match> best(std::uint32_t start, std::size_t glue) {
            const auto next = r_.tokens_[start].next;
            if (next == kNone || at_[next].length < 6) return std::nullopt;
            std::optional<Match> found;
            const std::vector<Option> xs = options(start, true);
            for (const auto& x : xs) {
                const auto position = index_.prepend(at_[next], x.word);
                const std::uint32_t whole = position.length; // the first word and the whole words after it
                if (whole + 1 < 8) continue;
                // The last whole word: walk from the nearer end.
                std::uint32_t lastWhole;
                if (whole - 1 == at_[next].length) {
                    lastWhole = lastWord_[next];
                } else if (whole - 1 < at_[next].length - (whole - 1)) {
                    lastWhole = ahead(start, whole - 1);
                } else {
                    lastWhole = lastWord_[next];
                    for (auto drop = at_[next].length - (whole - 1); drop > 0; --drop)
                        lastWhole = r_.tokens_[lastWhole].prev;
                }
                const std::uint32_t xTurn =
                    citationTurn(start, x.bytes, static_cast<std::uint32_t>(r_.tokens_[start].text.size()));
                auto candidate = bestFrom(start, x, position, lastWhole, xTurn, glue);
                if (candidate && (!found || candidate->key.before(found->key))) found = candidate;
            }
            return found;
        }

        // The best window from `start` with first word `x`, whose longest run of whole words after it ends at
        // `lastWhole`: the longest length that matches and is still tried, then the earliest start.
        std::optional<Match> bestFrom(std::uint32_t start, const Option& x, ExcerptIndex::Position position,
                                      std::uint32_t lastWhole, std::uint32_t xTurn, std::size_t glue) {
            const std::uint32_t whole = position.length;
            // The turns of the whole words after the first, when a citation may be among them.
            std::vector<std::uint32_t> innerTurns; // innerTurns[k]: the latest turn among words 1..k
            auto innerTurn = [&](std::uint32_t upTo) -> std::uint32_t { // words 1..upTo
                if (upTo == 0 || glue > upTo) return 0;
                if (innerTurns.empty()) {
                    innerTurns.push_back(0);
                    std::uint32_t turn = 0;
                    auto t = r_.tokens_[start].next;
                    for (std::uint32_t k = 1; k < whole + 1 && t != kNone; ++k, t = r_.tokens_[t].next) {
                        const auto size = static_cast<std::uint32_t>(r_.tokens_[t].text.size());
                        turn = std::max(turn, citationTurn(t, 0, size));
                        innerTurns.push_back(turn);
                    }
                }
                return innerTurns[std::min<std::size_t>(upTo, innerTurns.size() - 1)];
            };
            // Longest first: the whole run and a prefix of the word after it, then the whole run, then shorter.
            for (std::uint32_t length = whole + 1; length >= 8; --length) {
                const std::uint32_t lastToken =
                    length == whole + 1 ? r_.tokens_[lastWhole].next : lastAt(start, lastWhole, whole, length);
                if (lastToken == kNone) continue;
                const std::uint32_t baseTurn = std::max(xTurn, innerTurn(length - 2));
                std::optional<Match> found;
                auto consider = [&](ExcerptIndex::Position content, std::uint32_t to) {
                    const WindowKey key{length, origin_[index_.firstStart(content.state)]};
                    std::uint32_t turn = std::max(baseTurn, citationTurn(lastToken, 0, to));
                    WindowKey usable = key;
                    if (!triedAfter(key, turn)) {
                        // Tried before its citation existed; a later start of the same words may still be tried.
                        const auto& made = turns_[turn - 1];
                        if (made.length != length) return;
                        auto later = index_.startAfter(content.state, made.start,
                                                       [&](std::uint32_t at) { return origin_[at]; });
                        if (!later) return;
                        usable.start = *later;
                    }
                    if (!found || usable.before(found->key)) {
                        const auto& first = r_.tokens_[start];
                        found = Match{usable, start, lastToken, x.bytes, to, first.order, first.version};
                    }
                };
                const auto upToLast = index_.shortened(position, length - 1);
                if (length <= whole) consider(index_.shortened(position, length),
                                              static_cast<std::uint32_t>(r_.tokens_[lastToken].text.size()));
                const std::vector<Option> ys = options(lastToken, false);
                for (const auto& y : ys) {
                    if (auto content = index_.append(upToLast, y.word)) consider(*content, y.bytes);
                }
                if (found) return found;
            }
            return std::nullopt;
        }

        // The word at `length - 1` words after `start`, knowing the word `whole - 1` words after it.
        std::uint32_t lastAt(std::uint32_t start, std::uint32_t lastWhole, std::uint32_t whole,
                             std::uint32_t length) const {
            if (length - 1 < whole - length) return ahead(start, length - 1);
            auto t = lastWhole;
            for (auto drop = whole - length; drop > 0; --drop) t = r_.tokens_[t].prev;
            return t;
        }

        // Queues the start's bound, replacing whatever it had queued.
        void pushBest(std::uint32_t start, std::size_t glue) {
            auto& token = r_.tokens_[start];
            if (queued_.size() < r_.tokens_.size()) queued_.resize(r_.tokens_.size(), 0);
            if (queued_[start]) ++stale_;
            ++token.version;
            queued_[start] = 0;
            if (auto bound = boundOf(start, glue)) {
                queue_.push_back(*bound);
                std::push_heap(queue_.begin(), queue_.end(), Later{});
                queued_[start] = 1;
            }
        }

        std::optional<Match> boundOf(std::uint32_t start, std::size_t glue) const {
            const auto next = r_.tokens_[start].next;
            if (next == kNone || at_[next].length < 6) return std::nullopt;
            Match bound;
            bound.key = {at_[next].length + 2, 0};
            bound.first = start;
            bound.order = r_.tokens_[start].order;
            bound.version = r_.tokens_[start].version;
            bound.glue = static_cast<std::uint32_t>(std::min<std::size_t>(glue, kNone));
            bound.lazy = true;
            return bound;
        }

        bool isStale(const Match& m) const {
            return !r_.tokens_[m.first].alive || r_.tokens_[m.first].version != m.version;
        }

        Match popTop() {
            std::pop_heap(queue_.begin(), queue_.end(), Later{});
            const auto m = queue_.back();
            queue_.pop_back();
            return m;
        }

        // Works out a bound that came to the top: its best window goes back into the queue.
        void evaluate(const Match& bound) {
            queued_[bound.first] = 0;
            if (auto m = best(bound.first, bound.glue == kNone ? kFar : bound.glue)) {
                m->version = bound.version;
                queue_.push_back(*m);
                std::push_heap(queue_.begin(), queue_.end(), Later{});
                queued_[bound.first] = 1;
            }
        }

        // When most of the queue is stale, drops the stale entries at once rather than one by one.
        void compact() {
            if (stale_ < 1024 || 2 * stale_ < queue_.size()) return;
            std::erase_if(queue_, [&](const Match& m) { return isStale(m); });
            std::make_heap(queue_.begin(), queue_.end(), Later{});
            stale_ = 0;
        }

        // Replaces the matches of one window, as ICU replaces all matches of a pattern: from the left, each
        // starting at or after the end of the one before.
        // True when its citations made runs of six that the index lacked: the pass then starts again.
        bool replaceAll(WindowKey key, std::vector<Match>& batch) {
            turns_.push_back(key);
            const auto turn = static_cast<std::uint32_t>(turns_.size());
            batch_ = ++r_.batches_;
            for (auto& m : batch) m.order = r_.tokens_[m.first].order;
            std::sort(batch.begin(), batch.end(), [](const Match& a, const Match& b) {
                return a.order != b.order ? a.order < b.order : a.from < b.from;
            });
            std::vector<Match> chosen;
            for (const auto& m : batch) {
                if (!chosen.empty()) {
                    const auto& last = chosen.back();
                    const auto lastOrder = r_.tokens_[last.last].order;
                    if (m.order < lastOrder || (m.order == lastOrder && m.from < last.to)) continue;
                }
                chosen.push_back(m);
            }
            // From the right, so that a match that ends in the word where the next one starts finds that
            // word's front (which the next replacement keeps) in the word that replaced it.
            std::vector<std::uint32_t> sweeps, made;
            for (std::size_t k = chosen.size(); k-- > 0;) {
                auto& m = chosen[k];
                // The replaced words' entries in the queue go stale.
                for (auto t = m.first;; t = r_.tokens_[t].next) {
                    if (queued_[t]) {
                        queued_[t] = 0;
                        ++stale_;
                    }
                    if (t == m.last) break;
                }
                const auto [first, last, before] =
                    r_.replace(m.first, m.from, m.last, m.to, replacement_, turn, batch_);
                sweeps.push_back(last != kNone ? last : before);
                for (auto t = first; t != kNone; t = r_.tokens_[t].next) {
                    made.push_back(t);
                    if (t == last) break;
                }
                if (k > 0 && chosen[k - 1].last == m.first) chosen[k - 1].last = first;
            }
            if (citationsMadeRuns(made)) return true;
            for (auto from : sweeps) {
                if (r_.tokens_[from].alive) recompute(from);
            }
            return false;
        }

        // After the replacements of a turn: the runs and best windows of the new words, and of the words
        // before them whose runs reached into what was replaced, right to left until a run no longer
        // changes. `from` is the rightmost new word of a replacement, or the word before it when it left
        // none.
        void recompute(std::uint32_t from) {
            if (at_.size() < r_.tokens_.size()) {
                at_.resize(r_.tokens_.size());
                lastWord_.resize(r_.tokens_.size(), kNone);
            }
            std::size_t distance = 0;    // words from the current one to the nearest new word after it
            // Words from the word after the current one to the nearest citation (0 when not known).
            std::size_t citation = 0;
            for (auto t = from; t != r_.head_ && t != kNone; t = r_.tokens_[t].prev) {
                const bool made = r_.tokens_[t].made == batch_;
                distance = made ? 0 : distance + 1;
                const auto old = at_[t];
                computeRun(t);
                // A word's best window can change when its own word is new, or when the run of the word after
                // it changed or reached into the new words.
                if (made) pushBest(t, citation + 1);
                const bool hasCitation = r_.citations_.contains(t);
                citation = hasCitation ? 0 : citation + 1;
                const bool changed = made || !(at_[t] == old) || old.length >= distance || at_[t].length >= distance;
                if (!changed) break;
                const auto before = r_.tokens_[t].prev;
                if (before != r_.head_ && before != kNone && r_.tokens_[before].made != batch_)
                    pushBest(before, citation + 1);
            }
        }

        // The queue's order: the rule's order of windows, a bound before a window with the same key.
        struct Later {
            bool operator()(const Match& a, const Match& b) const {
                if (!(a.key == b.key)) return b.key.before(a.key);
                if (a.lazy != b.lazy) return b.lazy;
                return a.order > b.order;
            }
        };

        Replacer& r_;
        QuoteScratch& scratch_;
        const std::vector<std::uint32_t>& words_;
        ExcerptIndex& index_;
        std::vector<std::uint32_t>& origin_;
        FlatMap& wordSet_;
        std::string_view replacement_;
        std::size_t longestWord_ = 0;
        std::vector<ExcerptIndex::Position>& at_;
        std::vector<std::uint32_t>& lastWord_;
        std::vector<Match>& queue_;         // a heap: the first window in the rule's order on top
        std::vector<std::uint8_t>& queued_; // whether a start has an entry in the queue that is not stale
        std::size_t stale_ = 0;            // entries in the queue known to be stale
        std::vector<WindowKey> turns_;
        std::uint32_t batch_ = 0;
        // The excerpt's runs of six words by their hash, for citationsMadeRuns().
        FlatMap sixIndex_;
        std::vector<std::uint32_t> nextSix_;
        bool sixesIndexed_ = false;
    };

    std::uint32_t newToken(std::string_view text, std::string_view space) {
        Token token;
        token.text = text;
        token.space = space;
        token.folding = text.empty() ? kNone : foldings_.ofWord(text);
        tokens_.push_back(token);
        return static_cast<std::uint32_t>(tokens_.size() - 1);
    }
    void link(std::uint32_t a, std::uint32_t b) {
        tokens_[a].next = b;
        tokens_[b].prev = a;
    }
    std::uint32_t last() const {
        auto t = head_;
        while (tokens_[t].next != kNone) t = tokens_[t].next;
        return t;
    }
    void renumber() {
        std::uint64_t order = 0;
        for (auto t = head_; t != kNone; t = tokens_[t].next) tokens_[t].order = (order += kGap);
    }
    std::string_view keep(std::string s) { return storage_.emplace_back(std::move(s)); }

    static std::uint64_t roll(std::uint64_t h, std::uint32_t w) {
        return (h ^ w) * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
    }

    // The parts of the excerpt that a match can use: a match rests on a run of six whole words that the text
    // holds too, with one word on either side. Marks them in `scratch.keep`; false when there is none. (A
    // citation can make new runs of six; the pass marks what they need when it makes them.)
    bool markShared(const std::vector<std::uint32_t>& words, QuoteScratch& scratch) const {
        auto& runs = scratch.runs;
        runs.reset(tokens_.size());
        std::array<std::uint32_t, 6> window{};
        std::size_t filled = 0;
        for (auto t = tokens_[head_].next; t != kNone; t = tokens_[t].next) {
            for (std::size_t j = 0; j + 1 < window.size(); ++j) window[j] = window[j + 1];
            window.back() = tokens_[t].folding;
            if (++filled < window.size()) continue;
            std::uint64_t h = 0;
            for (auto w : window) h = roll(h, w);
            runs.set(h, 1);
        }
        auto& keep = scratch.keep;
        keep.assign(words.size(), 0);
        bool any = false;
        for (std::size_t k = 0; k + 6 <= words.size(); ++k) {
            std::uint64_t h = 0;
            for (std::size_t j = k; j < k + 6; ++j) h = roll(h, words[j]);
            if (runs.get(h) == kNone) continue;
            any = true;
            for (std::size_t j = k == 0 ? 0 : k - 1; j < std::min(words.size(), k + 7); ++j) keep[j] = 1;
        }
        return any;
    }

    // Replaces the text from byte `from` of word `first` to byte `to` of word `last` by `replacement`;
    // returns the first and last word made from it (none when it left only white space).
    struct Made {
        std::uint32_t first, last, before;
    };
    Made replace(std::uint32_t first, std::uint32_t from, std::uint32_t last, std::uint32_t to,
                 std::string_view replacement, std::uint32_t turn, std::uint32_t batch) {
        const auto before = tokens_[first].prev;
        const auto after = tokens_[last].next;
        const std::string_view head = tokens_[first].text.substr(0, from);
        const std::string_view tail = tokens_[last].text.substr(to);
        // Citations already inside the kept front and back.
        std::vector<Citation> inherited;
        if (auto it = citations_.find(first); it != citations_.end())
            for (const auto& c : it->second)
                if (c.end <= from) inherited.push_back(c);
        const auto replacedAt = static_cast<std::uint32_t>(head.size());
        const auto tailAt = static_cast<std::uint32_t>(head.size() + replacement.size());
        if (auto it = citations_.find(last); it != citations_.end())
            for (const auto& c : it->second)
                if (c.begin >= to) inherited.push_back({c.begin - to + tailAt, c.end - to + tailAt, c.turn});
        inherited.push_back({replacedAt, tailAt, turn});
        const std::string_view space = tokens_[last].space;
        for (auto t = first;; t = tokens_[t].next) {
            tokens_[t].alive = false;
            ++tokens_[t].version;
            citations_.erase(t);
            if (t == last) break;
        }
        const std::string_view made = keep(std::string(head) + std::string(replacement) + std::string(tail));
        // Split what was made into words; white space at its front joins the word before.
        std::vector<std::uint32_t> words;
        std::size_t i = 0, next = 0;
        auto spaceEnd = [&](std::size_t at) {
            while (at < made.size() && isWhiteSpace(cls_, made, at, next)) at = next;
            return at;
        };
        i = spaceEnd(0);
        if (i > 0) tokens_[before].space = keep(std::string(tokens_[before].space) + std::string(made.substr(0, i)));
        while (i < made.size()) {
            std::size_t end = i;
            while (end < made.size() && !isWhiteSpace(cls_, made, end, next)) end = next;
            const std::size_t spaceTo = spaceEnd(end);
            const auto token = newToken(made.substr(i, end - i), made.substr(end, spaceTo - end));
            tokens_[token].made = batch;
            std::vector<Citation> own;
            for (const auto& c : inherited) {
                if (c.begin < end && c.end > i) {
                    own.push_back({static_cast<std::uint32_t>(std::max<std::size_t>(c.begin, i) - i),
                                   static_cast<std::uint32_t>(std::min<std::size_t>(c.end, end) - i), c.turn});
                }
            }
            if (!own.empty()) citations_[token] = std::move(own);
            words.push_back(token);
            i = spaceTo;
        }
        // The white space after the replaced text follows what was made.
        if (words.empty()) {
            tokens_[before].space = keep(std::string(tokens_[before].space) + std::string(space));
        } else {
            auto& lastMade = tokens_[words.back()];
            lastMade.space = keep(std::string(lastMade.space) + std::string(space));
        }
        // Into the list, with orders between the neighbours'.
        auto prev = before;
        for (auto w : words) {
            link(prev, w);
            prev = w;
        }
        tokens_[prev].next = after;
        if (after != kNone) tokens_[after].prev = prev;
        const std::uint64_t low = tokens_[before].order;
        const std::uint64_t high = after == kNone ? low + (words.size() + 1) * kGap : tokens_[after].order;
        if (high - low <= words.size()) {
            renumber();
        } else {
            const std::uint64_t step = (high - low) / (words.size() + 1);
            for (std::size_t k = 0; k < words.size(); ++k) tokens_[words[k]].order = low + (k + 1) * step;
        }
        if (words.empty()) return {kNone, kNone, before};
        return {words.front(), words.back(), before};
    }

    static constexpr std::uint64_t kGap = 1ULL << 32;

    const CharClasses& cls_;
    Foldings& foldings_;
    std::vector<Token>& tokens_;
    std::deque<std::string> storage_;
    std::unordered_map<std::uint32_t, std::vector<Citation>> citations_; // of this pass's replacements
    std::uint32_t head_ = kNone;
    std::uint32_t batches_ = 0;

public:
    void startPass() { citations_.clear(); }
};

} // namespace

void detail::prepareQuoteTables() { caseFolding(); }

std::string replaceVerbatimQuotes(std::string_view input, const std::vector<EvidenceExcerpt>& excerpts) {
    std::string storage, excerptStorage;
    // Outside text that reached the AI may carry malformed bytes; the rule sees the text as valid UTF-8.
    const std::string_view text = validUtf8(input, storage);
    std::optional<Replacer> replacer;
    const auto& cls = classes();
    auto& scratch = quoteScratch();
    for (const auto& excerpt : excerpts) {
        const std::string_view excerptText = validUtf8(excerpt.text, excerptStorage);
        // The excerpt's words: runs of characters other than white space.
        auto& words = scratch.excerptWords;
        words.clear();
        for (std::size_t i = 0, next = 0; i < excerptText.size();) {
            if (isWhiteSpace(cls, excerptText, i, next)) {
                i = next;
                continue;
            }
            std::size_t end = i;
            while (end < excerptText.size() && !isWhiteSpace(cls, excerptText, end, next)) end = next;
            words.push_back(excerptText.substr(i, end - i));
            i = end;
        }
        if (words.size() < 8) continue;
        if (!replacer) replacer.emplace(text);
        auto& ids = scratch.excerptIds;
        ids.clear();
        for (auto w : words) ids.push_back(replacer->foldings().ofWord(w));
        const std::string replacement =
            excerpt.leftOut == true ? std::string(leftOutQuoteNote) : "[" + excerpt.id + "]";
        replacer->startPass();
        replacer->apply(ids, replacement);
    }
    std::string out = replacer ? replacer->text() : std::string(text);
    scratch.release();
    return out;
}

} // namespace bw::UntrustedEvidence
