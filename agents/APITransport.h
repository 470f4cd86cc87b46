#pragma once

// What the four API providers share: how they send a request, the availability rule, the model-list frame,
// the request frame, and the table that turns an HTTP failure into an AgentError with a sentence for the
// owner.

#include "agents/AgentProvider.h"
#include "base/Json.h"
#include "platform/HttpSession.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// One reply as received: status 0 when the reply was not an HTTP response.
struct APIHTTPResponse {
    int status = 0;
    std::vector<std::uint8_t> body;

    bool operator==(const APIHTTPResponse&) const = default;
};

// The services' base addresses (scheme and host), each a setting with the service's public default. Only
// https is accepted, and plain http only for a loopback host.
struct APIBaseAddresses {
    std::string anthropic = "https://api.anthropic.com";
    std::string openAI = "https://api.openai.com";
    std::string gemini = "https://generativelanguage.googleapis.com";
    std::string deepSeek = "https://api.deepseek.com";
    std::string kimi = "https://api.moonshot.ai";

    bool operator==(const APIBaseAddresses&) const = default;
};

inline constexpr std::chrono::seconds modelListTimeout{60};
inline constexpr std::chrono::seconds replyTimeout{600};

// Appended to the system text where the service cannot be made to enforce the schema.
std::string schemaInstruction(std::string_view schema);
inline constexpr std::string_view cutOffSentence = "The response was too long and was cut off.";

// The AgentError for a reply whose status is not 200, by status, with the service's own message as detail.
// Any occurrence of the API key in that message is blanked out.
AgentError statusError(int status, const std::vector<std::uint8_t>& body, std::string_view serviceName,
                       std::string_view apiKey = {});

// Fails with notConfigured when a DeepSeek or Kimi connection is asked to search the web, or a DeepSeek model
// without "flash" in its name is asked to read images. Every other connection passes.
void checkCapabilities(const AgentRequest& request, const AIConnection& connection);

// Reading replies leniently: wrong types count as missing.
namespace APIReply {
// The body as JSON; malformed JSON throws the JSON reader's DecodingError.
Json parse(const std::vector<std::uint8_t>& body);
// The member when `object` is an object that has it, else nullptr.
const Json* member(const Json& object, std::string_view key);
std::optional<std::string> text(const Json& object, std::string_view key);
// An integer member that fits 64 bits; anything else counts as 0.
std::int64_t integerOrZero(const Json& object, std::string_view key);
// A token count: an integer member held to 0..tokensPerJobLimit; anything else counts as 0.
std::int64_t tokens(const Json& object, std::string_view key);
// The member when it is an array of objects, else an empty array; never a copy of the reply's part.
const Json& objectArray(const Json& object, std::string_view key);
// The member when it is an object, else an empty object; never a copy of the reply's part.
const Json& objectOrEmpty(const Json& object, std::string_view key);
} // namespace APIReply

std::vector<std::uint8_t> utf8Bytes(std::string_view text);
// "data:<media type>;base64,<bytes>".
std::string imageDataURL(const AgentImage& image);

// The shared shape of the API providers: the connection, the owner's key and the transport. Immutable; may be
// called from any thread.
class APIProvider : public AgentProvider {
public:
    const AIConnection& connection() const override { return connection_; }
    // Never touches the network: "Add an API key" without a key, "API key saved" with one (spaces count).
    ProviderAvailability availability(std::stop_token stop = {}) const override;
    // Empty without a key (nothing is sent) and on any failure.
    std::vector<ModelOption> models(std::stop_token stop = {}) const override;

    const std::string& apiKey() const { return apiKey_; }

protected:
    APIProvider(AIConnection connection, std::string apiKey, std::shared_ptr<HttpSession> transport);

    // The model-list address and the key headers.
    virtual std::string modelListURL() const = 0;
    virtual HttpHeaders keyHeaders() const = 0;
    // Headers the model-list request carries after the key headers.
    virtual HttpHeaders modelListHeaders() const { return {}; }
    virtual std::vector<ModelOption> parseModelList(const Json& reply) const = 0;

    // A reply request: POST, "content-type" then the key headers then `extra`, the body as compact JSON.
    HttpRequest replyRequest(std::string url, const Json& body, std::stop_token stop,
                             const HttpHeaders& extra = {}) const;
    // Sends once; transport failures propagate unchanged.
    APIHTTPResponse send(const HttpRequest& request) const;
    AgentError statusError(const APIHTTPResponse& response, std::string_view serviceName) const;

private:
    AIConnection connection_;
    std::string apiKey_;
    std::shared_ptr<HttpSession> transport_;
};

// The base address without trailing slashes.
std::string trimmedBaseAddress(std::string_view address);

} // namespace bw
