#include "core/StandardsReview.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"
#include "core/EUCompliancePack.h"
#include "core/UntrustedEvidence.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <set>
#include <unordered_map>

namespace bw {

constexpr std::tuple reviewedStandardFields{
    json::field("id", &ReviewedStandard::id),
    json::field("text", &ReviewedStandard::text),
};

Json encodeJson(const ReviewedStandard& standard) { return json::encodeFields(standard, reviewedStandardFields); }

ReviewedStandard decodeJson(const Json& json, JsonTag<ReviewedStandard>) {
    return json::decodeFields(json, reviewedStandardFields);
}

constexpr std::tuple standardsReviewFields{
    json::field("id", &StandardsReview::id),
    json::field("productID", &StandardsReview::productID),
    json::field("locationID", &StandardsReview::locationID),
    json::field("locationPath", &StandardsReview::locationPath),
    json::field("surfaces", &StandardsReview::surfaces),
    json::field("filePath", &StandardsReview::filePath),
    json::field("prompt", &StandardsReview::prompt),
    json::field("standards", &StandardsReview::standards),
    json::field("sentAt", &StandardsReview::sentAt),
    json::field("isDone", &StandardsReview::isDone),
    json::field("completionNotes", &StandardsReview::completionNotes),
    json::field("completedAt", &StandardsReview::completedAt),
};

Json encodeJson(const StandardsReview& review) { return json::encodeFields(review, standardsReviewFields); }

StandardsReview decodeJson(const Json& json, JsonTag<StandardsReview>) {
    return json::decodeFields(json, standardsReviewFields);
}

std::optional<StandardsReview> StandardsReview::latest(const std::vector<StandardsReview>& reviews,
                                                       const Uuid& productID) {
    const StandardsReview* best = nullptr;
    for (const auto& review : reviews) {
        if (review.productID != productID) continue;
        if (!best || review.sentAt > best->sentAt) best = &review;
    }
    if (!best) return std::nullopt;
    return *best;
}

StandardsDrift StandardsDrift::compute(const std::vector<BuildStandard>& standards,
                                       const std::optional<std::vector<ReviewedStandard>>& snapshot,
                                       std::optional<Date> reviewedAt) {
    StandardsDrift drift;
    auto current = BuildStandards::ownerStandards(standards);
    if (!snapshot || !reviewedAt) {
        for (const auto& standard : current) drift.changes.emplace(standard.id, Change::added());
        return drift;
    }
    std::unordered_map<Uuid, std::string> earlier;
    for (const auto& reviewed : *snapshot) earlier.emplace(reviewed.id, reviewed.text); // first occurrence wins
    std::set<Uuid> currentIDs;
    for (const auto& standard : current) {
        currentIDs.insert(standard.id);
        auto it = earlier.find(standard.id);
        if (it == earlier.end()) {
            drift.changes.emplace(standard.id, Change::added());
        } else if (text::trimWhitespaceAndNewlines(it->second) != text::trimWhitespaceAndNewlines(standard.text)) {
            drift.changes.emplace(standard.id, Change::changedFrom(it->second));
        }
    }
    for (const auto& reviewed : *snapshot) {
        if (!currentIDs.contains(reviewed.id)) drift.dropped.push_back(reviewed.text);
    }
    drift.lastReviewed = reviewedAt;
    return drift;
}

StandardsDrift StandardsDrift::sinceLastReview(const std::vector<BuildStandard>& standards,
                                               const std::vector<StandardsReview>& reviews,
                                               const Uuid& productID) {
    auto latest = StandardsReview::latest(reviews, productID);
    if (!latest) return compute(standards, std::nullopt, std::nullopt);
    return compute(standards, latest->standards, latest->sentAt);
}

namespace StandardsReviewBuilder {

namespace {

constexpr std::string_view marker =
    "<!-- Brackenwright standards review. Please keep the Completion notes section. -->";

constexpr std::string_view agentNote = UntrustedEvidence::codingAgentNote;

constexpr std::string_view introduction =
    "These are the owner's Build Standards: their standing rules for everything they build, whatever the "
    "product. Check this project against each one. Some may not apply to this kind of project; say so rather "
    "than forcing them. Where Brackenwright has already checked a standard from the project's docs and public "
    "pages, its finding is shown; confirm it against the code, since it couldn't see the source.";

constexpr std::string_view droppedIntro =
    "## No longer standards\n\nThese were standards at the last review and have since been removed or switched "
    "off. Nothing needs adding for them. If the project only does one of these because it was a standard, "
    "mention it in your notes, but don't remove anything without asking.\n\n";

constexpr std::string_view steps =
    "## Steps\n\n1. For each standard, look at the code, configuration and docs, and set its Status to Meets, "
    "Gap or Doesn't apply. Under Notes, say briefly what you found and where.\n2. Under \"Proposed changes\", "
    "list what it would take to close each gap, smallest first.\n3. Show the owner the proposed changes and ask "
    "before making any of them.\n4. When the review is finished and any approved changes are made, fill in the "
    "Completion notes below.";

constexpr std::string_view proposedChanges =
    "## Proposed changes\n\n(List the changes needed to close each gap here, smallest first.)";

constexpr std::string_view completionNotes =
    "## Completion notes\n\nStatus: Not started\n\n(When this work is finished, change the status above to Done, "
    "and list what changed and anything left untested.)";

const std::string& euNote() {
    static const std::string note =
        "Standards whose IDs start with EU- come from Brackenwright's EU compliance pack v" +
        std::to_string(EUCompliancePack::version) + " (last reviewed " + std::string(EUCompliancePack::lastReviewed) +
        "). " + std::string(EUCompliancePack::disclaimer) +
        " Record your findings for them in the project's `docs/EU_COMPLIANCE.md` too, creating it if it's "
        "missing, and don't resolve items marked \u2696 yourself: list them for the owner.";
    return note;
}

std::string stamp(Date sentAt, const Calendar& calendar) {
    auto c = calendar.components(sentAt);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d%02d", c.year, c.month, c.day, c.hour, c.minute);
    return buffer;
}

std::string longDate(Date date, const Calendar& calendar, const std::string& locale) {
    icu::Locale icuLocale = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale));
    if (!format) return utcDayKey(date);
    auto zoneID = calendar.timeZoneId();
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    icu::UnicodeString formatted;
    format->format(static_cast<UDate>(millisecondsSinceEpoch(date)), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

std::string heading(const std::string& trimmed) {
    auto end = trimmed.find('\n');
    std::string first = end == std::string::npos ? trimmed : trimmed.substr(0, end);
    if (text::graphemeCount(first) > 90) return text::truncateGraphemes(first, 87) + "\u2026";
    return first;
}

std::string scopeLines(const CodeLocation& location, const std::vector<CodeLocation>& others) {
    std::string scope = "> **This review covers:** " + platformsText(location) + ", in this folder.";
    if (!others.empty()) {
        std::vector<std::string> entries;
        for (const auto& other : others) entries.push_back(platformsText(other) + " at `" + other.path + "`");
        scope += "\n>\n> **Reviewed separately:** " + text::join(entries, "; ") + ".";
    }
    return scope;
}

std::string standardSection(std::size_t index, const BuildStandard& standard, const StandardsDrift& drift,
                            const std::optional<StandardsCheck>& check, bool fencing) {
    auto trimmed = text::trimWhitespaceAndNewlines(standard.text);
    std::string markerText;
    std::string earlier;
    if (!drift.isFirstReview()) {
        auto it = drift.changes.find(standard.id);
        if (it != drift.changes.end()) {
            if (it->second.kind == StandardsDrift::Change::Kind::new_) {
                markerText = " **New**";
            } else {
                markerText = " **Changed**";
                earlier = "\n\nPreviously:\n\n" + blockQuote(text::trimWhitespaceAndNewlines(it->second.previously));
            }
        }
    }
    std::string finding;
    if (check) {
        if (auto result = check->result(standard)) {
            finding = "\n\nBrackenwright's check, from the project's docs and public pages: **" +
                      title(result->verdict) + "**.";
            if (!result->evidence.empty()) {
                if (fencing) {
                    // Evidence that cleaning leaves nothing of (only comments, hidden characters or line breaks)
                    // goes nowhere: appended as it came, it could carry a comment or forged markers into the file.
                    if (auto block = UntrustedEvidence::quotedBlock("S" + std::to_string(index + 1),
                                                                    UntrustedEvidence::Source::webPage,
                                                                    "what Brackenwright saw", result->evidence)) {
                        finding += "\n\n" + *block + "\n\n";
                    }
                } else {
                    finding += " " + result->evidence;
                }
            }
            if (!result->fix.empty()) finding += " Suggested fix: " + result->fix;
        }
    }
    return "### " + std::to_string(index + 1) + ". " + heading(trimmed) + markerText + "\n\n" + blockQuote(trimmed) +
           earlier + finding + "\n\nStatus: (Meets, Gap or Doesn't apply)\nNotes:";
}

std::string introductionText(const StandardsDrift& drift, const Environment& environment) {
    std::string intro(introduction);
    if (drift.isFirstReview()) {
        intro += "\n\nThis is the first review of this project, so check every standard.";
    } else {
        intro += "\n\nThis project was last reviewed on " +
                 longDate(*drift.lastReviewed, environment.calendar, environment.locale) +
                 ". Standards marked **New** or **Changed** have been added or reworded since then, so start with "
                 "those. The others were checked last time, but confirm they still hold.";
    }
    return intro;
}

std::string droppedList(const StandardsDrift& drift) {
    if (!drift.lastReviewed || drift.dropped.empty()) return {};
    std::vector<std::string> lines;
    for (const auto& text : drift.dropped) {
        lines.push_back("- " + text::replaceAll(text::trimWhitespaceAndNewlines(text), "\n", " "));
    }
    return std::string(droppedIntro) + text::join(lines, "\n");
}

std::string promptFor(const std::string& productName, const CodeLocation& location, const std::string& relativeFile,
                      bool fencing) {
    std::string prompt;
    if (fencing) prompt = std::string(UntrustedEvidence::agentPreface()) + "\n\n";
    prompt += "Product: " + productName + ". Platforms in this review: " + platformsText(location) +
              ". Folder: " + location.path +
              "\n\nMy Build Standards have been updated. Review this project against them, following the steps "
              "in " +
              relativeFile +
              ". Look at the actual code, configuration and docs rather than guessing. Fill in each standard's "
              "status and notes, then list the changes needed under \"Proposed changes\" and show them to me. Ask "
              "before making any of them. Work only on " +
              productName +
              ", except where a standard or this project's AGENTS.md or CLAUDE.md says to also update something "
              "outside this folder, such as a companion website. Follow this project's AGENTS.md or CLAUDE.md if "
              "it has one.\n\nWhen the review is finished and any changes I approved are made, update the "
              "\"Completion notes\" section at the end of that file: change the status to Done, and summarize the "
              "gaps and what changed. If this project has a PRODUCT.md and something users can see changed, "
              "update it too.";
    return prompt;
}

} // namespace

std::string blockQuote(std::string_view input) {
    std::vector<std::string> lines;
    for (const auto& line : text::split(input, '\n')) lines.push_back(line.empty() ? ">" : "> " + line);
    return text::join(lines, "\n");
}

std::vector<HandoffPlan> reviewPlan(const Uuid& productID, const std::string& productName,
                                    const std::vector<BuildStandard>& standards, const StandardsDrift& drift,
                                    const std::optional<StandardsCheck>& check,
                                    const std::vector<CodeLocation>& chosenLocations,
                                    const std::vector<CodeLocation>& allLocations, Date sentAt,
                                    const Environment& environment) {
    std::vector<HandoffPlan> plans;
    if (chosenLocations.empty()) return plans;

    const auto owner = BuildStandards::ownerStandards(standards);
    const bool fencing = BuildStandards::isBuiltInOn(standards);
    bool hasPackItem = false;
    for (const auto& standard : owner) {
        if (EUCompliancePack::packItemID(standard.id)) hasPackItem = true;
    }
    const std::string fileStamp = stamp(sentAt, environment.calendar);
    std::vector<std::pair<std::string, std::string>> assigned; // (folder path with "/", relative file)

    for (const auto& location : chosenLocations) {
        std::string folder = "docs/standards-reviews";
        for (const auto& other : allLocations) {
            if (other.productID != productID && location.overlaps(other)) {
                folder += "/" + HandoffBuilder::slug(productName);
                break;
            }
        }

        const std::string base = folder + "/standards-review-" + fileStamp;
        std::string relativeFile = base + ".md";
        auto taken = [&](const std::string& candidate) {
            for (const auto& [path, file] : assigned) {
                if (path == location.directoryPath() && file == candidate) return true;
            }
            return environment.fileExists && environment.fileExists(location, candidate);
        };
        for (int n = 2; taken(relativeFile) && n < 1000; ++n) relativeFile = base + "-" + std::to_string(n) + ".md";
        assigned.emplace_back(location.directoryPath(), relativeFile);

        std::vector<CodeLocation> others;
        for (const auto& other : chosenLocations) {
            if (other.id != location.id) others.push_back(other);
        }

        std::vector<std::string> parts;
        parts.emplace_back(marker);
        parts.push_back("# Build Standards review: " + productName);
        if (fencing) parts.emplace_back(agentNote);
        parts.push_back(scopeLines(location, others));
        parts.push_back(introductionText(drift, environment));
        if (hasPackItem) parts.push_back(euNote());
        std::vector<std::string> standardSections;
        for (std::size_t i = 0; i < owner.size(); ++i) {
            standardSections.push_back(standardSection(i, owner[i], drift, check, fencing));
        }
        parts.push_back("## Standards\n\n" + text::join(standardSections, "\n\n"));
        if (auto dropped = droppedList(drift); !dropped.empty()) parts.push_back(std::move(dropped));
        parts.emplace_back(steps);
        parts.emplace_back(proposedChanges);
        parts.emplace_back(completionNotes);

        plans.push_back(HandoffPlan{location, relativeFile, text::join(parts, "\n\n") + "\n",
                                    promptFor(productName, location, relativeFile, fencing)});
    }
    return plans;
}

} // namespace StandardsReviewBuilder

} // namespace bw
