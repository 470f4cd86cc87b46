#pragma once

// The one road by which every engine puts a question to the owner's AI connections: it asks for the
// connections to try, lets the router try them in order, decodes the reply strictly into the engine's record
// and keeps the ledger (a failed job for every connection that failed, the answering connection's job with
// its usage, the limits reported, and the answering connection's limit removed).

#include "agents/AgentRouter.h"
#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace bw {

class PortfolioStore;

// Time, new ids and the calendar that limit times are read in; tests fix all three.
struct EngineEnvironment {
    Clock clock = systemClock();
    std::function<Uuid()> newID = [] { return Uuid::random(); };
    Calendar calendar = Calendar::local();
};

class JobPerformer {
public:
    // The providers to try for a job kind, best first. Called from any thread; may throw (the owner has not
    // agreed to AI use yet, every connection is at its limit, the store failed), and then nothing is written.
    using Providers = std::function<AgentProviderList(AgentJobType)>;

    // Throws std::invalid_argument without a store or a providers function.
    JobPerformer(std::shared_ptr<PortfolioStore> store, Providers providers, EngineEnvironment environment = {});

    // Performs one job and returns its reply decoded into Output (a record with the JSON hooks
    // encodeJson/decodeJson). A reply that does not decode, or that `isUsable` rejects, is recorded as a
    // failed job with its usage and then thrown as `unusableError` (the caller's own error); it is never sent
    // to another connection. Throws, unchanged: what the providers function throws, the router's
    // AgentFailure and the store's errors.
    template <class Output, std::derived_from<std::exception> Unusable>
    Output perform(const AgentRequest& request, const std::optional<Uuid>& productID, const Unusable& unusableError,
                   const std::function<bool(const Output&)>& isUsable = nullptr, std::stop_token stop = {}) const {
        std::optional<Output> record;
        const auto accept = [&](const Json& reply) {
            record.emplace(decodeJson(reply, JsonTag<Output>{}));
            if (isUsable && !isUsable(*record)) record.reset();
            return record.has_value();
        };
        if (!performJob(request, productID, unusableError.what(), accept, stop)) throw unusableError;
        return std::move(*record);
    }

    const std::shared_ptr<PortfolioStore>& store() const { return store_; }
    const Providers& providers() const { return providers_; }
    const EngineEnvironment& environment() const { return environment_; }

private:
    // The untyped road: `accept` decodes the reply's JSON object (any error it throws counts as an absent
    // record) and says whether it is usable. Returns that answer once the ledger is written.
    bool performJob(const AgentRequest& request, const std::optional<Uuid>& productID,
                    std::string_view unusableSentence, const std::function<bool(const Json&)>& accept,
                    std::stop_token stop) const;
    void recordFailure(const AgentFailure& failure, const AgentRequest& request, const std::optional<Uuid>& productID,
                       Date startedAt) const;

    std::shared_ptr<PortfolioStore> store_;
    Providers providers_;
    EngineEnvironment environment_;
};

} // namespace bw
