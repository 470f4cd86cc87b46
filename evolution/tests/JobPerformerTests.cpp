/*
 * Checks how a job is carried through a list of AI connections and what it leaves in the store.
 * Connections are tried in order: some failures move on to the next one, while a refusal or an
 * unusable reply ends the job. Attempts are written as job rows, replies add a usage row with
 * tokens and perhaps a cost, and limits are saved on a limit failure and removed once the
 * connection answers. The tests script replies per connection id, run the performer, and read the
 * tables back. Later tests block single writes with triggers to show which write failures reach
 * the caller.
 */
#include "evolution/tests/EvolutionTestSupport.h"

#include "evolution/ResearchContracts.h"
#include "evolution/RunError.h"

namespace bw {
namespace {

using namespace testsupport;

// The smallest reply that decodes. With no findings it equals a default ResearchOutput, which is
// what the tests compare against.
const std::string goodReply = R"({"findings":[]})";

// A type of its own, so a test can tell that an error thrown while the provider list is built
// arrives unchanged instead of wrapped.
class ConsentNeeded : public Error {
public:
    ConsentNeeded() : Error("Agree to AI use first.") {}
};

class JobPerformerTest : public ::testing::Test {
protected:
    TemporaryStore temp;
    // Bound to the store inside temp, so temp has to be declared first.
    PortfolioStore& store = *temp.store;
    TestEnvironment env;
    ProviderScripts scripts;
    Uuid productID;
    const AIConnection claudePlan = connectionOf(AIProvider::anthropic, ConnectionMode::plan);
    const AIConnection codexPlan = connectionOf(AIProvider::openAI, ConnectionMode::plan);
    // Not const, unlike the two plans, because SetUp gives it prices. These are per million
    // tokens, and they let the cost test expect a number.
    AIConnection geminiAPI = connectionOf(AIProvider::gemini, ConnectionMode::apiKey);

    void SetUp() override {
        productID = store.saveProduct(ProductDraft{.name = "Trailmark", .summary = "", .identifiers = {}}, std::nullopt,
                                      *env.now);
        geminiAPI.inputPricePerMTok = 3;
        geminiAPI.outputPricePerMTok = 15;
    }

    // The connections are copied into the lambda, which runs after this function has returned. The
    // scripts are reached through the fixture, so answers can be set before or after this call.
    JobPerformer performer(std::vector<AIConnection> connections) {
        return JobPerformer(
            temp.store, [this, connections](AgentJobType) { return scripts.list(connections); }, env.engine());
    }

    static AgentRequest request(bool webAccess = false) {
        return AgentRequest{.type = AgentJobType::researchGoal,
                            .system = "System",
                            .prompt = "Prompt",
                            .schemaName = "research_findings",
                            .schema = "{}",
                            .webAccess = webAccess,
                            .images = {}};
    }

    std::vector<AgentJob> jobs() { return store.fetchRecentJobs(100); }
    // The store returns the newest job first. Reversing gives the order in which connections were
    // tried, which is how the expectations are written.
    std::vector<AgentJob> jobsOldestFirst() {
        auto all = jobs();
        std::reverse(all.begin(), all.end());
        return all;
    }
    // Empties the ledger between the cases of a table.
    void clearLedger() {
        store.write([](Connection& c) {
            c.executeScript("DELETE FROM usageEntry; DELETE FROM agentJob; DELETE FROM connectionLimit");
        });
    }
    std::int64_t usageRows() {
        return store.read(
            [](Connection& c) { return std::get<std::int64_t>((*c.queryOne("SELECT COUNT(*) FROM usageEntry"))[0]); });
    }
};

// The outcome of one perform call: the record, or the error's sentence.
std::string outcomeOf(const std::function<ResearchOutput()>& body) {
    // Folds success and failure into one string, so a table can hold either as its expected
    // outcome. The record itself is thrown away, and an error not derived from std::exception
    // would pass through.
    try {
        body();
        return "answered";
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST_F(JobPerformerTest, ALimitThenAnAnswerLeavesTheWholeLedger) {
    *env.step = 1s;
    const Date started = *env.now;
    // Both times of this limit are in the past, so it does not keep the connection from being
    // asked. The answer below must remove it, which is why one limit, not two, is expected
    // afterwards.
    store.saveConnectionLimit({codexPlan.id, started - 2h, started - 1h, "an old limit"});
    scripts[claudePlan.id].answers = {
        AgentError::limitReached("Claude Code has reached a usage limit. Try again in 20 minutes.")};
    scripts[codexPlan.id].answers = {reply(goodReply, "gpt-5", 1000, 2000, UsageAccuracy::reported)};

    const auto output =
        performer({claudePlan, codexPlan}).perform<ResearchOutput>(request(), productID, RunError::unusableResponse());
    EXPECT_EQ(output, ResearchOutput{});

    const auto all = jobsOldestFirst();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].connectionID, claudePlan.id);
    EXPECT_EQ(all[0].status, AgentJobStatus::failed);
    EXPECT_EQ(all[0].errorMessage, "Claude Code has reached a usage limit. Try again in 20 minutes.");
    EXPECT_EQ(all[0].outputJSON, std::nullopt);
    EXPECT_EQ(all[1].connectionID, codexPlan.id);
    EXPECT_EQ(all[1].status, AgentJobStatus::succeeded);
    EXPECT_EQ(all[1].outputJSON, goodReply);
    EXPECT_EQ(all[1].errorMessage, std::nullopt);
    for (const auto& job : all) {
        // Both attempts carry the time at which the whole job began. Taking a new start time for
        // the second connection would break this, as the clock is given a step of one second.
        EXPECT_EQ(job.startedAt, started);
        EXPECT_EQ(job.productID, productID);
        EXPECT_EQ(job.type, AgentJobType::researchGoal);
    }

    // The limit is read from the message, at the moment the failure was reported.
    const auto limits = store.fetchConnectionLimits();
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].connectionID, claudePlan.id);
    // The message says "Try again in 20 minutes", so the wait is counted from the hit time and not
    // from the start of the job.
    EXPECT_EQ(limits[0].availableAfter, limits[0].hitAt + 20min);
    EXPECT_EQ(limits[0].hitAt, all[0].finishedAt);

    const auto usage = store.fetchUsageByConnection(started - 24h);
    // The attempt that hit its limit returned no reply, so it leaves no usage entry; the one entry
    // belongs to the connection that answered.
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage.at(codexPlan.id).inputTokens, 1000);
    EXPECT_EQ(usage.at(codexPlan.id).outputTokens, 2000);
    // A plan connection has no cost stored, and the sum over such entries reads as zero.
    EXPECT_EQ(usage.at(codexPlan.id).costUSD, 0);
    EXPECT_EQ(store.lastUsedModel(codexPlan.id), "gpt-5");
}

// Runs a table of cases over the same three connections. Failed, sign-in and not-configured errors
// pass the job on. A refusal, invalid output, or a reply that cannot be decoded or is rejected
// ends it at once, so the other connections are not asked.
TEST_F(JobPerformerTest, EveryWayAJobCanEnd) {
    struct Case {
        const char* name;
        // The three vectors indexed by connection need an entry for each of the three, even for
        // one that is never asked, because the loop below reads them by position.
        std::vector<std::vector<Answer>> answers; // per connection, in list order
        std::vector<ProviderAvailability> availability;
        // Null means no check beyond decoding. When set, it can reject a reply that decoded well,
        // and the job then fails like one with the wrong shape.
        std::function<bool(const ResearchOutput&)> isUsable;
        std::string outcome;
        std::vector<std::pair<std::string, std::optional<std::string>>> jobs; // connection and error, oldest first
        // Counts replies received, not successes: an unusable reply still used tokens and gives 1,
        // while a thrown provider error gives 0.
        std::int64_t usage;
        std::vector<int> asked; // perform calls per connection
    };
    const std::string unusable = "The AI's response couldn't be used.";
    const std::string declined = "The AI declined this request.";
    const auto ready = ProviderAvailability::ready("Ready");
    // An unavailable connection leaves no job row if another one can be tried. If none can, a
    // single job is recorded against the first connection in the list, its reason prefixed with
    // the connection's name: "Claude plan: Claude Code isn't installed".
    const std::vector<Case> cases = {
        {"refusal stops at once",
         {{AgentError::refused()}, {reply(goodReply)}, {reply(goodReply)}},
         {ready, ready, ready},
         nullptr,
         declined,
         {{"anthropic.plan", declined}},
         0,
         {1, 0, 0}},
        {"invalid output stops at once",
         {{AgentError::invalidOutput("Claude Code returned no structured output.")},
          {reply(goodReply)},
          {reply(goodReply)}},
         {ready, ready, ready},
         nullptr,
         "Claude Code returned no structured output.",
         {{"anthropic.plan", "Claude Code returned no structured output."}},
         0,
         {1, 0, 0}},
        {"a failure passes to the next connection",
         {{AgentError::failed("Codex failed: boom")},
          {AgentError::signInRequired("Sign in again.")},
          {reply(goodReply)}},
         {ready, ready, ready},
         nullptr,
         "answered",
         {{"anthropic.plan", "Codex failed: boom"}, {"openAI.plan", "Sign in again."}, {"gemini.apiKey", std::nullopt}},
         1,
         {1, 1, 1}},
        {"the last failure is thrown",
         {{AgentError::failed("first")}, {AgentError::failed("second")}, {AgentError::notConfigured("third")}},
         {ready, ready, ready},
         nullptr,
         "third",
         {{"anthropic.plan", "first"}, {"openAI.plan", "second"}, {"gemini.apiKey", "third"}},
         0,
         {1, 1, 1}},
        {"a reply of the wrong shape is recorded and thrown",
         {{reply(R"({"findings":[{"title":"No sources","summary":""}]})")}, {reply(goodReply)}, {reply(goodReply)}},
         {ready, ready, ready},
         nullptr,
         unusable,
         {{"anthropic.plan", unusable}},
         1,
         {1, 0, 0}},
        {"a reply that is no JSON object is recorded and thrown",
         {{reply("[1,2]")}, {reply(goodReply)}, {reply(goodReply)}},
         {ready, ready, ready},
         nullptr,
         unusable,
         {{"anthropic.plan", unusable}},
         1,
         {1, 0, 0}},
        {"a rejected record is recorded and thrown",
         {{reply(goodReply)}, {reply(goodReply)}, {reply(goodReply)}},
         {ready, ready, ready},
         [](const ResearchOutput& output) { return !output.findings.empty(); },
         unusable,
         {{"anthropic.plan", unusable}},
         1,
         {1, 0, 0}},
        {"unavailable connections are passed over quietly",
         {{reply(goodReply)}, {reply(goodReply)}, {reply(goodReply)}},
         {ProviderAvailability::unavailable("Claude Code isn't installed"), ready, ready},
         nullptr,
         "answered",
         {{"openAI.plan", std::nullopt}},
         1,
         {0, 1, 0}},
        {"an unavailable last connection is recorded when nothing was tried",
         {{reply(goodReply)}, {reply(goodReply)}, {reply(goodReply)}},
         {ProviderAvailability::unavailable("Claude Code isn't installed"),
          ProviderAvailability::unavailable("Sign in"), ProviderAvailability::unavailable("Add an API key")},
         nullptr,
         "Claude plan: Claude Code isn't installed",
         {{"anthropic.plan", "Claude plan: Claude Code isn't installed"}},
         0,
         {0, 0, 0}},
    };
    *env.step = 1s;
    for (const auto& c : cases) {
        clearLedger();
        // Fresh scripts for each case keep the request counts at zero and leave no answers over
        // from the case before. With clearLedger, this makes the cases independent of their order.
        ProviderScripts caseScripts;
        const std::vector<AIConnection> connections = {claudePlan, codexPlan, geminiAPI};
        for (std::size_t i = 0; i < connections.size(); ++i) {
            auto& script = caseScripts[connections[i].id];
            script.answers.assign(c.answers[i].begin(), c.answers[i].end());
            script.availability = c.availability[i];
        }
        // The list lambda refers to this iteration's scripts, so the performer must stay inside
        // the loop body.
        const JobPerformer performer(
            temp.store, [&](AgentJobType) { return caseScripts.list(connections); }, env.engine());
        EXPECT_EQ(outcomeOf([&] {
                      return performer.perform<ResearchOutput>(request(), std::nullopt, RunError::unusableResponse(),
                                                               c.isUsable);
                  }),
                  c.outcome)
            << c.name;
        std::vector<std::pair<std::string, std::optional<std::string>>> seen;
        for (const auto& job : jobsOldestFirst())
            seen.emplace_back(job.connectionID, job.errorMessage);
        // Comparing the whole list checks order and count as well as content. A null error stands
        // for a job that succeeded.
        EXPECT_EQ(seen, c.jobs) << c.name;
        EXPECT_EQ(usageRows(), c.usage) << c.name;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            // A connection passed over as unavailable must show zero requests, which proves that
            // it was skipped and not asked and then ignored.
            EXPECT_EQ(caseScripts[connections[i].id].requests.size(), static_cast<std::size_t>(c.asked[i]))
                << c.name << " " << connections[i].id;
        }
    }
}

TEST_F(JobPerformerTest, AnUnusableReplyKeepsItsTextAndTokensAndClearsTheLimit) {
    // The reply below cannot be used, yet it shows that the connection works again, so the old
    // limit must go even though the job fails.
    store.saveConnectionLimit({claudePlan.id, *env.now - 2h, *env.now - 1h, "old"});
    // Invalid UTF-8 inside the reply is kept as U+FFFD.
    scripts[claudePlan.id].answers = {reply("{\"findings\":\"\xff\"}", "claude-x", 7, 9)};
    const auto thrown = outcomeOf([&] {
        return performer({claudePlan}).perform<ResearchOutput>(request(), productID, RunError::unusableResponse());
    });
    EXPECT_EQ(thrown, "The AI's response couldn't be used.");
    const auto all = jobs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, AgentJobStatus::failed);
    // The stored text is the repaired one: the single byte FF has become the three bytes EF BF BD.
    // Here findings is a string instead of a list, which is why the reply is refused.
    EXPECT_EQ(all[0].outputJSON, "{\"findings\":\"\xEF\xBF\xBD\"}");
    EXPECT_EQ(all[0].errorMessage, "The AI's response couldn't be used.");
    EXPECT_EQ(usageRows(), 1);
    EXPECT_TRUE(store.fetchConnectionLimits().empty());
}

TEST_F(JobPerformerTest, TheCallersOwnErrorTypeIsThrown) {
    // The performer must throw the error with the type it was given. If it were copied into a
    // plain Error on the way, the sentence would survive but a caller's catch for this type would
    // not match.
    class DraftUnusable : public Error {
    public:
        DraftUnusable() : Error("The AI's draft couldn't be used.") {}
    };
    scripts[claudePlan.id].answers = {reply("{}")};
    EXPECT_THROW(performer({claudePlan}).perform<ResearchOutput>(request(), productID, DraftUnusable()), DraftUnusable);
    // This reply decodes, so the failure comes from the check alone. It leads to the caller's
    // error just as a wrong shape does.
    scripts[claudePlan.id].answers = {reply(R"({"findings":[]})")};
    EXPECT_THROW(performer({claudePlan})
                     .perform<ResearchOutput>(request(), productID, RunError::unusableResponse(),
                                              [](const ResearchOutput&) { return false; }),
                 RunError);
}

TEST_F(JobPerformerTest, NothingIsWrittenWhenNoConnectionCanBeAsked) {
    // The list is asked for before anything is written, so an error from it leaves no trace in the
    // ledger and reaches the caller as it is.
    const JobPerformer withoutConsent(
        temp.store, [](AgentJobType) -> AgentProviderList { throw ConsentNeeded(); }, env.engine());
    EXPECT_THROW(withoutConsent.perform<ResearchOutput>(request(), productID, RunError::unusableResponse()),
                 ConsentNeeded);

    try {
        performer({}).perform<ResearchOutput>(request(), productID, RunError::unusableResponse());
        ADD_FAILURE() << "expected a failure";
    } catch (const AgentFailure& failure) {
        // With an empty list there is no connection to blame, so the field stays empty and the
        // error tells the user to turn one on.
        EXPECT_FALSE(failure.connection);
        EXPECT_EQ(failure.error, AgentError::notConfigured("Turn on an AI connection in AI Usage first."));
    }
    EXPECT_TRUE(jobs().empty());
    EXPECT_TRUE(store.fetchConnectionLimits().empty());
}

TEST_F(JobPerformerTest, CostIsEstimatedOnlyForPricedAPIKeys) {
    struct Case {
        AIConnection connection;
        std::optional<double> cost;
    };
    // One price is not enough: without the output price the cost stays null, so a partial sum is
    // not shown as the whole.
    AIConnection halfPriced = geminiAPI;
    halfPriced.outputPricePerMTok.reset();
    // Prices on a plan are ignored, because the connection's mode decides whether a cost is
    // estimated.
    AIConnection pricedPlan = claudePlan;
    pricedPlan.inputPricePerMTok = 3;
    pricedPlan.outputPricePerMTok = 15;
    for (const auto& c :
         std::vector<Case>{{geminiAPI, 0.033}, {halfPriced, std::nullopt}, {pricedPlan, std::nullopt}}) {
        // The cost query below has no filter and takes the first row, so the previous case's usage
        // entry has to be gone.
        clearLedger();
        ProviderScripts caseScripts;
        caseScripts[c.connection.id].answers = {reply(goodReply, "m", 1000, 2000)};
        const JobPerformer performer(
            temp.store, [&](AgentJobType) { return caseScripts.list({c.connection}); }, env.engine());
        performer.perform<ResearchOutput>(request(), std::nullopt, RunError::unusableResponse());
        const auto cost =
            store.read([](Connection& conn) { return (*conn.queryOne("SELECT costUSD FROM usageEntry"))[0]; });
        if (c.cost) {
            // 1000 input tokens at 3 per million are 0.003, and 2000 output tokens at 15 per
            // million are 0.03, together 0.033. The tolerance allows for rounding in floating
            // point.
            EXPECT_NEAR(std::get<double>(cost), *c.cost, 1e-12) << c.connection.id;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(cost)) << c.connection.id;
        }
    }
}

// The parts build on each other: the first job row stays, and keepLimits remains in force to the
// end, so the later counts include what came before.
TEST_F(JobPerformerTest, AFailedWriteOfTheAnswerIsThrownAndAFailedLimitRemovalIsNot) {
    // The limit row cannot be removed: the job and its tokens are kept all the same, and the record returned.
    store.saveConnectionLimit({claudePlan.id, *env.now - 2h, *env.now - 1h, "old"});
    // A temporary trigger exists just for the database connection that creates it, so it has to be
    // made on the one the store writes through. RAISE(ABORT) makes the statement that fired it
    // fail.
    store.database().exclusive([](Connection& c) {
        c.execute(
            "CREATE TEMP TRIGGER keepLimits BEFORE DELETE ON connectionLimit BEGIN SELECT RAISE(ABORT, 'kept'); END");
    });
    scripts[claudePlan.id].answers = {reply(goodReply)};
    EXPECT_EQ(performer({claudePlan}).perform<ResearchOutput>(request(), productID, RunError::unusableResponse()),
              ResearchOutput{});
    EXPECT_EQ(jobs().size(), 1u);
    EXPECT_EQ(usageRows(), 1);

    // The answer cannot be written at all: the store's error reaches the caller.
    store.database().exclusive([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER noUsage BEFORE INSERT ON usageEntry BEGIN SELECT RAISE(ABORT, 'full'); END");
    });
    EXPECT_THROW(performer({claudePlan}).perform<ResearchOutput>(request(), productID, RunError::unusableResponse()),
                 DatabaseError);
    // Still the one job from the first part. The job row of this answer is not kept without its
    // usage entry, so the ledger holds no success that lacks its tokens.
    EXPECT_EQ(jobs().size(), 1u);

    // A ledger write that fails while connections fail does not stop the next connection from answering.
    store.database().exclusive([](Connection& c) {
        // Usage entries must be writable again for the second connection to succeed. The new
        // trigger looks at the status, so it blocks failed jobs and lets the successful one in.
        c.execute("DROP TRIGGER noUsage");
        c.execute("CREATE TEMP TRIGGER noFailures BEFORE INSERT ON agentJob WHEN NEW.status = 'failed' "
                  "BEGIN SELECT RAISE(ABORT, 'full'); END");
    });
    scripts[claudePlan.id].answers = {AgentError::limitReached("limit")};
    scripts[codexPlan.id].answers = {reply(goodReply)};
    EXPECT_NO_THROW(
        performer({claudePlan, codexPlan}).perform<ResearchOutput>(request(), productID, RunError::unusableResponse()));
    // One job from the first part and one from the connection that answered now. The failed
    // attempt is missing, since its row was blocked.
    EXPECT_EQ(jobs().size(), 2u);
    // The limit is saved even though the failed job could not be.
    ASSERT_EQ(store.fetchConnectionLimits().size(), 1u);
    // The row "old", which the trigger kept from being deleted, now holds the new message: saving
    // a limit overwrites the connection's earlier one, so the count stays at one.
    EXPECT_EQ(store.fetchConnectionLimits()[0].message, "limit");
}

} // namespace
} // namespace bw
