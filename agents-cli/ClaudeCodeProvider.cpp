#include "agents-cli/ClaudeCodeProvider.h"

#include "agents-cli/CodingTool.h"
#include "agents-cli/ProcessRunner.h"
#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Saturating.h"
#include "base/Text.h"

#include <initializer_list>
#include <limits>

namespace bw {

namespace {

constexpr std::string_view kClaudeToolName = "Claude Code";
constexpr std::string_view kClaudeSignInCommand = "claude auth login";

// An integer member, 0 when missing, not an integer or out of range.
std::int64_t claudeIntegerAt(const Json& object, std::string_view key) {
    if (!object.is_object()) return 0;
    auto it = object.find(key);
    if (it == object.end()) return 0;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                            : static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return 0;
}

[[noreturn]] void classify(std::string_view text) { throw classifyCLIError(text, kClaudeToolName, kClaudeSignInCommand); }

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The one input message of a job with screenshots: the images in order, then the prompt.
std::string imageInputMessage(const AgentRequest& request) {
    Json content = Json::array();
    for (const auto& image : request.images) {
        content.push_back({{"type", "image"},
                           {"source", {{"type", "base64"}, {"media_type", image.mediaType}, {"data", base64Encode(image.data)}}}});
    }
    content.push_back({{"type", "text"}, {"text", request.prompt.text()}});
    Json message = {{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}};
    // Strict: a prompt that is not valid UTF-8 fails here rather than reaching the tool altered.
    return message.dump() + "\n";
}

} // namespace

AgentError classifyCLIError(std::string_view text, std::string_view toolName, std::string_view signInCommand) {
    std::string lower = text::lowercased(text);
    auto mentions = [&](std::initializer_list<std::string_view> words) {
        for (auto word : words) {
            if (lower.find(word) != std::string::npos) return true;
        }
        return false;
    };
    std::string tool(toolName);
    if (mentions({"authenticate", "not logged in", "log in", "login", "sign in", "unauthorized", "oauth"})) {
        return AgentError::signInRequired(tool + " needs you to sign in. Run " + std::string(signInCommand) +
                                          " in the terminal, then try again.");
    }
    if (mentions({"usage limit", "rate limit", "limit reached", "hit your", "quota"})) {
        return AgentError::limitReached(tool + " has reached a usage limit. " + text::truncateGraphemes(text, 200));
    }
    return AgentError::failed(tool + " failed: " + text::truncateGraphemes(text, 400));
}

std::vector<std::string> outputLines(std::string_view text) {
    std::vector<std::string> lines;
    for (auto& line : text::splitLines(text)) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

ClaudeCodeProvider::ClaudeCodeProvider(AIConnection connection, CLITimeLimits limits)
    : connection_(std::move(connection)), limits_(limits) {}

std::optional<std::string> ClaudeCodeProvider::program() const {
    return resolveExecutable(CodingTool::claudeCode, connection_.executablePath, ProcessRunner::homeFolder());
}

ProviderAvailability ClaudeCodeProvider::availability(std::stop_token stop) const {
    auto path = program();
    if (!path) return ProviderAvailability::unavailable("Claude Code isn't installed");
    ProcessResult result;
    try {
        result = ProcessRunner::run(*path, {"auth", "status"}, std::nullopt, std::nullopt, limits_.probeSeconds, stop);
    } catch (const std::exception&) {
        return ProviderAvailability::unavailable("Claude Code didn't respond");
    }
    auto reply = json::tryParse(result.stdoutText());
    if (!reply || !reply->is_object()) return ProviderAvailability::unavailable("Claude Code didn't respond");
    auto loggedIn = reply->find("loggedIn");
    if (loggedIn != reply->end() && loggedIn->is_boolean() && loggedIn->get<bool>()) {
        return ProviderAvailability::ready("Signed in");
    }
    return ProviderAvailability::unavailable("Run claude auth login in the terminal");
}

std::vector<ModelOption> ClaudeCodeProvider::models(std::stop_token) const {
    return {{"fable", "Claude Fable (latest)"},
            {"opus", "Claude Opus (latest)"},
            {"sonnet", "Claude Sonnet (latest)"},
            {"haiku", "Claude Haiku (latest)"}};
}

AgentResponse ClaudeCodeProvider::perform(const AgentRequest& request, std::stop_token stop) const {
    auto path = program();
    if (!path) throw AgentError::notConfigured("Claude Code isn't installed.");
    const bool streamed = !request.images.empty();

    std::vector<std::string> arguments{"-p",
                                       "--output-format",
                                       streamed ? "stream-json" : "json",
                                       "--json-schema",
                                       request.schema,
                                       "--tools",
                                       request.webAccess ? "WebSearch,WebFetch" : "",
                                       "--no-session-persistence",
                                       "--setting-sources",
                                       "",
                                       "--strict-mcp-config",
                                       "--effort",
                                       "high",
                                       "--system-prompt",
                                       request.system};
    if (request.webAccess) arguments.insert(arguments.end(), {"--allowedTools", "WebSearch,WebFetch"});
    if (streamed) arguments.insert(arguments.end(), {"--input-format", "stream-json", "--verbose"});
    if (!connection_.model.empty()) arguments.insert(arguments.end(), {"--model", connection_.model});

    std::vector<std::uint8_t> input = streamed ? bytesOf(imageInputMessage(request)) : bytesOf(request.prompt.text());

    ProcessResult result = ProcessRunner::withTemporaryFolder([&](const std::filesystem::path& folder) {
        return ProcessRunner::run(*path, arguments, input, folder, limits_.jobSeconds, stop);
    });
    if (result.timedOut) throw AgentError::failed("Claude Code took too long and was stopped.");
    return decodeResult(resultDocument(result.stdoutText(), streamed), result.stderrText());
}

std::string ClaudeCodeProvider::resultDocument(std::string_view stdoutText, bool streamed) {
    if (!streamed) return std::string(stdoutText);
    auto lines = outputLines(stdoutText);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        auto event = json::tryParse(*line);
        if (!event || !event->is_object()) continue;
        auto type = event->find("type");
        if (type != event->end() && type->is_string() && type->get_ref<const std::string&>() == "result") return *line;
    }
    return std::string(stdoutText);
}

AgentResponse ClaudeCodeProvider::decodeResult(std::string_view document, std::string_view stderrText) {
    auto parsed = json::tryParse(document);
    if (!parsed || !parsed->is_object()) classify(!stderrText.empty() ? stderrText : document);
    const Json& result = *parsed;

    if (auto flag = result.find("is_error"); flag != result.end() && flag->is_boolean() && flag->get<bool>()) {
        auto text = result.find("result");
        classify(text != result.end() && text->is_string() ? std::string_view(text->get_ref<const std::string&>())
                                                           : std::string_view("Unknown error"));
    }
    auto structured = result.find("structured_output");
    if (structured == result.end() || !(structured->is_object() || structured->is_array())) {
        throw AgentError::invalidOutput("Claude Code returned no structured output.");
    }

    AgentResponse response;
    response.json = bytesOf(json::dump(*structured));

    static const Json empty = Json::object();
    auto usageIt = result.find("usage");
    const Json& usage = usageIt != result.end() && usageIt->is_object() ? *usageIt : empty;
    response.inputTokens = saturatingSum({claudeIntegerAt(usage, "input_tokens"), claudeIntegerAt(usage, "cache_creation_input_tokens"),
                                          claudeIntegerAt(usage, "cache_read_input_tokens")});
    response.outputTokens = claudeIntegerAt(usage, "output_tokens");

    // The model that wrote the most; on a tie, the name that sorts last.
    auto modelUsage = result.find("modelUsage");
    if (modelUsage != result.end() && modelUsage->is_object()) {
        std::optional<std::pair<std::int64_t, std::string>> best;
        for (auto entry = modelUsage->begin(); entry != modelUsage->end(); ++entry) {
            if (!entry.value().is_object()) continue;
            std::pair<std::int64_t, std::string> candidate{claudeIntegerAt(entry.value(), "outputTokens"), entry.key()};
            if (!best || candidate > *best) best = std::move(candidate);
        }
        if (best) response.model = best->second;
    }
    response.accuracy = UsageAccuracy::reported;
    return response;
}

} // namespace bw
