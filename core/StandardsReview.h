#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/HandoffBuilder.h"
#include "core/StandardsCheck.h"
#include "core/SurfaceKind.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One standard as it was when a review was sent.
struct ReviewedStandard {
    Uuid id;
    std::string text; // as stored at the time, untrimmed

    bool operator==(const ReviewedStandard&) const = default;
};

Json encodeJson(const ReviewedStandard& standard);
ReviewedStandard decodeJson(const Json& json, JsonTag<ReviewedStandard>);

// One standards review handed to one code location.
struct StandardsReview {
    Uuid id;
    Uuid productID;
    Uuid locationID;
    std::string locationPath;
    std::vector<SurfaceKind> surfaces;
    std::string filePath; // the folder path followed by the file's relative path
    std::string prompt;
    std::vector<ReviewedStandard> standards; // the snapshot of the owner standards
    Date sentAt;
    bool isDone = false;
    std::string completionNotes;
    std::optional<Date> completedAt;

    bool operator==(const StandardsReview&) const = default;

    // The product's review with the latest sentAt; the first in the list among equal ones.
    static std::optional<StandardsReview> latest(const std::vector<StandardsReview>& reviews, const Uuid& productID);
};

Json encodeJson(const StandardsReview& review);
StandardsReview decodeJson(const Json& json, JsonTag<StandardsReview>);

// How the current standards differ from those of a product's latest review.
struct StandardsDrift {
    struct Change {
        // `new_`: "new" is a reserved word.
        enum class Kind { changed, new_ };
        Kind kind = Kind::new_;
        std::string previously; // the snapshot text, untrimmed; empty for a new standard

        static Change changedFrom(std::string previously) { return Change{Kind::changed, std::move(previously)}; }
        static Change added() { return Change{Kind::new_, {}}; }
        bool operator==(const Change&) const = default;
    };

    std::map<Uuid, Change> changes;    // current owner standards that are new or reworded
    std::vector<std::string> dropped;  // snapshot texts no longer owner standards, in snapshot order
    std::optional<Date> lastReviewed;

    bool isFirstReview() const { return !lastReviewed.has_value(); }
    bool needsReview() const { return !changes.empty() || (lastReviewed && !dropped.empty()); }
    std::size_t count() const { return changes.size() + (lastReviewed ? dropped.size() : 0); }

    static StandardsDrift compute(const std::vector<BuildStandard>& standards,
                                  const std::optional<std::vector<ReviewedStandard>>& snapshot,
                                  std::optional<Date> reviewedAt);
    static StandardsDrift sinceLastReview(const std::vector<BuildStandard>& standards,
                                          const std::vector<StandardsReview>& reviews, const Uuid& productID);

    bool operator==(const StandardsDrift&) const = default;
};

// Renders the review file and the coding agent's prompt for each chosen project folder.
namespace StandardsReviewBuilder {

inline constexpr std::string_view completionNotesHeading = "## Completion notes";

// Where and how a review is written: the time zone of the file stamp, the locale of the last-review date
// ("" = the process's locale) and a test for review files that already exist in a folder.
struct Environment {
    Calendar calendar = Calendar::local();
    std::string locale;
    // Whether `relativeFile` already exists below the location's folder. Unset: nothing exists.
    std::function<bool(const CodeLocation& location, const std::string& relativeFile)> fileExists;
};

// Each line after "> " (an empty line as ">"), joined with line feeds.
std::string blockQuote(std::string_view text);

// One plan per chosen location, in order. Two reviews sent in the same minute would share a file name:
// a name that already exists in the folder, or that an earlier location of this call gets in the same
// folder, is given a "-2", "-3", ... suffix, so that no review points at another review's file.
std::vector<HandoffPlan> reviewPlan(const Uuid& productID, const std::string& productName,
                                    const std::vector<BuildStandard>& standards, const StandardsDrift& drift,
                                    const std::optional<StandardsCheck>& check,
                                    const std::vector<CodeLocation>& chosenLocations,
                                    const std::vector<CodeLocation>& allLocations, Date sentAt,
                                    const Environment& environment = {});

} // namespace StandardsReviewBuilder

} // namespace bw
