#include "app/model/ModelEngines.h"

#include "agents/AgentProvider.h"
#include "core/JobPreview.h"

namespace bw {

namespace {

constexpr const char* unroutedSentence = "AI jobs can't be sent from this build yet.";

class UnroutedEngines final : public ModelEngines {
public:
    explicit UnroutedEngines(std::function<void()> requireConsent) : requireConsent_(std::move(requireConsent)) {}

    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override {
        requireConsent_();
        throw AgentError::notConfigured(unroutedSentence);
    }
    JobPreview preview(AgentJobType) override { return JobPreview{{}, std::string(unroutedSentence)}; }

private:
    std::function<void()> requireConsent_;
};

} // namespace

std::unique_ptr<ModelEngines> makeUnroutedEngines(const EngineContext& context) {
    return std::make_unique<UnroutedEngines>(context.requireConsent);
}

} // namespace bw
