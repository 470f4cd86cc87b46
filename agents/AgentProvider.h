#pragma once

// The vocabulary every AI job passes through: the request, the response, how a provider fails, what a
// provider says about itself, and the interface every provider implements.

#include "base/Error.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/Prompt.h"
#include "core/UsageLedger.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct AgentImage {
    std::vector<std::uint8_t> data; // one encoded image file
    std::string mediaType;          // "image/png" or "image/jpeg"

    // "png" only for exactly "image/png"; "jpg" for anything else.
    std::string fileExtension() const;

    bool operator==(const AgentImage&) const = default;
};

struct AgentRequest {
    AgentJobType type{};
    std::string system;
    Prompt prompt;           // the job's material, outside text already fenced
    std::string schemaName;  // e.g. "research_findings"
    std::string schema;      // JSON Schema of the reply, as JSON text
    bool webAccess = false;
    std::vector<AgentImage> images;

    bool operator==(const AgentRequest&) const = default;
};

struct AgentResponse {
    std::vector<std::uint8_t> json; // one JSON document, UTF-8
    std::string model;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    UsageAccuracy accuracy = UsageAccuracy::exact;

    std::string jsonText() const { return {json.begin(), json.end()}; }
    bool operator==(const AgentResponse&) const = default;
};

// How a provider fails. Every case but refused carries the sentence shown to the owner.
class AgentError : public Error {
public:
    enum class Kind { notConfigured, signInRequired, limitReached, invalidOutput, failed, refused };

    static AgentError notConfigured(const std::string& sentence) { return {Kind::notConfigured, sentence}; }
    static AgentError signInRequired(const std::string& sentence) { return {Kind::signInRequired, sentence}; }
    static AgentError limitReached(const std::string& sentence) { return {Kind::limitReached, sentence}; }
    static AgentError invalidOutput(const std::string& sentence) { return {Kind::invalidOutput, sentence}; }
    static AgentError failed(const std::string& sentence) { return {Kind::failed, sentence}; }
    static AgentError refused() { return {Kind::refused, ""}; }

    Kind kind() const { return kind_; }
    // The carried sentence; for refused, "The AI declined this request.".
    std::string message() const { return what(); }
    // Whether routing may go on to the next connection: not after invalidOutput or refused.
    bool allowsFallback() const { return kind_ != Kind::invalidOutput && kind_ != Kind::refused; }

    bool operator==(const AgentError& other) const { return kind_ == other.kind_ && message() == other.message(); }

private:
    AgentError(Kind kind, const std::string& sentence)
        : Error(kind == Kind::refused ? std::string("The AI declined this request.") : sentence), kind_(kind) {}
    Kind kind_;
};

struct ProviderAvailability {
    enum class Kind { ready, unavailable };
    Kind kind = Kind::unavailable;
    std::string text; // the status detail when ready, the reason when unavailable

    static ProviderAvailability ready(std::string detail) { return {Kind::ready, std::move(detail)}; }
    static ProviderAvailability unavailable(std::string reason) { return {Kind::unavailable, std::move(reason)}; }
    bool isReady() const { return kind == Kind::ready; }

    bool operator==(const ProviderAvailability&) const = default;
};

struct ModelOption {
    std::string id;   // what the provider expects, kept in the connection's model
    std::string name; // shown in the model picker

    bool operator==(const ModelOption&) const = default;
};

namespace AgentJSON {
// The bytes from the first "{" through the last "}", or nothing when there is no such span. The slice is not
// checked to be valid JSON.
std::optional<std::vector<std::uint8_t>> extractObject(std::string_view text);
} // namespace AgentJSON

// One AI connection's way of answering jobs. Implementations are immutable and may be called from any
// thread; every call honours the stop token.
class AgentProvider {
public:
    virtual ~AgentProvider() = default;

    // The connection this provider serves, as it was when the provider was made.
    virtual const AIConnection& connection() const = 0;
    // Never fails.
    virtual ProviderAvailability availability(std::stop_token stop = {}) const = 0;
    // The models the owner can pick, in order; empty when the provider offers no list.
    virtual std::vector<ModelOption> models(std::stop_token stop = {}) const;
    // One request to one response; throws AgentError (or a transport error, which callers treat as failed).
    virtual AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const = 0;
};

} // namespace bw
