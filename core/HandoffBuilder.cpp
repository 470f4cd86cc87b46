/*
 * Turns a design brief into Markdown files and prompts for coding agents, and later reads the
 * agent's answer back out of the same file. `locations` narrows a product's folders to those the
 * brief concerns, `plans` builds one `HandoffPlan` per chosen folder, and `BriefHandoff::sent`
 * records what was handed over. Once the agent has edited the file, `completionStatus` extracts
 * its notes, which `finished` can store in a copy of the record. Writing and reading share
 * `completionHeading` and `completionHint`, so a change to either also affects files already
 * handed out.
 */
#include "core/HandoffBuilder.h"

#include <algorithm>

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"
#include "core/DesignBrief.h"
#include "core/UntrustedEvidence.h"

#include <unicode/uchar.h>

namespace bw {

namespace {

// Must stay lower case and ASCII: it is compared with a lower-cased line, and its length then cuts
// the same number of bytes off the line as written.
constexpr std::string_view statusPrefix = "status:";

std::string markerLine(const DesignBrief& brief) {
    return "<!-- Brackenwright brief " + brief.lineageID.text() + " v" + std::to_string(brief.version) +
           ". Please keep the Completion notes section. -->";
}

// Builds the quoted note that tells one agent where its work stops. The build order appears only
// when other folders were chosen as well, since with a single handoff there is nothing to put in
// order.
std::string coverageBlock(const CodeLocation& location, const std::vector<CodeLocation>& chosen,
                          const std::string& sequencing) {
    std::vector<std::string> lines;
    lines.push_back("> **This handoff covers:** " + location.platformsText() + ", in this folder.");
    std::vector<std::string> others;
    for (const auto& other : chosen) {
        if (other.id != location.id) others.push_back(other.platformsText() + " at `" + other.path + "`");
    }
    if (!others.empty()) {
        lines.push_back("> **Handed off separately:** " + text::join(others, "; ") +
                        ". Keep anything shared between them consistent.");
        if (!sequencing.empty()) lines.push_back("> **Build order:** " + sequencing);
    }
    // The bare ">" between the lines keeps them in one Markdown quote while showing each as its
    // own paragraph.
    return text::join(lines, "\n>\n");
}

// The status written here has to be one that `completionStatus` does not take for finished;
// otherwise an untouched file would count as done.
std::string completionTemplate() {
    return std::string(HandoffBuilder::completionHeading) + "\n\nStatus: Not started\n\n" +
           std::string(HandoffBuilder::completionHint);
}

// Names the brief by its path relative to the folder, the same path `filePath` appends to the
// directory. The preface about outside text, when wanted, comes before everything else in the
// prompt.
std::string promptText(const DesignBrief& brief, const CodeLocation& location, const std::string& relativeFile,
                       bool labelOutsideText) {
    std::string prompt;
    if (labelOutsideText) prompt += UntrustedEvidence::agentPreface() + "\n\n";
    prompt += "Product: " + brief.productName + ". Platforms in this handoff: " + location.platformsText() +
              ". Folder: " + location.path;
    prompt += "\n\nImplement the design brief at " + relativeFile +
              ", and meet its acceptance criteria. Work only on " + brief.productName +
              ", and only on what this handoff covers, unless this project's AGENTS.md or CLAUDE.md, or one of my "
              "Build Standards in the brief, says to also update something outside this folder, such as a "
              "companion website."
              " Then do that too, and list it in the completion notes."
              " Follow this project's AGENTS.md or CLAUDE.md if it has one."
              " If anything in the brief conflicts with the code, stop and ask me."
              "\n\n"
              "When you finish, update the \"Completion notes\" section at the end of that file: change the status "
              "to Done, and list what changed and anything left untested."
              " If this project has a PRODUCT.md, update it too, following the rules in its AGENTS.md or CLAUDE.md.";
    if (brief.content.euDesign) prompt += HandoffBuilder::euPromptNote();
    return prompt;
}

// Goes by Unicode properties, not ASCII ranges, so "é" and digits of other scripts stay in a slug.
bool isSlugLetterOrNumber(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

// No separator is added here, so `directoryPath()` has to end with one.
std::string HandoffPlan::filePath() const { return location.directoryPath() + relativeFile; }

// A record marked done counts as started even when it holds no start time.
bool BriefHandoff::isStarted() const { return startedAt.has_value() || isDone; }

// The path, surfaces and prompt are copied into the record beside the location's id, so it still
// tells what was sent if the location is edited later.
BriefHandoff BriefHandoff::sent(const Uuid& id, const DesignBrief& brief, const HandoffPlan& plan, Date now) {
    BriefHandoff handoff;
    handoff.id = id;
    handoff.lineageID = brief.lineageID;
    handoff.version = brief.version;
    handoff.productID = brief.productID;
    handoff.locationID = plan.location.id;
    handoff.locationPath = plan.location.path;
    handoff.surfaces = plan.location.surfaces;
    handoff.filePath = plan.filePath();
    handoff.prompt = plan.prompt;
    handoff.sentAt = now;
    return handoff;
}

// Leaves this record unchanged and returns an updated copy. A start time already present is kept;
// a missing one becomes the completion time.
BriefHandoff BriefHandoff::finished(std::string notes, Date now) const {
    BriefHandoff copy = *this;
    copy.isDone = true;
    copy.completionNotes = std::move(notes);
    copy.completedAt = now;
    if (!copy.startedAt) copy.startedAt = now;
    return copy;
}

// One table drives both encoding and decoding. The strings are the JSON keys, so renaming one
// stops it matching records already written.
constexpr std::tuple briefHandoffFields{
    json::field("id", &BriefHandoff::id),
    json::field("lineageID", &BriefHandoff::lineageID),
    json::field("version", &BriefHandoff::version),
    json::field("productID", &BriefHandoff::productID),
    json::field("locationID", &BriefHandoff::locationID),
    json::field("locationPath", &BriefHandoff::locationPath),
    json::field("surfaces", &BriefHandoff::surfaces),
    json::field("filePath", &BriefHandoff::filePath),
    json::field("prompt", &BriefHandoff::prompt),
    json::field("sentAt", &BriefHandoff::sentAt),
    json::field("isDone", &BriefHandoff::isDone),
    json::field("completionNotes", &BriefHandoff::completionNotes),
    json::field("completedAt", &BriefHandoff::completedAt),
    json::field("startedAt", &BriefHandoff::startedAt),
};

Json encodeJson(const BriefHandoff& handoff) { return json::encodeFields(handoff, briefHandoffFields); }

BriefHandoff decodeJson(const Json& json, JsonTag<BriefHandoff>) {
    return json::decodeFields(json, briefHandoffFields);
}

std::string platformsText(const CodeLocation& location) { return location.platformsText(); }

namespace HandoffBuilder {

// The words are searched for inside lower-cased platform names, so they must be lower case
// themselves. Sharing "web" means that a brief for a "Website" also matches a web app's folder.
std::vector<std::string_view> platformWords(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return {"iphone", "ios"};
    case SurfaceKind::android: return {"android"};
    case SurfaceKind::mac: return {"mac"};
    case SurfaceKind::webApp: return {"web"};
    case SurfaceKind::website: return {"web", "site"};
    }
    return {};
}

const std::string& euPromptNote() {
    static const std::string note =
        "\n\nThis product will be offered in the EU. Build the brief's \"EU design\" section as written, and keep "
        "docs/EU_COMPLIANCE.md current as you go: fill in what you built and mark checklist items Done, N/A with a "
        "reason, or Open. Don't resolve items marked \u2696 yourself; list them for me. That file is a working "
        "checklist, not legal advice.";
    return note;
}

// Each plan receives the whole `chosen` list, because its coverage note names the other folders.
std::vector<HandoffPlan> plans(const DesignBrief& brief, const std::vector<CodeLocation>& chosen,
                               const std::vector<CodeLocation>& allLocations, bool labelOutsideText) {
    std::vector<HandoffPlan> result;
    result.reserve(chosen.size());
    for (const auto& location : chosen) {
        result.push_back(handoffPlan(location, allLocations, brief, chosen, labelOutsideText));
    }
    return result;
}

// Two products whose folders overlap could otherwise write the same file, so the product's slug
// becomes a subfolder. Version 3 of "Dark mode" goes to docs/briefs/dark-mode-v3.md, or for a
// product "Field Notes" with such an overlap to docs/briefs/field-notes/dark-mode-v3.md.
std::string relativeFile(const DesignBrief& brief, const CodeLocation& location,
                         const std::vector<CodeLocation>& allLocations) {
    std::string folder = "docs/briefs";
    for (const auto& other : allLocations) {
        if (other.productID != brief.productID && other.overlaps(location)) {
            folder += "/" + slug(brief.productName);
            break;
        }
    }
    // The suffix is taken off the title's byte budget, so a long title is shortened and the
    // version stays whole: "-v12.md" reserves 7 bytes.
    const std::string suffix = "-v" + std::to_string(brief.version) + ".md";
    return folder + "/" + slug(brief.content.title, maxNameBytes - suffix.size()) + suffix;
}

HandoffPlan handoffPlan(const CodeLocation& location, const std::vector<CodeLocation>& allLocations,
                        const DesignBrief& brief, const std::vector<CodeLocation>& chosen, bool labelOutsideText) {
    HandoffPlan plan;
    plan.location = location;
    plan.relativeFile = relativeFile(brief, location, allLocations);

    std::vector<std::string> blocks;
    blocks.push_back(markerLine(brief));
    if (labelOutsideText && brief.labelling != EvidenceLabelling::on) {
        blocks.emplace_back(UntrustedEvidence::codingAgentNote);
    }
    blocks.push_back(coverageBlock(location, chosen, brief.content.sequencing));
    blocks.push_back(text::trimWhitespaceAndNewlines(brief.markdown()));
    // Stays last, because `completionStatus` reads from the last heading in the file and a brief
    // may quote that heading in its own text.
    blocks.push_back(completionTemplate());
    std::vector<std::string> kept;
    // Empty blocks are dropped so that the join leaves no stretch of extra blank lines.
    for (auto& block : blocks) {
        if (!block.empty()) kept.push_back(std::move(block));
    }
    plan.fileContent = text::join(kept, "\n\n") + "\n";

    plan.prompt = promptText(brief, location, plan.relativeFile, labelOutsideText);
    return plan;
}

// Joins the first eight words, lower-cased, with "-": "Add dark-mode & sync!" becomes
// "add-dark-mode-sync". Text without a usable letter or number gives "brief".
std::string slug(std::string_view input, std::size_t maxBytes) {
    std::vector<std::string> words;
    std::string current;
    for (auto& cluster : text::graphemes(text::lowercased(input))) {
        const auto codePoints = text::toUtf32(cluster);
        // A cluster that joins punctuation to a letter (a few scripts' marks combine with whatever
        // follows) still separates words when that punctuation is ASCII, so no "/" or "." reaches a name.
        const bool holdsAsciiPunctuation = std::any_of(codePoints.begin(), codePoints.end(), [](char32_t c) {
            return c < 0x80 && !((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'));
        });
        // The first code point decides for the whole cluster, so a letter keeps its combining
        // marks.
        if (!codePoints.empty() && isSlugLetterOrNumber(codePoints.front()) && !holdsAsciiPunctuation) {
            current += cluster;
            continue;
        }
        if (!current.empty()) {
            words.push_back(std::move(current));
            // A moved-from string has no promised content, so it is cleared before the next word.
            // This also leaves nothing for the check after the loop when the eighth word ends it.
            current.clear();
            if (words.size() == 8) break;
        }
    }
    if (!current.empty() && words.size() < 8) words.push_back(std::move(current));
    if (words.empty()) return "brief";
    const std::string joined = text::join(words, "-");
    if (joined.size() <= maxBytes) return joined;
    // Too long for a file name: as many whole characters as fit, without a dangling "-".
    std::string cut;
    // Counts bytes but adds whole clusters, so no character is split. With a limit of 5,
    // "dark-mode" is first cut to "dark-" and then to "dark".
    for (const std::string& cluster : text::graphemes(joined)) {
        if (cut.size() + cluster.size() > maxBytes) break;
        cut += cluster;
    }
    while (cut.ends_with("-")) cut.pop_back();
    // Nothing is left when the first cluster alone exceeds the limit.
    return cut.empty() ? "brief" : cut;
}

// Returns the notes, not the status word. No value means the heading or status line is missing or
// the work is not finished; an empty string means finished without notes.
std::optional<std::string> completionStatus(std::string_view fileText) {
    const auto at = fileText.rfind(completionHeading);
    if (at == std::string_view::npos) return std::nullopt;
    auto lines = text::split(fileText.substr(at + completionHeading.size()), '\n');
    for (auto& line : lines) line = text::trimWhitespace(line);

    std::size_t statusIndex = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first status line after the heading counts; a later one is kept as part of the
        // notes.
        if (text::startsWith(text::lowercased(lines[i]), statusPrefix)) {
            statusIndex = i;
            break;
        }
    }
    if (statusIndex == lines.size()) return std::nullopt;

    // The lower-cased line begins with "status:", so its first seven characters are those ASCII letters.
    const auto value = text::lowercased(text::trimWhitespace(std::string_view(lines[statusIndex]).substr(statusPrefix.size())));
    // Only the beginning is compared, so "Done, untested on tablets" and "Completed" both count as
    // finished.
    if (!text::startsWith(value, "done") && !text::startsWith(value, "complete") &&
        !text::startsWith(value, "finished")) {
        return std::nullopt;
    }

    std::vector<std::string> notes;
    for (std::size_t i = statusIndex + 1; i < lines.size(); ++i) {
        // Drops a hint the agent left in place, so it is not reported as a note.
        if (lines[i] != completionHint) notes.push_back(lines[i]);
    }
    return text::trimWhitespaceAndNewlines(text::join(notes, "\n"));
}

// Keeps a folder when one of its surfaces' words occurs in a platform the brief names: "iOS app"
// selects folders with an iPhone surface.
std::vector<CodeLocation> locations(const DesignBrief& brief, const std::vector<CodeLocation>& productLocations) {
    std::vector<std::string> platforms;
    for (const auto& entry : brief.content.experience) platforms.push_back(text::lowercased(entry.platform));

    auto matches = [&](const CodeLocation& location) {
        for (SurfaceKind kind : location.surfaces) {
            for (std::string_view word : platformWords(kind)) {
                for (const auto& platform : platforms) {
                    if (platform.find(word) != std::string::npos) return true;
                }
            }
        }
        return false;
    };

    std::vector<CodeLocation> matching;
    for (const auto& location : productLocations) {
        if (matches(location)) matching.push_back(location);
    }
    // When no platform matches, all the product's folders are returned, so unfamiliar wording in a
    // brief does not leave it without a destination.
    return matching.empty() ? productLocations : matching;
}

} // namespace HandoffBuilder

} // namespace bw
