// The questions on a brief's page and the versions it shows after the owner's own work, in the main window on
// the offscreen platform over a temporary store, with brief engines that note what they are asked to write.

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/model/Editor.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/brief/BriefView.h"
#include "app/views/handoff/BriefEditorSheet.h"
#include "app/views/handoff/BriefPanels.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/SheetHost.h"
#include "app/views/standards/EUComplianceViews.h"
#include "core/DesignBrief.h"
#include "evolution/BriefWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace bw::testsupport {
namespace {

// Writes the next version of the lineage asked for, as the real writer would, and keeps the answers it was
// given. Called on the model's workers.
class AnswerEngines final : public UnavailableEngines {
public:
    explicit AnswerEngines(std::shared_ptr<PortfolioStore> store) : store_(std::move(store)) {}

    // No providers and an empty preview are enough here: the tests look at the request that
    // reaches writeBrief, not at how it is routed.
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return {}; }
    DesignBrief writeBrief(const BriefRequest& request, const std::function<void(BriefStep)>&,
                           std::stop_token) override {
        {
            // The lock covers just the append, so the store work below runs without it and
            // answers() isn't held up by a save.
            std::lock_guard lock(mutex_);
            answers_.push_back(request.answers);
        }
        DesignBrief brief;
        brief.id = Uuid::random();
        // A request without a lineage starts a new one. The id has to be set before the next line,
        // which asks the store for the version by that lineage.
        brief.lineageID = request.lineageID.value_or(Uuid::random());
        brief.version = store_->fetchBriefVersion(brief.lineageID);
        brief.productID = request.entry.product.id;
        brief.productName = request.entry.product.name;
        brief.content.title = "Rewritten";
        brief.createdAt = testNow;
        store_->saveBrief(brief);
        return brief;
    }
    // Returns a copy made under the lock, so the test can read it while a worker adds another
    // request.
    std::vector<std::vector<BriefAnswer>> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::shared_ptr<PortfolioStore> store_;
    std::mutex mutex_;
    // One element per writeBrief call, in call order. It is guarded by mutex_.
    std::vector<std::vector<BriefAnswer>> answers_;
};

// Fixture for one brief page. Save the briefs into harness.store first, then call open(), then
// drive the page. The window holds a reference to the model, so it has to go before the harness
// does.
struct BriefPage {
    ModelHarness harness;
    // Not owned: it points into the object handed to the model by the factory in open(), and is
    // null until that factory has run.
    AnswerEngines* engines = nullptr;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
    Uuid productID;
    Uuid lineage = Uuid::random();

    BriefPage() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        acknowledge(harness);
        productID = addProduct(*harness.store, "Atlas");
        harness.store->setProductEUMarket(productID, EUMarket::yes);
    }
    // Waits for the model's work while the window still exists, then drops the window ahead of the
    // harness. The model is null when a test ends before open().
    ~BriefPage() {
        if (model) settle(*model);
        window.reset();
    }

    // Each call makes a new id in the same lineage. The creation time rises with the version:
    // version 1 is 99 minutes before testNow, version 2 is 98 minutes before it.
    DesignBrief brief(std::int64_t version) const {
        DesignBrief made;
        made.id = Uuid::random();
        made.lineageID = lineage;
        made.version = version;
        made.productID = productID;
        made.productName = "Atlas";
        made.recommendationTitles = {"Trail sharing"};
        made.content.title = "Trail sharing v" + std::to_string(version);
        made.content.problem = "Hikers can't share a planned trail.";
        made.createdAt = testNow - std::chrono::minutes(100 - version);
        return made;
    }

    // Builds the model with the recording engines, loads the store, then shows the window and
    // routes to the lineage. Returns null if the screen that comes up is not a brief page, so
    // callers assert on it.
    BriefView* open() {
        AppEnvironment environment = harness.environment();
        environment.engines = [this](const EngineContext& context) {
            auto made = std::make_unique<AnswerEngines>(context.store);
            // The raw pointer is taken before ownership leaves with the return.
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
        await(model->reload());
        window = std::make_unique<MainWindow>(*model);
        window->resize(1300, 900);
        window->show();
        model->setRoute(Route::brief(lineage));
        QCoreApplication::processEvents();
        return dynamic_cast<BriefView*>(window->currentScreen());
    }
};

TEST(BriefPageQuestions, AnUpdateFromEitherCardSendsEveryAnswerOnThePage) {
    // A fresh fixture for each card, so the answers of the first round can't be mistaken for those
    // of the second.
    for (const bool fromRequired : {true, false}) {
        SCOPED_TRACE(fromRequired ? "update in the required card" : "update in the open questions card");
        BriefPage page;
        DesignBrief brief = page.brief(1);
        brief.content.requiredQuestions = std::vector<std::string>{"Who processes payments?", "Which languages?"};
        brief.content.openQuestions = std::vector<std::string>{"Push or e-mail?"};
        page.harness.store->saveBrief(brief);
        BriefView* view = page.open();
        ASSERT_NE(view, nullptr);
        auto* required = requireChild<RequiredQuestionsPanel>(view, QStringLiteral("requiredQuestions"));
        auto* open = requireChild<OpenQuestionsPanel>(view, QStringLiteral("openQuestionsPanel"));
        ASSERT_TRUE(required->isVisibleTo(view));
        ASSERT_TRUE(open->isVisibleTo(view));
        // The questions required before handoff come first.
        EXPECT_LT(required->mapTo(view, QPoint()).y(), open->mapTo(view, QPoint()).y());

        // One answer in either card enables both updates: each sends what the page holds.
        QTest::keyClicks(open->answerField("Push or e-mail?"), QStringLiteral(" Push "));
        EXPECT_TRUE(required->updateButton()->isEnabled());
        EXPECT_TRUE(open->updateButton()->isEnabled());
        // Typed in the reverse of the order the questions have in the brief. The expected request
        // follows the brief's order, with the required questions ahead of the open one.
        QTest::keyClicks(required->answerField("Which languages?"), QStringLiteral("English and German"));
        QTest::keyClicks(required->answerField("Who processes payments?"), QStringLiteral("Stripe"));

        // The cast gives both branches of the conditional a common pointer type.
        QTest::mouseClick(fromRequired ? static_cast<QAbstractButton*>(required->updateButton()) : open->updateButton(),
                          Qt::LeftButton);
        // The answers are noted at the start of writeBrief, before the new version is saved, so
        // waiting for them alone would be too early. The second condition waits for the writing to
        // end.
        ASSERT_TRUE(settle([&] { return !page.engines->answers().empty() && !page.model->isWritingBrief(); }));
        EXPECT_EQ(page.engines->answers().front(),
                  (std::vector<BriefAnswer>{{"Who processes payments?", "Stripe"},
                                            {"Which languages?", "English and German"},
                                            {"Push or e-mail?", "Push"}}));
        EXPECT_FALSE(page.model->errorMessage());
        // The page keeps what was typed.
        EXPECT_EQ(open->answers().at("Push or e-mail?"), " Push ");
    }
}

TEST(BriefPageQuestions, SavingAnEditOfAnOlderVersionShowsTheVersionItMade) {
    BriefPage page;
    DesignBrief first = page.brief(1);
    first.content.requiredQuestions = std::vector<std::string>{"Who processes payments?"};
    page.harness.store->saveBrief(first);
    DesignBrief second = page.brief(2);
    second.content.answeredQuestions = std::vector<BriefAnswer>{{"Who processes payments?", "Stripe"}};
    page.harness.store->saveBrief(second);
    BriefView* view = page.open();
    ASSERT_NE(view, nullptr);
    QComboBox* picker = view->versionPicker();
    // Setting the index from code doesn't send activated, which Qt keeps for a user's choice, so
    // the test sends it itself. Index 1 is version 1, as the list starts with the highest.
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    ASSERT_EQ(view->shownBrief()->version, 1);

    // The sheet says which version it edits and that a newer one exists.
    QTest::mouseClick(requireChild<QAbstractButton>(view, QStringLiteral("edit")), Qt::LeftButton);
    auto* sheet = dynamic_cast<BriefEditorSheet*>(page.window->sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->versionNote()->text(),
              QStringLiteral("This edits version 1; version 2 is newer and its changes aren't included. Saved as "
                             "version 2 or later. Earlier versions are kept."));
    auto* title = qobject_cast<QLineEdit*>(sheet->field(QStringLiteral("Title")));
    ASSERT_NE(title, nullptr);
    // With the old title selected, the typed text replaces it instead of being added to it.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Trail sharing, edited"));
    QTest::mouseClick(sheet->footer()->confirmButton(), Qt::LeftButton);
    settle(*page.model);
    EXPECT_EQ(page.window->sheets().currentSheet(), nullptr);

    // The page shows the version the save made, and the next edit starts from it.
    ASSERT_TRUE(view->shownBrief());
    // The edit started from version 1, but version 2 is taken, so the save makes version 3. That
    // is why the sheet's note said "version 2 or later".
    EXPECT_EQ(view->shownBrief()->version, 3);
    EXPECT_EQ(requireChild<QLabel>(view, QStringLiteral("title"))->text(), QStringLiteral("Trail sharing, edited"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Version 3"));
    QTest::mouseClick(requireChild<QAbstractButton>(view, QStringLiteral("edit")), Qt::LeftButton);
    sheet = dynamic_cast<BriefEditorSheet*>(page.window->sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    // Version 3 is now the newest, so the note has no warning about a newer one and names 3 + 1 =
    // 4 as the lowest number.
    EXPECT_EQ(sheet->versionNote()->text(), QStringLiteral("Saved as version 4 or later. Earlier versions are kept."));
    sheet->reject();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace bw::testsupport
