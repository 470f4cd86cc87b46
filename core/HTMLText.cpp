#include "core/HTMLText.h"

#include "base/Regex.h"
#include "base/Text.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace bw::HTMLText {

namespace {

// Each step below is the single left-to-right pass of one pattern:
//   elements without text  (?is)<(script|style|noscript|svg)\b.*?</\1>
//   comments               (?s)<!--.*?-->
//   tags                   <[^>]+>
//   white space            \s+
// except that what an element's tag holds in a quoted attribute value is part of the value in all three
// steps: a ">" there ends no tag, and "<!--", "<script>" or "</script>" there open or close nothing. One
// reader of tags (`TagReader`) tells each step where those values are.
// Run as regular expressions, the first three go quadratic on hostile input: every opening with no close
// after it searches on to the end of the text. Here every closing tag is found once, up front, so each step
// stays linear. Element names written in ASCII are recognised directly; a name with other characters near it
// (which ICU's case folding may still match, "ſcript" for one) is left to ICU on a short window, with its time
// limit as a backstop.

constexpr std::array<std::string_view, 4> elementNames = {"script", "style", "noscript", "svg"};
// Bytes enough for any element name as ICU may match it, and the character after it.
constexpr std::size_t windowBytes = 64;

Regex::Options backstop() {
    Regex::Options options;
    options.caseInsensitive = true;
    options.timeLimit = 1000;
    return options;
}

const Regex& openingPattern() {
    static const Regex pattern(R"(^<(script|style|noscript|svg)\b)", backstop());
    return pattern;
}

const Regex& closingPattern() {
    static const Regex pattern(R"(^</(script|style|noscript|svg)>)", backstop());
    return pattern;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Which element a name that ICU matched without regard to case is.
std::optional<std::size_t> elementIndex(std::string_view name) {
    for (std::size_t i = 0; i < elementNames.size(); ++i) {
        if (text::equalsIgnoringCase(name, elementNames[i])) return i;
    }
    return std::nullopt;
}

struct Tag {
    std::size_t element = 0;
    std::size_t end = 0; // just after the name (an opening tag) or after ">" (a closing tag)
};

// ICU's verdict on a window of the text starting at `at`.
std::optional<Tag> confirm(const Regex& pattern, std::string_view source, std::size_t at) {
    std::size_t end = std::min(source.size(), at + windowBytes);
    while (end < source.size() && (static_cast<unsigned char>(source[end]) & 0xC0) == 0x80) ++end;
    try {
        const auto match = pattern.firstMatch(source.substr(at, end - at));
        if (!match) return std::nullopt;
        const auto element = elementIndex(match->group(1));
        if (!element) return std::nullopt;
        return Tag{*element, at + match->end};
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The element name at `from` written in ASCII, or whether ICU must decide: nothing at all when no name can
// start here, `needsIcu` when a character beyond ASCII comes while a name is still possible.
struct NameScan {
    std::optional<std::size_t> element;
    std::size_t end = 0;
    bool needsIcu = false;
};

NameScan scanName(std::string_view source, std::size_t from) {
    NameScan scan;
    for (std::size_t i = 0; i < elementNames.size(); ++i) {
        const std::string_view name = elementNames[i];
        std::size_t k = 0;
        while (k < name.size() && from + k < source.size()) {
            const char c = source[from + k];
            if (!isAscii(c)) {
                scan.needsIcu = true; // folding may still turn it into the rest of the name
                break;
            }
            if (asciiLower(c) != name[k]) break;
            ++k;
        }
        if (k == name.size()) {
            scan.element = i;
            scan.end = from + k;
            return scan; // no two names share a prefix that is a whole name
        }
    }
    return scan;
}

std::optional<Tag> openingAt(std::string_view source, std::size_t at) {
    const NameScan scan = scanName(source, at + 1);
    if (scan.element) {
        if (scan.end == source.size()) return Tag{*scan.element, scan.end};
        const char next = source[scan.end];
        if (!isAscii(next)) return confirm(openingPattern(), source, at); // a mark or a letter beyond ASCII
        if (isAsciiWord(next)) return std::nullopt;                      // "scripts" is no script
        return Tag{*scan.element, scan.end};
    }
    if (scan.needsIcu) return confirm(openingPattern(), source, at);
    return std::nullopt;
}

std::optional<Tag> closingAt(std::string_view source, std::size_t at) {
    const NameScan scan = scanName(source, at + 2);
    if (scan.element) {
        if (scan.end < source.size() && source[scan.end] == '>') return Tag{*scan.element, scan.end + 1};
        return std::nullopt;
    }
    if (scan.needsIcu) return confirm(closingPattern(), source, at);
    return std::nullopt;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The characters between the quotes of one quoted attribute value.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// Where the tag that opens at `open` ends: at its first ">" outside a quoted attribute value, so a value that
// holds ">" (JSON with markup in a data attribute) stays inside the tag. Only an element's tag (a letter or
// "/" after "<") has attributes; any other tag ends at its first ">". A quote that nothing closes marks no
// value, there or after it (`unclosed` remembers it), and the tag then also ends at its first ">". Gives npos
// when no ">" follows. The quoted values of the tag go to `values`.
std::size_t tagEnd(std::string_view source, std::size_t open, std::array<bool, 2>& unclosed,
                   std::vector<Span>& values) {
    values.clear();
    const std::size_t first = source.find('>', open + 1);
    if (first == std::string_view::npos) return first;
    const bool element = open + 1 < source.size() && (isAsciiLetter(source[open + 1]) || source[open + 1] == '/');
    if (!element) return first;
    for (std::size_t at = open + 1; at < source.size(); ++at) {
        const char c = source[at];
        if (c == '>') return at;
        if (c != '=') continue;
        std::size_t value = at + 1;
        while (value < source.size() && isTagSpace(source[value])) ++value;
        if (value == source.size()) break;
        const char quote = source[value];
        if (quote != '"' && quote != '\'') {
            at = value - 1;
            continue;
        }
        bool& never = unclosed[quote == '"' ? 0 : 1];
        const std::size_t close = never ? std::string_view::npos : source.find(quote, value + 1);
        if (close == std::string_view::npos) {
            never = true;
            break;
        }
        values.push_back(Span{value + 1, close});
        at = close;
    }
    values.clear(); // the tag ended at its first ">", which may lie inside what looked like a value
    return first;
}

// Reads the tags of a text from left to right as the tag step reads them, so that every step knows which
// characters lie inside a quoted attribute value: markup written there ("<!--", "<script>", "</style>") is
// part of the value, not markup. Asked about positions in ascending order; after a step removes a stretch,
// reading starts afresh behind it.
class TagReader {
public:
    explicit TagReader(std::string_view source) : source_(source) {}

    // Reads the next tag, one that opens at or before `limit`; false when there is none (yet).
    bool readNext(std::size_t limit = std::string_view::npos) {
        if (tag_) {
            next_ = tagEnd_ + 1;
            tag_ = false;
        }
        while (!done_) {
            const std::size_t open = source_.find('<', next_);
            if (open == std::string_view::npos) break;
            if (open > limit) return false;
            const std::size_t end = tagEnd(source_, open, unclosed_, values_);
            if (end == std::string_view::npos) break; // no later "<" is closed either
            if (end == open + 1) {                    // "<>" is no tag; the ">" stays text
                next_ = end;
                continue;
            }
            tag_ = true;
            tagOpen_ = open;
            tagEnd_ = end;
            return true;
        }
        done_ = true;
        return false;
    }

    std::size_t open() const { return tagOpen_; }
    std::size_t end() const { return tagEnd_; }

    // Whether `at` lies inside a quoted attribute value of the tag that holds it.
    bool inQuotedValue(std::size_t at) {
        while (!tag_ || tagEnd_ < at) {
            if (!readNext(at)) return false;
        }
        return at >= tagOpen_ && insideValue(at);
    }

    // Whether `at` lies inside a quoted value of the tag that opens at `open`, the tag read last.
    bool inValueOfTag(std::size_t open, std::size_t at) const {
        return tag_ && tagOpen_ == open && at <= tagEnd_ && insideValue(at);
    }

    void restart(std::size_t from) {
        tag_ = false;
        next_ = from;
    }

private:
    bool insideValue(std::size_t at) const {
        for (const Span& value : values_) {
            if (at >= value.begin && at < value.end) return true;
        }
        return false;
    }

    std::string_view source_;
    std::size_t next_ = 0; // where the next tag is looked for
    bool tag_ = false;     // whether a tag has been read and not yet passed
    bool done_ = false;
    std::size_t tagOpen_ = 0;
    std::size_t tagEnd_ = 0;
    std::vector<Span> values_; // the quoted values of the tag read last
    std::array<bool, 2> unclosed_{};
};

std::string removeElements(const std::string& source) {
    // Every closing tag of each element, in text order, and how far each list has been passed.
    struct Closing {
        std::size_t begin;
        std::size_t end;
    };
    std::array<std::vector<Closing>, elementNames.size()> closings;
    bool anyClosing = false;
    for (std::size_t at = source.find("</"); at != std::string::npos; at = source.find("</", at + 1)) {
        if (auto closing = closingAt(source, at)) {
            closings[closing->element].push_back(Closing{at, closing->end});
            anyClosing = true;
        }
    }
    if (!anyClosing) return source;
    std::array<std::size_t, elementNames.size()> passed{};

    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0; // everything before this offset is in `out` or was removed
    TagReader tags(source);
    for (std::size_t at = source.find('<'); at != std::string::npos; at = source.find('<', at + 1)) {
        if (at < copied || tags.inQuotedValue(at)) continue;
        const auto opening = openingAt(source, at);
        if (!opening) continue;
        const auto& candidates = closings[opening->element];
        std::size_t& next = passed[opening->element];
        // Openings come in text order, so a closing tag passed over here never serves a later opening. One
        // written in a quoted value of the opening tag itself closes nothing.
        while (next < candidates.size() &&
               (candidates[next].begin < opening->end || tags.inValueOfTag(at, candidates[next].begin))) {
            ++next;
        }
        if (next == candidates.size()) continue; // never closed: only its tag goes, in the tag step
        out.append(source, copied, at - copied);
        out += ' ';
        copied = candidates[next].end;
        at = copied - 1;
        tags.restart(copied);
    }
    out.append(source, copied);
    return out;
}

std::string removeComments(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0;
    TagReader tags(source);
    for (std::size_t open = source.find("<!--"); open != std::string::npos; open = source.find("<!--", open + 1)) {
        if (open < copied || tags.inQuotedValue(open)) continue;
        const std::size_t close = source.find("-->", open + 4);
        if (close == std::string::npos) break; // no later comment can close either
        out.append(source, copied, open - copied);
        out += ' ';
        copied = close + 3;
        open = copied - 1;
        tags.restart(copied);
    }
    out.append(source, copied);
    return out;
}

std::string removeTags(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0;
    TagReader tags(source);
    while (tags.readNext()) {
        out.append(source, copied, tags.open() - copied);
        out += ' ';
        copied = tags.end() + 1;
    }
    out.append(source, copied);
    return out;
}

struct Entity {
    std::string_view name;
    char replacement;
};
constexpr std::array<Entity, 6> entities = {{
    {"&amp;", '&'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&#39;", '\''},
    {"&nbsp;", ' '},
}};

// One left-to-right pass, so text that encodes an entity ("&amp;lt;") is decoded once.
std::string decodeEntities(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0;
    std::size_t at = source.find('&');
    while (at != std::string::npos) {
        const std::string_view rest = std::string_view(source).substr(at);
        std::size_t next = at + 1;
        for (const auto& entity : entities) {
            if (text::startsWith(rest, entity.name)) {
                out.append(source, copied, at - copied);
                out += entity.replacement;
                copied = next = at + entity.name.size();
                break;
            }
        }
        at = source.find('&', next);
    }
    out.append(source, copied);
    return out;
}

// Decodes one code point of valid UTF-8 at i and moves i past it.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return c;
}

std::string validUtf8(std::string_view s) {
    if (text::isValidUtf8(s)) return std::string(s);
    return text::toUtf8(text::toUtf32(s));
}

std::string collapse(std::string_view valid) {
    std::string out;
    out.reserve(valid.size());
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < valid.size()) {
        const std::size_t start = i;
        const char byte = valid[i];
        bool space = false;
        if (isAscii(byte)) {
            space = byte == ' ' || (byte >= '\t' && byte <= '\r');
            ++i;
        } else {
            // The white space set equals ICU's \s (Unicode White_Space) and the trimmed set alike.
            space = text::isWhitespaceOrNewline(decode(valid, i));
        }
        if (space) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.empty()) out += ' ';
        pendingSpace = false;
        out.append(valid, start, i - start);
    }
    return out;
}

} // namespace

std::string plainText(std::string_view html) {
    std::string current = validUtf8(html);
    current = removeElements(current);
    current = removeComments(current);
    current = removeTags(current);
    current = decodeEntities(current);
    return collapse(current);
}

std::string collapseWhitespace(std::string_view text) {
    return collapse(validUtf8(text));
}

} // namespace bw::HTMLText
