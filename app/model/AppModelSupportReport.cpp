// The plain-text report the owner sends to support: versions, how many products, how far setup has come,
// the AI connections and their state, recent AI errors, recent research problems and recent crash reports.
// The application keeps no log, so this is assembled from the model's state at the moment it is asked for.
//
// The report names no product and carries no credential: connections are described by provider, mode,
// switch and availability only. Error texts come from outside (providers, stores), so before the report is
// handed out, product names and identifiers in them are replaced, and anything shaped like a key, a token or
// a private key is cut out, as is every secret the caller passes in.

#include "app/model/AppEnvironment.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "agents/AgentProvider.h"
#include "base/Regex.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"
#include "core/SetupProgress.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <system_error>

namespace bw {

namespace {

constexpr std::size_t researchProblemLimit = 10;
constexpr std::string_view withheld = "[withheld]";

void replaceEvery(std::string& text, const std::string& what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// Cuts out what looks like a credential: private keys, bearer tokens, the usual API key forms and long runs
// of key characters.
std::string withoutCredentials(std::string text) {
    static const Regex privateKey(R"(-----BEGIN[^\n]*?-----[\s\S]*?(-----END[^\n]*?-----|$))");
    static const Regex bearer(R"((?i)\b(bearer|basic)\s+[^\s"',;]+)");
    static const Regex keyLike(R"(\b(sk-|sk_|AIza|ya29\.|eyJ)[A-Za-z0-9_\-.+/=]{6,})");
    static const Regex longRun(R"([A-Za-z0-9_\-.+/=]{32,})");
    text = privateKey.replaceAll(text, withheld);
    text = bearer.replaceAll(text, withheld);
    text = keyLike.replaceAll(text, withheld);
    return longRun.replaceAll(text, withheld);
}

// An outside message as it may stand in the report.
std::string cleaned(std::string message, const std::vector<PortfolioEntry>& entries,
                    const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // Anything shorter is no key, and replacing it would mangle the text.
        if (secret.size() < 4) continue;
        replaceEvery(message, secret, withheld);
        // A multi-line secret (a key file) may be quoted a line at a time.
        std::size_t start = 0;
        while (start < secret.size()) {
            std::size_t end = secret.find('\n', start);
            if (end == std::string::npos) end = secret.size();
            const std::string line = secret.substr(start, end - start);
            if (line.size() >= 8) replaceEvery(message, line, withheld);
            start = end + 1;
        }
    }
    message = withoutCredentials(std::move(message));
    // Longer names first, so a name inside another is not left half replaced.
    std::vector<std::string> names;
    for (const PortfolioEntry& entry : entries) {
        names.push_back(entry.product.name);
        for (const Surface& surface : entry.surfaces) names.push_back(surface.identifier);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& name : names) {
        if (name.size() >= 2) replaceEvery(message, name, "a product");
    }
    return message;
}

std::vector<std::string> savedSecrets(const APIKeyStore& keys) {
    std::vector<std::string> accounts = {AIServices::appStoreConnectAccount, AIServices::googlePlayAccount,
                                         AIServices::searchConsoleAccount};
    for (AIProvider provider : allCases<AIProvider>) accounts.emplace_back(storedValue(provider));
    std::vector<std::string> secrets;
    for (const std::string& account : accounts) {
        if (auto secret = keys.readAPIKey(account)) secrets.push_back(std::move(*secret));
    }
    return secrets;
}

} // namespace

std::string AppModel::supportReportText(const std::vector<std::string>& secrets) const {
    const std::vector<PortfolioEntry>& portfolio = entries();
    std::vector<std::string> lines;

    const ApplicationFacts& facts = applicationFacts();
    lines.push_back("Brackenwright " + facts.versionText());
    lines.push_back(facts.system + ", " + facts.processor);

    const auto samples = std::count_if(portfolio.begin(), portfolio.end(),
                                       [](const PortfolioEntry& entry) { return entry.product.isSample; });
    lines.push_back("Products: " + std::to_string(std::ssize(portfolio) - samples) +
                    ", samples: " + std::to_string(samples));

    const SetupProgress progress = SetupProgress::make(setupAcknowledged(), hasReadyAI(), setupProduct());
    lines.push_back("Setup: " + std::to_string(progress.doneCount()) + " of " +
                    std::to_string(SetupProgress::requiredStepCount) + " steps, AI consent " +
                    (setupAcknowledged() ? "given" : "not given"));

    lines.emplace_back();
    lines.emplace_back("AI connections");
    for (const AIConnection& connection : connections()) {
        const auto found = availability().find(connection.id);
        const std::string state =
            found == availability().end() ? std::string("not checked") : cleaned(found->second.text, portfolio, secrets);
        lines.push_back("- " + connection.key().subtitle() + ": " + (connection.isEnabled ? "on" : "off") + ", " +
                        state);
    }

    std::vector<const AgentJob*> failedJobs;
    for (const AgentJob& job : recentJobs()) {
        if (job.errorMessage) failedJobs.push_back(&job);
    }
    lines.emplace_back();
    lines.push_back("Recent AI errors (" + std::to_string(failedJobs.size()) + ")");
    for (const AgentJob* job : failedJobs) {
        lines.push_back("- " + isoTextSeconds(job->finishedAt) + " " + title(job->type) + " via " +
                        cleaned(job->connectionID, portfolio, secrets) + ": " +
                        cleaned(*job->errorMessage, portfolio, secrets));
    }

    std::vector<const ProductRun*> problems;
    for (const ProductRun& run : runs()) {
        if (run.errorMessage || run.warning) problems.push_back(&run);
    }
    if (problems.size() > researchProblemLimit) problems.resize(researchProblemLimit);
    lines.emplace_back();
    lines.push_back("Recent research problems (" + std::to_string(problems.size()) + ")");
    for (const ProductRun* run : problems) {
        std::string line = "- " + isoTextSeconds(run->startedAt);
        if (run->currentStep) line += " at " + title(*run->currentStep);
        line += ": " + cleaned(run->errorMessage ? *run->errorMessage : *run->warning, portfolio, secrets);
        lines.push_back(std::move(line));
    }

    lines.emplace_back();
    lines.emplace_back("Recent crash reports");
    const std::vector<std::string> crashes =
        facts.recentCrashReports ? facts.recentCrashReports(crashReportLimit) : std::vector<std::string>{};
    if (crashes.empty()) lines.emplace_back("- none");
    for (const std::string& crash : crashes) lines.push_back("- " + crash);

    std::string report;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) report += '\n';
        report += lines[index];
    }
    return report;
}

QCoro::Task<std::string> AppModel::supportReport() {
    std::vector<std::string> secrets;
    try {
        const APIKeyStore keys = services().keys;
        secrets = co_await onWorker(workers(), &savedSecrets, keys);
    } catch (...) {
        // An unreadable keyring holds nothing to leave out; the patterns still apply.
    }
    co_return supportReportText(secrets);
}

std::string ApplicationFacts::versionText() const {
    std::string details;
    for (const std::optional<std::string>& part : {build, commit}) {
        if (!part || part->empty()) continue;
        details += (details.empty() ? "" : ", ") + *part;
    }
    return version.value_or("?") + (details.empty() ? std::string() : " (" + details + ")");
}

std::vector<std::string> recentCrashReports(const std::filesystem::path& folder, std::size_t count) {
    struct Report {
        std::string name;
        std::optional<std::filesystem::file_time_type> modified;
    };
    std::vector<Report> reports;
    std::error_code error;
    std::filesystem::directory_iterator files(folder, error);
    if (error) return {};
    for (const std::filesystem::directory_entry& file : files) {
        std::error_code fileError;
        if (!file.is_regular_file(fileError)) continue;
        std::string name = file.path().filename().string();
        if (!name.starts_with("Brackenwright")) continue;
        const auto modified = file.last_write_time(fileError);
        reports.push_back({std::move(name), fileError ? std::nullopt : std::optional(modified)});
    }
    // Newest first; a file without a date counts as oldest; equal dates by name, so the order is stable.
    std::sort(reports.begin(), reports.end(), [](const Report& first, const Report& second) {
        if (first.modified != second.modified) return first.modified > second.modified;
        return first.name < second.name;
    });
    std::vector<std::string> names;
    for (std::size_t index = 0; index < reports.size() && index < count; ++index) names.push_back(reports[index].name);
    return names;
}

} // namespace bw
