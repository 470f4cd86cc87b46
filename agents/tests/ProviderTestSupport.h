#pragma once

// Shared material of the API provider tests: a sample job in its four variants, the expected texts and a
// helper that runs a job against the loopback server.

#include "agents/APITransport.h"
#include "base/testing/Failure.h"
#include "platform/HttpSession.h"
#include "platform/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw::testsupport {

// The job of every request test: "plain", "web", "images" or "both".
struct Variant {
    const char* name;
    bool webAccess;
    bool images;
};
inline const std::vector<Variant> variants = {
    {"plain", false, false}, {"web", true, false}, {"images", false, true}, {"both", true, true}};

inline AgentRequest sampleRequest(const Variant& variant) {
    AgentRequest request;
    request.type = AgentJobType::refineIdea;
    request.system = "Be brief.";
    request.prompt = "Find \"it\".";
    request.schemaName = "result";
    request.schema = R"({"type":"object"})";
    request.webAccess = variant.webAccess;
    if (variant.images) {
        request.images = {{{0x89, 'P', 'N', 'G'}, "image/png"}, {{0xFF, 0xD8, 0xFF}, "image/jpeg"}};
    }
    return request;
}

// The prompt, the system text with the schema instruction, and the images' base64, as JSON string contents.
inline constexpr const char* promptJSON = R"(Find \"it\".)";
inline constexpr const char* systemWithSchemaJSON =
    R"(Be brief.\n\nReturn only one JSON object matching this JSON Schema:\n{\"type\":\"object\"})";
inline constexpr const char* pngBase64 = "iVBORw==";
inline constexpr const char* jpegBase64 = "/9j/";

inline AIConnection apiConnection(AIProvider provider, std::string model) {
    auto connection = AIConnection::defaultConnection({provider, ConnectionMode::apiKey});
    connection.model = std::move(model);
    return connection;
}

// What a job ended with: a response, or an AgentError's case and sentence, or another error's sentence.
using Failure = CallFailure<AgentError::Kind>;
using Result = std::variant<AgentResponse, Failure>;

inline Result run(const AgentProvider& provider, const AgentRequest& request, std::stop_token stop = {}) {
    try {
        return provider.perform(request, stop);
    } catch (const AgentError& error) {
        return Failure{error.kind(), error.message()};
    } catch (const std::exception& error) {
        return Failure{std::nullopt, error.what()};
    }
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline AgentResponse response(std::string_view json, std::string model, std::int64_t input, std::int64_t output) {
    return {bytes(json), std::move(model), input, output, UsageAccuracy::exact};
}

inline Failure agentFailure(AgentError::Kind kind, std::string message) { return {kind, std::move(message)}; }

// One canned reply and what the provider must make of it.
struct CannedReply {
    const char* name;
    int status;
    std::string body;
    Result expected;
};

inline void PrintTo(const Result& result, std::ostream* out) {
    if (const auto* r = std::get_if<AgentResponse>(&result)) {
        *out << "response " << r->jsonText() << " model=" << r->model << " in=" << r->inputTokens
             << " out=" << r->outputTokens;
    } else {
        *out << "failure ";
        PrintTo(std::get<Failure>(result), out);
    }
}

} // namespace bw::testsupport
