#include "agents-cli/CodexProvider.h"

#include "agents-cli/CodingTool.h"
#include "agents-cli/ProcessRunner.h"
#include "base/JsonCoding.h"
#include "base/Saturating.h"
#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace bw {

namespace {

constexpr std::string_view kCodexToolName = "Codex";
constexpr std::string_view kCodexSignInCommand = "codex login";
// The tool's event for a turn that finished, the sibling of "turn.failed".
constexpr std::string_view kTurnCompleted = "turn.completed";
// The tool's notice that it lost its connection and tries again; progress, not a failure.
constexpr std::string_view kReconnecting = "Reconnecting...";

const std::string* textAt(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

std::optional<std::int64_t> codexIntegerAt(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// Writes a new file in the run folder; the folder is fresh and private, and the file must not exist yet.
void writeNewFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int error = errno;
        throw ProcessError(ProcessError::Kind::failed,
                           "The file " + path.filename().string() + " could not be written: " + std::strerror(error) + ".",
                           error);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw ProcessError(ProcessError::Kind::failed,
                               "The file " + path.filename().string() + " could not be written: " +
                                   std::strerror(error) + ".",
                               error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        int error = errno;
        throw ProcessError(ProcessError::Kind::failed,
                           "The file " + path.filename().string() + " could not be written: " + std::strerror(error) + ".",
                           error);
    }
}

} // namespace

CodexProvider::CodexProvider(AIConnection connection, CLITimeLimits limits)
    : connection_(std::move(connection)), limits_(limits) {}

std::optional<std::string> CodexProvider::program() const {
    return resolveExecutable(CodingTool::codex, connection_.executablePath, ProcessRunner::homeFolder());
}

ProviderAvailability CodexProvider::availability(std::stop_token stop) const {
    auto path = program();
    if (!path) return ProviderAvailability::unavailable("Codex isn't installed");
    ProcessResult result;
    try {
        result = ProcessRunner::run(*path, {"login", "status"}, std::nullopt, std::nullopt, limits_.probeSeconds, stop);
    } catch (const std::exception&) {
        return ProviderAvailability::unavailable("Codex didn't respond");
    }
    if (result.status == 0) return ProviderAvailability::ready("Signed in");
    return ProviderAvailability::unavailable("Sign in to Codex first");
}

std::vector<ModelOption> CodexProvider::models(std::stop_token stop) const {
    auto path = program();
    if (!path) return {};
    ProcessResult result;
    try {
        result = ProcessRunner::run(*path, {"debug", "models"}, std::nullopt, std::nullopt, limits_.probeSeconds, stop);
    } catch (const std::exception&) {
        return {};
    }
    if (result.status != 0) return {};
    return parseModelList(result.stdoutText());
}

std::vector<ModelOption> CodexProvider::parseModelList(std::string_view stdoutText) {
    auto listing = json::tryParse(stdoutText);
    if (!listing || !listing->is_object()) return {};
    auto models = listing->find("models");
    if (models == listing->end() || !models->is_array()) return {};
    std::vector<const Json*> listed;
    for (const auto& entry : *models) {
        if (!entry.is_object()) return {}; // not a list of objects
        const std::string* visibility = textAt(entry, "visibility");
        if (visibility && *visibility == "list") listed.push_back(&entry);
    }
    auto priority = [](const Json* entry) {
        return codexIntegerAt(*entry, "priority").value_or(std::numeric_limits<std::int64_t>::max());
    };
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const Json* a, const Json* b) { return priority(a) < priority(b); });
    std::vector<ModelOption> options;
    for (const Json* entry : listed) {
        const std::string* slug = textAt(*entry, "slug");
        if (!slug) continue;
        const std::string* name = textAt(*entry, "display_name");
        options.push_back({*slug, name ? *name : *slug});
    }
    return options;
}

AgentResponse CodexProvider::perform(const AgentRequest& request, std::stop_token stop) const {
    auto path = program();
    if (!path) throw AgentError::notConfigured("Codex isn't installed.");

    ProcessResult result = ProcessRunner::withTemporaryFolder([&](const std::filesystem::path& folder) {
        const std::string folderPath = folder.string();
        const std::string schemaPath = folderPath + "/schema.json";
        writeNewFile(schemaPath, request.schema.data(), request.schema.size());

        std::vector<std::string> arguments{"exec"};
        for (std::size_t index = 0; index < request.images.size(); ++index) {
            const auto& image = request.images[index];
            std::string imagePath = folderPath + "/screen-" + std::to_string(index + 1) + "." + image.fileExtension();
            writeNewFile(imagePath, image.data.data(), image.data.size());
            arguments.insert(arguments.end(), {"--image", imagePath});
        }
        arguments.insert(arguments.end(), {"-c", request.webAccess ? "web_search=\"live\"" : "web_search=\"disabled\"",
                                           "--json", "--output-schema", schemaPath, "--sandbox", "read-only",
                                           "--skip-git-repo-check", "--ephemeral", "--cd", folderPath});
        if (!connection_.model.empty()) arguments.insert(arguments.end(), {"--model", connection_.model});
        arguments.push_back("-");

        std::string text = request.system + "\n\n" + request.prompt.text();
        std::vector<std::uint8_t> input(text.begin(), text.end());
        return ProcessRunner::run(*path, arguments, input, folder, limits_.jobSeconds, stop);
    });
    if (result.timedOut) throw AgentError::failed("Codex took too long and was stopped.");
    return decodeEvents(result.stdoutText(), result.stderrText(), result.status, connection_.model);
}

AgentResponse CodexProvider::decodeEvents(std::string_view stdoutText, std::string_view stderrText, int status,
                                          const std::string& model) {
    std::optional<std::string> agentText;
    std::optional<std::string> errorMessage;
    // The last reconnection notice: the reason when the tool ends without an answer.
    std::optional<std::string> reconnectNotice;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;

    for (const auto& line : outputLines(stdoutText)) {
        auto event = json::tryParse(line);
        if (!event || !event->is_object()) continue;
        const std::string* type = textAt(*event, "type");
        if (!type) continue;
        if (*type == "item.completed") {
            auto item = event->find("item");
            if (item == event->end() || !item->is_object()) continue;
            const std::string* itemType = textAt(*item, "type");
            if (!itemType || *itemType != "agent_message") continue;
            const std::string* itemText = textAt(*item, "text");
            agentText = itemText ? std::optional<std::string>(*itemText) : std::nullopt;
        } else if (*type == kTurnCompleted) {
            auto usage = event->find("usage");
            if (usage == event->end()) continue;
            inputTokens = saturatingAdd(inputTokens, codexIntegerAt(*usage, "input_tokens").value_or(0));
            outputTokens = saturatingAdd(outputTokens, codexIntegerAt(*usage, "output_tokens").value_or(0));
        } else if (*type == "error") {
            const std::string* message = textAt(*event, "message");
            // The tool goes on after a reconnection notice, often to success; the notice is the error only
            // when no answer comes.
            if (message && text::startsWith(*message, kReconnecting)) {
                reconnectNotice = *message;
            } else if (message) {
                errorMessage = *message;
            }
        } else if (*type == "turn.failed") {
            auto error = event->find("error");
            if (error == event->end()) continue;
            if (const std::string* message = textAt(*error, "message")) errorMessage = *message;
        }
    }

    if (errorMessage) throw classifyCLIError(*errorMessage, kCodexToolName, kCodexSignInCommand);
    if (status == 0 && agentText && !agentText->empty()) {
        AgentResponse response;
        response.json.assign(agentText->begin(), agentText->end());
        response.model = model.empty() ? "Codex default" : model;
        response.inputTokens = inputTokens;
        response.outputTokens = outputTokens;
        response.accuracy = UsageAccuracy::reported;
        return response;
    }
    if (reconnectNotice) throw classifyCLIError(*reconnectNotice, kCodexToolName, kCodexSignInCommand);
    throw classifyCLIError(!stderrText.empty() ? stderrText : std::string_view("No response"), kCodexToolName,
                           kCodexSignInCommand);
}

} // namespace bw
