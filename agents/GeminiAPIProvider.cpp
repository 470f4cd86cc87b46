#include "agents/GeminiAPIProvider.h"
#include "core/TokenCount.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Saturating.h"
#include "base/Text.h"
#include "base/Url.h"

#include <algorithm>
#include <array>

namespace bw {

namespace {
constexpr const char* geminiServiceName = "Gemini";
constexpr std::array geminiRejectedWords = {"image", "tts", "audio", "embedding", "live", "robotics", "computer-use"};
constexpr std::array refusalReasons = {"SAFETY", "PROHIBITED_CONTENT", "BLOCKLIST",
                                       "SPII",   "RECITATION",         "IMAGE_SAFETY"};
// The service's name for a reply stopped at its output-token limit.
constexpr std::string_view cutOffReason = "MAX_TOKENS";
} // namespace

GeminiAPIProvider::GeminiAPIProvider(AIConnection connection, std::string apiKey,
                                     std::shared_ptr<HttpSession> transport, std::string baseAddress)
    : APIProvider(std::move(connection), std::move(apiKey), std::move(transport)),
      baseAddress_(trimmedBaseAddress(baseAddress)) {}

std::string GeminiAPIProvider::modelListURL() const { return baseAddress_ + "/v1beta/models?pageSize=200"; }

HttpHeaders GeminiAPIProvider::keyHeaders() const { return {{"x-goog-api-key", apiKey()}}; }

std::string GeminiAPIProvider::contentURL() const {
    return baseAddress_ + "/v1beta/models/" + percentEncodePathSegment(connection().model) + ":generateContent";
}

Json GeminiAPIProvider::contentBody(const AgentRequest& request, const Json& schema) {
    Json parts = Json::array();
    for (const auto& image : request.images) {
        Json inlineData = Json::object();
        inlineData["mimeType"] = image.mediaType;
        inlineData["data"] = base64Encode(image.data);
        parts.push_back(Json::object({{"inlineData", std::move(inlineData)}}));
    }
    parts.push_back(Json::object({{"text", request.prompt.text()}}));

    Json content = Json::object();
    content["role"] = "user";
    content["parts"] = std::move(parts);

    Json body = Json::object();
    body["contents"] = Json::array({std::move(content)});
    const std::string system = request.webAccess ? request.system + schemaInstruction(request.schema) : request.system;
    body["systemInstruction"] = Json::object({{"parts", Json::array({Json::object({{"text", system}})})}});
    if (request.webAccess) {
        body["tools"] = Json::array({Json::object({{"googleSearch", Json::object()}}),
                                     Json::object({{"urlContext", Json::object()}})});
    } else {
        Json config = Json::object();
        config["responseMimeType"] = "application/json";
        config["responseJsonSchema"] = schema;
        body["generationConfig"] = std::move(config);
    }
    return body;
}

AgentResponse GeminiAPIProvider::perform(const AgentRequest& request, std::stop_token stop) const {
    checkCapabilities(request, connection());
    // With web access the schema is only quoted in the instructions, never read.
    const Json schema = request.webAccess ? Json() : json::parse(request.schema);
    auto response = send(replyRequest(contentURL(), contentBody(request, schema), stop));
    if (response.status != 200) throw statusError(response, geminiServiceName);
    return parseReply(response.body, connection().model);
}

AgentResponse GeminiAPIProvider::parseReply(const std::vector<std::uint8_t>& body, const std::string& connectionModel) {
    const Json reply = APIReply::parse(body);
    if (!reply.is_object()) throw AgentError::invalidOutput("Gemini returned an unreadable response.");

    if (const auto* feedback = APIReply::member(reply, "promptFeedback");
        feedback && feedback->is_object() && feedback->contains("blockReason"))
        throw AgentError::refused();

    static const Json noCandidate = Json::object();
    const Json& candidates = APIReply::objectArray(reply, "candidates");
    const Json& candidate = candidates.empty() ? noCandidate : candidates.front();
    if (auto finish = APIReply::text(candidate, "finishReason")) {
        if (std::find(refusalReasons.begin(), refusalReasons.end(), *finish) != refusalReasons.end())
            throw AgentError::refused();
        if (*finish == cutOffReason) throw AgentError::invalidOutput(std::string(cutOffSentence));
    }

    std::string text;
    if (const auto* content = APIReply::member(candidate, "content")) {
        if (const auto* parts = APIReply::member(*content, "parts"); parts && parts->is_array()) {
            for (const auto& part : *parts) {
                if (const auto* thought = APIReply::member(part, "thought"); thought && *thought == true) continue;
                if (auto piece = APIReply::text(part, "text")) text += *piece;
            }
        }
    }
    auto object = AgentJSON::extractObject(text);
    if (!object) throw AgentError::invalidOutput("Gemini returned no usable result.");

    AgentResponse response;
    response.json = std::move(*object);
    response.model = APIReply::text(reply, "modelVersion").value_or(connectionModel);
    const Json& usage = APIReply::objectOrEmpty(reply, "usageMetadata");
    response.inputTokens = clampedTokenCount(saturatingAdd(APIReply::tokens(usage, "promptTokenCount"),
                                                           APIReply::tokens(usage, "toolUsePromptTokenCount")));
    response.outputTokens = clampedTokenCount(saturatingAdd(APIReply::tokens(usage, "candidatesTokenCount"),
                                                            APIReply::tokens(usage, "thoughtsTokenCount")));
    response.accuracy = UsageAccuracy::exact;
    return response;
}

std::optional<ModelOption> GeminiAPIProvider::modelOption(const Json& entry) {
    auto name = APIReply::text(entry, "name");
    if (!name || !text::startsWith(*name, "models/gemini-")) return std::nullopt;
    bool generates = false;
    if (const auto* methods = APIReply::member(entry, "supportedGenerationMethods");
        methods && methods->is_array() &&
        std::all_of(methods->begin(), methods->end(), [](const Json& m) { return m.is_string(); })) {
        generates = std::find(methods->begin(), methods->end(), Json("generateContent")) != methods->end();
    }
    if (!generates) return std::nullopt;
    std::string id = name->substr(std::string_view("models/").size());
    for (const char* word : geminiRejectedWords) {
        if (id.find(word) != std::string::npos) return std::nullopt;
    }
    auto displayName = APIReply::text(entry, "displayName").value_or(id);
    return ModelOption{id, displayName};
}

std::vector<ModelOption> GeminiAPIProvider::parseModels(const Json& reply) {
    std::vector<ModelOption> options;
    for (const auto& entry : APIReply::objectArray(reply, "models")) {
        if (auto option = modelOption(entry)) options.push_back(std::move(*option));
    }
    return options;
}

} // namespace bw
