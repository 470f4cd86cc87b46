#include "agents/APITransport.h"
#include "core/TokenCount.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Text.h"

#include <limits>

namespace bw {

std::string schemaInstruction(std::string_view schema) {
    return "\n\nReturn only one JSON object matching this JSON Schema:\n" + std::string(schema);
}

namespace {

// Services sometimes quote the key they were given; a key (of plausible length) never reaches an error text.
std::string withoutKey(std::string detail, std::string_view apiKey) {
    constexpr std::size_t shortestRedactedKey = 8;
    if (apiKey.size() < shortestRedactedKey || text::isBlank(apiKey)) return detail;
    return text::replaceAll(detail, apiKey, "[API key]");
}

std::string errorDetail(int status, const std::vector<std::uint8_t>& body) {
    try {
        auto reply = APIReply::parse(body);
        if (const auto* error = APIReply::member(reply, "error"); error && error->is_object()) {
            if (auto message = APIReply::text(*error, "message")) return *message;
        }
    } catch (const std::exception&) {
    }
    return "HTTP " + std::to_string(status);
}

} // namespace

AgentError statusError(int status, const std::vector<std::uint8_t>& body, std::string_view serviceName,
                       std::string_view apiKey) {
    const std::string name(serviceName);
    // The case follows the service's own words; the key is blanked only from the text shown (the blank itself
    // names an API key).
    const std::string ownWords = errorDetail(status, body);
    const std::string detail = withoutKey(ownWords, apiKey);
    switch (status) {
    case 400:
        if (text::containsIgnoringCase(ownWords, "API key"))
            return AgentError::signInRequired(name + " rejected the API key: " + detail);
        return AgentError::failed(name + " request failed: " + detail);
    case 401:
    case 403: return AgentError::signInRequired(name + " rejected the API key: " + detail);
    case 402: return AgentError::failed(name + " says the account is out of credit: " + detail);
    case 429: return AgentError::limitReached(name + " rate limit reached: " + detail);
    case 503:
    case 529:
        return AgentError::failed(name + " is too busy to answer right now. Try again in a few minutes, or choose "
                                         "another model for this connection.");
    default: return AgentError::failed(name + " request failed: " + detail);
    }
}

void checkCapabilities(const AgentRequest& request, const AIConnection& connection) {
    const bool chatService = connection.provider == AIProvider::deepSeek || connection.provider == AIProvider::kimi;
    if (!chatService) return;
    const std::string name = connection.provider == AIProvider::kimi ? "Kimi" : "DeepSeek";
    if (request.webAccess) {
        throw AgentError::notConfigured(name +
                                        " can't search the web, which this job needs. Turn on another AI connection "
                                        "for it.");
    }
    if (!request.images.empty() && connection.provider == AIProvider::deepSeek &&
        connection.model.find("flash") == std::string::npos) {
        throw AgentError::notConfigured("DeepSeek's " + connection.model +
                                        " model can't read screenshots, which this job needs.");
    }
}

namespace APIReply {

Json parse(const std::vector<std::uint8_t>& body) {
    return json::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::int64_t tokens(const Json& object, std::string_view key) {
    return clampedTokenCount(integerOrZero(object, key));
}

std::int64_t integerOrZero(const Json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return 0;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                        : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return 0;
}

const Json& objectArray(const Json& object, std::string_view key) {
    static const Json none = Json::array();
    const auto* value = member(object, key);
    if (!value || !value->is_array()) return none;
    for (const auto& element : *value) {
        if (!element.is_object()) return none;
    }
    return *value;
}

const Json& objectOrEmpty(const Json& object, std::string_view key) {
    static const Json none = Json::object();
    const auto* value = member(object, key);
    return value && value->is_object() ? *value : none;
}

} // namespace APIReply

std::vector<std::uint8_t> utf8Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string imageDataURL(const AgentImage& image) {
    return "data:" + image.mediaType + ";base64," + base64Encode(image.data);
}

std::string trimmedBaseAddress(std::string_view address) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    return std::string(address);
}

APIProvider::APIProvider(AIConnection connection, std::string apiKey, std::shared_ptr<HttpSession> transport)
    : connection_(std::move(connection)), apiKey_(std::move(apiKey)),
      transport_(transport ? std::move(transport) : defaultHttpSession()) {}

ProviderAvailability APIProvider::availability(std::stop_token) const {
    if (apiKey_.empty()) return ProviderAvailability::unavailable("Add an API key");
    return ProviderAvailability::ready("API key saved");
}

std::vector<ModelOption> APIProvider::models(std::stop_token stop) const {
    if (apiKey_.empty()) return {};
    HttpRequest request;
    request.method = "GET";
    request.url = modelListURL();
    request.headers = keyHeaders();
    for (auto& header : modelListHeaders()) request.headers.push_back(std::move(header));
    request.timeout = modelListTimeout;
    request.idleTimeout = modelListTimeout;
    request.followRedirects = false;
    request.stop = std::move(stop);
    try {
        auto response = send(request);
        if (response.status != 200) return {};
        auto reply = APIReply::parse(response.body);
        if (!reply.is_object()) return {};
        return parseModelList(reply);
    } catch (const std::exception&) {
        return {};
    }
}

HttpRequest APIProvider::replyRequest(std::string url, const Json& body, std::stop_token stop,
                                      const HttpHeaders& extra) const {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.emplace_back("content-type", "application/json");
    for (auto& header : keyHeaders()) request.headers.push_back(std::move(header));
    for (const auto& header : extra) request.headers.push_back(header);
    request.body = json::dump(body);
    // The whole reply arrives at once, after the service has finished thinking: no bytes move until then.
    request.timeout = replyTimeout;
    request.idleTimeout = replyTimeout;
    request.followRedirects = false;
    request.stop = std::move(stop);
    return request;
}

APIHTTPResponse APIProvider::send(const HttpRequest& request) const {
    auto response = transport_->send(request);
    return {response.status, utf8Bytes(response.body)};
}

AgentError APIProvider::statusError(const APIHTTPResponse& response, std::string_view serviceName) const {
    return bw::statusError(response.status, response.body, serviceName, apiKey_);
}

} // namespace bw
