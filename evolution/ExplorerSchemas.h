#pragma once

// Compact JSON schema texts for the Explorer's jobs: every object closes its properties and requires all of
// them, in the order given.

#include <string>
#include <utility>
#include <vector>

namespace bw::schema {

inline std::string text() { return R"({"type":"string"})"; }
inline std::string flag() { return R"({"type":"boolean"})"; }
inline std::string list(const std::string& items) { return R"({"type":"array","items":)" + items + "}"; }
inline std::string texts() { return list(text()); }

inline std::string record(const std::vector<std::pair<std::string, std::string>>& properties) {
    std::string required;
    std::string members;
    for (const auto& [name, type] : properties) {
        required += (required.empty() ? "\"" : ",\"") + name + "\"";
        members += (members.empty() ? "\"" : ",\"") + name + "\":" + type;
    }
    return R"({"type":"object","additionalProperties":false,"required":[)" + required + R"(],"properties":{)" +
           members + "}}";
}

} // namespace bw::schema
