/*
 * Picks the AI connections that can take a job, puts them in order and answers questions about
 * that choice. Most paths run through providers(), which narrows the connections by budget and
 * limits, lets RoutePlanner order them and turns each into a provider with makeProvider_.
 * preview() and typicalDuration() build on that list and turn its errors into a result, while
 * providers() and nextAvailableDate() let them reach the caller. The object keeps no routing state
 * between calls.
 */
#include "evolution/AgentRoutes.h"

#include "base/Text.h"
#include "core/RoutePlanner.h"
#include "store/PortfolioStore.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace bw {

namespace {

// The time of day in the locale's short style ("14:10", "2:10 PM"), in the calendar's zone.
std::string shortTime(Date date, const Calendar& calendar, const std::string& locale) {
    const icu::Locale icuLocale = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    const auto components = calendar.components(date);
    // ICU may have no format for the locale; the time is then written on a 24-hour clock, such as
    // "14:10", which fits the buffer with its final zero.
    if (!format) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", components.hour, components.minute);
        return buffer;
    }
    // The format takes ownership of the raw zone pointer. Without this step it would show the time
    // in the process's default zone, not the calendar's.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId())));
    icu::UnicodeString formatted;
    format->format(static_cast<UDate>(millisecondsSinceEpoch(date)), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

} // namespace

AgentRoutes::AgentRoutes(std::shared_ptr<PortfolioStore> store, ProviderMaker makeProvider,
                         EngineEnvironment environment, std::string locale)
    : store_(std::move(store)), makeProvider_(std::move(makeProvider)), environment_(std::move(environment)),
      locale_(std::move(locale)) {
    // The checks read the members, because the parameters have already been moved from.
    if (!store_) throw std::invalid_argument("AgentRoutes needs a store");
    if (!makeProvider_) throw std::invalid_argument("AgentRoutes needs a provider maker");
}

std::string AgentRoutes::allLimitedSentence(Date backAt, const Calendar& calendar, const std::string& locale) {
    return "Every AI connection you've turned on has reached a limit. The first should be back around " +
           shortTime(backAt, calendar, locale) + ".";
}

std::vector<AIConnection> AgentRoutes::usableConnections(Date now) const {
    const auto connections = store_->fetchConnections();
    // Usage counts from the start of the month that holds `now` in the environment's calendar, so
    // its time zone decides when a budget starts afresh.
    const auto usage = store_->fetchUsageByConnection(RoutePlanner::monthStart(now, environment_.calendar));
    return RoutePlanner::connectionsWithinBudget(connections, usage);
}

AgentProviderList AgentRoutes::providers(AgentJobType jobType) const {
    // One clock reading serves the budget month, the limits and the history, so they cannot
    // disagree about a limit that ends during the call.
    const Date now = environment_.clock();
    const auto candidates = usableConnections(now);
    const auto limits = store_->fetchConnectionLimits();
    // Checked before planning, so that callers get a time to wait for and not just an empty list.
    // The failure names no connection because it concerns all of them.
    if (const auto backAt = RoutePlanner::firstAvailableAfter(candidates, limits, now)) {
        throw AgentFailure(std::nullopt,
                           AgentError::limitReached(allLimitedSentence(*backAt, environment_.calendar, locale_)));
    }
    const RoutingSettings settings = store_->fetchRoutingSettings();
    std::optional<JobRoute> route;
    // The first stored route for this kind wins; any later one is ignored.
    for (const JobRoute& candidate : store_->fetchJobRoutes()) {
        if (candidate.jobType == jobType) {
            route = candidate;
            break;
        }
    }
    const RoutingHistory history = store_->fetchRoutingHistory(now);
    const auto ordered = RoutePlanner::plan(candidates, jobType, settings.strategy, route, limits, history.recentTokens,
                                            history.typicalSeconds, now);
    AgentProviderList providers;
    providers.reserve(ordered.size());
    for (const AIConnection& connection : ordered) {
        // A connection without a provider is skipped, so callers can use each entry without a null
        // check.
        if (auto provider = makeProvider_(connection)) providers.push_back(std::move(provider));
    }
    return providers;
}

JobPerformer::Providers AgentRoutes::jobProviders() const {
    // The function holds its own copy of the routes, so it may outlive this object; the copy
    // shares the same store.
    return [routes = *this](AgentJobType jobType) { return routes.providers(jobType); };
}

JobPreview AgentRoutes::preview(AgentJobType jobType, std::stop_token stop) const {
    AgentProviderList providers;
    try {
        providers = this->providers(jobType);
    } catch (const std::exception& error) {
        return JobPreview{.destinations = {}, .problem = std::string(error.what())};
    }
    JobPreview preview;
    for (const auto& provider : providers) {
        // Stops before asking a third ready provider for its availability, since two destinations
        // are all that is shown.
        if (preview.destinations.size() >= 2) break;
        if (!provider->availability(stop).isReady()) continue;
        preview.destinations.push_back(destination(*provider, stop));
    }
    return preview;
}

JobDestination AgentRoutes::destination(const AgentProvider& provider, std::stop_token stop) const {
    JobDestination destination{
        .connection = provider.connection(), .modelName = std::nullopt, .lastRunModel = std::nullopt};
    const AIConnection& connection = destination.connection;
    if (!connection.model.empty()) {
        // With an API key the configured model id is shown as it stands, without asking the
        // provider for its list.
        if (connection.mode == ConnectionMode::apiKey) {
            destination.modelName = connection.model;
            return destination;
        }
        std::vector<ModelOption> options;
        try {
            // A failed listing leaves the options empty, and the search below then falls back to
            // the configured id.
            options = provider.models(stop);
        } catch (const std::exception&) {}
        const auto match = std::find_if(options.begin(), options.end(),
                                        [&](const ModelOption& option) { return option.id == connection.model; });
        destination.modelName = match != options.end() ? match->name : connection.model;
        return destination;
    }
    try {
        const auto model = store_->lastUsedModel(connection.id);
        // An empty name, or one that ends in " default", leaves lastRunModel unset.
        if (model && !model->empty() && !text::endsWith(*model, " default")) destination.lastRunModel = *model;
    } catch (const std::exception&) {}
    return destination;
}

std::optional<double> AgentRoutes::typicalDuration(AgentJobType jobType) const {
    try {
        const auto providers = this->providers(jobType);
        if (providers.empty()) return std::nullopt;
        // The list is in routing order, so its first entry is the connection that would be tried
        // first. The record is then looked up by connection and by job kind, and a gap at either
        // step gives nothing.
        const std::string connectionID = providers.front()->connection().id;
        const auto history = store_->fetchRoutingHistory(environment_.clock());
        const auto forConnection = history.typicalSeconds.find(connectionID);
        if (forConnection == history.typicalSeconds.end()) return std::nullopt;
        const auto seconds = forConnection->second.find(jobType);
        if (seconds == forConnection->second.end()) return std::nullopt;
        return seconds->second;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Date> AgentRoutes::nextAvailableDate() const {
    const Date now = environment_.clock();
    // Uses the same connections and limits as providers(), so the date matches the one in its
    // limit sentence.
    const auto connections = usableConnections(now);
    return RoutePlanner::firstAvailableAfter(connections, store_->fetchConnectionLimits(), now);
}

} // namespace bw
