// The competitors tab on the product page and the add-competitor sheet on the offscreen platform over a
// temporary store: the cards and their order, status changes, and the sheet's checks.

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/ProductTabSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/competitors/CompetitorViews.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "core/Competitor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

struct CompetitorsFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
    Uuid productID;

    CompetitorsFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        productID = addProduct(*harness.store, "Trailmark");
        window = std::make_unique<MainWindow>(*model);
        window->resize(1280, 860);
        window->show();
    }
    ~CompetitorsFixture() { drain(*model); }

    Competitor add(const std::string& name, const std::string& url, CompetitorStatus status, std::int64_t rank,
                   const std::string& summary = "Plans hikes.") {
        Competitor c;
        c.id = Uuid::random();
        c.productID = productID;
        c.name = name;
        c.url = url;
        c.status = status;
        c.rank = rank;
        c.summary = summary;
        c.updatedAt = testNow;
        harness.store->saveCompetitor(c);
        return c;
    }
    CompetitorsTab* open() {
        await(model->reload());
        return showProductTab<CompetitorsTab>(*model, *window, productID, ProductTab::competitors);
    }
};

std::vector<std::string> cardNames(const CompetitorsTab& tab) {
    std::vector<std::string> names;
    for (const CompetitorCard* card : tab.cards()) names.push_back(card->competitor().name);
    return names;
}

TEST(CompetitorsTabView, WithNoCompetitorsOffersTheSearchAndShowsTheEmptyState) {
    CompetitorsFixture f;
    CompetitorsTab* tab = f.open();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->emptyState()->isVisibleTo(tab));
    EXPECT_EQ(tab->researchButton()->text().toStdString(), "Find Competitors");
    EXPECT_TRUE(tab->researchButton()->isEnabled());
    EXPECT_FALSE(tab->dismissedToggle()->isVisibleTo(tab));
    EXPECT_TRUE(tab->explanation()->isVisibleTo(tab));
}

TEST(CompetitorsTabView, ConfirmedComeFirstAndDismissAndRestoreRoundTrip) {
    CompetitorsFixture f;
    f.add("Suggested low", "https://low.example", CompetitorStatus::suggested, 0);
    f.add("Confirmed high", "https://high.example", CompetitorStatus::confirmed, 5);
    const Competitor byHand = f.add("By hand", "ftp://files.example", CompetitorStatus::confirmed, 7, "");
    CompetitorsTab* tab = f.open();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(cardNames(*tab), (std::vector<std::string>{"Confirmed high", "By hand", "Suggested low"}));
    EXPECT_EQ(tab->researchButton()->text().toStdString(), "Refresh");
    EXPECT_FALSE(tab->emptyState()->isVisibleTo(tab));

    CompetitorCard* hand = tab->cards()[1];
    EXPECT_FALSE(hand->link()->isVisibleTo(hand)); // not a web address
    EXPECT_TRUE(hand->confirmedTag()->isVisibleTo(hand));
    EXPECT_FALSE(hand->kindTag()->isVisibleTo(hand));
    EXPECT_TRUE(hand->placeholder()->isVisibleTo(hand));
    EXPECT_FALSE(hand->confirmButton()->isVisibleTo(hand));
    CompetitorCard* suggested = tab->cards()[2];
    EXPECT_TRUE(suggested->link()->isVisibleTo(suggested));
    EXPECT_EQ(suggested->kindTag()->text().toStdString(), "Direct competitor");
    EXPECT_TRUE(suggested->confirmButton()->isVisibleTo(suggested));

    snapshot(QStringLiteral("competitors-tab"));
    hand->dismissButton()->click();
    drain(*f.model);
    EXPECT_EQ(cardNames(*tab), (std::vector<std::string>{"Confirmed high", "Suggested low"}));
    ASSERT_TRUE(tab->dismissedToggle()->isVisibleTo(tab));
    EXPECT_EQ(tab->dismissedToggle()->text().toStdString(), "Show 1 dismissed");
    EXPECT_FALSE(tab->dismissedList()->isVisibleTo(tab));
    tab->dismissedToggle()->click();
    EXPECT_EQ(tab->dismissedToggle()->text().toStdString(), "Hide 1 dismissed");
    snapshot(QStringLiteral("competitors-dismissed"));
    ASSERT_TRUE(tab->dismissedList()->isVisibleTo(tab));
    ASSERT_EQ(tab->dismissedRows().size(), 1u);
    EXPECT_EQ(tab->dismissedRows()[0]->nameLabel()->text().toStdString(), "By hand");

    tab->dismissedRows()[0]->restoreButton()->click();
    drain(*f.model);
    EXPECT_FALSE(tab->dismissedToggle()->isVisibleTo(tab));
    ASSERT_EQ(tab->cards().size(), 3u);
    // Back as suggested: after the confirmed one, with Confirm offered.
    EXPECT_EQ(cardNames(*tab), (std::vector<std::string>{"Confirmed high", "Suggested low", "By hand"}));
    CompetitorCard* restored = tab->cards()[2];
    EXPECT_EQ(restored->competitor().id, byHand.id);
    EXPECT_EQ(restored->competitor().status, CompetitorStatus::suggested);
    EXPECT_TRUE(restored->confirmButton()->isVisibleTo(restored));

    restored->confirmButton()->click();
    drain(*f.model);
    EXPECT_EQ(cardNames(*tab), (std::vector<std::string>{"Confirmed high", "By hand", "Suggested low"}));
}

TEST(CompetitorsTabView, AnUnconfirmedGoalDisablesTheSearch) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Uuid productID = addProduct(*harness.store, "Drafty", ProductSetup{.confirmedGoal = false});
    await(model.reload());
    CompetitorsTab tab(model, *model.entry(productID));
    EXPECT_FALSE(tab.researchButton()->isEnabled());
    EXPECT_EQ(tab.researchButton()->toolTip().toStdString(), "Confirm this product's goal first");
    EXPECT_TRUE(tab.addButton()->isEnabled());
}

TEST(AddCompetitor, TheSheetShowsTheModelsMessagesAndClosesOnceAdded) {
    const struct {
        const char* name;
        const char* website;
        const char* message; // none: added and closed
        const char* stored = "";
    } cases[] = {
        {"", "", "Enter a name."},
        {"   ", "peaks.example", "Enter a name."},
        {"Peaks", "", "Enter this competitor's website."},
        {"Peaks", "ftp://peaks.example", "Enter this competitor's website."},
        {"Listed Again", "https://WWW.Listed.example/about", "That competitor is already listed."},
        {"listed!", "other.example", "That competitor is already listed."},
        {"Peaks", "peaks.example", nullptr, "https://peaks.example"},
        {"Ridge", "http://ridge.example", nullptr, "http://ridge.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.website);
        CompetitorsFixture f;
        f.add("Listed", "https://listed.example", CompetitorStatus::dismissed, 0);
        CompetitorsTab* tab = f.open();
        ASSERT_NE(tab, nullptr);
        tab->addButton()->click();
        QCoreApplication::processEvents();
        auto* sheet = kit::childOfClass<AddCompetitorSheet>(*f.window);
        ASSERT_NE(sheet, nullptr) << "Add Competitor opened no sheet";
        EXPECT_EQ(sheet->size(), QSize(430, 220));
        sheet->nameField()->setText(QString::fromUtf8(c.name));
        sheet->websiteField()->setText(QString::fromUtf8(c.website));
        sheet->footer()->confirmButton()->click();
        drain(*f.model);
        if (c.message && std::string(c.message) == "Enter a name.") snapshot(QStringLiteral("add-competitor-message"));
        if (c.message) {
            ASSERT_EQ(kit::childOfClass<AddCompetitorSheet>(*f.window), sheet) << "the sheet closed on a message";
            EXPECT_EQ(sheet->footer()->messageLabel()->text().toStdString(), c.message);
            EXPECT_TRUE(sheet->footer()->messageLabel()->isVisibleTo(sheet));
            EXPECT_EQ(f.harness.store->fetchCompetitors().size(), 1u);
            QTest::keyClick(sheet, Qt::Key_Escape);
            drain(*f.model);
            EXPECT_EQ(kit::childOfClass<AddCompetitorSheet>(*f.window), nullptr);
            EXPECT_EQ(f.harness.store->fetchCompetitors().size(), 1u);
        } else {
            EXPECT_EQ(kit::childOfClass<AddCompetitorSheet>(*f.window), nullptr) << "the sheet stayed open after adding";
            ASSERT_EQ(tab->cards().size(), 1u);
            EXPECT_EQ(tab->cards()[0]->competitor().url, c.stored);
            EXPECT_EQ(tab->cards()[0]->competitor().status, CompetitorStatus::confirmed);
            EXPECT_TRUE(tab->cards()[0]->placeholder()->isVisibleTo(tab->cards()[0]));
        }
    }
}

} // namespace
} // namespace bw::testsupport
