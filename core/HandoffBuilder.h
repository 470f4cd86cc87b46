#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/CodeLocation.h"
#include "core/SurfaceKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct DesignBrief;

// One file to write into a project folder and the prompt for its coding agent.
struct HandoffPlan {
    CodeLocation location;
    std::string relativeFile; // below the folder, "/"-separated, never starting with "/"
    std::string fileContent;
    std::string prompt;

    // The folder's directory path followed by `relativeFile`.
    std::string filePath() const;

    bool operator==(const HandoffPlan&) const = default;
};

// One brief version sent to one code location (table briefHandoff).
struct BriefHandoff {
    Uuid id;
    Uuid lineageID;
    std::int64_t version = 1;
    Uuid productID;
    Uuid locationID;
    std::string locationPath;           // the location's path when it was sent
    std::vector<SurfaceKind> surfaces;  // the location's platforms when it was sent
    std::string filePath;               // absolute path of the brief file
    std::string prompt;
    Date sentAt;
    bool isDone = false;
    std::string completionNotes;        // "" until finished
    std::optional<Date> completedAt;
    std::optional<Date> startedAt;      // when the owner gave the prompt to the agent

    // True once the prompt was given to the agent; records without `startedAt` count as started when done.
    bool isStarted() const;

    // A fresh record of a plan handed over at `now`: not started, not done.
    static BriefHandoff sent(const Uuid& id, const DesignBrief& brief, const HandoffPlan& plan, Date now);
    // The record marked finished with the agent's notes; `startedAt` becomes `now` when it was unset.
    BriefHandoff finished(std::string notes, Date now) const;

    bool operator==(const BriefHandoff&) const = default;
};

Json encodeJson(const BriefHandoff& handoff);
BriefHandoff decodeJson(const Json& json, JsonTag<BriefHandoff>);

// The location's platforms in stored order ("iPhone, Web app"), or "No platforms chosen".
std::string platformsText(const CodeLocation& location);

// Brief files, coding-agent prompts and the reading of the agent's completion notes. All functions are pure.
namespace HandoffBuilder {

inline constexpr std::string_view completionHeading = "## Completion notes";
// The template's hint under the status line; never part of the agent's notes.
inline constexpr std::string_view completionHint =
    "(When this work is finished, change the status above to Done, and list what changed and anything left "
    "untested.)";

// The words that name a platform in a brief's free-text experience entries.
std::vector<std::string_view> platformWords(SurfaceKind kind);

// The prompt's paragraph for briefs with an EU design (starts with two line feeds); built once.
const std::string& euPromptNote();

// One plan per chosen location, in the chosen order. `allLocations` are the code locations of every product;
// `labelOutsideText` is whether outside text is labelled as untrusted evidence.
std::vector<HandoffPlan> plans(const DesignBrief& brief, const std::vector<CodeLocation>& chosen,
                               const std::vector<CodeLocation>& allLocations, bool labelOutsideText);
HandoffPlan handoffPlan(const CodeLocation& location, const std::vector<CodeLocation>& allLocations,
                        const DesignBrief& brief, const std::vector<CodeLocation>& chosen, bool labelOutsideText);

// The brief file's path inside the location: docs/briefs[/<product slug>]/<title slug>-v<version>.md, with the
// product's folder when another product's code shares the location's folder. Each name fits maxNameBytes.
std::string relativeFile(const DesignBrief& brief, const CodeLocation& location,
                         const std::vector<CodeLocation>& allLocations);

// The longest name a file or folder may have on the file systems briefs are written to, in bytes.
inline constexpr std::size_t maxNameBytes = 255;

// A word for file names: the first 8 runs of letters and numbers, lower-cased, joined with "-", cut to at most
// `maxBytes` bytes at a character's end; "brief" when there is none. It never holds "/", "." or control
// characters.
std::string slug(std::string_view text, std::size_t maxBytes = maxNameBytes);

// The agent's notes when the last "## Completion notes" section of a brief or review file reports the work
// finished (the notes may be empty); nothing otherwise.
std::optional<std::string> completionStatus(std::string_view fileText);

// Of a product's locations, those whose platforms the brief's experience entries name; all of them when none do.
std::vector<CodeLocation> locations(const DesignBrief& brief, const std::vector<CodeLocation>& productLocations);

} // namespace HandoffBuilder

} // namespace bw
