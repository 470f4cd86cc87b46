#pragma once

#include "agents/APITransport.h"

namespace bw {

// What differs between the services that speak the chat-completions interface.
struct ChatService {
    std::string name;      // in messages: "DeepSeek", "Kimi"
    std::string chatURL;
    std::string modelsURL;
    bool enforcesSchema = false;

    // Kimi for a kimi connection; DeepSeek for every other provider.
    static ChatService forProvider(AIProvider provider, const APIBaseAddresses& addresses = {});

    bool operator==(const ChatService&) const = default;
};

// Answers AI jobs of a DeepSeek or Kimi connection. Neither service searches the web; DeepSeek reads images
// only with a "flash" model.
class ChatCompletionsProvider final : public APIProvider {
public:
    // The service follows from the connection's provider.
    ChatCompletionsProvider(AIConnection connection, std::string apiKey, std::shared_ptr<HttpSession> transport,
                            const APIBaseAddresses& addresses = {});

    const ChatService& service() const { return service_; }
    AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const override;

    // `schema` is the request's schema read as JSON; unused (and may be null) when the service does not
    // enforce schemas.
    Json chatBody(const AgentRequest& request, const Json& schema) const;
    static AgentResponse parseReply(const std::vector<std::uint8_t>& body, const std::string& serviceName);
    static std::vector<ModelOption> parseModels(const Json& reply);

protected:
    std::string modelListURL() const override { return service_.modelsURL; }
    HttpHeaders keyHeaders() const override;
    std::vector<ModelOption> parseModelList(const Json& reply) const override { return parseModels(reply); }

private:
    ChatService service_;
};

} // namespace bw
