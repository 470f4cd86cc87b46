/*
 * Takes one product through a research run and keeps its stored record in step with the work. Each
 * step is saved as current before its work starts, and the findings gathered along the way feed
 * the proposal at the end. Engines that are set up for refresh, competitors and reviews are
 * extras: their ordinary errors are dropped or noted as warnings, while an error in research,
 * listen or propose ends the run. Failures after the record is opened meet in closeAfterFailure,
 * which closes the run and passes the error on, unless a stop was requested.
 */
#include "evolution/ProductRunner.h"

#include "evolution/ReviewSync.h"
#include "evolution/RunError.h"
#include "evolution/StorefrontError.h"
#include "store/PortfolioStore.h"

#include <stdexcept>

namespace bw {

// The entry is a copy because refresh may replace it with a newer one. The callback is held by
// reference, which is enough because the context lives no longer than the call to run.
struct ProductRunner::RunContext {
    PortfolioEntry entry;
    ProductRun run;
    const Progress& onProgress;
    std::stop_token stop;

    void progress() const {
        if (onProgress) onProgress();
    }
    // Changes the run in memory only; the warning reaches the store with the next save. The prefix
    // brings its own full stop and space.
    void note(std::string_view prefix, const std::exception& error) {
        run.appendWarning(std::string(prefix) + error.what());
    }
};

namespace {

// An exception_ptr can't be inspected directly, so it is thrown again to find its type. A reached
// limit counts as an interruption for a scheduled run; with another trigger the same error makes
// the run failed.
bool isLimitInterruption(std::exception_ptr error, RunTrigger trigger) {
    if (trigger != RunTrigger::scheduled) return false;
    try {
        std::rethrow_exception(error);
    } catch (const AgentFailure& failure) {
        return failure.error.kind() == AgentError::Kind::limitReached;
    } catch (...) {
        return false;
    }
}

std::string descriptionOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "The research run failed.";
    }
}

// Steps that report nothing to the run: whatever they throw is let go.
template <class F>
void quietly(F&& step) {
    try {
        step();
    } catch (const EngineStopped&) {
        // A stop has to end the run, so it is passed on even from a step whose other errors are
        // dropped.
        throw;
    } catch (const std::exception&) {}
}

} // namespace

// The performer gets a copy of the environment before the original is moved into environment_.
// That relies on performer_ being declared first, because members are initialised in the order of
// their declaration.
ProductRunner::ProductRunner(std::shared_ptr<PortfolioStore> store, RunEngines engines,
                             JobPerformer::Providers providers, EngineEnvironment environment)
    : store_(store), engines_(std::move(engines)), performer_(store, std::move(providers), environment),
      environment_(std::move(environment)) {
    // The listen step is no option of the run: without a stand-in it is the review themes job itself.
    if (!engines_.reviewThemes) engines_.reviewThemes = ReviewSync::groupThemes;
}

// The stop check comes before the write, so a stopped run keeps the step it was last saved with.
void ProductRunner::save(RunContext& context) const {
    if (context.stop.stop_requested()) throw EngineStopped();
    store_->updateRun(context.run);
    context.progress();
}

ProductRun ProductRunner::run(const PortfolioEntry& entry, RunTrigger trigger, const Progress& onProgress,
                              std::stop_token stop) const {
    // Checked before startRun, so a refused product leaves no run record behind. Both stand
    // outside the try block because there is no run to close yet.
    if (!entry.isGoalConfirmed()) throw RunError::goalNotConfirmed();
    RunContext context{.entry = entry,
                       .run = store_->startRun(entry.id(), trigger, environment_.clock()),
                       .onProgress = onProgress,
                       .stop = stop};
    try {
        context.progress();

        context.run.currentStep = RunStep::refresh;
        save(context);
        refresh(context);

        context.run.currentStep = RunStep::research;
        save(context);
        std::vector<Finding> findings = research(context.entry, context.run, FindingKind::goalLed, stop);
        // Stored at once, so these findings are kept even if a later step fails.
        store_->insertFindings(findings);

        context.run.currentStep = RunStep::scan;
        save(context);
        if (engines_.competitors) {
            try {
                if (engines_.competitors->isDue(context.entry, environment_.clock())) {
                    engines_.competitors->findCompetitors(context.entry, stop);
                }
            } catch (const EngineStopped&) {
                throw;
            } catch (const std::exception& error) {
                context.note("Competitors weren't updated. ", error);
            }
        }
        // Comes after the competitor search because the market prompt lists the product's
        // competitors.
        const std::vector<Finding> market = research(context.entry, context.run, FindingKind::market, stop);
        store_->insertFindings(market);
        findings.insert(findings.end(), market.begin(), market.end());
        // One kind of finding is enough: no goal-led and two market findings go on, while none of
        // either ends the run.
        if (findings.empty()) throw RunError::noResearch();

        context.run.currentStep = RunStep::listen;
        save(context);
        engines_.reviewThemes(context.entry, *store_, performer_, stop);

        context.run.currentStep = RunStep::review;
        save(context);
        // Stays empty when there is no reviewer or its review fails, and the proposal is then made
        // without it.
        std::optional<ExperienceReview> experience;
        review(context, experience);

        context.run.currentStep = RunStep::propose;
        save(context);
        const std::string summary = propose(context.entry, context.run, findings, experience, stop);

        // All closing values are set before the one save, so the record isn't stored as succeeded
        // while it still has a step. If that save throws, closeAfterFailure replaces the status.
        context.run.summary = summary;
        context.run.status = RunStatus::succeeded;
        context.run.currentStep = std::nullopt;
        context.run.finishedAt = environment_.clock();
        save(context);
        return context.run;
    } catch (...) {
        closeAfterFailure(context, std::current_exception());
    }
}

void ProductRunner::refresh(RunContext& context) const {
    const PortfolioEntry& entry = context.entry;
    const std::stop_token stop = context.stop;
    if (engines_.reviewSync) quietly([&] { engines_.reviewSync->sync(entry, stop); });
    if (engines_.capture) quietly([&] { engines_.capture->collectScreens(entry, stop); });
    if (engines_.measurement) quietly([&] { engines_.measurement->syncMeasurements(entry, stop); });
    // Tracking and measuring are wrapped separately, so an error in the first doesn't keep the
    // second from running.
    if (engines_.roadmap) {
        quietly([&] { engines_.roadmap->track(entry, stop); });
        quietly([&] { engines_.roadmap->measureOutcomes(environment_.clock(), stop); });
    }
    if (engines_.knowledge) {
        quietly([&] { engines_.knowledge->syncKnowledge(entry, environment_.clock(), stop); });
        // The research and the proposal see the capabilities just synced; a product deleted meanwhile keeps
        // the entry the run started with.
        if (auto fresh = store_->fetchPortfolioEntry(context.entry.id())) context.entry = std::move(*fresh);
    }
}

// The three reviews are independent, and an error in one leaves the others to run. The storefront
// and growth engines are asked first whether they are due, inside the try block, so an error from
// that question is handled like one from the work.
void ProductRunner::review(RunContext& context, std::optional<ExperienceReview>& experience) const {
    const PortfolioEntry& entry = context.entry;
    const std::stop_token stop = context.stop;
    if (engines_.reviewer) {
        try {
            experience = engines_.reviewer->reviewExperience(entry, context.run.id, stop);
        } catch (const EngineStopped&) {
            throw;
        } catch (const std::exception& error) {
            experience.reset();
            context.note("The experience review was skipped. ", error);
        }
    }
    if (engines_.storefront) {
        try {
            if (engines_.storefront->isDue(entry, environment_.clock()))
                engines_.storefront->reviewStorefront(entry, stop);
        } catch (const EngineStopped&) {
            throw;
        } catch (const StorefrontError&) {
            // Nothing public to review: not worth a note.
        } catch (const std::exception& error) {
            context.note("The storefront review was skipped. ", error);
        }
    }
    if (engines_.growth) {
        try {
            if (engines_.growth->isDue(entry, environment_.clock())) engines_.growth->suggestGrowth(entry, stop);
        } catch (const EngineStopped&) {
            throw;
        } catch (const std::exception& error) {
            context.note("Growth ideas were skipped. ", error);
        }
    }
}

void ProductRunner::closeAfterFailure(RunContext& context, std::exception_ptr error) const {
    // Stopped (the application is quitting): the run stays open, and the store closes it at the next start.
    if (context.stop.stop_requested()) std::rethrow_exception(error);
    context.run.status = isLimitInterruption(error, context.run.trigger) ? RunStatus::interrupted : RunStatus::failed;
    context.run.currentStep = std::nullopt;
    context.run.finishedAt = environment_.clock();
    context.run.errorMessage = descriptionOf(error);
    // Writes directly instead of through save, whose stop check could throw in place of the run's
    // error. An error from this write is dropped for the same reason: the caller should get the
    // failure that ended the run, with its original type.
    try {
        store_->updateRun(context.run);
    } catch (const std::exception&) {}
    // The run's own error is what the caller hears about.
    try {
        context.progress();
    } catch (const std::exception&) {}
    std::rethrow_exception(error);
}

} // namespace bw
