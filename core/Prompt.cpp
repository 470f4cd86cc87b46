#include "core/Prompt.h"

#include "base/Text.h"
#include "core/Sentences.h"
#include "core/UntrustedMaterial.h"

#include <map>
#include <mutex>
#include <ostream>
#include <utility>

#include <unicode/uchar.h>

namespace bw {

// The one way cleaned text becomes a piece of a prompt, open only to the forms below.
struct PromptPieces {
    static Prompt cleaned(std::string text) { return Prompt(Prompt::Cleaned{}, std::move(text)); }
};

namespace {

std::string taggedText(std::string_view text) {
    const std::u32string points = text::toUtf32(text);
    const auto isOpener = [](char32_t c) { return c == U'<' || c == U'\uFF1C' || c == U'\uFE64'; };
    const auto isCloser = [](char32_t c) { return c == U'>' || c == U'\uFF1E' || c == U'\uFE65'; };
    const auto isSlash = [](char32_t c) {
        return c == U'/' || c == U'\u2215' || c == U'\uFF0F' || c == U'\u2044' || c == U'\u29F8';
    };
    // Blanks and line breaks, and the invisible characters a reader skips over.
    const auto isBlank = [](char32_t c) {
        return text::isWhitespaceOrNewline(c) || u_iscntrl(static_cast<UChar32>(c)) ||
               u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    };
    const auto isNameStart = [](char32_t c) { return c == U'_' || u_isalpha(static_cast<UChar32>(c)); };
    const auto isNamePart = [&](char32_t c) {
        return isNameStart(c) || u_isdigit(static_cast<UChar32>(c)) || c == U'-' || c == U'.' || c == U':';
    };
    // Whether the opener at `at` begins what a model could read as a tag: a name straight after it, a slash
    // before a name (blanks allowed on both sides of the slash), or blanks, a name and the closing ">".
    const auto opensTag = [&](std::size_t at) {
        std::size_t i = at + 1;
        while (i < points.size() && isBlank(points[i])) ++i;
        const bool spaced = i > at + 1;
        if (i < points.size() && isSlash(points[i])) {
            ++i;
            while (i < points.size() && isBlank(points[i])) ++i;
            return i < points.size() && isNameStart(points[i]);
        }
        if (i == points.size() || !isNameStart(points[i])) return false;
        if (!spaced) return true;
        while (i < points.size() && isNamePart(points[i])) ++i;
        while (i < points.size() && isBlank(points[i])) ++i;
        return i < points.size() && (isCloser(points[i]) || isSlash(points[i]));
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (isOpener(points[i]) && opensTag(i)) {
            out += "&lt;";
        } else {
            text::appendUtf8(out, points[i]);
        }
    }
    return out;
}

std::string outsideText(const OutsideText& text) {
    return taggedText(UntrustedEvidence::neutralizeText(text.uncleaned()));
}

// Every line break a blank.
std::string oneLine(const std::string& cleaned) {
    std::string out;
    out.reserve(cleaned.size());
    for (std::size_t i = 0; i < cleaned.size();) {
        const auto b = static_cast<unsigned char>(cleaned[i]);
        if (b >= 0x0A && b <= 0x0D) {
            out += ' ';
            ++i;
        } else if (cleaned.compare(i, 2, "\u0085") == 0) {
            out += ' ';
            i += 2;
        } else if (cleaned.compare(i, 3, "\u2028") == 0 || cleaned.compare(i, 3, "\u2029") == 0) {
            out += ' ';
            i += 3;
        } else {
            out += cleaned[i++];
        }
    }
    return out;
}

std::string inlinedText(const OutsideText& text) { return oneLine(outsideText(text)); }

} // namespace

Prompt Prompt::joined(const std::vector<Prompt>& pieces, const Prompt& separator) {
    Prompt out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

// Trimming a piece and ending it with a full stop keep what cleaning made of it.
Prompt Prompt::sentences(const std::vector<Prompt>& pieces) {
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (const Prompt& piece : pieces) texts.emplace_back(piece.view());
    return Prompt(Cleaned{}, Sentences::joined(texts));
}

const std::string& Prompt::text() const {
    if (text_) return *text_;
    // A literal's text, made once per literal of the program and kept, so that reading a prompt changes
    // nothing in it and stays safe from any thread.
    static std::mutex guard;
    static std::map<std::pair<const char*, std::size_t>, std::string> literals;
    const std::lock_guard lock(guard);
    return literals.try_emplace({literal_.data(), literal_.size()}, literal_).first->second;
}

std::ostream& operator<<(std::ostream& out, const Prompt& prompt) { return out << prompt.view(); }

namespace PromptText {

Prompt tagged(const OwnerText& text) { return PromptPieces::cleaned(taggedText(text.text())); }

Prompt tagged(const AIText& text) { return PromptPieces::cleaned(taggedText(text.written())); }

Prompt inlined(const AIText& text) { return PromptPieces::cleaned(oneLine(taggedText(text.written()))); }

Prompt line(const OwnerOrAIText& text) {
    if (const auto* owners = std::get_if<OwnerText>(&text)) return Prompt(*owners);
    return inlined(std::get<AIText>(text));
}

Prompt taggedLine(const OwnerOrAIText& text) {
    if (const auto* owners = std::get_if<OwnerText>(&text)) return tagged(*owners);
    return inlined(std::get<AIText>(text));
}

Prompt outside(const OutsideText& text) { return PromptPieces::cleaned(outsideText(text)); }

Prompt material(const OutsideText& text) {
    return PromptPieces::cleaned(taggedText(UntrustedEvidence::neutralizeWholeText(text.uncleaned())));
}

Prompt inlined(const OutsideText& text) { return PromptPieces::cleaned(inlinedText(text)); }

Prompt attribute(const OutsideText& text) {
    return PromptPieces::cleaned(text::replaceAll(inlinedText(text), "\"", "&quot;"));
}

std::optional<Prompt> evidenceBlock(std::string_view id, UntrustedEvidence::Source source, const OutsideText& name,
                                    const OutsideText& text) {
    // The block's own markers are comments, which tagged() leaves alone; its quoted lines cannot open a tag.
    auto block = UntrustedEvidence::quotedBlock(id, source, name.uncleaned(), text.uncleaned());
    if (!block) return std::nullopt;
    return PromptPieces::cleaned(taggedText(*block));
}

} // namespace PromptText

} // namespace bw
