#pragma once

// A fresh look at an idea the owner parked: one AI job with web search on what changed since it was parked,
// stored beside the recommendation.

#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "evolution/JobPerformer.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class PortfolioStore;

// The reply of the re-exploration job; every key is required.
struct ReExploreOutput {
    ReExplorationVerdict verdict = ReExplorationVerdict::unchanged;
    std::string whatChanged;
    std::string assessment;
    std::vector<FindingSource> sources; // title and url; isOfficial stays absent

    bool operator==(const ReExploreOutput&) const = default;
};

Json encodeJson(const ReExploreOutput& output);
ReExploreOutput decodeJson(const Json& json, JsonTag<ReExploreOutput>);

class ReExplorer {
public:
    // Throws std::invalid_argument without a store.
    ReExplorer(std::shared_ptr<PortfolioStore> store, JobPerformer performer);

    // Asks about the parked recommendation and stores the answer, clearing the recommendation's new-evidence
    // mark. Throws RunError::unusableResponse for a reply that can't be used, EngineStopped when stopped
    // before saving, and the performer's and store's errors unchanged; nothing is saved then.
    ReExploration reExplore(const PortfolioEntry& entry, const Recommendation& recommendation,
                            std::stop_token stop = {}) const;

    static constexpr std::string_view schemaName = "re_exploration";
    static const std::string& systemText();
    // The parked date is written in the long date style of `locale` (the user's when empty), in the calendar's
    // time zone.
    static Prompt reExplorePrompt(const PortfolioEntry& entry, const Recommendation& recommendation,
                                  const Calendar& calendar, const std::string& locale = {});
    static std::string reExploreSchema();

private:
    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
};

} // namespace bw
