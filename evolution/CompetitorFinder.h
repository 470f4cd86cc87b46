#pragma once

// Which products one product really competes with: one AI job with web search, merged into the stored list
// so that the owner's confirmed competitors stay and dismissed ones never come back.

#include "base/Json.h"
#include "core/Competitor.h"
#include "core/Prompt.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The competitors job's reply; every key is required.
struct CompetitorOutput {
    struct Item {
        std::string name;
        std::string url;
        CompetitorKind kind = CompetitorKind::direct;
        std::string summary;
        std::string whyItCompetes;
        std::vector<std::string> strengths;
        std::vector<std::string> weaknesses;
        std::vector<FindingSource> sources; // title and url; isOfficial stays absent

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> competitors;

    bool operator==(const CompetitorOutput&) const = default;
};

Json encodeJson(const CompetitorOutput::Item& item);
CompetitorOutput::Item decodeJson(const Json& json, JsonTag<CompetitorOutput::Item>);
Json encodeJson(const CompetitorOutput& output);
CompetitorOutput decodeJson(const Json& json, JsonTag<CompetitorOutput>);

// How long a search stays fresh, for the periodic AI steps.
inline constexpr std::chrono::seconds periodicJobInterval{2'592'000};

class CompetitorFinder final : public CompetitorFinding {
public:
    // Throws std::invalid_argument without a store.
    CompetitorFinder(std::shared_ptr<PortfolioStore> store, JobPerformer performer);

    // Never searched, or the last successful search is 30 days old. Throws the store's errors.
    bool isDue(const PortfolioEntry& entry, Date now) const override;
    // Searches and merges; the kept competitors in reply order. Throws RunError unusableResponse for a reply
    // that doesn't decode, EngineStopped when stopped before the merge, and the performer's and store's errors
    // unchanged; the stored competitors stay as they were then.
    std::vector<Competitor> searchCompetitors(const PortfolioEntry& entry, std::stop_token stop = {}) const;
    void findCompetitors(const PortfolioEntry& entry, std::stop_token stop = {}) const override;

    static constexpr std::size_t competitorsAsked = 6;
    static constexpr std::string_view schemaName = "competitors";
    static const std::string& systemText();
    static std::string competitorsSchema();
    static Prompt prompt(const PortfolioEntry& entry, const std::vector<Competitor>& existing);
    // The reply's items as competitors of the entry's product: at most `existing + 6` are read; items without a
    // name, a web address or a web source, the product itself, its own sites and repeats are dropped.
    static std::vector<Competitor> keptCompetitors(const CompetitorOutput& output, const PortfolioEntry& entry,
                                                   std::size_t existing, const EngineEnvironment& environment);

private:
    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
};

} // namespace bw
