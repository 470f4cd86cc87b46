// Jobs answered through the provider factory by each kind of connection: a command-line tool for a plan, and
// API keys (one that cannot search the web).

#include "evolution/tests/EvolutionTestSupport.h"

#include "agents-cli/PlanProviders.h"
#include "agents-cli/tests/FakeTool.h"
#include "evolution/AgentRoutes.h"
#include "evolution/ResearchContracts.h"
#include "evolution/RunError.h"

namespace bw {
namespace {

using namespace testsupport;

// Goes through the real provider factory and routes. The first connection fails because the job
// needs the web, the performer moves on to the next one, and both attempts stay on record as jobs.
TEST(ConnectionKinds, APlanToolAnswersAfterAnAPIKeyThatCannotSearchTheWeb) {
    TemporaryStore temp;
    TestEnvironment env;
    // Stands in for the command-line tool. The scenario below maps a call starting with "auth" to
    // the login file and one with "-p" to the result file, so both files must be written under
    // these names.
    fake::FakeTool claude("claude");
    claude.write("probe.json", R"({"loggedIn":true})");
    claude.write(
        "result.json",
        R"({"type":"result","is_error":false,"structured_output":{"findings":[{"title":"T","summary":"S",)"
        R"("sources":[{"title":"Docs","url":"https://docs.example","isOfficial":true}]}]},)"
        R"("usage":{"input_tokens":30,"output_tokens":40},"modelUsage":{"claude-fable":{"outputTokens":40}}})");
    claude.scenario("auth:stdout-file probe.json\n-p:stdout-file result.json\n");

    const APIKeyStore keys{APIKeyStore::applicationService, std::make_shared<InMemorySecretStore>()};
    // Kept in memory, so the test touches no real secrets. With a key present, the missing web
    // search is what makes this connection fail.
    keys.saveAPIKey("sk-deepseek", "deepSeek");
    const ProviderFactory factory = makeProviderFactory(keys, std::make_shared<CurlHttpSession>());

    for (const ConnectionKey& key : ConnectionKey::builtIn()) {
        auto connection = AIConnection::defaultConnection(key);
        // Each built-in connection is saved, but just these two are switched on; otherwise another
        // one might take the job after the first failure.
        connection.isEnabled = key == ConnectionKey{AIProvider::deepSeek, ConnectionMode::apiKey} ||
                               key == ConnectionKey{AIProvider::anthropic, ConnectionMode::plan};
        if (key.mode == ConnectionMode::plan) connection.executablePath = claude.path();
        temp.store->saveConnection(connection);
    }
    // DeepSeek is pinned first for this kind of job; it cannot search the web, so the plan takes the job.
    temp.store->setJobRoute(JobRoute{AgentJobType::researchGoal, "deepSeek.apiKey", ""}, AgentJobType::researchGoal);
    // The lambda refers to factory, which therefore has to outlive the routes and the performer.
    const AgentRoutes routes(
        temp.store, [&](const AIConnection& c) { return factory.provider(c); }, env.engine());
    const JobPerformer performer(temp.store, routes.jobProviders(), env.engine());

    const AgentRequest request{.type = AgentJobType::researchGoal,
                               .system = "System",
                               .prompt = "Prompt",
                               .schemaName = std::string(ResearchSchemas::findingsName),
                               .schema = ResearchSchemas::findings(),
                               .webAccess = true,
                               .images = {}};
    const auto output = performer.perform<ResearchOutput>(request, std::nullopt, RunError::unusableResponse());
    ASSERT_EQ(output.findings.size(), 1u);
    EXPECT_EQ(output.findings[0].title, "T");

    auto jobs = temp.store->fetchRecentJobs(10);
    ASSERT_EQ(jobs.size(), 2u);
    // Sorting by status in descending order puts the failed job before the succeeded one, so the
    // checks don't depend on the order in which the store returns jobs.
    std::sort(jobs.begin(), jobs.end(), [](const AgentJob& a, const AgentJob& b) { return a.status > b.status; });
    EXPECT_EQ(jobs[0].connectionID, "deepSeek.apiKey");
    EXPECT_EQ(jobs[0].status, AgentJobStatus::failed);
    EXPECT_EQ(jobs[0].errorMessage,
              "DeepSeek can't search the web, which this job needs. Turn on another AI connection for it.");
    EXPECT_EQ(jobs[1].connectionID, "anthropic.plan");
    EXPECT_EQ(jobs[1].status, AgentJobStatus::succeeded);
    // The model name is read from the modelUsage part of the tool's reply.
    EXPECT_EQ(temp.store->lastUsedModel("anthropic.plan"), "claude-fable");
    const auto usage = temp.store->fetchUsageByConnection(*env.now - 1h);
    EXPECT_EQ(usage.at("anthropic.plan").outputTokens, 40);
    // Work done through a plan counts its tokens but adds no cost.
    EXPECT_EQ(usage.at("anthropic.plan").costUSD, 0);
    // The tool was asked for the job with the job's schema.
    const auto arguments = claude.lastCall().arguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), ResearchSchemas::findings()), arguments.end());
}

} // namespace
} // namespace bw
