#pragma once

#include "agents/APITransport.h"

namespace bw {

// Answers AI jobs of a Gemini connection (reached by API key in either mode) through the content-generation
// interface.
class GeminiAPIProvider final : public APIProvider {
public:
    GeminiAPIProvider(AIConnection connection, std::string apiKey, std::shared_ptr<HttpSession> transport,
                      std::string baseAddress = APIBaseAddresses{}.gemini);

    AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const override;

    // The reply address; the model name is one percent-encoded path segment.
    std::string contentURL() const;
    // `schema` is the request's schema read as JSON; unused (and may be null) with web access.
    static Json contentBody(const AgentRequest& request, const Json& schema);
    static AgentResponse parseReply(const std::vector<std::uint8_t>& body, const std::string& connectionModel);
    static std::vector<ModelOption> parseModels(const Json& reply);
    static std::optional<ModelOption> modelOption(const Json& entry);

protected:
    std::string modelListURL() const override;
    HttpHeaders keyHeaders() const override;
    std::vector<ModelOption> parseModelList(const Json& reply) const override { return parseModels(reply); }

private:
    std::string baseAddress_;
};

} // namespace bw
