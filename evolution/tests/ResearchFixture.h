/*
 * Prepares the stored state for tests of a product's run and builds the JSON replies they script.
 * SetUp saves a product and its goal; a test then sets answers through ai(), calls a runner that
 * works on the same store, and reads back requests() and the stored rows. The free functions nest:
 * source() strings go into finding(), those into findings(), and ProposedItem values into
 * proposalReply(). They paste text in without escaping it, so a quote or backslash in an argument
 * breaks the reply.
 */
#pragma once

// A product ready for research (confirmed goal, one iPhone surface) in a store, with a scripted AI
// connection and a runner over both.

#include "core/UserVoice.h"
#include "evolution/ProductRunner.h"
#include "evolution/tests/EvolutionTestSupport.h"
#include "store/ModelMapping.h"

#include <string>
#include <vector>

namespace bw::testsupport {

class ResearchFixture : public ::testing::Test {
protected:
    // Must stay above store: members are initialised in the order they are declared, and the
    // reference binds to what this pointer holds.
    std::shared_ptr<PortfolioStore> storage = PortfolioStore::inMemory();
    PortfolioStore& store = *storage;
    TestEnvironment env;
    ProviderScripts scripts;
    AIConnection claudePlan = connectionOf(AIProvider::anthropic, ConnectionMode::plan);
    Uuid productID;
    Uuid surfaceID;

    void SetUp() override {
        productID = store.saveProduct(ProductDraft{.name = "Trailmark",
                                                   .summary = "Hiking maps.",
                                                   .identifiers = {{SurfaceKind::iPhone, "com.example.trailmark"}}},
                                      std::nullopt, *env.now - 24h * 30);
        store.saveGoal(GoalDraft{.purpose = "Get hikers home.",
                                 .targetUsers = "Hikers",
                                 .successLooksLike = "Safe trips",
                                 .longTermDirection = "Europe",
                                 .constraints = "None"},
                       productID, *env.now - 24h * 30);
        // saveProduct hands back only the product's id, so the surface's id is read from the
        // stored entry.
        surfaceID = entry().surfaces.at(0).id;
    }

    // Reads the store anew on each call and returns a copy, so an entry already in hand doesn't
    // show later writes.
    PortfolioEntry entry() {
        for (auto& candidate : store.fetchPortfolioEntries()) {
            if (candidate.id() == productID) return candidate;
        }
        throw std::runtime_error("no such product");
    }

    // Inside the lambda, records::insert still means the namespace although the parameter is also
    // called records, because name lookup before :: ignores variables.
    template <class T>
    void insert(const std::vector<T>& records) {
        store.write([&](Connection& c) {
            for (const T& record : records)
                records::insert(c, record);
        });
    }

    // Another product of the portfolio with `count` reviews of its own (version 9.9), all newer than any of
    // this product's: what a busy portfolio looks like to a read of the newest reviews. Written in one
    // statement, so even a long history is quick to make.
    Uuid addBusyProduct(std::int64_t count, Date reviewedAt) {
        const Uuid other = store.saveProduct(
            ProductDraft{.name = "Busy", .summary = "", .identifiers = {{SurfaceKind::android, "com.example.busy"}}},
            std::nullopt, reviewedAt);
        Uuid otherSurface;
        for (const PortfolioEntry& candidate : store.fetchPortfolioEntries()) {
            if (candidate.id() == other) otherSurface = candidate.surfaces.at(0).id;
        }
        store.write([&](Connection& c) {
            // The recursion stops once i reaches count, so a count of 3 gives i = 1, 2, 3 and the
            // external ids busy-1 to busy-3. The first row doesn't depend on the condition, so
            // count should be at least 1. The values below fill the question marks in order:
            // count, product, surface, source and date.
            c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO userVoiceItem (id, productID, surfaceID, source, externalID, title, text, "
                      "reviewedAt, appVersion) SELECT randomblob(16), ?, ?, ?, 'busy-' || i, '', 'Busy.', ?, '9.9' "
                      "FROM n",
                      {toSql(count), toSql(other), toSql(otherSurface), toSql(ReviewSource::googlePlay),
                       toSql(reviewedAt)});
        });
        return other;
    }

    // The connection lambda captures this, so the runner must not outlive the fixture. It offers
    // the same single connection for every job type.
    ProductRunner runner(RunEngines engines = {}) {
        return ProductRunner(
            storage, std::move(engines), [this](AgentJobType) { return scripts.list({claudePlan}); }, env.engine());
    }

    ProviderScript& ai() { return scripts[claudePlan.id]; }
    // The prompts the connection was sent, in order.
    std::vector<AgentRequest> requests() { return ai().requests; }

    // The store returns recommendations of all products, so the others are filtered out here; the
    // fetched order is kept.
    std::vector<Recommendation> recommendationsOfProduct() {
        std::vector<Recommendation> out;
        for (auto& r : store.fetchRecommendations()) {
            if (r.productID == productID) out.push_back(std::move(r));
        }
        return out;
    }
};

// A nullopt for official leaves the key out, which is a different reply from one that says false.
inline std::string source(std::string_view url, std::optional<bool> official = true) {
    std::string out = R"({"title":"Source","url":")" + std::string(url) + "\"";
    if (official) out += std::string(R"(,"isOfficial":)") + (*official ? "true" : "false");
    return out + "}";
}

inline std::string finding(std::string_view title, std::string_view summary, const std::vector<std::string>& sources) {
    std::string list;
    for (const auto& s : sources)
        list += (list.empty() ? "" : ",") + s;
    return R"({"title":")" + std::string(title) + R"(","summary":")" + std::string(summary) + R"(","sources":[)" +
           list + "]}";
}

inline std::string findings(const std::vector<std::string>& items) {
    std::string list;
    for (const auto& s : items)
        list += (list.empty() ? "" : ",") + s;
    return R"({"findings":[)" + list + "]}";
}

// One proposed recommendation in a reply.
struct ProposedItem {
    std::string title;
    std::vector<std::string> evidence;
    std::string origin = "goalLedResearch";
    std::string confidence = "medium";
    // An empty string, the default, writes the key with "", while nullopt leaves the key out of
    // the reply.
    std::optional<std::string> improves = std::string();
    bool speculative = false;
};

// parkedUpdates is pasted in as ready JSON and its key is left out when empty. Kind, horizon,
// impact and effort are the same for each item.
inline std::string proposalReply(const std::vector<ProposedItem>& items, std::string_view parkedUpdates = {},
                                 std::string_view summary = "Alerts stood out.") {
    std::string list;
    for (const auto& item : items) {
        std::string evidence;
        for (const auto& e : item.evidence)
            evidence += (evidence.empty() ? "\"" : ",\"") + e + "\"";
        list +=
            (list.empty() ? "" : ",") + std::string(R"({"title":")") + item.title +
            R"(","kind":"newCapability","horizon":"nextRelease","origin":")" + item.origin + R"(","isSpeculative":)" +
            (item.speculative ? "true" : "false") +
            R"(,"goalLink":"Keeps hikers safe.","problem":"Closures surprise hikers.","proposedChange":"Alert them.",)"
            R"("evidenceIDs":[)" +
            evidence + R"(],"userImpact":"high","confidence":")" + item.confidence + R"(","effort":"low")" +
            (item.improves ? R"(,"improvesCapability":")" + *item.improves + "\"" : std::string()) + "}";
    }
    std::string out = R"({"summary":")" + std::string(summary) + R"(","recommendations":[)" + list + "]";
    if (!parkedUpdates.empty()) out += R"(,"parkedUpdates":)" + std::string(parkedUpdates);
    return out + "}";
}

} // namespace bw::testsupport
