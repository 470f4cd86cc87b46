/*
 * Puts a request to the AI connections and writes the outcome to the store's ledger. performJob
 * gets the connections for the request's type, lets the router try them and passes recordFailure
 * as the callback for connections that fail. The answer then goes through the caller's accept
 * function, and its job is stored with its usage whether or not the reply could be used. Failed
 * and answering jobs of one call share a single start time.
 */
#include "evolution/JobPerformer.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "core/RoutingSettings.h"
#include "store/PortfolioStore.h"

#include <stdexcept>

namespace bw {

namespace {

// The reply as text for the ledger; invalid UTF-8 becomes U+FFFD.
std::string replyText(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    // Valid text is returned byte for byte; only a broken reply takes the detour through UTF-32
    // that replaces the bad parts.
    if (text::isValidUtf8(text)) return text;
    return text::toUtf8(text::toUtf32(text));
}

} // namespace

JobPerformer::JobPerformer(std::shared_ptr<PortfolioStore> store, Providers providers, EngineEnvironment environment)
    : store_(std::move(store)), providers_(std::move(providers)), environment_(std::move(environment)) {
    if (!store_) throw std::invalid_argument("JobPerformer needs a store");
    if (!providers_) throw std::invalid_argument("JobPerformer needs a providers function");
}

bool JobPerformer::performJob(const AgentRequest& request, const std::optional<Uuid>& productID,
                              std::string_view unusableSentence, const std::function<bool(const Json&)>& accept,
                              std::stop_token stop) const {
    // Read before the first attempt and passed to recordFailure too, so a second connection's job
    // also spans the time spent on the first.
    const Date startedAt = environment_.clock();
    const AgentProviderList providers = providers_(request.type);
    const AgentOutcome outcome = AgentRouter::routeAgentRequest(
        request, providers, [&](const AgentFailure& failure) { recordFailure(failure, request, productID, startedAt); },
        stop);

    bool usable = false;
    try {
        const Json reply = json::parse(std::string_view(reinterpret_cast<const char*>(outcome.response.json.data()),
                                                        outcome.response.json.size()));
        // The object check comes first, so accept is not called for an array or a bare number;
        // such a reply counts as unusable.
        usable = reply.is_object() && accept(reply);
    } catch (const std::exception&) {
        // Whatever keeps the reply from becoming the record makes it unusable; its tokens are recorded all
        // the same.
        usable = false;
    }

    const Date finishedAt = environment_.clock();
    const AIConnection& connection = outcome.connection;
    const AgentResponse& response = outcome.response;
    const AgentJob job{
        .id = environment_.newID(),
        .type = request.type,
        .productID = productID,
        .connectionID = connection.id,
        .status = usable ? AgentJobStatus::succeeded : AgentJobStatus::failed,
        .outputJSON = replyText(response.json),
        .errorMessage = usable ? std::nullopt : std::optional<std::string>(unusableSentence),
        .startedAt = startedAt,
        .finishedAt = finishedAt,
    };
    // Built after the job because it carries the job's new id, and priced with the rates of the
    // connection that answered.
    const UsageEntry usage{
        .id = environment_.newID(),
        .jobID = job.id,
        .connectionID = connection.id,
        .model = response.model,
        .inputTokens = response.inputTokens,
        .outputTokens = response.outputTokens,
        .costUSD = connection.estimatedCost(response.inputTokens, response.outputTokens),
        .accuracy = response.accuracy,
        .createdAt = finishedAt,
    };
    // Not guarded, unlike the writes in recordFailure: if the store throws here, the caller gets
    // that error even when the reply was usable.
    store_->insertAnsweredJob(job, usage);
    return usable;
}

void JobPerformer::recordFailure(const AgentFailure& failure, const AgentRequest& request,
                                 const std::optional<Uuid>& productID, Date startedAt) const {
    // Without a connection there is nothing to book the failure on, so no job is written.
    if (!failure.connection) return;
    const Date now = environment_.clock();
    const AgentJob job{
        .id = environment_.newID(),
        .type = request.type,
        .productID = productID,
        .connectionID = failure.connection->id,
        .status = AgentJobStatus::failed,
        .outputJSON = std::nullopt,
        .errorMessage = failure.error.message(),
        .startedAt = startedAt,
        .finishedAt = now,
    };
    // The ledger is a record, not a condition of trying the next connection: a write that fails is let go.
    try {
        store_->insertUsage(job, std::nullopt);
    } catch (const std::exception&) {}
    // Kept in its own try after the ledger write, so a limit is still saved when recording the job
    // failed.
    if (failure.error.kind() == AgentError::Kind::limitReached) {
        try {
            store_->saveConnectionLimit(ConnectionLimit::limitFromMessage(*failure.connection, failure.error.message(),
                                                                          now, environment_.calendar));
        } catch (const std::exception&) {}
    }
}

} // namespace bw
