#pragma once

#include "agents/APITransport.h"

namespace bw {

// Answers AI jobs of an Anthropic API-key connection through the Messages interface. A long server-tool turn
// that the service pauses is continued, at most five times.
class AnthropicAPIProvider final : public APIProvider {
public:
    static constexpr int continuationLimit = 5;

    AnthropicAPIProvider(AIConnection connection, std::string apiKey, std::shared_ptr<HttpSession> transport,
                         std::string baseAddress = APIBaseAddresses{}.anthropic);

    AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const override;

    // The first message of the conversation: the prompt, after the images when there are any.
    static Json userMessage(const AgentRequest& request);
    // The request body for a conversation; `schema` is the request's schema read as JSON.
    Json messagesBody(const AgentRequest& request, const Json& schema, const Json& conversation) const;
    // input_tokens + cache_creation_input_tokens + cache_read_input_tokens; non-integers count as 0.
    static std::int64_t inputTokens(const Json& usage);
    // A final (not paused) reply.
    static AgentResponse parseReply(const std::vector<std::uint8_t>& body, bool webAccess);
    static std::vector<ModelOption> parseModels(const Json& reply);

protected:
    std::string modelListURL() const override;
    HttpHeaders keyHeaders() const override;
    HttpHeaders modelListHeaders() const override;
    std::vector<ModelOption> parseModelList(const Json& reply) const override { return parseModels(reply); }

private:
    std::string baseAddress_;
};

} // namespace bw
