/*
 * Supplies the store tests with ready-made records and with short ways to put them into a store
 * and read them back. The make functions fill in fresh random ids and fixed defaults and touch no
 * database, so a test can change a record before storing it. The insert and fetch templates go
 * straight to the record mapping inside the store's read and write calls. That bypasses the
 * store's own operations, which lets a test set up states and check results independently of the
 * operation it examines.
 */
#pragma once

// Records for the portfolio operations' tests, with dates the database keeps exactly (whole milliseconds).

#include "base/Date.h"
#include "core/AgentJob.h"
#include "core/CodeLocation.h"
#include "core/DesignBrief.h"
#include "core/Finding.h"
#include "core/LaunchPlanHandoff.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductDraft.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/RecommendationVocabulary.h"
#include "core/Roadmap.h"
#include "core/RunSchedule.h"
#include "core/SurfaceKind.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/tests/TestSupport.h"

#include <chrono>
#include <memory>
#include <string>

namespace bw::testsupport {

using namespace std::chrono_literals;

// Tests write other moments as offsets such as t0 + 5s. The parse result is dereferenced
// unchecked, so the text must stay in the database's date format.
inline const Date t0 = *parseDatabaseText("2025-04-01 09:00:00.000");

inline Product makeProduct(std::string name, Date createdAt = t0) {
    return Product{.id = Uuid::random(), .name = std::move(name), .summary = "", .isSample = false,
                   .createdAt = createdAt, .euMarket = std::nullopt};
}

// Fields not set here keep the defaults of Recommendation; a test that needs a rank, a decline or
// evidence sets them itself.
inline Recommendation makeRecommendation(const Uuid& productID, std::string title = "Offline maps",
                                         RecommendationStatus status = RecommendationStatus::proposed,
                                         Date createdAt = t0) {
    Recommendation r;
    r.id = Uuid::random();
    r.productID = productID;
    r.title = std::move(title);
    r.kind = RecommendationKind::newCapability;
    r.horizon = RecommendationHorizon::quickWin;
    r.origin = RecommendationOrigin::goalLedResearch;
    r.goalLink = "goal";
    r.problem = "problem";
    // The decline tests expect this exact text as a capability's detail when the note is blank, so
    // the two must change together.
    r.proposedChange = "Add offline maps";
    r.status = status;
    r.createdAt = createdAt;
    return r;
}

inline ProductCapability makeCapability(const Uuid& productID, std::string title, CapabilitySource source,
                                        bool isDismissed = false, Date createdAt = t0) {
    return ProductCapability{.id = Uuid::random(), .productID = productID, .title = std::move(title), .detail = "",
                             .surfaces = {}, .status = CapabilityStatus::built, .evidence = {}, .source = source,
                             .isDismissed = isDismissed, .recommendationID = std::nullopt, .createdAt = createdAt};
}

// Only the status is replaced after started(), so a run made as succeeded gets no finish date
// here.
inline ProductRun makeRun(const Uuid& productID, RunStatus status, Date startedAt) {
    ProductRun run = ProductRun::started(Uuid::random(), productID, RunTrigger::manual, startedAt);
    run.status = status;
    return run;
}

inline Finding makeFinding(const Uuid& productID, Date createdAt, std::optional<Uuid> runID = std::nullopt) {
    return Finding{.id = Uuid::random(), .runID = runID, .productID = productID, .kind = FindingKind::goalLed,
                   .title = "Finding", .summary = "summary", .sources = {}, .createdAt = createdAt};
}

// The version is taken as given, and the product name is fixed whatever product the id refers to.
inline DesignBrief makeBrief(const Uuid& productID, const Uuid& lineageID, std::int64_t version,
                             std::vector<Uuid> recommendationIDs, Date createdAt = t0) {
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = lineageID;
    brief.version = version;
    brief.productID = productID;
    brief.productName = "Trailmark";
    brief.recommendationIDs = std::move(recommendationIDs);
    brief.content.title = "Offline maps";
    brief.createdAt = createdAt;
    return brief;
}

template <class T>
void insertAll(PortfolioStore& store, const std::vector<T>& records) {
    // All records go in through a single write call, in the order of the vector, which the
    // ordering tests make use of.
    store.write([&](Connection& c) {
        for (const T& record : records) records::insert(c, record);
    });
}

template <class T>
void insertOne(PortfolioStore& store, const T& record) {
    insertAll(store, std::vector<T>{record});
}

// T cannot be deduced and has to be named by the caller, as in fetch<Recommendation>; the key type
// is deduced.
template <class T, class Key>
std::optional<T> fetch(PortfolioStore& store, const Key& key) {
    return store.read([&](Connection& c) { return records::fetchByKey<T>(c, key); });
}

// The clause is SQL text with ? placeholders, and its values belong in params. Without a clause
// the read is unfiltered.
template <class T>
std::vector<T> fetchEvery(PortfolioStore& store, std::string_view clause = {}, const SqlParams& params = {}) {
    return store.read([&](Connection& c) { return records::fetchAll<T>(c, clause, params); });
}

inline std::int64_t rowCount(PortfolioStore& store, const std::string& table) {
    // SQL cannot bind a table name as a parameter, so it is put into the text through
    // sqlIdentifier.
    return count(store.database(), "SELECT COUNT(*) FROM " + sqlIdentifier(table));
}

} // namespace bw::testsupport
