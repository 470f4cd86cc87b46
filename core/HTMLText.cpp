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
// Run as regular expressions, the first three go quadratic on hostile input: every opening with no close
// after it searches on to the end of the text. Here each closing is searched for at most once, so every step
// stays linear. ICU still recognises the element names (its case folding and its \b), with its time limit as
// a backstop; if it ever runs out, the elements stay and only their tags are removed.

constexpr std::array<std::string_view, 4> elementNames = {"script", "style", "noscript", "svg"};

Regex::Options backstop() {
    Regex::Options options;
    options.caseInsensitive = true;
    options.timeLimit = 1000;
    return options;
}

const Regex& openingTags() {
    static const Regex pattern(R"(<(script|style|noscript|svg)\b)", backstop());
    return pattern;
}

const Regex& closingTags() {
    static const Regex pattern(R"(</(script|style|noscript|svg)>)", backstop());
    return pattern;
}

// Which element a name that ICU matched without regard to case is.
std::optional<std::size_t> elementIndex(std::string_view name) {
    for (std::size_t i = 0; i < elementNames.size(); ++i) {
        if (text::equalsIgnoringCase(name, elementNames[i])) return i;
    }
    return std::nullopt;
}

std::string removeElements(const std::string& source) {
    std::vector<Regex::Match> openings;
    std::vector<Regex::Match> closings;
    try {
        openings = openingTags().allMatches(source);
        if (openings.empty()) return source;
        closings = closingTags().allMatches(source);
    } catch (const Error&) {
        return source;
    }
    // Closing tags of each element in text order, and how far each list has been searched.
    std::array<std::vector<const Regex::Match*>, elementNames.size()> closingsOf;
    for (const auto& closing : closings) {
        if (auto index = elementIndex(closing.group(1))) closingsOf[*index].push_back(&closing);
    }
    std::array<std::size_t, elementNames.size()> searched{};

    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0; // everything before this offset is in `out` or was removed
    for (const auto& opening : openings) {
        if (opening.begin < copied) continue; // inside an element already removed
        const auto index = elementIndex(opening.group(1));
        if (!index) continue;
        const auto& candidates = closingsOf[*index];
        std::size_t& next = searched[*index];
        // Openings come in text order, so a closing tag passed over here never serves a later opening.
        while (next < candidates.size() && candidates[next]->begin < opening.end) ++next;
        if (next == candidates.size()) continue; // never closed: only its tag goes, in the tag step
        out.append(source, copied, opening.begin - copied);
        out += ' ';
        copied = candidates[next]->end;
    }
    out.append(source, copied);
    return out;
}

std::string removeComments(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0;
    while (true) {
        const std::size_t open = source.find("<!--", copied);
        if (open == std::string::npos) break;
        const std::size_t close = source.find("-->", open + 4);
        if (close == std::string::npos) break; // no later comment can close either
        out.append(source, copied, open - copied);
        out += ' ';
        copied = close + 3;
    }
    out.append(source, copied);
    return out;
}

std::string removeTags(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = source.find('<', from);
        if (open == std::string::npos) break;
        const std::size_t close = source.find('>', open + 1);
        if (close == std::string::npos) break; // no later "<" can be closed either
        if (close == open + 1) {               // "<>" is no tag; the ">" stays text
            from = close;
            continue;
        }
        out.append(source, copied, open - copied);
        out += ' ';
        copied = from = close + 1;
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
        // The white space set equals ICU's \s (Unicode White_Space) and the trimmed set alike.
        if (text::isWhitespaceOrNewline(decode(valid, i))) {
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
