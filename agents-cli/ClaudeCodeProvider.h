#pragma once

#include "agents/AgentProvider.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// How long the command-line tools may run.
struct CLITimeLimits {
    double probeSeconds = 20;  // sign-in probes and model lists
    double jobSeconds = 900;   // one AI job

    bool operator==(const CLITimeLimits&) const = default;
};

// Turns a command-line tool's failure text into a sign-in failure, a usage limit (keeping the tool's own
// words, from which the reset time is read) or a plain failure.
AgentError classifyCLIError(std::string_view text, std::string_view toolName, std::string_view signInCommand);

// The non-empty lines of a tool's output, split at every kind of line break.
std::vector<std::string> outputLines(std::string_view text);

// Answers AI jobs through the owner's Claude plan by running the Claude Code tool once per job in print
// mode, in a private temporary folder.
class ClaudeCodeProvider : public AgentProvider {
public:
    explicit ClaudeCodeProvider(AIConnection connection, CLITimeLimits limits = {});

    const AIConnection& connection() const override { return connection_; }
    // Runs the sign-in probe.
    ProviderAvailability availability(std::stop_token stop = {}) const override;
    // The fixed list of model aliases; runs nothing.
    std::vector<ModelOption> models(std::stop_token stop = {}) const override;
    AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const override;

    // The tool's program, or none when it is not installed where we look.
    std::optional<std::string> program() const;

    // The document to decode from a job's standard output: with images, the last "result" event line of the
    // stream, else (and when there is none) the whole output.
    static std::string resultDocument(std::string_view stdoutText, bool streamed);
    // The response held by a result document; throws AgentError.
    static AgentResponse decodeResult(std::string_view document, std::string_view stderrText);

private:
    AIConnection connection_;
    CLITimeLimits limits_;
};

} // namespace bw
