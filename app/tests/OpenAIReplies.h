#pragma once

// Replies of an OpenAI Responses service on loopback, for tests that send jobs through the application's own
// engines and a real API connection.

#include <string>

namespace bw::testsupport {

// A completed response whose one message is `output` (the job's JSON reply, escaped into the text), with
// 2000 input and 1000 output tokens.
inline std::string openAIReply(const std::string& output) {
    std::string escaped;
    for (const char c : output) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"({"model":"gpt-test","status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":")" +
           escaped + R"("}]}],"usage":{"input_tokens":2000,"output_tokens":1000}})";
}

} // namespace bw::testsupport
