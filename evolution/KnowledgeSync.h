#pragma once

// Keeps a product's capabilities and knowledge state in step with the PRODUCT.md files of its project folders,
// and, when the capabilities changed, audits the open proposals against them.

#include "base/Json.h"
#include "core/ProductCapability.h"
#include "core/Prompt.h"
#include "core/Recommendation.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

// The audit's reply: proposals (by label) that describe a listed capability.
struct AuditOutput {
    struct Match {
        std::string recommendationID; // a proposal's label, as R2
        std::string capability;       // a capability's title as listed
        std::string note;

        bool operator==(const Match&) const = default;
    };
    std::vector<Match> matches;

    bool operator==(const AuditOutput&) const = default;
};

Json encodeJson(const AuditOutput::Match& match);
AuditOutput::Match decodeJson(const Json& json, JsonTag<AuditOutput::Match>);
Json encodeJson(const AuditOutput& output);
AuditOutput decodeJson(const Json& json, JsonTag<AuditOutput>);

// Synchronous, holds no mutable state. The job performer serves the audit only, and its store is the one
// written here.
class KnowledgeSync final : public KnowledgeSyncing {
public:
    explicit KnowledgeSync(JobPerformer performer);

    // Reads the knowledge files of the entry's project folders into the product's project capabilities and
    // its inventory state (an empty state without any file). True when the capabilities' signatures differ from
    // the entry's and the audit was attempted. Never throws; a stop request skips the audit.
    bool syncKnowledge(const PortfolioEntry& entry, Date now, std::stop_token stop = {}) const override;

    // Marks the product's proposals that the AI matches to one of `capabilities` with a possibly-built note,
    // and clears every other note of the product's recommendations. Sends no job when there is no proposal or
    // no capability that isn't dismissed. Throws the AI job's errors (RunError unusableResponse for a reply
    // that doesn't decode), then nothing is written, and the store's.
    void auditRecommendations(const PortfolioEntry& entry, const std::vector<ProductCapability>& capabilities,
                              std::stop_token stop = {}) const;

    // The capability's signature: its status, title and detail.
    static std::string signature(const ProductCapability& capability);
    // The audit's parts; proposals are labelled R1… in the given order.
    static Prompt auditPrompt(const std::vector<ProductCapability>& capabilities,
                              const std::vector<Recommendation>& proposals);
    static std::string auditSystemText();
    static const std::string& auditSchema();

    static constexpr int parentLevels = 3;
    static constexpr std::size_t improvementsKept = 30;
    static constexpr std::int64_t sourceEntryLimit = 20000;

    const JobPerformer& performer() const { return performer_; }

private:
    JobPerformer performer_;
};

} // namespace bw
