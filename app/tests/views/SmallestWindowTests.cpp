// Every screen of the main window at the smallest size it allows, and a little wider: each route, each
// product tab and both overview layouts, over a portfolio with long texts, a product that fails many of its
// standards and the EU pack on. Nothing a person needs may lie out of reach or show its text cut.

#include "app/kit/Palette.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ViewTestSupport.h"
#include "app/tests/WidgetGeometry.h"
#include "app/views/Screens.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/EUCompliancePack.h"
#include "core/Exploration.h"
#include "core/SurfaceKind.h"
#include "core/Opportunity.h"
#include "core/GrowthMetrics.h"
#include "core/Product.h"
#include "core/ProductProfile.h"
#include "core/Recommendation.h"
#include "core/StandardsCheck.h"

#include <QApplication>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::testsupport {
namespace {

const std::string longText = "Every screen offers a clear way back to where the owner came from, and the same gesture "
                             "works alike on every platform this product ships to";

// The portfolio: four products with their research; the first has a project folder, two long-titled
// recommendations and a check that finds most of 56 long standards missing. Answers the first product's id.
Uuid seedPortfolio(PortfolioStore& store) {
    const Uuid failing =
        addProductWithRecords(store, "Trailmark Offline Hiking Maps for Long-Distance Walkers", testNow);
    for (const char* name : {"Pocket Ledger", "Harbour Tide Tables and Sailing Weather", "Quill"}) {
        addProductWithRecords(store, name, testNow);
    }
    // A product with a name of 80 characters, started from a concept of the Explorer (its page then offers
    // "Start building <name>"), and a builder profile whose notes hold a web address of 500 characters.
    const std::string longName = "Coastal Path Companion with Offline Maps, Tide Tables and Weather for Weekenders";
    static_assert(sizeof("Coastal Path Companion with Offline Maps, Tide Tables and Weather for Weekenders") - 1 == 80);
    const Uuid longNamed = addProductWithRecords(store, longName, testNow);
    BuilderProfile builder;
    builder.platforms = {SurfaceKind::iPhone};
    builder.notes = "Read https://example.com/" + std::string(475, 'a');
    store.saveBuilderProfile(builder);
    store.write([&](Connection& c) {
        for (int index = 0; index < 2; ++index) {
            records::insert(c, sampleRecommendation(failing, longText + " (" + std::to_string(index) + ")",
                                                    testNow - std::chrono::minutes(5 + index)));
        }
    });

    // Every store fetch ended in an error as long as those the sync reports; the inventory shows each whole.
    for (const PortfolioEntry& entry : store.fetchPortfolioEntries()) {
        for (const auto& surface : entry.surfaces) {
            store.saveSurfaceSyncState({surface.id, entry.id(), std::nullopt, testNow,
                                        "Could not connect to itunes.apple.com (Couldn't resolve host name)."});
        }
    }

    CodeLocation location;
    location.id = Uuid::random();
    location.productID = failing;
    location.path = "/home/owner/Projects/trailmark-offline-hiking-maps/apps/ios-and-android";
    location.createdAt = testNow;
    store.saveCodeLocations({location}, std::nullopt);

    // A confirmed goal (the run controls then offer a run and say what it does), a profile and the figures of
    // the growth tab, all with long texts.
    store.saveGoal(GoalDraft{.purpose = "Get walkers home safely, with maps that work without signal",
                             .targetUsers = "Walkers on trails of several days",
                             .successLooksLike = "Every walker home safe",
                             .longTermDirection = "All of Europe's long trails",
                             .constraints = ""},
                   failing, testNow - std::chrono::hours(24));
    store.saveProfile(ProfileDraft{longText, {longText, longText}, {longText}}, failing, testNow - std::chrono::hours(23));
    if (const std::optional<PortfolioEntry> entry = store.fetchPortfolioEntry(failing)) {
        std::vector<MetricDay> days;
        for (int day = 0; day < 56; ++day) {
            for (MetricKind kind : {MetricKind::firstDownloads, MetricKind::searchClicks, MetricKind::searchImpressions})
                days.push_back(MetricDay::make(failing, entry->surfaces.front().id, kind,
                                               utcDayKey(testNow - std::chrono::hours(24) * day), 1234567.0 + day));
        }
        store.saveMetricDays(days);
    }

    // A mapped niche: one researched segment with its sources and an opportunity with its evidence.
    const Exploration exploration = Exploration::fromDraft(Uuid::random(), NicheDraft{"Outdoors", longText, longText},
                                                           {}, false, testNow - std::chrono::hours(3));
    store.saveExploration(exploration);
    MarketSegment segment;
    segment.id = Uuid::random();
    segment.explorationID = exploration.id;
    segment.name = "Long-distance walkers who plan their stages a season ahead";
    segment.audience = longText;
    segment.jobToBeDone = longText;
    segment.whoServesIt = {"Trail Atlas", "Hillwalker Pro"};
    segment.demandReason = longText;
    segment.sources = {{longText, "https://example.com/walkers/survey", EvidenceKind::press},
                       {"", "https://forum.example.org/threads/offline-maps", EvidenceKind::community}};
    segment.isStarred = true;
    store.replaceSegments(exploration.id, {segment});
    Opportunity opportunity;
    opportunity.id = Uuid::random();
    opportunity.explorationID = exploration.id;
    opportunity.segmentID = segment.id;
    opportunity.title = "Stage planner for long-distance walkers";
    opportunity.whoItsFor = longText;
    opportunity.unmetNeed = longText;
    opportunity.proposal = longText;
    opportunity.competitors = {"Trail Atlas"};
    opportunity.cheapestTest = longText;
    opportunity.evidence = {{longText, "https://example.com/reviews/trail-atlas", EvidenceKind::reviews},
                            {"Listing", "https://apps.example.com/trail-atlas", EvidenceKind::listing}};
    opportunity.reviewQuotes = std::vector<ReviewQuote>{{"Trail Atlas", 2, longText}};
    opportunity.createdAt = testNow - std::chrono::hours(2);
    Opportunity productConcept = opportunity;
    productConcept.id = Uuid::random();
    productConcept.title = longName;
    productConcept.portfolioProductID = longNamed;
    OpportunityBrief conceptBrief;
    conceptBrief.summary = longText;
    conceptBrief.firstVersion = {longText};
    productConcept.brief = conceptBrief;
    store.saveSegmentResearch({opportunity, productConcept}, segment.id, testNow - std::chrono::hours(2), 12, {"Trail Atlas"});

    std::vector<BuildStandard> standards;
    StandardsCheck check{Uuid::random(), failing, longText + ". " + longText + ".", {}, testNow};
    for (int index = 0; index < 56; ++index) {
        BuildStandard standard{Uuid::random(), std::to_string(index + 1) + ". " + longText, index != 7, index + 1,
                               testNow};
        standards.push_back(standard);
        if (!standard.isOn) continue;
        const StandardVerdict verdict = index % 9 == 4   ? StandardVerdict::unclear
                                        : index % 9 == 5 ? StandardVerdict::meets
                                                         : StandardVerdict::gap;
        check.results.push_back({standard.id, standard.text, verdict, longText, longText});
    }
    standards.push_back(BuildStandards::builtInStandard(0));
    store.saveBuildStandards(standards);
    StandardsPackSetting pack;
    pack.appliesToAll = true;
    pack.offItemIDs = {EUCompliancePack::packItems().front().id};
    store.saveStandardsPack(pack);
    store.replaceStandardsCheck(check);
    return failing;
}

struct Visit {
    std::string name;
    Route route;
    std::optional<ProductTab> tab = std::nullopt;
    PortfolioLayout layout = PortfolioLayout::grid;
};

std::vector<Visit> everyScreen(AppModel& model, const Uuid& product) {
    std::vector<Visit> visits;
    // The page of the product with the longest name, which offers to start building it.
    for (const PortfolioEntry& entry : model.entries()) {
        if (entry.product.name.size() == 80) {
            visits.push_back({"the long-named product", Route::product(entry.id()), ProductTab::profile});
        }
    }
    for (Route::Kind kind : allRouteKinds) {
        switch (kind) {
        case Route::Kind::product:
            for (ProductTab tab : allProductTabs) {
                visits.push_back({"product " + std::string(rawValue(tab)), Route::product(product), tab});
            }
            break;
        case Route::Kind::brief:
            visits.push_back({"brief", Route::brief(model.briefs().front().lineageID), std::nullopt});
            break;
        case Route::Kind::exploration:
            visits.push_back({"exploration", Route::exploration(model.explorations().front().id), std::nullopt});
            break;
        case Route::Kind::overview:
            visits.push_back({"overview grid", Route::overview(), std::nullopt, PortfolioLayout::grid});
            visits.push_back({"overview board", Route::overview(), std::nullopt, PortfolioLayout::board});
            break;
        default: {
            Route route = Route::overview();
            for (Route candidate : {Route::setup(), Route::explorer(), Route::digest(), Route::decisions(),
                                    Route::roadmap(), Route::parked(), Route::ai(), Route::connections(),
                                    Route::standards()}) {
                if (candidate.kind() == kind) route = candidate;
            }
            visits.push_back({"route " + std::to_string(static_cast<int>(kind)), route, std::nullopt});
        }
        }
    }
    return visits;
}

void letLayoutsSettle(AppModel& model) {
    for (int round = 0; round < 4; ++round) {
        drain(model);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

TEST(SmallestWindow, EveryScreenKeepsEveryControlReachableAndReadable) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    ModelHarness harness;
    const Uuid product = seedPortfolio(*harness.store);
    // The same portfolio in a file of one's choosing, for walking the real window by hand.
    if (const QString keep = qEnvironmentVariable("BW_SEED_DATABASE"); !keep.isEmpty()) {
        seedPortfolio(*PortfolioStore::open(keep.toStdString()));
    }
    AppModel& model = harness.makeModel();
    await(model.reload());
    ASSERT_FALSE(model.briefs().empty());
    ASSERT_FALSE(model.explorations().empty());

    MainWindow window(model);
    window.show();
    for (const QSize size : {window.minimumSize(), QSize(1200, 760), QSize(1440, 900)}) {
        window.resize(size);
        for (const Visit& visit : everyScreen(model, product)) {
            model.setLayout(visit.layout);
            model.setRoute(visit.route);
            letLayoutsSettle(model);
            if (visit.tab) {
                auto* page = dynamic_cast<ProductDetailView*>(window.currentScreen());
                ASSERT_NE(page, nullptr);
                page->selectTab(*visit.tab);
                letLayoutsSettle(model);
                // However many standards the product misses, its tabs begin within the page's first two screens.
                auto* area = page->findChild<QScrollArea*>();
                ASSERT_NE(area, nullptr);
                EXPECT_LT(page->tabBar()->mapTo(area->widget(), QPoint()).y(), 2 * area->viewport()->height())
                    << visit.name << " at " << size.width() << "x" << size.height();
            }
            if (visit.layout == PortfolioLayout::board) {
                // Lanes past the right edge show as a fading edge; when all fit, nothing fades.
                auto* board = window.currentScreen()->findChild<QScrollArea*>(QStringLiteral("board"));
                ASSERT_NE(board, nullptr);
                const bool more = board->horizontalScrollBar()->maximum() > 0;
                EXPECT_EQ(board->findChild<QWidget*>(QStringLiteral("boardMoreToTheRight"))->isVisibleTo(board), more)
                    << size.width();
                if (size.width() >= 1200) {
                    EXPECT_FALSE(more) << "the lanes fit at " << size.width();
                }
                // The round buttons by the lane titles walk the lanes out of sight into it, and back.
                auto* next = board->findChild<QAbstractButton*>(QStringLiteral("boardNextLane"));
                auto* previous = board->findChild<QAbstractButton*>(QStringLiteral("boardPreviousLane"));
                ASSERT_TRUE(next && previous);
                EXPECT_EQ(next->isVisibleTo(board), more) << size.width();
                EXPECT_FALSE(previous->isVisibleTo(board)) << size.width();
                QScrollBar* sideways = board->horizontalScrollBar();
                for (int step = 0; step < 4 && next->isVisibleTo(board); ++step) next->click();
                EXPECT_EQ(sideways->value(), sideways->maximum()) << size.width();
                EXPECT_FALSE(next->isVisibleTo(board));
                EXPECT_EQ(previous->isVisibleTo(board), more) << size.width();
                for (int step = 0; step < 4 && previous->isVisibleTo(board); ++step) previous->click();
                EXPECT_EQ(sideways->value(), 0) << size.width();
            }
            ASSERT_EQ(window.size(), size);
            const QStringList problems = unreachableControls(&window);
            EXPECT_TRUE(problems.isEmpty()) << visit.name << " at " << size.width() << "x" << size.height() << ":\n"
                                            << problems.join(u'\n').toStdString();
            // With a card ticked, the selection bar under the board keeps its count and buttons whole too.
            if (visit.tab == ProductTab::recommendations) {
                AppModel::IDSet ticked;
                for (const Recommendation& recommendation : model.recommendations()) {
                    if (recommendation.productID == product && recommendation.status == RecommendationStatus::proposed)
                        ticked.insert(recommendation.id);
                    if (!ticked.empty()) break;
                }
                ASSERT_FALSE(ticked.empty());
                model.setSelection(ticked);
                letLayoutsSettle(model);
                const QStringList withBar = unreachableControls(&window);
                EXPECT_TRUE(withBar.isEmpty()) << "the selection bar at " << size.width() << "x" << size.height()
                                               << ":\n" << withBar.join(u'\n').toStdString();
                model.setSelection({});
                letLayoutsSettle(model);
            }
            // Every control a person can click says what it is, and the same control of two rows says which
            // row it acts on.
            if (size == window.minimumSize()) {
                const QStringList silent = silentControls(&window);
                EXPECT_TRUE(silent.isEmpty()) << visit.name << ":\n" << silent.join(u'\n').toStdString();
                const QStringList shared = sharedNames(
                    &window, {QStringLiteral("moveUp"), QStringLiteral("moveDown"), QStringLiteral("remove"),
                              QStringLiteral("standardSwitch"), QStringLiteral("confirmCompetitor"),
                              QStringLiteral("sourceAction"), QStringLiteral("addScreens"),
                              QStringLiteral("useSavedScreens"), QStringLiteral("newSet"),
                              QStringLiteral("otherDevices"), QStringLiteral("configure"),
                              QStringLiteral("startWork"), QStringLiteral("stageMenu"),
                              QStringLiteral("markShipped"), QStringLiteral("rowMarkShipped"),
                              QStringLiteral("makeOrRefresh"), QStringLiteral("addToPortfolio"),
                              QStringLiteral("selectionCheckbox"), QStringLiteral("roadmapRowButton"),
                              QStringLiteral("dismiss"), QStringLiteral("openConnections"),
                              QStringLiteral("sourceLink"), QStringLiteral("evidenceLink"),
                              QStringLiteral("segmentStar"), QStringLiteral("acceptedRowButton"),
                              QStringLiteral("createBrief")});
                EXPECT_TRUE(shared.isEmpty()) << visit.name << ":\n" << shared.join(u'\n').toStdString();
            }
        }
    }
    drain(model);
}

} // namespace
} // namespace bw::testsupport
