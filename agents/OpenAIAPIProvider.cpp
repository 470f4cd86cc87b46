#include "agents/OpenAIAPIProvider.h"

#include "base/JsonCoding.h"
#include "base/Regex.h"
#include "base/Text.h"

#include <algorithm>
#include <array>

namespace bw {

namespace {
constexpr const char* openAIServiceName = "OpenAI";
constexpr int openAIOutputLimit = 32000;
constexpr std::array openAIRejectedWords = {"audio",  "realtime",  "image",      "embedding", "transcribe",
                                            "tts",    "search",    "moderation", "instruct"};
} // namespace

OpenAIAPIProvider::OpenAIAPIProvider(AIConnection connection, std::string apiKey,
                                     std::shared_ptr<HttpSession> transport, std::string baseAddress)
    : APIProvider(std::move(connection), std::move(apiKey), std::move(transport)),
      baseAddress_(trimmedBaseAddress(baseAddress)) {}

std::string OpenAIAPIProvider::modelListURL() const { return baseAddress_ + "/v1/models"; }

HttpHeaders OpenAIAPIProvider::keyHeaders() const { return {{"authorization", "Bearer " + apiKey()}}; }

Json OpenAIAPIProvider::input(const AgentRequest& request) {
    if (request.images.empty()) return request.prompt.text();
    Json parts = Json::array();
    for (const auto& image : request.images) {
        Json part = Json::object();
        part["type"] = "input_image";
        part["image_url"] = imageDataURL(image);
        parts.push_back(std::move(part));
    }
    Json text = Json::object();
    text["type"] = "input_text";
    text["text"] = request.prompt.text();
    parts.push_back(std::move(text));
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = std::move(parts);
    return Json::array({std::move(message)});
}

Json OpenAIAPIProvider::responsesBody(const AgentRequest& request, const Json& schema) const {
    Json body = Json::object();
    body["model"] = connection().model;
    body["instructions"] = request.system;
    body["input"] = input(request);
    body["max_output_tokens"] = openAIOutputLimit;
    body["reasoning"] = Json::object({{"effort", "high"}});
    body["store"] = false;
    Json format = Json::object();
    format["type"] = "json_schema";
    format["name"] = request.schemaName;
    format["strict"] = true;
    format["schema"] = schema;
    Json text = Json::object();
    text["format"] = std::move(format);
    body["text"] = std::move(text);
    if (request.webAccess) body["tools"] = Json::array({Json::object({{"type", "web_search"}})});
    return body;
}

AgentResponse OpenAIAPIProvider::perform(const AgentRequest& request, std::stop_token stop) const {
    const Json schema = json::parse(request.schema);
    auto response = send(replyRequest(baseAddress_ + "/v1/responses", responsesBody(request, schema), stop));
    if (response.status != 200) throw statusError(response, openAIServiceName);
    return parseReply(response.body);
}

AgentResponse OpenAIAPIProvider::parseReply(const std::vector<std::uint8_t>& body) {
    const Json reply = APIReply::parse(body);
    if (!reply.is_object()) throw AgentError::invalidOutput("OpenAI returned an unreadable response.");
    if (APIReply::text(reply, "status") == "incomplete")
        throw AgentError::invalidOutput("The response was incomplete and was cut off.");

    std::string text;
    if (const auto* output = APIReply::member(reply, "output"); output && output->is_array()) {
        for (const auto& item : *output) {
            if (APIReply::text(item, "type") != "message") continue;
            const auto* content = APIReply::member(item, "content");
            if (!content || !content->is_array()) continue;
            for (const auto& part : *content) {
                auto type = APIReply::text(part, "type");
                if (type == "refusal") throw AgentError::refused();
                if (type == "output_text") {
                    if (auto piece = APIReply::text(part, "text")) text += *piece;
                }
            }
        }
    }
    if (text.empty()) throw AgentError::invalidOutput("OpenAI returned no text.");

    AgentResponse response;
    response.json = utf8Bytes(text);
    response.model = APIReply::text(reply, "model").value_or("");
    const auto* usage = APIReply::member(reply, "usage");
    const Json empty = Json::object();
    response.inputTokens = APIReply::tokens(usage ? *usage : empty, "input_tokens");
    response.outputTokens = APIReply::tokens(usage ? *usage : empty, "output_tokens");
    response.accuracy = UsageAccuracy::exact;
    return response;
}

bool OpenAIAPIProvider::isChatModel(std::string_view id) {
    static const Regex reasoningModel("^o\\d");
    static const Regex datedSnapshot("-\\d{4}-\\d{2}-\\d{2}$");
    if (!text::startsWith(id, "gpt-") && !reasoningModel.search(id)) return false;
    if (datedSnapshot.search(id)) return false;
    return std::none_of(openAIRejectedWords.begin(), openAIRejectedWords.end(),
                        [&](const char* word) { return id.find(word) != std::string_view::npos; });
}

std::vector<ModelOption> OpenAIAPIProvider::parseModels(const Json& reply) {
    struct Entry {
        std::string id;
        std::int64_t created;
    };
    std::vector<Entry> entries;
    for (const auto& item : APIReply::objectArray(reply, "data")) {
        auto id = APIReply::text(item, "id");
        if (!id || !isChatModel(*id)) continue;
        entries.push_back({*id, APIReply::integerOrZero(item, "created")});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.created > b.created; });
    std::vector<ModelOption> options;
    options.reserve(entries.size());
    for (auto& entry : entries) options.push_back({entry.id, entry.id});
    return options;
}

} // namespace bw
