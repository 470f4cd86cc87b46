// The storefront tab on the offscreen platform: the newest review of each surface, the findings with their
// copy and idea actions, and the review button while a review or a research run is under way.

#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/storefront/AcquisitionGuideView.h"
#include "app/views/storefront/StorefrontTab.h"
#include "core/ProductRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

PortfolioEntry storefrontEntry() {
    PortfolioEntry entry;
    entry.product.id = Uuid::random();
    entry.product.name = "Trailmark";
    for (SurfaceKind kind : {SurfaceKind::iPhone, SurfaceKind::website, SurfaceKind::android}) {
        Surface surface;
        surface.id = Uuid::random();
        surface.productID = entry.product.id;
        surface.kind = kind;
        surface.identifier = "trailmark";
        entry.surfaces.push_back(surface);
    }
    return entry;
}

StorefrontFinding finding(StorefrontArea area, ExperienceSeverity severity, std::string current, std::string suggested) {
    StorefrontFinding made;
    made.id = Uuid::random();
    made.area = area;
    made.severity = severity;
    made.issue = "The headline says what the app is, not what it does for you";
    made.why = "Visitors decide in seconds.";
    made.current = std::move(current);
    made.suggested = std::move(suggested);
    return made;
}

StorefrontReview review(const PortfolioEntry& entry, std::size_t surface, std::string summary, Date createdAt) {
    StorefrontReview made;
    made.id = Uuid::random();
    made.productID = entry.product.id;
    made.surfaceID = entry.surfaces.at(surface).id;
    made.summary = std::move(summary);
    made.createdAt = createdAt;
    return made;
}

TEST(StorefrontReviewsShown, OnlyTheNewestReviewOfEachSurfaceThatStillExists) {
    const PortfolioEntry entry = storefrontEntry();
    StorefrontReview gone = review(entry, 0, "gone", testNow);
    gone.surfaceID = Uuid::random();
    // Newest first, as the model holds them.
    const std::vector<StorefrontReview> reviews = {gone, review(entry, 2, "android new", testNow - 1h),
                                                   review(entry, 0, "iphone new", testNow - 2h),
                                                   review(entry, 2, "android old", testNow - 30 * 24h)};
    const std::vector<SurfaceStorefront> shown = latestStorefrontReviews(entry, reviews);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].review.summary, "iphone new");
    EXPECT_EQ(shown[0].surface.kind, SurfaceKind::iPhone);
    EXPECT_EQ(shown[1].review.summary, "android new");
    EXPECT_TRUE(latestStorefrontReviews(entry, {gone}).empty());
}

struct StorefrontFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    StorefrontFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
    }
    ~StorefrontFixture() { drain(*model); }
};

TEST(StorefrontTabView, AnEmptyTabOffersTheReviewAndTheGuide) {
    StorefrontFixture fixture;
    PortfolioEntry entry = storefrontEntry();
    fixture.model->setEntries({entry});
    StorefrontTab tab(*fixture.model, entry);
    EXPECT_TRUE(tab.emptyState()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.cards().empty());
    EXPECT_TRUE(tab.reviewButton()->isEnabled());
    EXPECT_TRUE(tab.guide()->isVisibleTo(&tab));

    // Under way: the progress line, no empty state, no second start.
    fixture.model->setReviewingStorefront({entry.product.id});
    EXPECT_TRUE(tab.busyLine()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.description()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.emptyState()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.reviewButton()->isEnabled());

    // A research run under way: the description, and the button still disabled.
    fixture.model->setReviewingStorefront({});
    ProductRun run;
    run.id = Uuid::random();
    run.productID = entry.product.id;
    entry.activeRun = run;
    fixture.model->setEntries({entry});
    EXPECT_TRUE(tab.description()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.reviewButton()->isEnabled());
}

TEST(StorefrontTabView, ACardShowsItsFindingsAndTheirActions) {
    StorefrontFixture fixture;
    const PortfolioEntry entry = storefrontEntry();
    fixture.model->setEntries({entry});
    StorefrontReview shown = review(entry, 0, "The listing explains the app but not why hikers need it.", testNow);
    shown.strengths = {"Clear screenshots of the map"};
    shown.competitorsCompared = {"Gaia", "Komoot"};
    shown.findings = {finding(StorefrontArea::headline, ExperienceSeverity::severe, "Trail app", "Never lose the trail"),
                      finding(StorefrontArea::trust, ExperienceSeverity::minor, "", "Add a line of reviews")};
    fixture.model->setStorefrontReviews({shown});
    StorefrontTab tab(*fixture.model, entry);
    tab.resize(900, 1400);
    ASSERT_EQ(tab.cards().size(), 1u);
    StorefrontCard* card = tab.cards()[0];
    EXPECT_FALSE(tab.emptyState()->isVisibleTo(&tab));
    EXPECT_EQ(card->comparedLabel()->text(), QStringLiteral("Compared with Gaia, Komoot"));
    EXPECT_TRUE(card->strengthsBlock()->isVisibleTo(card));
    ASSERT_EQ(card->findingRows().size(), 2u);
    StorefrontFindingRow* first = card->findingRows()[0];
    EXPECT_EQ(first->areaTag()->text(), QStringLiteral("Headline"));
    EXPECT_EQ(first->severityTag()->text(), QStringLiteral("Severe"));
    EXPECT_EQ(first->severityTag()->spec().foreground, kit::Palette::danger());
    EXPECT_TRUE(first->nowBlock()->isVisibleTo(first));
    EXPECT_FALSE(card->findingRows()[1]->nowBlock()->isVisibleTo(card->findingRows()[1]));
    EXPECT_EQ(card->findingRows()[1]->areaTag()->text(), QStringLiteral("Trust and proof"));

    first->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Never lose the trail"));
    card->findingRows()[1]->ideaButton()->click();
    ASSERT_TRUE(fixture.model->editor());
    const auto* idea = fixture.model->editor()->payloadAs<Editor::AddIdea>();
    ASSERT_NE(idea, nullptr);
    EXPECT_EQ(idea->productID, entry.product.id);
    EXPECT_EQ(idea->idea, shown.findings[1].line());
    EXPECT_EQ(idea->destination, RecommendationStatus::proposed);

    // A newer review of the same surface takes the card's place in it.
    StorefrontReview newer = review(entry, 0, "Better now.", testNow + 1h);
    fixture.model->setStorefrontReviews({newer, shown});
    ASSERT_EQ(tab.cards().size(), 1u);
    EXPECT_EQ(tab.cards()[0], card);
    EXPECT_EQ(card->summaryLabel()->text(), QStringLiteral("Better now."));
    EXPECT_FALSE(card->strengthsBlock()->isVisibleTo(card));
    EXPECT_TRUE(card->findingRows().empty());
}

TEST(StorefrontTabView, TheProductPageShowsTheStorefrontTab) {
    StorefrontFixture fixture;
    const Uuid productID = fixture.harness.store->saveProduct(
        ProductDraft{"Trailmark", "Hikes", {{SurfaceKind::iPhone, "com.example.trail"}, {SurfaceKind::website, "https://trailmark.example"}}},
        std::nullopt, testNow - 24h * 30);
    await(fixture.model->reload());
    const PortfolioEntry entry = *fixture.model->entry(productID);
    StorefrontReview shown = review(entry, 0, "The listing explains the app but not why a hiker needs it today.", testNow);
    shown.strengths = {"Clear screenshots of the offline map", "Short, friendly description"};
    shown.competitorsCompared = {"Gaia GPS", "Komoot"};
    shown.findings = {finding(StorefrontArea::headline, ExperienceSeverity::severe, "Trail app for hikers",
                              "Never lose the trail, even offline"),
                      finding(StorefrontArea::trust, ExperienceSeverity::moderate, "", "Add a line from a happy reviewer")};
    fixture.model->setStorefrontReviews({shown});
    MainWindow window(*fixture.model);
    window.resize(1280, 900);
    window.show();
    fixture.model->setRoute(Route::product(productID));
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<ProductDetailView*>(window.currentScreen());
    ASSERT_NE(page, nullptr);
    page->selectTab(ProductTab::storefront);
    QCoreApplication::processEvents();
    StorefrontTab* tab = nullptr;
    for (QObject* child : page->findChildren<QObject*>()) {
        if ((tab = dynamic_cast<StorefrontTab*>(child))) break;
    }
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->cards().size(), 1u);
    snapshot(QStringLiteral("storefront-tab"));
}

} // namespace
} // namespace bw::testsupport
