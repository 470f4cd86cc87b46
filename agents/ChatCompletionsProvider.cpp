#include "agents/ChatCompletionsProvider.h"

#include "base/JsonCoding.h"

namespace bw {

ChatService ChatService::forProvider(AIProvider provider, const APIBaseAddresses& addresses) {
    if (provider == AIProvider::kimi) {
        const auto base = trimmedBaseAddress(addresses.kimi);
        return {"Kimi", base + "/v1/chat/completions", base + "/v1/models", true};
    }
    const auto base = trimmedBaseAddress(addresses.deepSeek);
    return {"DeepSeek", base + "/chat/completions", base + "/models", false};
}

ChatCompletionsProvider::ChatCompletionsProvider(AIConnection connection, std::string apiKey,
                                                 std::shared_ptr<HttpSession> transport,
                                                 const APIBaseAddresses& addresses)
    : APIProvider(std::move(connection), std::move(apiKey), std::move(transport)),
      service_(ChatService::forProvider(this->connection().provider, addresses)) {}

HttpHeaders ChatCompletionsProvider::keyHeaders() const { return {{"authorization", "Bearer " + apiKey()}}; }

Json ChatCompletionsProvider::chatBody(const AgentRequest& request, const Json& schema) const {
    Json body = Json::object();
    body["model"] = connection().model;
    if (service_.enforcesSchema) {
        Json jsonSchema = Json::object();
        jsonSchema["name"] = request.schemaName;
        jsonSchema["strict"] = true;
        jsonSchema["schema"] = schema;
        Json format = Json::object();
        format["type"] = "json_schema";
        format["json_schema"] = std::move(jsonSchema);
        body["response_format"] = std::move(format);
    } else {
        body["response_format"] = Json::object({{"type", "json_object"}});
    }

    Json system = Json::object();
    system["role"] = "system";
    system["content"] = service_.enforcesSchema ? request.system : request.system + schemaInstruction(request.schema);
    Json user = Json::object();
    user["role"] = "user";
    if (request.images.empty()) {
        user["content"] = request.prompt.text();
    } else {
        Json parts = Json::array();
        for (const auto& image : request.images) {
            Json part = Json::object();
            part["type"] = "image_url";
            part["image_url"] = Json::object({{"url", imageDataURL(image)}});
            parts.push_back(std::move(part));
        }
        Json text = Json::object();
        text["type"] = "text";
        text["text"] = request.prompt.text();
        parts.push_back(std::move(text));
        user["content"] = std::move(parts);
    }
    body["messages"] = Json::array({std::move(system), std::move(user)});
    return body;
}

AgentResponse ChatCompletionsProvider::perform(const AgentRequest& request, std::stop_token stop) const {
    checkCapabilities(request, connection());
    // Without schema support the schema is only quoted in the instructions, never read.
    const Json schema = service_.enforcesSchema ? json::parse(request.schema) : Json();
    auto response = send(replyRequest(service_.chatURL, chatBody(request, schema), stop));
    if (response.status != 200) throw statusError(response, service_.name);
    return parseReply(response.body, service_.name);
}

AgentResponse ChatCompletionsProvider::parseReply(const std::vector<std::uint8_t>& body,
                                                  const std::string& serviceName) {
    const Json reply = APIReply::parse(body);
    if (!reply.is_object()) throw AgentError::invalidOutput(serviceName + " returned an unreadable response.");

    static const Json noChoice = Json::object();
    const Json& choices = APIReply::objectArray(reply, "choices");
    const Json& choice = choices.empty() ? noChoice : choices.front();
    if (auto finish = APIReply::text(choice, "finish_reason")) {
        if (*finish == "length") throw AgentError::invalidOutput(std::string(cutOffSentence));
        if (*finish == "content_filter") throw AgentError::refused();
    }
    std::string content;
    if (const auto* message = APIReply::member(choice, "message")) content = APIReply::text(*message, "content").value_or("");

    auto object = AgentJSON::extractObject(content);
    if (!object) throw AgentError::invalidOutput(serviceName + " returned no usable result.");

    AgentResponse response;
    response.json = std::move(*object);
    response.model = APIReply::text(reply, "model").value_or("");
    const auto* usage = APIReply::member(reply, "usage");
    const Json empty = Json::object();
    response.inputTokens = APIReply::tokens(usage ? *usage : empty, "prompt_tokens");
    response.outputTokens = APIReply::tokens(usage ? *usage : empty, "completion_tokens");
    response.accuracy = UsageAccuracy::exact;
    return response;
}

std::vector<ModelOption> ChatCompletionsProvider::parseModels(const Json& reply) {
    std::vector<ModelOption> options;
    for (const auto& entry : APIReply::objectArray(reply, "data")) {
        if (auto id = APIReply::text(entry, "id")) options.push_back({*id, *id});
    }
    return options;
}

} // namespace bw
