#pragma once

// One research run of one product: it opens the run record, walks it through refresh, research, scan,
// listen, review and propose, performs the two research jobs and the proposal job, and closes the run as
// succeeded, failed or interrupted. Every change of the run is saved and followed by the progress callback.
// Synchronous; call it from a worker thread. A stop request ends the run where it stands without closing it
// (the store closes runs left running at the next start).

#include "core/Competitor.h"
#include "core/ExperienceReview.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/Prompt.h"
#include "core/Recommendation.h"
#include "evolution/JobPerformer.h"
#include "evolution/ProductPrompt.h"
#include "evolution/RunEngines.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class PortfolioStore;

// One measured outcome of earlier shipped work, as the proposal job shows it: the title of the work's brief,
// which an AI wrote, and the result in our words (the verdict and the measurement's summary).
struct PastOutcome {
    AIText briefTitle;
    std::string result;

    // "title: result", for reading.
    std::string line() const { return briefTitle.written() + ": " + result; }
};

class ProductRunner {
public:
    // Called after every saved change of the run (and once the run record exists).
    using Progress = std::function<void()>;

    // The job performer is built over the same store and providers. Throws std::invalid_argument without a
    // store or a providers function.
    ProductRunner(std::shared_ptr<PortfolioStore> store, RunEngines engines, JobPerformer::Providers providers,
                  EngineEnvironment environment = {});

    // Runs research for the entry's product and returns the run as last saved (succeeded, no step, its
    // summary). Throws RunError goalNotConfirmed (nothing written) and the error of opening the run record
    // before a run exists; any later failure of a required step is thrown after the run was closed as failed
    // (interrupted, for a scheduled run that found every connection at its limit).
    ProductRun run(const PortfolioEntry& entry, RunTrigger trigger, const Progress& onProgress = nullptr,
                   std::stop_token stop = {}) const;

    // The research job of a kind (goalLed or market): its new findings with usable sources, in reply order,
    // not saved.
    std::vector<Finding> research(const PortfolioEntry& entry, const ProductRun& run, FindingKind kind,
                                  std::stop_token stop = {}) const;
    // The proposal job: saves the new recommendations and the parked ideas' new evidence; returns the reply's
    // summary.
    std::string propose(const PortfolioEntry& entry, const ProductRun& run, const std::vector<Finding>& findings,
                        const std::optional<ExperienceReview>& experience, std::stop_token stop = {}) const;

    // The goal-led research's prompt: the product summary alone.
    static Prompt goalLedPrompt(const PortfolioEntry& entry);
    // The market scan's prompt: the product summary, then the product's competitors that are not dismissed.
    Prompt marketScanPrompt(const PortfolioEntry& entry) const;
    // The proposal job's prompt: the product summary; the findings (F1…), themes with their example quotes
    // (U1…), the latest experience review's findings (E1…) and the competitors (C1…) as evidence; the declined,
    // proposed or accepted and parked (P1…) recommendations; and the past outcomes' lines.
    static Prompt proposalPrompt(const PortfolioEntry& entry, const std::vector<Finding>& findings,
                                 const std::vector<ThemeEvidence>& themes,
                                 const std::optional<ExperienceReview>& experience,
                                 const std::vector<Competitor>& competitors,
                                 const std::vector<Recommendation>& recommendations,
                                 const std::vector<PastOutcome>& outcomes);
    // The competitors the proposal job shows: those not dismissed, by rank, at most eight.
    static std::vector<Competitor> shownCompetitors(std::vector<Competitor> competitors);
    // One line per measured outcome of the product's shipped work, newest first, at most five considered.
    std::vector<PastOutcome> pastOutcomes(const PortfolioEntry& entry) const;

    // The system texts of the research jobs and of the proposal job (at most `limit` recommendations).
    static std::string researchSystemText(FindingKind kind);
    static std::string proposalSystemText(std::int64_t limit);

    const JobPerformer& performer() const { return performer_; }
    const RunEngines& engines() const { return engines_; }

private:
    struct RunContext;
    void save(RunContext& context) const;
    void refresh(RunContext& context) const;
    void review(RunContext& context, std::optional<ExperienceReview>& experience) const;
    [[noreturn]] void closeAfterFailure(RunContext& context, std::exception_ptr error) const;

    std::shared_ptr<PortfolioStore> store_;
    RunEngines engines_;
    JobPerformer performer_;
    EngineEnvironment environment_;
};

} // namespace bw
