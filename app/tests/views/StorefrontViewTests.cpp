// The storefront tab on the offscreen platform: the newest review of each surface, the findings with their
// copy and idea actions, and the review button while a review or a research run is under way.

#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ProductTabSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewFixture.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/storefront/AcquisitionGuideView.h"
#include "app/views/storefront/GrowthTab.h"
#include "app/views/storefront/StorefrontTab.h"
#include "core/ProductRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// Builds an entry in memory only, with a fresh random product id on each call, so a test has to
// pass it to the model with setEntries. The surfaces keep the order of the list below: index 0 is
// the iPhone app, 1 the website and 2 the Android app. The tests pick surfaces by these positions,
// so a change of order would attach their reviews and figures to other surfaces.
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

// Issue and why are the same in every finding, so tests tell findings apart by area, severity and
// the two texts. An empty current text stands for a finding with nothing to quote, which is the
// case where the row hides its "now" block.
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

// Takes the surface as a position in the entry, and at() throws if there is none there. Strengths,
// competitors and findings stay empty until a test fills them in, which the card test relies on
// for its second review.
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
    // Points the review at a surface the entry does not have. It is also the newest of the four,
    // so it would come through first if surfaces were not matched.
    gone.surfaceID = Uuid::random();
    // Newest first, as the model holds them.
    const std::vector<StorefrontReview> reviews = {gone, review(entry, 2, "android new", testNow - 1h),
                                                   review(entry, 0, "iphone new", testNow - 2h),
                                                   review(entry, 2, "android old", testNow - 30 * 24h)};
    const std::vector<SurfaceStorefront> shown = latestStorefrontReviews(entry, reviews);
    // Four reviews go in and two come out: "gone" has no surface, "android old" is behind a newer
    // one, and the website, which has no review, gets no item at all.
    ASSERT_EQ(shown.size(), 2u);
    // The result follows the order of the entry's surfaces, not the age of the reviews: the iPhone
    // review is two hours old and still comes before the Android one, which is one hour old.
    EXPECT_EQ(shown[0].review.summary, "iphone new");
    EXPECT_EQ(shown[0].surface.kind, SurfaceKind::iPhone);
    EXPECT_EQ(shown[1].review.summary, "android new");
    EXPECT_TRUE(latestStorefrontReviews(entry, {gone}).empty());
}

// Adds a stored product to the shared view fixture, for tests that need the model to find the
// product by id. Tests that only build a tab can do with setEntries.
struct StorefrontFixture : ViewFixture {
    // A stored product with an iPhone app and a website, loaded into the model.
    Uuid addProduct() {
        const Uuid id = harness.store->saveProduct(
            ProductDraft{"Trailmark", "Hikes", {{SurfaceKind::iPhone, "com.example.trail"}, {SurfaceKind::website, "https://trailmark.example"}}},
            std::nullopt, testNow - 24h * 30);
        // The save goes to the store, and the model learns of it through this reload. Without the
        // wait, callers that dereference model->entry(id) straight afterwards would have no entry
        // to read.
        await(model->reload());
        return id;
    }
};

TEST(StorefrontTabView, AnEmptyTabOffersTheReviewAndTheGuide) {
    StorefrontFixture fixture;
    PortfolioEntry entry = storefrontEntry();
    fixture.model->setEntries({entry});
    StorefrontTab tab(*fixture.model, entry);
    // The tab itself is never shown, so isVisible() would be false for every child. isVisibleTo
    // asks whether the child would appear if the tab did, which is what these checks need.
    EXPECT_TRUE(tab.emptyState()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.cards().empty());
    EXPECT_TRUE(tab.reviewButton()->isEnabled());
    EXPECT_TRUE(tab.guide()->isVisibleTo(&tab));

    // Under way: the progress line, no empty state, no second start.
    fixture.model->setReviewingStorefront({entry.product.id});
    // The tab was built before the review began, so these four checks also prove that it follows
    // the model's changes without being built again.
    EXPECT_TRUE(tab.busyLine()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.description()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.emptyState()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.reviewButton()->isEnabled());

    // A research run under way: the description, and the button still disabled.
    fixture.model->setReviewingStorefront({});
    // The reviewing set was emptied just above, so from here a disabled button can come only from
    // the active run.
    ProductRun run;
    run.id = Uuid::random();
    run.productID = entry.product.id;
    entry.activeRun = run;
    // Changing the local entry reaches nobody by itself. Setting the entries again, with the same
    // product id, is what brings the run to the tab.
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
    // The first finding has a current text and the second has none, so the two rows cover both
    // states of the "now" block.
    shown.findings = {finding(StorefrontArea::headline, ExperienceSeverity::severe, "Trail app", "Never lose the trail"),
                      finding(StorefrontArea::trust, ExperienceSeverity::minor, "", "Add a line of reviews")};
    fixture.model->setStorefrontReviews({shown});
    StorefrontTab tab(*fixture.model, entry);
    tab.resize(900, 1400);
    ASSERT_EQ(tab.cards().size(), 1u);
    // The pointer is kept past the next change of reviews, where it serves to check that the card
    // is reused.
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

    // Copying takes the suggested text alone, without the issue or the current text. The clipboard
    // belongs to the whole application, so its content outlives this test.
    first->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Never lose the trail"));
    card->findingRows()[1]->ideaButton()->click();
    // The idea button opens an editor through the model and not in the tab. The assertion stops
    // the test here if none opened, because the next line dereferences it.
    ASSERT_TRUE(fixture.model->editor());
    const auto* idea = fixture.model->editor()->payloadAs<Editor::AddIdea>();
    ASSERT_NE(idea, nullptr);
    EXPECT_EQ(idea->productID, entry.product.id);
    // Compared with the finding's own line(), so the wording may change without breaking this
    // test. It must be the second finding, since the second row's button was clicked.
    EXPECT_EQ(idea->idea, shown.findings[1].line());
    EXPECT_EQ(idea->destination, RecommendationStatus::proposed);

    // A newer review of the same surface takes the card's place in it.
    StorefrontReview newer = review(entry, 0, "Better now.", testNow + 1h);
    // The list goes in newest first, as the model holds it. The newer review has no strengths and
    // no findings, so anything left on the card from the older one would show up in the checks
    // below.
    fixture.model->setStorefrontReviews({newer, shown});
    ASSERT_EQ(tab.cards().size(), 1u);
    // The same widget must be refilled and not replaced: a pointer to the card stays good across a
    // new review of its surface. Row pointers do not share this, as the rows of the older review
    // are gone afterwards.
    EXPECT_EQ(tab.cards()[0], card);
    EXPECT_EQ(card->summaryLabel()->text(), QStringLiteral("Better now."));
    EXPECT_FALSE(card->strengthsBlock()->isVisibleTo(card));
    EXPECT_TRUE(card->findingRows().empty());
}

TEST(StorefrontTabView, TheProductPageShowsTheStorefrontTab) {
    StorefrontFixture fixture;
    const Uuid productID = fixture.addProduct();
    // Copies the entry out of the model, so the surface ids used below do not depend on what the
    // model does with its own entries later.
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
    // Goes through the real window and product page, unlike the tests above that build the tab
    // directly, so it also covers the way the page creates and shows the tab.
    auto* tab = showProductTab<StorefrontTab>(*fixture.model, window, productID, ProductTab::storefront);
    ASSERT_NE(tab, nullptr);
    // The stored product has two surfaces but only the iPhone app has a review, hence one card.
    EXPECT_EQ(tab->cards().size(), 1u);
    snapshot(QStringLiteral("storefront-tab"));
}

// ---------------------------------------------------------------------------------------------------------
// The growth tab

TEST(GrowthFigures, ChangeLinesAndRecentFigures) {
    // One row of the table: the recent and prior sums go in, and both the text and its colour are
    // checked. The name is there for the failure message.
    struct Case {
        const char* name;
        double recent;
        double prior;
        QString text;
        QColor colour;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The percentage is cut, not rounded: 112.9 against 100 is 12.9% and reads 12, and 2 against 3
    // is a fall of 33.3% and reads 33. No change counts as up. A prior between zero and one is
    // still a real base, so 3 against 0.5 gives 500%. With a prior of 1e-300 the percentage would
    // be about 4e303, so it is held at a ceiling. A prior that is zero, negative or not a number,
    // or an infinite recent figure, gives the neutral line.
    const Case cases[] = {
        {"up", 112.9, 100, QStringLiteral("Up 12% on the 28 days before"), kit::Palette::positive()},
        {"down", 50, 200, QStringLiteral("Down 75% on the 28 days before"), kit::Palette::danger()},
        {"no change", 100, 100, QStringLiteral("Up 0% on the 28 days before"), kit::Palette::positive()},
        {"truncated", 2, 3, QStringLiteral("Down 33% on the 28 days before"), kit::Palette::danger()},
        {"to nothing", 0, 10, QStringLiteral("Down 100% on the 28 days before"), kit::Palette::danger()},
        {"nothing before", 40, 0, QStringLiteral("Nothing earlier to compare"), kit::Palette::textTertiary()},
        {"a prior below one", 3, 0.5, QStringLiteral("Up 500% on the 28 days before"), kit::Palette::positive()},
        {"a fall from a prior below one", 0.2, 0.8, QStringLiteral("Down 75% on the 28 days before"),
         kit::Palette::danger()},
        {"a tiny prior", 40, 1e-300, QStringLiteral("Up 1000000000000000% on the 28 days before"),
         kit::Palette::positive()},
        {"a negative prior", 40, -5, QStringLiteral("Nothing earlier to compare"), kit::Palette::textTertiary()},
        {"not a number", 40, nan, QStringLiteral("Nothing earlier to compare"), kit::Palette::textTertiary()},
        {"an endless recent figure", infinity, 10, QStringLiteral("Nothing earlier to compare"),
         kit::Palette::textTertiary()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ChangeLine line = metricChangeLine(MetricTrend{MetricKind::searchClicks, test.recent, test.prior});
        EXPECT_EQ(line.text, test.text);
        EXPECT_EQ(line.colour, test.colour);
    }
    // A fixed locale keeps the expected thousands separator independent of the machine that runs
    // the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(recentFigureText(1234.9, english), QStringLiteral("1,234"));
    EXPECT_EQ(recentFigureText(nan, english), QStringLiteral("–"));
    // Converting a double beyond the range of qint64 is undefined in C++, so such figures have to
    // be held at the limits before the conversion. The expected texts are made from those limits
    // with the same locale.
    EXPECT_EQ(recentFigureText(1e300, english), english.toString(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(recentFigureText(-1e300, english), english.toString(std::numeric_limits<qint64>::min()));
}

TEST(GrowthFigures, DailyFiguresSumTheSurfacesOverFiftySixDays) {
    const Uuid product = Uuid::random();
    const Uuid other = Uuid::random();
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    // Today's two surfaces add up to 3 + 4 = 7. The 9 from 55 days ago falls in the oldest slot,
    // and the 100 from 56 days ago is just outside. The last two rows differ in kind or in product
    // and must not be counted.
    const std::vector<MetricDay> days = {
        MetricDay::make(product, first, MetricKind::searchClicks, utcDayKey(testNow), 3),
        MetricDay::make(product, second, MetricKind::searchClicks, utcDayKey(testNow), 4),
        MetricDay::make(product, first, MetricKind::searchClicks, utcDayKey(testNow - 55 * 24h), 9),
        MetricDay::make(product, first, MetricKind::searchClicks, utcDayKey(testNow - 56 * 24h), 100),
        MetricDay::make(product, first, MetricKind::searchImpressions, utcDayKey(testNow), 50),
        MetricDay::make(other, first, MetricKind::searchClicks, utcDayKey(testNow), 70),
    };
    const std::vector<double> figures = dailyFigures(days, product, MetricKind::searchClicks, testNow);
    // There is one slot for each day, oldest first and today last, even though only two of the
    // days have figures here.
    ASSERT_EQ(figures.size(), 56u);
    EXPECT_EQ(figures.back(), 7.0);
    EXPECT_EQ(figures.front(), 9.0);
}

TEST(GrowthTabView, FiguresFailuresAndIdeas) {
    StorefrontFixture fixture;
    PortfolioEntry entry = storefrontEntry();
    fixture.model->setEntries({entry});
    // Built while the model has no figures, so everything checked after the setters below has to
    // arrive through the model's changes.
    GrowthTab tab(*fixture.model, entry);
    EXPECT_TRUE(tab.connectText()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.metricCards().empty());
    EXPECT_TRUE(tab.emptyState()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.findButton()->isEnabled());

    std::vector<MetricDay> days;
    // Day 0 is today. The recent 28 days run from 30 to 36 and sum to 924, the 28 before are 20
    // each and sum to 560, so both halves of the comparison have figures.
    for (int day = 0; day < 56; ++day) {
        days.push_back(MetricDay::make(entry.product.id, entry.surfaces[1].id, MetricKind::searchClicks,
                                       utcDayKey(testNow - day * 24h), day < 28 ? 30 + day % 7 : 20));
    }
    fixture.model->setMetrics(days);
    // The Android surface carries an error and the website's sync has none, so exactly one failure
    // line is expected.
    fixture.model->setMetricStates({MetricSyncState{entry.surfaces[2].id, entry.product.id, testNow,
                                                    std::string("Google Play has no figures for this app.")},
                                    MetricSyncState{entry.surfaces[1].id, entry.product.id, testNow, std::nullopt}});
    Recommendation idea;
    idea.id = Uuid::random();
    idea.productID = entry.product.id;
    idea.title = "Post the offline map guide in hiking forums";
    idea.origin = RecommendationOrigin::growthResearch;
    idea.createdAt = testNow;
    // Same product and origin as the first idea, differing only in id and status, so the single
    // idea card below shows that declined ideas are left out.
    Recommendation declined = idea;
    declined.id = Uuid::random();
    declined.status = RecommendationStatus::declined;
    fixture.model->setRecommendations({idea, declined});
    fixture.model->setFindingGrowth({entry.product.id});

    EXPECT_FALSE(tab.connectText()->isVisibleTo(&tab));
    ASSERT_EQ(tab.metricCards().size(), 1u);
    EXPECT_EQ(tab.metricCards()[0]->chart()->figures().size(), 56u);
    ASSERT_EQ(tab.failureLines().size(), 1u);
    EXPECT_EQ(tab.failureLines()[0]->errorLabel()->text(), QStringLiteral("Google Play has no figures for this app."));
    EXPECT_EQ(tab.ideaCards().size(), 1u);
    EXPECT_TRUE(tab.busyLine()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.findButton()->isEnabled());
    EXPECT_FALSE(tab.emptyState()->isVisibleTo(&tab));
    // The button changes the model's route. No window is needed, as the route can be read back
    // directly.
    tab.connectionsButton()->click();
    EXPECT_EQ(fixture.model->route(), Route::connections());
}

TEST(GrowthTabView, RefreshMeasuresThisProductNowAndReloads) {
    // A website only (no store surface, no review sync), measured an hour ago, beside another product: the
    // button measures this product alone, at once, and the reload brings what the sync recorded.
    StorefrontFixture fixture;
    const Uuid web = fixture.harness.store->saveProduct(
        ProductDraft{"Trailmark Web", "Hikes", {{SurfaceKind::website, "https://trailmark.example"}}}, std::nullopt,
        testNow - 24h * 30);
    fixture.addProduct();
    const PortfolioEntry entry = *fixture.model->entry(web);
    const Uuid surfaceID = entry.surfaces.at(0).id;
    // Recorded without an error, so the failure line checked at the end can come only from the
    // sync that the button starts.
    fixture.harness.store->saveMetricSyncState(MetricSyncState{surfaceID, web, testNow - 1h, std::nullopt});
    await(fixture.model->reload());
    // The hook below holds its own shared pointer to the store, so the store lives for as long as
    // the engines keep the hook.
    std::shared_ptr<PortfolioStore> store = fixture.harness.store;
    // Stands in for the sync's result: when the named call arrives, it writes a failed state to
    // the store and does not touch the model. The tab can show that text only if the model reloads
    // after the sync.
    fixture.harness.engines->hold = [store, web, surfaceID](const std::string& call) {
        if (call != "syncMeasurements:Trailmark Web") return;
        store->saveMetricSyncState(
            MetricSyncState{surfaceID, web, testNow, std::string("Search Console has no figures for this site.")});
    };
    GrowthTab tab(*fixture.model, entry);
    EXPECT_TRUE(tab.failureLines().empty());

    tab.refreshButton()->click();
    // The click only starts the work. Checking before it has drained could miss the call or the
    // reload that follows it.
    drain(*fixture.model);
    // Comparing the whole list proves two things at once: this product was measured exactly once,
    // and the other stored product, "Trailmark", was not measured.
    EXPECT_EQ(fixture.harness.engines->noted(), std::vector<std::string>{"syncMeasurements:Trailmark Web"});
    ASSERT_EQ(tab.failureLines().size(), 1u);
    EXPECT_EQ(tab.failureLines()[0]->errorLabel()->text(), QStringLiteral("Search Console has no figures for this site."));
}

TEST(GrowthTabView, TheProductPageShowsTheGrowthTab) {
    StorefrontFixture fixture;
    const Uuid productID = fixture.addProduct();
    const PortfolioEntry entry = *fixture.model->entry(productID);
    std::vector<MetricDay> days;
    for (int day = 0; day < 56; ++day) {
        // Lowers two days in each seven to give the chart a weekly shape. Rounding keeps the
        // counts whole: 48 * 0.6 = 28.8 becomes 29, and 36 * 0.6 = 21.6 becomes 22.
        const double wave = (day % 7 == 0 || day % 7 == 6) ? 0.6 : 1.0;
        days.push_back(MetricDay::make(productID, entry.surfaces[1].id, MetricKind::searchClicks,
                                       utcDayKey(testNow - day * 24h), std::round((day < 28 ? 48 : 36) * wave)));
        days.push_back(MetricDay::make(productID, entry.surfaces[1].id, MetricKind::searchImpressions,
                                       utcDayKey(testNow - day * 24h), std::round((day < 28 ? 900 : 1100) * wave)));
        // The three kinds show different trends: clicks rise, impressions fall, and page views are
        // zero throughout the earlier 28 days, which leaves nothing to compare them with.
        days.push_back(MetricDay::make(productID, entry.surfaces[0].id, MetricKind::storePageViews,
                                       utcDayKey(testNow - day * 24h), day < 28 ? 20 + day % 5 : 0));
    }
    fixture.model->setMetrics(days);
    Recommendation idea;
    idea.id = Uuid::random();
    idea.productID = productID;
    idea.title = "Post the offline map guide in hiking forums";
    idea.problem = "Hikers ask where to find maps that work without signal.";
    idea.proposedChange = "Share the offline map guide where they ask.";
    idea.origin = RecommendationOrigin::growthResearch;
    idea.createdAt = testNow;
    fixture.model->setRecommendations({idea});
    MainWindow window(*fixture.model);
    window.resize(1280, 900);
    window.show();
    auto* tab = showProductTab<GrowthTab>(*fixture.model, window, productID, ProductTab::growth);
    ASSERT_NE(tab, nullptr);
    // One card for each kind of figure, not for each surface: clicks and impressions both come
    // from the website and still get a card each.
    EXPECT_EQ(tab->metricCards().size(), 3u);
    snapshot(QStringLiteral("growth-tab"));
}

} // namespace
} // namespace bw::testsupport
