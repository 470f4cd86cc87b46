/*
 * Checks that records survive the trip into database rows and back, and that the tables refuse or
 * remove rows as their keys and references demand. Most tests start from a Family, a product with
 * a surface, run, recommendation, job and release, whose insertParents must run before records
 * that refer to them are written. Round trips go through roundTrip and expectStored, which insert,
 * read, update and read again by key. Other tests look at the raw columns, damage them to see the
 * read fail, or delete parents and count what remains. The last one leaves the database aside and
 * checks a memory helper against a patterned buffer.
 */
#include "core/AgentJob.h"
#include "core/AIConnection.h"
#include "core/BriefContent.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUDesign.h"
#include "core/EUMarket.h"
#include "core/Finding.h"
#include "core/GrowthChannel.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"
#include "core/RecommendationVocabulary.h"
#include "core/ReExploration.h"
#include "core/ReviewSyncState.h"
#include "core/Roadmap.h"
#include "core/RoutingSettings.h"
#include "core/RunSchedule.h"
#include "core/ScreenshotRules.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "core/SurfaceKind.h"
#include "core/Theme.h"
#include "core/UntrustedEvidence.h"
#include "core/UsageLedger.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bw::record_mapping_tests {
namespace {

using namespace std::chrono_literals;
using testsupport::count;

// Takes the case at the end of the enum's list, so a case appended there is the one the round
// trips store, with no edit here. The list must not be empty, as back() of an empty list is
// undefined.
template <class E>
E last() {
    return allCases<E>.back();
}

// The quarter second matters: a mapping that kept whole seconds would give back a different date
// and fail the comparisons. The same text is expected in the createdAt columns further down.
const Date t0 = *parseDatabaseText("2024-03-05 14:07:09.250");

// Members are initialised in declaration order, and later ones use the ids of earlier ones, so
// product must stay ahead of surface and run, and run ahead of recommendation. The ids are drawn
// anew for each Family, which lets two of them live in one store.
struct Family {
    Product product{Uuid::random(), "Trailmark", "Offline hiking", true, t0, EUMarket::undecided};
    Surface surface{Uuid::random(), product.id, SurfaceKind::webApp, "https://trailmark.example", t0};
    ProductRun run{Uuid::random(), product.id, RunTrigger::scheduled, RunStatus::failed, RunStep::listen, "sum",
                   std::string("boom"), std::string("careful"), t0, t0 + 5s};
    Recommendation recommendation = [&] {
        Recommendation r;
        r.id = Uuid::random();
        r.productID = product.id;
        r.runID = run.id;
        r.title = "Offline maps";
        r.kind = last<RecommendationKind>();
        r.horizon = last<RecommendationHorizon>();
        r.origin = last<RecommendationOrigin>();
        r.isSpeculative = true;
        r.goalLink = "goal";
        r.problem = "problem";
        r.proposedChange = "change";
        // Two ids, so that the order within the list is tested as well as its content.
        r.evidenceIDs = {Uuid::random(), Uuid::random()};
        r.userImpact = RatingLevel::high;
        r.confidence = RatingLevel::low;
        r.effort = RatingLevel::high;
        r.status = RecommendationStatus::declined;
        r.createdAt = t0;
        r.ownerRank = 2;
        r.parkedPriority = RatingLevel::low;
        r.parkedNote = "note";
        r.parkedAt = t0 + 1s;
        r.hasNewEvidence = true;
        // This id belongs to no inserted row, so the recommendation can be stored before any brief
        // exists.
        r.briefLineageID = Uuid::random();
        r.ownerIdea = "idea";
        r.ideaFit = RatingLevel::high;
        r.ideaRisk = RatingLevel::medium;
        r.ideaAssessment = "assessment";
        // Present but empty, which is not the same as absent: it is stored as [] and must not come
        // back as an empty optional. The absent form is covered by the sparse copy in the
        // round-trip test.
        r.ideaRisks = std::vector<std::string>{};
        r.declineReason = DeclineReason::alreadyBuilt;
        r.declineNote = "built";
        r.declinedAt = t0 + 2s;
        r.growthChannel = last<GrowthChannel>();
        r.cheapestTest = "test";
        r.howToMeasure = "measure";
        r.improvesCapability = "capability";
        r.possiblyBuilt = "maybe";
        r.ownerContext = "context";
        r.originalSuggestion = "original";
        r.adjustedAt = t0 + 3s;
        r.euMarket = EUMarket::no;
        r.externalID = "larkspindle:X";
        return r;
    }();
    AgentJob job{Uuid::random(), last<AgentJobType>(), product.id, "anthropic.plan", AgentJobStatus::succeeded,
                 std::string("{}"), std::nullopt, t0, t0 + 1s};
    Release release{Uuid::random(), product.id, surface.id, "2.1", t0, "notes", true};
    // A source is not inserted on its own; it is stored inside the lists of findings,
    // re-explorations, competitors and brief evidence.
    FindingSource source{"Rival", "https://rival.example", true};

    // Rows go in parents first: product, then what carries its id, with the run ahead of the
    // recommendation that names it and the surface ahead of its release. A row that names a
    // missing parent is refused.
    void insertParents(Connection& c) const {
        records::insert(c, product);
        records::insert(c, surface);
        records::insert(c, run);
        records::insert(c, recommendation);
        records::insert(c, job);
        records::insert(c, release);
    }
};

// The record with the key, read as a fetched row and decoded from the statement as it is stepped: both
// must give the stored record.
template <class T, class Key>
void expectStored(Connection& c, const T& record, const Key& key, const std::string& name) {
    EXPECT_EQ(records::fetchByKey<T>(c, key), record) << name;
    // A column name cannot be bound as a parameter, so it is quoted into the text while the key's
    // value is bound. The expected list holds exactly one record, so a missing row and a second
    // match both fail.
    const std::string byKey = "WHERE " + sqlIdentifier(TableMapping<T>::key) + " = ?";
    EXPECT_EQ(records::fetchAll<T>(c, byKey, {toSql(key)}), std::vector<T>{record}) << name << " (stepped)";
}

// Inserts the record, reads it back by key, saves a changed copy and reads that back.
template <class T, class Key, class Change>
void roundTrip(Connection& c, const T& record, const Key& key, Change change, const char* name) {
    records::insert(c, record);
    expectStored(c, record, key, name);
    // The change is made on a copy and must leave the key alone, because the update finds its row
    // by that key and the second read still uses the original one. Comparing the whole record also
    // shows that the update left the other fields as they were.
    T changed = record;
    change(changed);
    records::update(c, changed);
    expectStored(c, changed, key, std::string(name) + " (changed)");
}

TEST(RecordMapping, EveryMappedRecordRoundTripsThroughItsRow) {
    auto store = PortfolioStore::inMemory();
    Family f;
    // One write holds the whole sequence, since later records use the ids of earlier ones, such as
    // the theme named by the voice item.
    store->write([&](Connection& c) {
        f.insertParents(c);
        expectStored(c, f.product, f.product.id, "Product");
        expectStored(c, f.surface, f.surface.id, "Surface");
        expectStored(c, f.run, f.run.id, "ProductRun");
        expectStored(c, f.recommendation, f.recommendation.id, "Recommendation");
        expectStored(c, f.job, f.job.id, "AgentJob");
        expectStored(c, f.release, f.release.id, "Release");
        // The Family's recommendation has its optional fields filled, so this copy empties four of
        // them to test null columns. It needs its own id because the original row is still in the
        // table. The change then takes ideaRisks from null to a list of two.
        auto sparse = f.recommendation;
        sparse.id = Uuid::random();
        sparse.runID.reset();
        sparse.ideaRisks.reset();
        sparse.parkedAt.reset();
        sparse.euMarket.reset();
        roundTrip(c, sparse, sparse.id, [](Recommendation& r) { r.ideaRisks = {"a", "b"}; }, "Recommendation");
        // An unanswered market is a null, distinct from the undecided that the Family's product
        // was stored with. The product row already exists, so save has to write over it. Doing so
        // by deleting the row first would take the product's surface and recommendation along, and
        // records below still refer to both.
        Product unanswered = f.product;
        unanswered.euMarket.reset();
        records::save(c, unanswered);
        EXPECT_EQ(records::fetchByKey<Product>(c, f.product.id), unanswered);

        ProductGoal goal{Uuid::random(), f.product.id, 3, "p", "t", "s", "l", "", t0, t0};
        roundTrip(c, goal, goal.id, [](ProductGoal& g) { g.confirmedAt.reset(); }, "ProductGoal");
        ProductProfile profile{Uuid::random(), f.product.id, 2, "pos", {"a", "b"}, {}, ProfileSource::ai, t0};
        roundTrip(c, profile, profile.id, [](ProductProfile& p) { p.keyJourneys = {"j"}; }, "ProductProfile");
        // The bytes include a zero and a 255, so a bookmark handled as text that ends at the first
        // zero would come back short. The change then tests an empty one.
        CodeLocation location{Uuid::random(), f.product.id, "/src/trail", {0, 1, 255}, {SurfaceKind::iPhone}, "n", t0};
        roundTrip(c, location, location.id, [](CodeLocation& l) { l.bookmark.clear(); }, "CodeLocation");
        ProductCapability capability{Uuid::random(), f.product.id, "Maps", "detail", {SurfaceKind::android},
                                     CapabilityStatus::partial, {"Sources/Maps.swift"}, CapabilitySource::project,
                                     true, f.recommendation.id, t0};
        roundTrip(c, capability, capability.id, [](ProductCapability& p) { p.recommendationID.reset(); },
                  "ProductCapability");
        // The key here is the product's id and not one of the record's own, so a product has one
        // inventory state. The run schedule below is keyed in the same way.
        InventoryState inventory{f.product.id, {"PRODUCT.md"}, "2024-03-01", "summary", {"gap"}, {}, 2, 1, t0};
        roundTrip(c, inventory, inventory.productID, [](InventoryState& s) { s.skippedLines = 0; }, "InventoryState");
        RunSchedule schedule{f.product.id, {}, 6, 5, true, t0};
        roundTrip(c, schedule, schedule.productID, [](RunSchedule& s) { s.weekdays = {2, 6}; }, "RunSchedule");
        Finding finding{Uuid::random(), f.run.id, f.product.id, last<FindingKind>(), "title", "sum", {f.source}, t0};
        roundTrip(c, finding, finding.id, [](Finding& x) { x.runID.reset(); }, "Finding");
        ReExploration re{Uuid::random(), f.recommendation.id, last<ReExplorationVerdict>(), "what", "assess",
                         {f.source}, t0};
        roundTrip(c, re, re.id, [](ReExploration& x) { x.sources.clear(); }, "ReExploration");
        UserTheme theme{Uuid::random(), f.product.id, ThemeKind::request, "Sync", "sum", 4, ThemeTrend::new_, t0};
        roundTrip(c, theme, theme.id, [](UserTheme& x) { x.trend = ThemeTrend::growing; }, "UserTheme");
        // The theme has to be in its table first, as the item carries its id. The change empties
        // the rating, which must come back as absent and not as zero.
        UserVoiceItem item{Uuid::random(), f.product.id, f.surface.id, ReviewSource::googlePlay, "r1", 4, "t", "text",
                           t0, std::string("2.0"), std::string("de"), theme.id, t0};
        roundTrip(c, item, item.id, [](UserVoiceItem& x) { x.rating.reset(); }, "UserVoiceItem");
        SurfaceSyncState sync{f.surface.id, f.product.id, ReviewSource::appStoreConnect, t0, std::string("denied")};
        roundTrip(c, sync, sync.surfaceID, [](SurfaceSyncState& x) { x.source.reset(); }, "SurfaceSyncState");
        // Keys are not limited to Uuids. This one is a number, the connections use text and
        // JobRoute uses an enum case, so the binding of keys has to cover these kinds too.
        AppStoreConnectSettings asc{1, "issuer", "key"};
        roundTrip(c, asc, asc.id, [](AppStoreConnectSettings& x) { x.keyID = "other"; }, "AppStoreConnectSettings");
        AIConnection connection{"openAI.apiKey", AIProvider::openAI, ConnectionMode::apiKey, true, "gpt", "",
                                12.5, 2.0, std::nullopt};
        roundTrip(c, connection, connection.id, [](AIConnection& x) { x.monthlyBudgetUSD.reset(); }, "AIConnection");
        UsageEntry usage{Uuid::random(), f.job.id, "anthropic.plan", "model", 100, 20, 0.25, UsageAccuracy::reported, t0};
        roundTrip(c, usage, usage.id, [](UsageEntry& x) { x.costUSD.reset(); }, "UsageEntry");
        RoutingSettings routing{1, RoutingStrategy::fastest};
        roundTrip(c, routing, routing.id, [](RoutingSettings& x) { x.strategy = RoutingStrategy::spreadPlans; },
                  "RoutingSettings");
        JobRoute route{last<AgentJobType>(), "kimi.apiKey", "k2"};
        roundTrip(c, route, route.jobType, [](JobRoute& x) { x.model = ""; }, "JobRoute");
        ConnectionLimit limit{"openAI.plan", t0, t0 + 3600s, "limit reached"};
        roundTrip(c, limit, limit.connectionID, [](ConnectionLimit& x) { x.message = "again"; }, "ConnectionLimit");
        RoadmapItem roadmap{Uuid::random(), f.product.id, WorkStage::shipped, t0, t0 + 1s, f.release.id};
        roundTrip(c, roadmap, roadmap.lineageID, [](RoadmapItem& x) { x.releaseID.reset(); }, "RoadmapItem");
        // The lineage id is new and matches no roadmap item, so an outcome can be stored without
        // one. Four optional numbers at the end mix set and absent values, and the change turns
        // one more into null.
        WorkOutcome outcome{Uuid::random(), f.product.id, OutcomeVerdict::improved, "better", 10, 12, 3.5, 4.25,
                            0.5, std::nullopt, t0};
        roundTrip(c, outcome, outcome.lineageID, [](WorkOutcome& x) { x.ratingAfter.reset(); }, "WorkOutcome");
        Competitor competitor{Uuid::random(), f.product.id, "Rival", "https://rival.example", CompetitorKind::alternative,
                              "sum", "why", {"fast"}, {}, {f.source}, CompetitorStatus::confirmed, 1, t0};
        roundTrip(c, competitor, competitor.id, [](Competitor& x) { x.weaknesses = {"slow"}; }, "Competitor");
        // The line break, the trailing space and the negative number must all come back unchanged,
        // so text may not be trimmed on the way in or out.
        BuildStandard standard{Uuid::random(), "Line one\nline two ", false, -3, t0};
        roundTrip(c, standard, standard.id, [](BuildStandard& x) { x.isOn = true; }, "BuildStandard");
        StandardsCheck check{Uuid::random(), f.product.id, "sum",
                             {{standard.id, "text", StandardVerdict::gap, "seen", "fix"}}, t0};
        roundTrip(c, check, check.id, [](StandardsCheck& x) { x.results.clear(); }, "StandardsCheck");
        StandardsPackSetting pack{"eu-compliance", true, {"consent-1"}};
        roundTrip(c, pack, pack.id, [](StandardsPackSetting& x) { x.offItemIDs.clear(); }, "StandardsPackSetting");
    });
}

TEST(RecordMapping, ColumnsHoldTheStoredForms) {
    auto store = PortfolioStore::inMemory();
    Family f;
    store->write([&](Connection& c) { f.insertParents(c); });
    store->read([&](Connection& c) {
        // No WHERE is needed because the Family inserts a single surface. std::get throws if a
        // column holds another type, so these lines check the storage type along with the value.
        auto surface = c.queryOne("SELECT kind, createdAt, typeof(id) FROM surface");
        EXPECT_EQ(std::get<std::string>((*surface)[0]), "webApp");
        EXPECT_EQ(std::get<std::string>((*surface)[1]), "2024-03-05 14:07:09.250");
        EXPECT_EQ(std::get<std::string>((*surface)[2]), "blob");
        auto recommendation = c.queryOne("SELECT evidenceIDs, ideaRisks FROM recommendation");
        // Ids inside a JSON list are written as text, while the id column above is a blob. The
        // comparison is exact, so a space after the comma would fail it.
        EXPECT_EQ(std::get<std::string>((*recommendation)[0]), "[\"" + f.recommendation.evidenceIDs[0].text() +
                                                                   "\",\"" + f.recommendation.evidenceIDs[1].text() +
                                                                   "\"]");
        // The empty list is stored as [], which keeps it apart from the null of an absent one.
        EXPECT_EQ(std::get<std::string>((*recommendation)[1]), "[]");
    });
}

TEST(RecordMapping, BriefsAndStandardsReviewsRoundTripWithDatesInsideJsonAsMilliseconds) {
    auto store = PortfolioStore::inMemory();
    Family f;
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = Uuid::random();
    brief.version = 2;
    brief.productID = f.product.id;
    brief.productName = "Trailmark";
    brief.recommendationIDs = {f.recommendation.id};
    brief.recommendationTitles = {"Offline maps"};
    brief.content.title = "Offline maps";
    brief.content.scope = {"maps"};
    // This date sits inside the content's JSON and so takes a different form from the brief's own
    // createdAt column; both are checked below.
    brief.content.handoffOverride = RequiredOverride{"ship it", t0};
    brief.evidence = {BriefEvidence{"Rivals do it", {f.source}}};
    brief.createdAt = t0;
    brief.labelling = EvidenceLabelling::on;
    StandardsReview review{Uuid::random(), f.product.id, Uuid::random(), "/src", {SurfaceKind::mac}, "/src/docs/r.md",
                           "prompt", {{Uuid::random(), "standard"}}, t0, false, "", std::nullopt};
    store->write([&](Connection& c) {
        f.insertParents(c);
        roundTrip(c, brief, brief.id, [](DesignBrief& b) { b.content.handoffOverride.reset(); }, "DesignBrief");
        // The round trip ended with the override removed. Saving the original again puts it back,
        // and without this the search for handoffOverride below would find nothing.
        records::save(c, brief);
        roundTrip(c, review, review.id, [&](StandardsReview& r) { r.completedAt = t0 + 1s; }, "StandardsReview");
    });
    store->read([&](Connection& c) {
        auto row = c.queryOne("SELECT content, createdAt, excerpts FROM designBrief");
        const std::string content = std::get<std::string>((*row)[0]);
        // 1709647629250 is t0 in milliseconds since 1970: 1709647629 seconds, then the 250 of its
        // fraction. The match also fixes the key order, at before reason, and the absence of
        // spaces.
        EXPECT_NE(content.find(R"("handoffOverride":{"at":1709647629250,"reason":"ship it"})"), std::string::npos)
            << content;
        // The brief sets no euDesign, and the key is then left out of the JSON altogether, not
        // written with a null. The excerpts column below does hold a null.
        EXPECT_EQ(content.find("euDesign"), std::string::npos);
        EXPECT_EQ(std::get<std::string>((*row)[1]), "2024-03-05 14:07:09.250");
        EXPECT_TRUE(std::holds_alternative<std::nullptr_t>((*row)[2]));
    });
}

TEST(RecordMapping, ARowThatCannotBecomeItsRecordFailsTheRead) {
    Family f;
    // The damage covers unknown names, unreadable dates and ids, a bad id and a number inside a
    // JSON list, and values of the wrong storage type. Four statements hit the surface and four
    // the recommendation.
    const std::vector<std::string> corruptions = {
        "UPDATE surface SET kind = ''",
        "UPDATE surface SET kind = 'Website'",
        "UPDATE surface SET createdAt = 'soon'",
        "UPDATE surface SET productID = 'not an id'",
        "UPDATE recommendation SET evidenceIDs = '[\"not an id\"]'",
        "UPDATE recommendation SET evidenceIDs = '[1]'",
        "UPDATE recommendation SET status = 7",
        "UPDATE recommendation SET createdAt = x'00'",
    };
    for (const auto& corruption : corruptions) {
        // A new store for each corruption keeps one kind of damage from hiding the next. The same
        // Family can go into each of them, since the stores share no rows.
        auto broken = PortfolioStore::inMemory();
        broken->write([&](Connection& c) { f.insertParents(c); });
        broken->database().exclusive([&](Connection& c) {
            c.execute("PRAGMA foreign_keys = OFF");
            c.execute(corruption);
            c.execute("PRAGMA foreign_keys = ON");
        });
        // Decoded from the statement as it is stepped, and from a fetched row.
        EXPECT_THROW(broken->read([](Connection& c) {
            // The damage is in one of the two tables, so both are read and whichever holds it must
            // throw. When the surface is sound, this line passes and the recommendation's read has
            // to fail.
            records::fetchAll<Surface>(c);
            return records::fetchAll<Recommendation>(c);
        }),
                     DatabaseError)
            << corruption;
        EXPECT_THROW(broken->read([&](Connection& c) {
            // The id columns are left undamaged, so the row is still found by its key and the
            // failure comes from decoding its other columns.
            records::fetchByKey<Surface>(c, f.surface.id);
            return records::fetchByKey<Recommendation>(c, f.recommendation.id);
        }),
                     DatabaseError)
            << corruption;
    }
}

TEST(RecordMapping, ANumberThatIsNotFiniteWritesNothing) {
    auto store = PortfolioStore::inMemory();
    Family f;
    store->write([&](Connection& c) { f.insertParents(c); });
    // SQLite turns a bound NaN into NULL, so without a check the rating would be stored as absent
    // and the loss would go unnoticed. The mapping must throw instead.
    WorkOutcome outcome{Uuid::random(), f.product.id, OutcomeVerdict::improved, "x", 1, 2,
                        std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt, std::nullopt, t0};
    EXPECT_THROW(store->write([&](Connection& c) {
        records::insert(c, BuildStandard{Uuid::random(), "first", true, 1, t0});
        records::insert(c, outcome);
    }),
                 DatabaseError);
    // The refused record must not leave a row behind, not even one with a null in place of the
    // number.
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM workOutcome"), 0);
    EXPECT_EQ(count(store->database(), "SELECT COUNT(*) FROM buildStandard"), 1);
}

TEST(RecordMapping, DeletingCascadesAsTheSchemaSays) {
    auto store = PortfolioStore::inMemory();
    Family f;
    // The second Family has its own ids and shows that deleting the first one's product leaves
    // other products' rows in place.
    Family other;
    store->write([&](Connection& c) {
        f.insertParents(c);
        other.insertParents(c);
        records::insert(c, UsageEntry{Uuid::random(), f.job.id, "anthropic.plan", "m", 1, 1, std::nullopt,
                                      UsageAccuracy::exact, t0});
        records::insert(c, Finding{Uuid::random(), f.run.id, f.product.id, FindingKind::market, "t", "s", {}, t0});
        records::insert(c, ReExploration{Uuid::random(), f.recommendation.id, ReExplorationVerdict::stronger, "", "",
                                         {}, t0});
        records::insert(c, RoadmapItem{Uuid::random(), f.product.id, WorkStage::shipped, t0, t0, f.release.id});
        records::insert(c, UserVoiceItem{Uuid::random(), f.product.id, f.surface.id, ReviewSource::appStoreFeed, "r",
                                         std::nullopt, "", "", t0, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt});
    });
    store->write([&](Connection& c) {
        // Deleting a release empties the roadmap item's release; deleting a run keeps its recommendation.
        records::deleteByKey<Release>(c, f.release.id);
        // The count of one shows two things: the roadmap item outlived its release, and its
        // releaseID was emptied.
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM roadmapItem WHERE releaseID IS NULL"), 1);
        records::deleteByKey<ProductRun>(c, f.run.id);
        // A finding that names a run goes with it, unlike the recommendation, which merely loses
        // its runID.
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM finding"), 0);
        EXPECT_FALSE(records::fetchByKey<Recommendation>(c, f.recommendation.id)->runID);
        // Deleting the product: its rows go, the job stays without a product, other products keep theirs.
        records::deleteByKey<Product>(c, f.product.id);
        // A re-exploration carries no product id and hangs on the recommendation, so it goes in a
        // second step: product, recommendation, re-exploration. Its table is therefore counted
        // whole, with 1 as the condition and no parameter, which works because one such row was
        // inserted.
        for (const char* table : {"surface", "recommendation", "reExploration", "roadmapItem", "userVoiceItem"}) {
            EXPECT_EQ(count(c, std::string("SELECT COUNT(*) FROM ") + table + " WHERE " +
                                   (std::string(table) == "reExploration" ? "1" : "productID = ?"),
                            std::string(table) == "reExploration" ? SqlParams{} : SqlParams{toSql(f.product.id)}),
                      0)
                << table;
        }
        EXPECT_FALSE(records::fetchByKey<AgentJob>(c, f.job.id)->productID);
        // Usage entries belong to the job, not the product, so they stay as long as the job does.
        // Deleting the job two lines down removes them.
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM usageEntry"), 1);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM surface WHERE productID = ?", {toSql(other.product.id)}), 1);
        records::deleteByKey<AgentJob>(c, f.job.id);
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM usageEntry"), 0);
    });
}

TEST(RecordMapping, KeysAndReferencesAreEnforced) {
    auto store = PortfolioStore::inMemory();
    Family f;
    store->write([&](Connection& c) { f.insertParents(c); });
    struct Case {
        const char* name;
        std::function<void(Connection&)> write;
    };
    const std::vector<Case> cases = {
        {"second surface of a kind",
         [&](Connection& c) { records::insert(c, Surface{Uuid::random(), f.product.id, f.surface.kind, "", t0}); }},
        {"goal version twice",
         [&](Connection& c) {
             // The two goals have different ids, so the clash is not on the key but on the pair of
             // product and version. The first insert is valid and the second must be refused.
             records::insert(c, ProductGoal{Uuid::random(), f.product.id, 1, "", "", "", "", "", std::nullopt, t0});
             records::insert(c, ProductGoal{Uuid::random(), f.product.id, 1, "", "", "", "", "", std::nullopt, t0});
         }},
        {"surface of a missing product",
         [&](Connection& c) { records::insert(c, Surface{Uuid::random(), Uuid::random(), SurfaceKind::mac, "", t0}); }},
        {"finding of a missing run",
         [&](Connection& c) {
             // The product exists here, so the missing run is the one thing that can cause the
             // refusal.
             records::insert(c, Finding{Uuid::random(), Uuid::random(), f.product.id, FindingKind::market, "", "",
                                        {}, t0});
         }},
        {"release version twice on a surface",
         [&](Connection& c) {
             records::insert(c, Release{Uuid::random(), f.product.id, f.surface.id, f.release.version, t0, "", false});
         }},
    };
    for (const auto& test : cases) {
        try {
            store->write(test.write);
            // Reached if the write did not throw, which means the database accepted a row it had
            // to refuse.
            ADD_FAILURE() << test.name << ": accepted";
        } catch (const DatabaseError& error) {
            // A DatabaseError alone is not enough, since a faulty statement could raise one as
            // well; it must report a broken constraint. Exceptions of other types are not caught
            // and fail the test.
            EXPECT_TRUE(error.isConstraintViolation()) << test.name << ": " << error.what();
        }
    }
}

// Mapping a long list's room in advance changes nothing it holds, inside the room or beside it: the room may
// start and end in the middle of a page whose other bytes belong to someone else.
TEST(RecordMapping, MappingARoomInAdvanceKeepsEveryByteAroundIt) {
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::size_t offset;
        std::size_t bytes;
    };
    // Offsets are in bytes from the start of the buffer. The first case stays one byte under a
    // megabyte, the next two begin and end at uneven places, and the last ends exactly at the
    // buffer's end, 0 + 8 megabytes, which the bounds check below still allows.
    const std::vector<Case> cases = {
        {"too small to map", 3, megabyte - 1},
        {"a page and a byte in, ending mid-page", 4096 + 1, 3 * megabyte + 77},
        {"odd start, past several large pages", 7, 5 * megabyte + 4093},
        {"the whole buffer", 0, 8 * megabyte},
    };
    std::vector<std::uint8_t> buffer(8 * megabyte);
    // The pattern starts 7, 138, 13 and, as 131 is odd, runs through all 256 byte values before
    // repeating. A stretch that was zeroed or replaced by fresh memory would therefore stand out.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::vector<std::uint8_t> before = buffer;
    for (const Case& test : cases) {
        // An assertion and not an expectation, so a case that reaches past the buffer ends the
        // test before the pointer is used.
        ASSERT_LE(test.offset + test.bytes, buffer.size()) << test.name;
        records::mapRoomAtOnce(buffer.data() + test.offset, test.bytes);
        // The whole buffer is compared, not just the room, so a change to neighbouring bytes on a
        // shared page shows up too. The buffer is not refilled between cases.
        EXPECT_TRUE(buffer == before) << test.name;
    }
    // The size is well above the case that is too small to map, so the null pointer cannot be
    // passed over merely for its length. The call has to return without touching memory.
    records::mapRoomAtOnce(nullptr, 4 * megabyte);
}

} // namespace
} // namespace bw::record_mapping_tests
