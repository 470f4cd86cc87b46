#include "core/SpecExporter.h"

#include "base/Text.h"
#include "core/DesignBrief.h"
#include "core/UntrustedEvidence.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace bw {

std::string_view storedValue(SpecFormat format) {
    switch (format) {
    case SpecFormat::specKit: return "specKit";
    case SpecFormat::kiro: return "kiro";
    }
    return "specKit";
}

std::optional<SpecFormat> parseSpecFormat(std::string_view text) { return parseStored<SpecFormat>(text); }

std::string title(SpecFormat format) {
    switch (format) {
    case SpecFormat::specKit: return "GitHub Spec Kit (spec.md)";
    case SpecFormat::kiro: return "Kiro (requirements, design, tasks)";
    }
    return {};
}

namespace SpecExporter {

namespace {

using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

constexpr std::size_t slugLimit = 60;

// ---- Text forms ----

std::string oneLine(std::string_view input) {
    Texts pieces;
    for (auto& piece : text::splitLines(input)) {
        if (!piece.empty()) pieces.push_back(text::trimWhitespace(piece));
    }
    return text::trimWhitespace(text::join(pieces, " "));
}

Texts cleaned(const Texts& items) {
    Texts out;
    for (const auto& item : items) {
        auto line = oneLine(item);
        if (!line.empty()) out.push_back(std::move(line));
    }
    return out;
}

Texts orEmpty(const std::optional<Texts>& items) { return items.value_or(Texts{}); }

// ---- Building blocks ----

void dropTrailingEmpty(Lines& lines) {
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
}

void appendSection(Lines& lines, std::string_view heading, const Lines& body) {
    if (body.empty()) return;
    lines.emplace_back(heading);
    lines.emplace_back();
    lines.insert(lines.end(), body.begin(), body.end());
    lines.emplace_back();
}

Lines proseParts(const std::vector<std::pair<std::string_view, std::string>>& parts) {
    Lines lines;
    for (const auto& [heading, body] : parts) {
        auto trimmed = text::trimWhitespaceAndNewlines(body);
        if (trimmed.empty()) continue;
        lines.emplace_back(heading);
        lines.emplace_back();
        lines.push_back(std::move(trimmed));
        lines.emplace_back();
    }
    dropTrailingEmpty(lines);
    return lines;
}

Lines experienceBlocks(const std::vector<BriefExperience>& entries) {
    Lines lines;
    for (const auto& entry : entries) {
        auto description = text::trimWhitespaceAndNewlines(entry.description);
        if (description.empty()) continue;
        lines.push_back("### " + oneLine(entry.platform));
        lines.emplace_back();
        lines.push_back(std::move(description));
        lines.emplace_back();
    }
    dropTrailingEmpty(lines);
    return lines;
}

Lines checklistGroups(const std::vector<std::pair<std::string_view, Texts>>& groups, std::string_view prefix) {
    Lines lines;
    for (const auto& [heading, items] : groups) {
        if (items.empty()) continue;
        lines.emplace_back(heading);
        lines.emplace_back();
        for (const auto& item : items) lines.push_back(std::string(prefix) + item);
        lines.emplace_back();
    }
    dropTrailingEmpty(lines);
    return lines;
}

Lines bullets(const Texts& items) {
    Lines lines;
    for (const auto& item : cleaned(items)) lines.push_back("- " + item);
    return lines;
}

std::string dayText(Date date, const Calendar& calendar) {
    const auto c = calendar.components(date);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
}

void appendHeader(Lines& lines, std::string titleLine, const DesignBrief& brief, const std::string& day) {
    lines.push_back(std::move(titleLine));
    lines.emplace_back();
    lines.push_back("- **Product**: " + oneLine(brief.productName));
    lines.push_back("- **Brief version**: " + std::to_string(brief.version));
    lines.push_back("- **Date**: " + day);
    lines.emplace_back("- **Source**: Exported from Brackenwright");
    lines.emplace_back();
}

std::string finish(const Lines& lines) { return text::trimWhitespaceAndNewlines(text::join(lines, "\n")) + "\n"; }

// ---- Word matching ----

const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> words = {
        "about", "after", "also",    "been",   "before", "brief", "each",  "from", "have",  "into",   "must", "only",
        "phase", "product", "products", "should", "show", "shows", "test", "tests", "than", "that", "their", "them",
        "then",  "they",  "this",    "unit",   "verify", "when",  "where", "which", "will", "with"};
    return words;
}

bool isLetterOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::set<std::string> wordsOf(std::string_view input) {
    std::set<std::string> words;
    std::u32string current;
    auto flush = [&] {
        if (current.size() >= 4) {
            auto word = text::toUtf8(current);
            if (!stopWords().contains(word)) words.insert(std::move(word));
        }
        current.clear();
    };
    for (char32_t c : text::toUtf32(text::lowercased(input))) {
        if (isLetterOrNumber(c)) {
            current.push_back(c);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// The index of the candidate sharing the most words with the text, at least `threshold`; the earlier on ties.
std::optional<std::size_t> bestMatch(std::string_view input, const std::vector<std::set<std::string>>& candidates,
                                     std::size_t threshold) {
    const auto words = wordsOf(input);
    std::optional<std::size_t> best;
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::size_t count = 0;
        for (const auto& word : candidates[i]) count += words.contains(word) ? 1 : 0;
        if (count >= threshold && (!best || count > bestCount)) {
            best = i;
            bestCount = count;
        }
    }
    return best;
}

std::vector<std::set<std::string>> wordSets(const Texts& texts) {
    std::vector<std::set<std::string>> sets;
    sets.reserve(texts.size());
    for (const auto& t : texts) sets.push_back(wordsOf(t));
    return sets;
}

// Each item attached to its best target at the threshold; the unattached items in order.
std::pair<std::vector<Texts>, Texts> attach(const Texts& items, const Texts& targets, std::size_t threshold) {
    std::vector<Texts> attached(targets.size());
    Texts leftover;
    const auto targetWords = wordSets(targets);
    for (const auto& item : items) {
        if (auto match = bestMatch(item, targetWords, threshold)) {
            attached[*match].push_back(item);
        } else {
            leftover.push_back(item);
        }
    }
    return {attached, leftover};
}

// ---- User stories ----

std::string shortPlatform(std::string_view platform) {
    static const std::u32string stops = U"\u2013\u2014-:(";
    auto codePoints = text::toUtf32(platform);
    auto end = codePoints.find_first_of(stops);
    if (end != std::u32string::npos) codePoints.resize(end);
    return oneLine(text::toUtf8(codePoints));
}

std::string userStory(const std::string& requirement, const DesignBrief& brief) {
    const auto& entries = brief.content.experience;
    std::optional<std::string> platform;
    if (!entries.empty()) {
        std::vector<std::set<std::string>> candidates;
        for (const auto& entry : entries) candidates.push_back(wordsOf(entry.platform + " " + entry.description));
        auto match = bestMatch(requirement, candidates, 1);
        platform = entries[match.value_or(0)].platform;
    }

    std::string person = "a user";
    if (platform) {
        auto shortName = shortPlatform(*platform);
        if (!shortName.empty()) {
            const auto first = text::lowercased(text::toUtf8(text::toUtf32(shortName).substr(0, 1)));
            const bool vowel = first == "a" || first == "e" || first == "i" || first == "o" || first == "u";
            person = std::string(vowel ? "an " : "a ") + shortName + " user";
        }
    }

    auto goal = oneLine(brief.content.goal);
    if (auto stop = goal.find(". "); stop != std::string::npos) goal = goal.substr(0, stop) + ".";
    const std::string clause = goal.empty() ? "." : ", so that I can reach this goal: " + goal;

    return "**User Story:** As " + person + " of " + oneLine(brief.productName) + ", I want this requirement met" +
           clause;
}

// ---- Files ----

Lines overview(const BriefContent& content) {
    return proseParts({{"### Problem", content.problem}, {"### Goal", content.goal}});
}

std::string requirementsFile(const DesignBrief& brief, const std::string& day) {
    const auto& content = brief.content;
    Lines lines;
    appendHeader(lines, "# Requirements Document", brief, day);
    appendSection(lines, "## Introduction", overview(content));

    const Texts requirements = cleaned(content.requirements);
    const auto [attached, leftover] = attach(cleaned(content.acceptanceCriteria), requirements, 2);
    Lines body;
    auto criteriaBlock = [&](const Texts& criteria) {
        body.emplace_back("#### Acceptance Criteria");
        body.emplace_back();
        for (std::size_t i = 0; i < criteria.size(); ++i) body.push_back(std::to_string(i + 1) + ". " + criteria[i]);
        body.emplace_back();
    };
    for (std::size_t i = 0; i < requirements.size(); ++i) {
        body.push_back("### Requirement " + std::to_string(i + 1));
        body.emplace_back();
        body.push_back(requirements[i]);
        body.emplace_back();
        body.push_back(userStory(requirements[i], brief));
        body.emplace_back();
        criteriaBlock(attached[i].empty() ? Texts{requirements[i]} : attached[i]);
    }
    if (!leftover.empty()) {
        body.push_back("### Requirement " + std::to_string(requirements.size() + 1));
        body.emplace_back();
        body.emplace_back("Overall acceptance for this work.");
        body.emplace_back();
        body.push_back(userStory("", brief));
        body.emplace_back();
        criteriaBlock(leftover);
    }
    dropTrailingEmpty(body);
    appendSection(lines, "## Requirements", body);
    return finish(lines);
}

std::string designFile(const DesignBrief& brief, const std::string& day) {
    const auto& content = brief.content;
    Lines lines;
    appendHeader(lines, "# Design Document", brief, day);
    appendSection(lines, "## Overview", overview(content));
    appendSection(lines, "## Experience", experienceBlocks(content.experience));
    appendSection(lines, "## Affected Areas", bullets(content.affectedAreas));
    auto sequencing = text::trimWhitespaceAndNewlines(content.sequencing);
    if (!sequencing.empty()) appendSection(lines, "## Sequencing", {sequencing});
    appendSection(lines, "## Open Questions", bullets(orEmpty(content.openQuestions)));
    appendSection(lines, "## Out of Scope", bullets(content.nonGoals));
    return finish(lines);
}

std::string tasksFile(const DesignBrief& brief, const std::string& day) {
    const auto& content = brief.content;
    const Texts phases = cleaned(orEmpty(content.buildPhases));
    const Texts tests = cleaned(orEmpty(content.testPlan));

    std::vector<std::pair<std::string, Texts>> tasks;
    Texts leftover;
    if (phases.empty()) {
        tasks.emplace_back("Build what the requirements describe", cleaned(content.requirements));
        leftover = tests;
    } else {
        auto [attached, unmatched] = attach(tests, phases, 2);
        for (std::size_t i = 0; i < phases.size(); ++i) tasks.emplace_back(phases[i], attached[i]);
        leftover = std::move(unmatched);
    }
    if (!leftover.empty()) tasks.emplace_back("Verification", leftover);

    Lines body;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        body.push_back("- [ ] " + std::to_string(i + 1) + ". " + tasks[i].first);
        for (const auto& item : tasks[i].second) body.push_back("  - " + item);
    }

    Lines lines;
    appendHeader(lines, "# Implementation Plan", brief, day);
    appendSection(lines, "## Tasks", body);
    return finish(lines);
}

std::string specFile(const DesignBrief& brief, const std::string& day) {
    const auto& content = brief.content;
    Lines lines;
    appendHeader(lines, "# Feature Specification: " + oneLine(content.title), brief, day);
    appendSection(lines, "## Overview", overview(content));
    appendSection(lines, "## User Scenarios", experienceBlocks(content.experience));

    Lines functional;
    const Texts requirements = cleaned(content.requirements);
    for (std::size_t i = 0; i < requirements.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        functional.push_back("- **FR-" + std::string(number) + "**: " + requirements[i]);
    }
    appendSection(lines, "## Functional Requirements", functional);
    appendSection(lines, "## Success Criteria and Acceptance Criteria",
                  checklistGroups({{"### Acceptance criteria", cleaned(content.acceptanceCriteria)},
                                   {"### After release", cleaned(content.afterRelease)}},
                                  "- [ ] "));
    appendSection(lines, "## Out of Scope", bullets(content.nonGoals));
    Lines questions;
    for (const auto& item : cleaned(orEmpty(content.openQuestions))) questions.push_back("- [NEEDS CLARIFICATION] " + item);
    appendSection(lines, "## Open Questions", questions);
    appendSection(lines, "## Appendix: Notes for planning",
                  checklistGroups({{"### Build phases", cleaned(orEmpty(content.buildPhases))},
                                   {"### Test plan", cleaned(orEmpty(content.testPlan))}},
                                  "- "));
    return finish(lines);
}

std::string withEvidenceAppendix(std::string fileText, const DesignBrief& brief) {
    if (brief.labelling != EvidenceLabelling::on) return fileText;
    auto lines = UntrustedEvidence::appendixLines(brief.excerpts.value_or(std::vector<EvidenceExcerpt>{}));
    if (lines.empty()) return fileText;
    return fileText + "\n## Appendix: Outside evidence\n" + text::join(lines, "\n") + "\n";
}

std::string withAgentNote(const std::string& fileText) {
    auto lines = text::split(fileText, '\n');
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (text::startsWith(lines[i], "# ")) {
            at = i + 1;
            break;
        }
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                 {std::string(), std::string(UntrustedEvidence::codingAgentNote)});
    return text::join(lines, "\n");
}

// Any script to Latin, then without diacritics; built once and shared behind a lock.
class LatinFolding {
public:
    LatinFolding() {
        UErrorCode status = U_ZERO_ERROR;
        transliterator_.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transliterator_.reset();
    }

    std::string fold(std::string_view input) const {
        if (!transliterator_) return std::string(input);
        auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<int32_t>(input.size())));
        {
            std::lock_guard lock(mutex_);
            transliterator_->transliterate(unicode);
        }
        std::string out;
        unicode.toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::Transliterator> transliterator_;
    mutable std::mutex mutex_;
};

const LatinFolding& latinFolding() {
    static const LatinFolding folding;
    return folding;
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::optional<std::int64_t> featureNumber(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto prefix = name.substr(0, dash);
    if (text::startsWith(prefix, "+")) prefix.remove_prefix(1);
    if (prefix.empty()) return std::nullopt;
    for (char c : prefix) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
    if (error != std::errc() || end != prefix.data() + prefix.size()) return std::nullopt;
    return value;
}

} // namespace

std::string slug(std::string_view input) {
    const std::string folded = text::lowercased(latinFolding().fold(input));
    std::vector<std::string> words;
    std::string current;
    for (char c : folded) {
        if (isAsciiLetterOrDigit(c)) {
            current.push_back(c);
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    if (words.empty()) return "brief";

    std::string result = words.front().substr(0, slugLimit);
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (result.size() + words[i].size() >= slugLimit) break;
        result += "-" + words[i];
    }
    return result;
}

std::int64_t nextFeatureNumber(const std::vector<std::string>& names) {
    std::int64_t largest = 0;
    for (const auto& name : names) {
        auto number = featureNumber(name);
        // The largest possible number has no successor; such a name is ignored.
        if (!number || *number == std::numeric_limits<std::int64_t>::max()) continue;
        largest = std::max(largest, *number);
    }
    return largest + 1;
}

std::string folderPath(SpecFormat format, std::string_view title, const std::vector<std::string>& existingNames) {
    if (format == SpecFormat::kiro) return ".kiro/specs/" + slug(title);
    char number[32];
    std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(nextFeatureNumber(existingNames)));
    return "specs/" + std::string(number) + "-" + slug(title);
}

std::vector<SpecFile> specFiles(const DesignBrief& brief, SpecFormat format, Date date, const Calendar& calendar,
                                bool includeAgentNote) {
    const std::string day = dayText(date, calendar);
    std::vector<SpecFile> files;
    if (format == SpecFormat::kiro) {
        files.push_back({"requirements.md", requirementsFile(brief, day)});
        files.push_back({"design.md", withEvidenceAppendix(designFile(brief, day), brief)});
        files.push_back({"tasks.md", tasksFile(brief, day)});
    } else {
        files.push_back({"spec.md", withEvidenceAppendix(specFile(brief, day), brief)});
    }
    if (includeAgentNote) {
        for (auto& file : files) file.text = withAgentNote(file.text);
    }
    return files;
}

} // namespace SpecExporter

} // namespace bw
