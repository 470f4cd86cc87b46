#include "agents/AnthropicAPIProvider.h"
#include "core/TokenCount.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Saturating.h"

namespace bw {

namespace {
constexpr const char* anthropicServiceName = "Anthropic";
constexpr const char* apiVersion = "2026-10-21";
constexpr const char* betaFeatures = "server-side-fallback-2026-07-01";
constexpr int anthropicOutputLimit = 16000;
constexpr int webToolUses = 8;
} // namespace

AnthropicAPIProvider::AnthropicAPIProvider(AIConnection connection, std::string apiKey,
                                           std::shared_ptr<HttpSession> transport, std::string baseAddress)
    : APIProvider(std::move(connection), std::move(apiKey), std::move(transport)),
      baseAddress_(trimmedBaseAddress(baseAddress)) {}

std::string AnthropicAPIProvider::modelListURL() const { return baseAddress_ + "/v1/models?limit=100"; }

HttpHeaders AnthropicAPIProvider::keyHeaders() const { return {{"x-api-key", apiKey()}}; }

HttpHeaders AnthropicAPIProvider::modelListHeaders() const { return {{"anthropic-version", apiVersion}}; }

Json AnthropicAPIProvider::userMessage(const AgentRequest& request) {
    Json message = Json::object();
    message["role"] = "user";
    if (request.images.empty()) {
        message["content"] = request.prompt.text();
        return message;
    }
    Json content = Json::array();
    for (const auto& image : request.images) {
        Json source = Json::object();
        source["type"] = "base64";
        source["media_type"] = image.mediaType;
        source["data"] = base64Encode(image.data);
        Json block = Json::object();
        block["type"] = "image";
        block["source"] = std::move(source);
        content.push_back(std::move(block));
    }
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = request.prompt.text();
    content.push_back(std::move(text));
    message["content"] = std::move(content);
    return message;
}

Json AnthropicAPIProvider::messagesBody(const AgentRequest& request, const Json& schema,
                                        const Json& conversation) const {
    Json body = Json::object();
    body["model"] = connection().model;
    body["max_tokens"] = anthropicOutputLimit;
    body["messages"] = conversation;
    body["fallbacks"] = "default";
    Json outputConfig = Json::object();
    outputConfig["effort"] = "high";
    if (request.webAccess) {
        body["system"] = request.system + schemaInstruction(request.schema);
    } else {
        body["system"] = request.system;
        Json format = Json::object();
        format["type"] = "json_schema";
        format["schema"] = schema;
        outputConfig["format"] = std::move(format);
    }
    body["output_config"] = std::move(outputConfig);
    if (request.webAccess) {
        Json search = Json::object();
        search["type"] = "web_search_20260209";
        search["name"] = "web_search";
        search["max_uses"] = webToolUses;
        Json fetch = Json::object();
        fetch["type"] = "web_fetch_20260209";
        fetch["name"] = "web_fetch";
        fetch["max_uses"] = webToolUses;
        body["tools"] = Json::array({std::move(search), std::move(fetch)});
    }
    return body;
}

std::int64_t AnthropicAPIProvider::inputTokens(const Json& usage) {
    return clampedTokenCount(saturatingSum({APIReply::tokens(usage, "input_tokens"),
                                            APIReply::tokens(usage, "cache_creation_input_tokens"),
                                            APIReply::tokens(usage, "cache_read_input_tokens")}));
}

AgentResponse AnthropicAPIProvider::perform(const AgentRequest& request, std::stop_token stop) const {
    const Json schema = json::parse(request.schema);
    Json conversation = Json::array({userMessage(request)});
    int continuations = 0;
    std::int64_t carriedInput = 0;
    std::int64_t carriedOutput = 0;
    const HttpHeaders versionHeaders{{"anthropic-version", apiVersion}, {"anthropic-beta", betaFeatures}};

    while (true) {
        auto response = send(replyRequest(baseAddress_ + "/v1/messages", messagesBody(request, schema, conversation),
                                          stop, versionHeaders));
        if (response.status != 200) throw statusError(response, anthropicServiceName);

        const Json reply = APIReply::parse(response.body);
        const auto* content = APIReply::member(reply, "content");
        if (APIReply::text(reply, "stop_reason") == "pause_turn" && content) {
            const Json& usage = APIReply::objectOrEmpty(reply, "usage");
            carriedInput = saturatingAdd(carriedInput, inputTokens(usage));
            carriedOutput = saturatingAdd(carriedOutput, APIReply::tokens(usage, "output_tokens"));
            Json assistant = Json::object();
            assistant["role"] = "assistant";
            assistant["content"] = *content;
            conversation.push_back(std::move(assistant));
            if (continuations == continuationLimit) throw AgentError::failed("Anthropic web research did not finish.");
            ++continuations;
            continue;
        }

        auto result = parseReply(response.body, request.webAccess);
        result.inputTokens = clampedTokenCount(saturatingAdd(result.inputTokens, carriedInput));
        result.outputTokens = clampedTokenCount(saturatingAdd(result.outputTokens, carriedOutput));
        return result;
    }
}

AgentResponse AnthropicAPIProvider::parseReply(const std::vector<std::uint8_t>& body, bool webAccess) {
    const Json reply = APIReply::parse(body);
    if (!reply.is_object()) throw AgentError::invalidOutput("Anthropic returned an unreadable response.");

    if (auto stopReason = APIReply::text(reply, "stop_reason")) {
        if (*stopReason == "refusal") throw AgentError::refused();
        if (*stopReason == "max_tokens") throw AgentError::invalidOutput(std::string(cutOffSentence));
    }

    std::string text;
    if (const auto* content = APIReply::member(reply, "content"); content && content->is_array()) {
        for (const auto& block : *content) {
            if (APIReply::text(block, "type") != "text") continue;
            if (auto part = APIReply::text(block, "text")) text += *part;
        }
    }
    if (text.empty()) throw AgentError::invalidOutput("Anthropic returned no text.");

    AgentResponse response;
    if (webAccess) {
        auto object = AgentJSON::extractObject(text);
        if (!object) throw AgentError::invalidOutput("Anthropic returned no usable result.");
        response.json = std::move(*object);
    } else {
        response.json = utf8Bytes(text);
    }
    response.model = APIReply::text(reply, "model").value_or("");
    const Json& usage = APIReply::objectOrEmpty(reply, "usage");
    response.inputTokens = inputTokens(usage);
    response.outputTokens = APIReply::tokens(usage, "output_tokens");
    response.accuracy = UsageAccuracy::exact;
    return response;
}

std::vector<ModelOption> AnthropicAPIProvider::parseModels(const Json& reply) {
    std::vector<ModelOption> options;
    for (const auto& entry : APIReply::objectArray(reply, "data")) {
        auto id = APIReply::text(entry, "id");
        if (!id) continue;
        options.push_back({*id, APIReply::text(entry, "display_name").value_or(*id)});
    }
    return options;
}

} // namespace bw
