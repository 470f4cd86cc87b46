#pragma once

#include "agents/APITransport.h"

namespace bw {

// Answers AI jobs of an OpenAI API-key connection through the Responses interface; the service enforces the
// job's JSON schema, with or without web search.
class OpenAIAPIProvider final : public APIProvider {
public:
    OpenAIAPIProvider(AIConnection connection, std::string apiKey, std::shared_ptr<HttpSession> transport,
                      std::string baseAddress = APIBaseAddresses{}.openAI);

    AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const override;

    // The prompt alone, or one user message with the images before the prompt.
    static Json input(const AgentRequest& request);
    // `schema` is the request's schema read as JSON.
    Json responsesBody(const AgentRequest& request, const Json& schema) const;
    static AgentResponse parseReply(const std::vector<std::uint8_t>& body);
    // Chat models only, newest first.
    static std::vector<ModelOption> parseModels(const Json& reply);
    static bool isChatModel(std::string_view id);

protected:
    std::string modelListURL() const override;
    HttpHeaders keyHeaders() const override;
    std::vector<ModelOption> parseModelList(const Json& reply) const override { return parseModels(reply); }

private:
    std::string baseAddress_;
};

} // namespace bw
