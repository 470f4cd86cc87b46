// The support report: its lines, and that no product name and no saved secret ever reaches it.

#include "agents/APIKeyStore.h"
#include "agents/AgentProvider.h"
#include "app/desktop/AppInfo.h"
#include "app/tests/ModelTestSupport.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bw::testsupport {
namespace {

PortfolioEntry product(const std::string& name, bool sample, Date createdAt) {
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = name;
    entry.product.isSample = sample;
    entry.product.createdAt = createdAt;
    entry.surfaces.push_back(Surface{Uuid::random(), entry.product.id, SurfaceKind::iPhone, "com.trailmark.app",
                                     createdAt});
    return entry;
}

AgentJob failedJob(std::string error, Date finishedAt) {
    AgentJob job;
    job.type = AgentJobType::draftGoalAndProfile;
    job.connectionID = "anthropic.plan";
    job.errorMessage = std::move(error);
    job.finishedAt = finishedAt;
    return job;
}

ProductRun problemRun(std::optional<RunStep> step, std::optional<std::string> error,
                      std::optional<std::string> warning, Date startedAt) {
    ProductRun run;
    run.id = Uuid::random();
    run.currentStep = step;
    run.errorMessage = std::move(error);
    run.warning = std::move(warning);
    run.startedAt = startedAt;
    return run;
}

std::string header() {
    return "Brackenwright " + applicationFacts().versionText() + "\n" + operatingSystemVersion() + ", " +
           processorLabel() + "\n";
}

TEST(ApplicationFactsText, VersionBuildAndCommit) {
    struct Case {
        std::optional<std::string> version, build, commit;
        std::string text;
    };
    const Case cases[] = {
        {"0.1.0", std::nullopt, "1a2b3c4", "0.1.0 (1a2b3c4)"},
        {"0.1.0", "42", "1a2b3c4", "0.1.0 (42, 1a2b3c4)"},
        {"0.1.0", "42", std::nullopt, "0.1.0 (42)"},
        {"0.1.0", std::nullopt, std::nullopt, "0.1.0"},
        {std::nullopt, std::nullopt, std::nullopt, "?"},
    };
    for (const Case& c : cases) {
        ApplicationFacts facts;
        facts.version = c.version;
        facts.build = c.build;
        facts.commit = c.commit;
        EXPECT_EQ(facts.versionText(), c.text);
    }
    // This build: its version and, from a checkout, its commit; never a question mark.
    EXPECT_EQ(applicationFacts().versionText().find('?'), std::string::npos) << applicationFacts().versionText();
    EXPECT_TRUE(applicationVersion().has_value());
}

TEST(ApplicationFactsText, TheProcessorIsReadFromTheSystem) {
    const std::string amd = "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core "
                            "Processor\nflags\t\t: fpu\n\nprocessor\t: 1\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\n";
    EXPECT_EQ(processorName(amd, "x86_64"), "AMD Ryzen 7 5800X 8-Core Processor");
    const std::string board = "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 "
                              "Model B Rev 1.4\n";
    EXPECT_EQ(processorName(board, "arm64"), "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(processorName("", "arm64"), "arm64");
    EXPECT_EQ(processorName("model name\t: \n", "x86_64"), "x86_64");
    EXPECT_NE(processorLabel(), "Intel");
}

struct ReportTest : ::testing::Test {
    QTemporaryDir state;
    ModelHarness harness;
    AppModel* model = nullptr;

    void SetUp() override {
        // Crash reports are read from this test's own folder.
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        model = &harness.makeModel();
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }
};

TEST_F(ReportTest, TheReportListsStateLineByLine) {
    const Date t = *parseIso("2025-03-01T09:30:00Z");
    model->setEntries({product("Trailmark", false, t), product("Sample Notes", true, t)});
    model->setSetupAcknowledged(true);
    AIConnection claude = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    claude.isEnabled = true;
    AIConnection openAI = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::apiKey});
    openAI.isEnabled = false;
    model->setConnections({claude, openAI});
    model->setAvailability({{claude.id, ProviderAvailability::ready("Signed in as a Pro user")}});
    AgentJob succeeded = failedJob("", t);
    succeeded.errorMessage.reset();
    model->setRecentJobs({failedJob("The AI took too long to answer.", t), succeeded});
    model->setRuns({problemRun(RunStep::research, "No connection answered.", "Ignored", t),
                    problemRun(std::nullopt, std::nullopt, "Only 3 reviews were read.", t),
                    problemRun(RunStep::scan, std::nullopt, std::nullopt, t)});

    EXPECT_EQ(model->supportReportText(),
              header() +
                  "Products: 1, samples: 1\n"
                  "Setup: 3 of 6 steps, AI consent given\n"
                  "\n"
                  "AI connections\n"
                  "- Claude plan: on, Signed in as a Pro user\n"
                  "- OpenAI API: off, not checked\n"
                  "\n"
                  "Recent AI errors (1)\n"
                  "- 2025-03-01T09:30:00Z Draft goal and profile via anthropic.plan: The AI took too long to answer.\n"
                  "\n"
                  "Recent research problems (2)\n"
                  "- 2025-03-01T09:30:00Z at Researching against the goal: No connection answered.\n"
                  "- 2025-03-01T09:30:00Z: Only 3 reviews were read.\n"
                  "\n"
                  "Recent crash reports\n"
                  "- none");
}

TEST_F(ReportTest, AnEmptyModelWritesCountsOfZeroAndNoSectionLines) {
    EXPECT_EQ(model->supportReportText(), header() +
                                              "Products: 0, samples: 0\n"
                                              "Setup: 0 of 6 steps, AI consent not given\n"
                                              "\n"
                                              "AI connections\n"
                                              "\n"
                                              "Recent AI errors (0)\n"
                                              "\n"
                                              "Recent research problems (0)\n"
                                              "\n"
                                              "Recent crash reports\n"
                                              "- none");
}

TEST_F(ReportTest, ResearchProblemsStopAtTenAndCrashReportsAtThreeNewestFirst) {
    std::vector<ProductRun> runs;
    for (int index = 0; index < 12; ++index) {
        runs.push_back(problemRun(std::nullopt, "Problem " + std::to_string(index), std::nullopt, testNow));
    }
    model->setRuns(runs);
    const std::filesystem::path folder = crashReportFolder();
    std::filesystem::create_directories(folder);
    const auto base = std::filesystem::file_time_type::clock::now();
    const char* names[] = {"Brackenwright-1.crash", "Brackenwright-2.crash", "Brackenwright-3.crash",
                           "Brackenwright-4.crash", "Other-5.crash"};
    for (int index = 0; index < 5; ++index) {
        std::ofstream(folder / names[index]) << "report";
        std::filesystem::last_write_time(folder / names[index], base + std::chrono::minutes(index));
    }

    const std::string report = model->supportReportText();
    EXPECT_NE(report.find("Recent research problems (10)\n"), std::string::npos);
    EXPECT_NE(report.find("- 2026-03-04T10:30:00Z: Problem 9\n\n"), std::string::npos);
    EXPECT_EQ(report.find("Problem 10"), std::string::npos);
    EXPECT_TRUE(report.ends_with(
        "Recent crash reports\n- Brackenwright-4.crash\n- Brackenwright-3.crash\n- Brackenwright-2.crash"));
}

TEST_F(ReportTest, NoSavedSecretAndNoProductNameReachesTheReport) {
    const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n"
                            "c2VjcmV0LWtleS1tYXRlcmlhbC1ub3QtcmVhbA==\n-----END PRIVATE KEY-----\n";
    const std::string serviceAccount =
        R"({"client_email":"reader@example.iam.gserviceaccount.com","private_key":"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"})";
    // Every key the application keeps, each under its own account.
    std::map<std::string, std::string> secrets = {
        {"anthropic", "sk-ant-api03-Zx9yQ2"}, {"openAI", "sk-proj-41"}, {"gemini", "AIzaSyD-q7"},
        {"deepSeek", "ds-key-7781"},           {"kimi", "moonpie42"},   {"appStoreConnect", pem},
        {"googlePlay", serviceAccount},        {"searchConsole", serviceAccount}};
    for (const auto& [account, secret] : secrets) {
        harness.secrets->save(APIKeyStore::applicationService, account, secret);
    }
    const Date t = testNow;
    model->setEntries({product("Trailmark", false, t)});
    // Outside error texts that quote keys, a token, a key file and the product.
    std::vector<AgentJob> jobs;
    for (const auto& [account, secret] : secrets) {
        jobs.push_back(failedJob("The service refused the key " + secret + " for Trailmark.", t));
    }
    jobs.push_back(failedJob("HTTP 401 with Authorization: Bearer abc.def.ghi", t));
    model->setRecentJobs(jobs);
    model->setRuns({problemRun(RunStep::refresh, "com.trailmark.app wasn't found; key moonpie42", std::nullopt, t)});

    const std::string report = await(model->supportReport());

    for (const auto& [account, secret] : secrets) {
        SCOPED_TRACE(account);
        EXPECT_EQ(report.find(secret), std::string::npos);
    }
    for (const char* fragment : {"moonpie42", "ds-key-7781", "BEGIN PRIVATE KEY", "MIGHAgEAMBMG", "abc.def.ghi",
                                 "Trailmark", "com.trailmark.app"}) {
        EXPECT_EQ(report.find(fragment), std::string::npos) << fragment;
    }
    EXPECT_NE(report.find("Recent AI errors (9)"), std::string::npos);
    EXPECT_NE(report.find("- 2026-03-04T10:30:00Z at Refreshing reviews and screens: a product wasn't found"),
              std::string::npos);
}

TEST(CrashReports, AnUnreadableFolderHasNone) {
    EXPECT_TRUE(recentCrashReports("/nonexistent/folder", 3).empty());
}

} // namespace
} // namespace bw::testsupport
