#pragma once

// What the model asks of the engines (job routing, the research run, briefs, the Explorer, ...), behind one
// interface so the model can be built over fakes in tests and over the real engines in the application.
// Every call blocks and runs on one of the model's worker threads, never on the GUI thread; an
// implementation must be safe to call from several threads at once (the engines share only the store,
// which serialises its own work). Calls throw the engine's own errors, which the model's error path shows.

#include "app/model/AIServices.h"
#include "store/ScreenLibrary.h"

#include <functional>
#include <memory>
#include <vector>

namespace bw {

class AgentProvider;
class PortfolioStore;
enum class AgentJobType;
struct JobPreview;

class ModelEngines {
public:
    virtual ~ModelEngines() = default;

    // The providers of the usable connections for a job kind, in routed order. Throws the routing's
    // errors (every switched-on connection at a limit, the store's errors).
    virtual std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType jobType) = 0;
    // Where a job of the kind would go now: at most two ready destinations, or the routing's problem.
    // Never throws.
    virtual JobPreview preview(AgentJobType jobType) = 0;
};

// What the engines are built from.
struct EngineContext {
    std::shared_ptr<PortfolioStore> store;
    AIServices services;
    ScreenLibrary library;
    // The consent gate: throws AIConsentNeeded while the owner has not acknowledged what leaves the
    // computer. The job performer calls it before it asks for the providers of every AI job.
    std::function<void()> requireConsent;
};

using EngineMaker = std::function<std::unique_ptr<ModelEngines>(const EngineContext&)>;

// Engines for a build that has no job routing: no job can be sent, and the preview says why.
std::unique_ptr<ModelEngines> makeUnroutedEngines(const EngineContext& context);

} // namespace bw
