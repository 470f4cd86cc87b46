#pragma once

#include "agents-cli/ClaudeCodeProvider.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Answers AI jobs through the owner's ChatGPT plan by running the Codex tool once per job in its
// non-interactive mode. The schema and screenshots go to the tool as files in a private temporary folder;
// the reply is read from the tool's JSON event stream.
class CodexProvider : public AgentProvider {
public:
    explicit CodexProvider(AIConnection connection, CLITimeLimits limits = {});

    const AIConnection& connection() const override { return connection_; }
    // Runs the sign-in probe.
    ProviderAvailability availability(std::stop_token stop = {}) const override;
    // The tool's listed models in priority order; empty on any failure.
    std::vector<ModelOption> models(std::stop_token stop = {}) const override;
    AgentResponse perform(const AgentRequest& request, std::stop_token stop = {}) const override;

    std::optional<std::string> program() const;

    // The models of a "debug models" listing.
    static std::vector<ModelOption> parseModelList(std::string_view stdoutText);
    // The response held by a job's event stream; throws AgentError. Notices that the tool is reconnecting
    // are progress, not the job's error.
    static AgentResponse decodeEvents(std::string_view stdoutText, std::string_view stderrText, int status,
                                      const std::string& model);

private:
    AIConnection connection_;
    CLITimeLimits limits_;
};

} // namespace bw
