// The add-idea, adjust and decline sheets, the assessment box and the idea panel on the offscreen platform,
// over a real store and AI jobs the tests script: what each sheet shows, what its buttons do, and what
// reaches the store.

#include "agents/AgentProvider.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/model/Editor.h"
#include "app/model/Route.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/ideas/IdeaSheets.h"
#include "app/views/ideas/IdeaViews.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/SheetHost.h"
#include "core/CodeLocation.h"
#include "core/EUCompliancePack.h"
#include "core/JobPreview.h"
#include "core/ProductCapability.h"
#include "core/ProductDraft.h"
#include "core/Recommendation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <variant>

namespace bw::testsupport {
namespace {

using std::chrono::hours;

// The first `count` grapheme clusters of the text, as Qt's own boundary finder splits them.
QString firstIdeaClusters(const QString& text, int count) {
    // QTextBoundaryFinder reports boundaries as UTF-16 positions, the unit QString::left counts
    // in. For 100 letters with two combining marks each and a count of 80, `end` stops at 240,
    // since each cluster takes three units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    int end = 0;
    while (clusters < count) {
        const qsizetype next = finder.toNextBoundary();
        // A text with fewer clusters than asked for runs out here. `end` then already sits at the
        // end of the text, so the text comes back whole, and an empty one comes back empty.
        if (next < 0) break;
        end = static_cast<int>(next);
        ++clusters;
    }
    return text.left(end);
}

// The finder starts at position 0 and doesn't report that boundary, so each position it returns
// closes one cluster. An empty text therefore counts 0.
int ideaClusterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    while (finder.toNextBoundary() >= 0) ++clusters;
    return clusters;
}

// The idea jobs answer from a script, one answer per job in order: a draft, or the sentence of a failure.
class IdeaSheetEngines final : public UnavailableEngines {
public:
    using Answer = std::variant<RefinedIdea, std::string>;

    // Answers with an empty list whatever the job type is, so no real provider comes into these
    // tests.
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    // Notes which job types were asked about and hands back a copy of previewAnswer. Left at its
    // default, that answer makes the adjust sheet say that no AI connection is ready.
    JobPreview preview(AgentJobType jobType) override {
        std::lock_guard lock(mutex);
        previewed.push_back(jobType);
        return previewAnswer;
    }
    // The two texts are folded into one string for the log, such as "refine:Offline maps|Hikers
    // ask for it", so a test can compare exactly what the sheet sent, trimming included.
    RefinedIdea refineIdea(const PortfolioEntry&, const std::string& idea, const std::string& why,
                           std::stop_token) override {
        return next("refine:" + idea + "|" + why);
    }
    // The log takes the title from the draft, not from the recommendation. That is how a test sees
    // that a second revision starts from the result of the first: its entry reads "revise:First
    // revision|...".
    RefinedIdea reviseRecommendation(const PortfolioEntry&, const Recommendation&, const RefinedIdea& draft,
                                     const std::string& notes, std::stop_token) override {
        return next("revise:" + draft.title + "|" + notes);
    }

    // Queues one answer behind those already waiting. Script an answer before the job that needs
    // it runs, because a job that finds the queue empty fails.
    void script(Answer answer) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(answer));
    }
    // Returns a copy made under the lock, so the caller can compare it while later jobs add to the
    // log.
    std::vector<std::string> jobs() {
        std::lock_guard lock(mutex);
        return asked;
    }

    std::mutex mutex;
    // Tests write this directly, without the lock, so set it before making a sheet that asks for a
    // preview.
    JobPreview previewAnswer;
    std::vector<AgentJobType> previewed;

private:
    // Both jobs end up here. The job is logged before an answer is looked for, so one that fails
    // still appears in jobs(). An empty queue throws instead of waiting, which the sheet shows
    // like any other failure.
    RefinedIdea next(std::string job) {
        std::lock_guard lock(mutex);
        asked.push_back(std::move(job));
        if (answers.empty()) throw AgentError::failed("Nothing scripted.");
        // The answer is moved out before pop_front destroys its place in the queue. Popping before
        // the throw below also means a scripted failure is used up, and the next job gets the next
        // answer.
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (auto* failure = std::get_if<std::string>(&answer)) throw AgentError::failed(*failure);
        return std::get<RefinedIdea>(std::move(answer));
    }
    std::deque<Answer> answers;
    std::vector<std::string> asked;
};

// A complete draft whose three ratings are all high. overlapsWith is left unset, so the overlap
// line stays hidden unless a test fills it in. Tests compare whole drafts with ==, so a field
// added here takes part in those checks.
RefinedIdea aiDraft(std::string title) {
    RefinedIdea idea;
    idea.title = std::move(title);
    idea.kind = RecommendationKind::improveJourney;
    idea.horizon = RecommendationHorizon::quickWin;
    idea.goalLink = "Hikers get home safely";
    idea.problem = "Routes vanish without a signal";
    idea.proposedChange = "Keep the planned route on the device";
    idea.userImpact = RatingLevel::high;
    idea.fit = RatingLevel::high;
    idea.risk = RatingLevel::high;
    idea.assessment = "Worth it, but storage grows.";
    idea.risks = {"Large downloads", "Stale maps"};
    return idea;
}

// Gives each test its own store holding one product, Trailmark, and a model whose AI jobs answer
// from IdeaSheetEngines. Tests write to the store behind the model's back and reload, then drive
// real widgets and read the store again.
class IdeaSheets : public ::testing::Test {
protected:
    IdeaSheets() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        // The product is dated 48 hours before testNow, so a product that a test saves at testNow
        // is the newer one.
        product = harness.store->saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {}}, std::nullopt,
                                             testNow - hours(48));
        AppEnvironment environment = harness.environment();
        // The returned pointer owns the engines and `engines` only borrows them, to script answers
        // and read the log. It is null until the model's side calls this factory, and a further
        // call would point it at the newest object.
        environment.engines = [this](const EngineContext&) {
            auto made = std::make_unique<IdeaSheetEngines>();
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
        // The product went straight into the store, so the model has to load it before a sheet can
        // find its entry.
        await(model->reload());
    }
    // A destructor's body runs before the members are destroyed, so work still pending finishes
    // while the harness, its store and this fixture are all alive.
    ~IdeaSheets() override { drain(*model); }

    // Writes the answer past the model, then reloads, so a sheet made afterwards reads the new
    // market from the model's entry.
    void setMarket(const Uuid& productID, EUMarket market) {
        harness.store->setProductEUMarket(productID, market);
        await(model->reload());
    }
    // Saves a recommendation for the fixture's product and reloads. A parked one also gets a
    // priority, a note and a time, so that a test which accepts it can see all three cleared.
    Recommendation stored(const std::string& title, RecommendationStatus status = RecommendationStatus::proposed) {
        Recommendation recommendation = sampleRecommendation(product, title, testNow - hours(2));
        recommendation.status = status;
        if (status == RecommendationStatus::parked) {
            recommendation.parkedPriority = RatingLevel::low;
            recommendation.parkedNote = "Later";
            recommendation.parkedAt = testNow - hours(1);
        }
        harness.store->insertRecommendations({recommendation});
        await(model->reload());
        return recommendation;
    }
    // Reads from the store, not from the model's copy, so a check shows what was really saved.
    std::vector<Recommendation> storedRecommendations() { return harness.store->fetchRecommendations(); }
    // Opens the first card of the Decisions screen, accepts it in the inspector (or adjusts it and saves and
    // accepts it in the sheet), and presses Escape.
    void decideInTheInspectorThenEscape(bool adjust);
    // Reads every recommendation again on each call and searches by ID. The result is a copy,
    // empty when the store has no such record, so tests that look inside it rely on the record
    // being there.
    std::optional<Recommendation> storedWithID(const Uuid& id) {
        for (const Recommendation& r : storedRecommendations()) {
            if (r.id == id) return r;
        }
        return std::nullopt;
    }

    // The fixture holds the harness by value. The model is reached by a plain pointer to what
    // makeModel returned, and the fixture deletes neither it nor the engines.
    ModelHarness harness;
    IdeaSheetEngines* engines = nullptr;
    AppModel* model = nullptr;
    Uuid product;
};

// Replaces the whole text. QPlainTextEdit emits textChanged for setPlainText, so the sheet hears
// of it without help. QLineEdit::setText doesn't emit textEdited, which is why the tests emit that
// signal themselves for the title field.
void typeIdeaText(QPlainTextEdit* field, const QString& text) {
    field->setFocus();
    field->setPlainText(text);
}

// ---------------------------------------------------------------------------------------------------------
// Add idea: writing it up by hand

TEST_F(IdeaSheets, WritingItUpTakesTheFirstEightyUserPerceivedCharactersAsTheTitle) {
    // These four texts are one cluster each but take 11, 4, 3 and 3 UTF-16 units. A title cut by
    // QString length would break them apart.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString accented = QStringLiteral("e\u0301\u0323");
    const QString hangul = QStringLiteral("\u1100\u1161\u11A8");
    struct Case {
        const char* name;
        QString idea;
    };
    // In the mixed case the 78 letters, one accented letter and one family make 80 clusters, so
    // the title ends before the second accented letter, at 78 + 3 + 11 = 92 units. In the flag
    // case "Go " takes three clusters and leaves room for 77 of the 90 flags.
    const std::vector<Case> cases = {
        {"short, whole", QStringLiteral("  Offline maps\n")},
        {"exactly eighty", QString(80, QLatin1Char('a'))},
        {"plain letters beyond eighty", QString(79, QLatin1Char('b')) + QStringLiteral("cdefg")},
        {"emoji families count as one", family.repeated(85)},
        {"flags count as one", QStringLiteral("Go ") + flag.repeated(90)},
        {"combining marks count as one", accented.repeated(100)},
        {"jamo syllables count as one", hangul.repeated(81)},
        {"mixed, cut inside a run of marks", QString(78, QLatin1Char('x')) + accented + family + accented + flag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, since writing an idea up moves the sheet on to its review
        // stage.
        AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "", std::nullopt);
        sheet.show();
        typeIdeaText(sheet.ideaField(), c.idea);
        ASSERT_TRUE(sheet.writeItMyselfButton()->isEnabled());
        sheet.writeItMyselfButton()->click();

        ASSERT_TRUE(sheet.isReviewing());
        // The idea is trimmed before it is cut, so leading spaces don't use up any of the 80
        // clusters. The whole trimmed text goes into the proposed change, and nothing is lost when
        // the title is shorter.
        const QString trimmedIdea = c.idea.trimmed();
        const QString expected = firstIdeaClusters(trimmedIdea, 80);
        EXPECT_EQ(sheet.titleField()->text(), expected);
        // The minimum covers ideas below the limit: "Offline maps" has 12 clusters and stays at
        // 12.
        EXPECT_EQ(ideaClusterCount(sheet.titleField()->text()), std::min(80, ideaClusterCount(trimmedIdea)));
        EXPECT_EQ(sheet.proposedChangeField()->toPlainText(), trimmedIdea);
        EXPECT_EQ(sheet.refined()->title, expected.toStdString());
        EXPECT_TRUE(sheet.problemField()->toPlainText().isEmpty());
        EXPECT_TRUE(sheet.goalLinkField()->toPlainText().isEmpty());
        // An idea written by hand has no ratings, so the box is hidden. isVisibleTo asks whether
        // the box would show if the sheet did, which tests its own hidden state and not whether
        // the window is on screen.
        EXPECT_FALSE(sheet.assessment()->isVisibleTo(&sheet));
        // The review stage is 720 high and the first stage 440. Other tests check the lower value
        // at the start and after Back.
        EXPECT_EQ(sheet.height(), 720);
        EXPECT_TRUE(engines->jobs().empty()); // nothing was sent anywhere
    }
}

TEST_F(IdeaSheets, AnIdeaOfOnlySpacesLeavesBothCreatingButtonsDisabled) {
    AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "", std::nullopt);
    sheet.show();
    EXPECT_EQ(sheet.height(), 440);
    // U+2028 is a line separator and counts as white space for QString, so the second text is as
    // blank as the empty one.
    for (const QString& text : {QString(), QStringLiteral("   \n\t \u2028 ")}) {
        typeIdeaText(sheet.ideaField(), text);
        EXPECT_FALSE(sheet.writeItMyselfButton()->isEnabled());
        EXPECT_FALSE(sheet.refineButton()->isEnabled());
    }
    typeIdeaText(sheet.ideaField(), QStringLiteral(" A trail journal "));
    EXPECT_TRUE(sheet.writeItMyselfButton()->isEnabled());
    EXPECT_TRUE(sheet.refineButton()->isEnabled());
    // Refining is the default button, so Return in the dialog presses it and not the button for
    // writing the idea up.
    EXPECT_TRUE(sheet.refineButton()->isDefault());
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Your idea and this product's details go to your AI connection."));
}

// ---------------------------------------------------------------------------------------------------------
// Add idea: refining with AI

TEST_F(IdeaSheets, AFailedRefinementShowsItsErrorAndTheWayToWriteItUp) {
    // Wrapping the sentence in std::string picks the failure alternative of the answer; a
    // RefinedIdea would be a success.
    engines->script(std::string("Every connection is at its limit."));
    AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "Offline maps", std::nullopt);
    sheet.show();
    typeIdeaText(sheet.whyField(), QStringLiteral("  Hikers ask for it \n"));
    // The click only starts the job. The checks up to drain() see the sheet while the job is still
    // pending, so none of them may move below it.
    sheet.refineButton()->click();

    // While it runs: the progress line, the form and both creating buttons disabled, Cancel available.
    EXPECT_TRUE(sheet.isRefining());
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Refining your idea. This can take a minute."));
    EXPECT_FALSE(sheet.ideaField()->isEnabled());
    EXPECT_FALSE(sheet.writeItMyselfButton()->isEnabled());
    EXPECT_FALSE(sheet.refineButton()->isEnabled());
    // QAbstractButton::click does nothing on a disabled button, so disabling it is what stops a
    // second job. The log, compared below with exactly one entry, proves it.
    sheet.refineButton()->click(); // a second press starts nothing
    drain(*model);

    EXPECT_EQ(engines->jobs(), std::vector<std::string>{"refine:Offline maps|Hikers ask for it"});
    EXPECT_FALSE(sheet.isRefining());
    EXPECT_FALSE(sheet.isReviewing());
    // The sheet puts its own sentence about writing the idea up after the text of the failure, so
    // an engine's message has to be a complete sentence.
    EXPECT_EQ(sheet.statusLabel()->text(),
              QStringLiteral("Every connection is at its limit. You can still write it up yourself."));
    EXPECT_EQ(sheet.statusLabel()->palette().color(QPalette::WindowText), kit::Palette::danger());
    EXPECT_TRUE(sheet.ideaField()->isEnabled());
    EXPECT_EQ(sheet.ideaField()->toPlainText(), QStringLiteral("Offline maps"));
    EXPECT_TRUE(sheet.writeItMyselfButton()->isEnabled());
    EXPECT_TRUE(sheet.isVisible());
    snapshot(QStringLiteral("add-idea-failed-refinement"));

    // The next refinement clears the message and, this time, reaches the review stage.
    RefinedIdea answer = aiDraft("Keep routes offline");
    // Setting the overlap before scripting makes the draft differ from a plain aiDraft in one
    // field, the one that brings up the overlap line.
    answer.overlapsWith = "Download map packs";
    engines->script(answer);
    sheet.refineButton()->click();
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Refining your idea. This can take a minute."));
    drain(*model);
    ASSERT_TRUE(sheet.isReviewing());
    // Compares the whole draft, so fields without a widget check of their own below, such as the
    // risks, are covered as well.
    EXPECT_EQ(*sheet.refined(), answer);
    EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("Keep routes offline"));
    EXPECT_EQ(sheet.kindPicker()->currentText(), QStringLiteral("Improve a journey"));
    EXPECT_EQ(sheet.horizonPicker()->currentText(), QStringLiteral("Quick win"));
    EXPECT_EQ(sheet.impactPicker()->currentText(), QStringLiteral("High"));
    EXPECT_TRUE(sheet.assessment()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.assessment()->fitTag()->text(), QStringLiteral("Strong fit"));
    EXPECT_EQ(sheet.overlapLabel()->text(),
              QStringLiteral("This overlaps with \"Download map packs\", which is already listed."));
    EXPECT_TRUE(sheet.overlapLabel()->isVisibleTo(&sheet));
    snapshot(QStringLiteral("add-idea-review"));

    // Back keeps the texts and drops the review; the sheet is short again.
    sheet.backButton()->click();
    EXPECT_FALSE(sheet.isReviewing());
    EXPECT_EQ(sheet.height(), 440);
    EXPECT_EQ(sheet.ideaField()->toPlainText(), QStringLiteral("Offline maps"));
    // Trimming is done on the copy that is sent, not in the field. The job got "Hikers ask for
    // it", while the field still has its spaces and line break.
    EXPECT_EQ(sheet.whyField()->toPlainText(), QStringLiteral("  Hikers ask for it \n"));
}

TEST_F(IdeaSheets, AProductThatNoLongerExistsFailsTheRefinementWithItsSentence) {
    // An ID the store has never seen stands for a product deleted while the sheet is open. The
    // failure has to come before the engines are asked, so the log stays empty.
    const Uuid gone = Uuid::random();
    AddIdeaSheet sheet(*model, gone, RecommendationStatus::proposed, "Offline maps", std::nullopt);
    sheet.show();
    sheet.refineButton()->click();
    drain(*model);
    EXPECT_EQ(sheet.statusLabel()->text(),
              QStringLiteral("That product no longer exists. You can still write it up yourself."));
    EXPECT_TRUE(engines->jobs().empty());
}

// ---------------------------------------------------------------------------------------------------------
// Add idea: products, columns and markets

TEST_F(IdeaSheets, WithoutAFixedProductThePickerListsEveryProductAndStartsOnTheFirst) {
    const Uuid second = harness.store->saveProduct(ProductDraft{"Summit", "Peaks", {}}, std::nullopt, testNow);
    await(model->reload());
    AddIdeaSheet open(*model, std::nullopt, RecommendationStatus::parked, "", std::nullopt);
    ASSERT_NE(open.productPicker(), nullptr);
    ASSERT_EQ(open.productPicker()->count(), 2);
    // The expected products are read from the model's own order, not assumed from the order of
    // saving, so the test holds however the entries are sorted.
    EXPECT_EQ(open.productID(), model->entries().front().id());
    EXPECT_EQ(open.productPicker()->currentText(), kit::qs(model->entries().front().product.name));
    open.productPicker()->setCurrentIndex(1);
    // QComboBox emits activated when a user picks an item, not for setCurrentIndex, so the test
    // emits it to stand in for the user. Without it a sheet listening for that signal wouldn't
    // notice the change.
    emit open.productPicker()->activated(1);
    EXPECT_EQ(open.productID(), model->entries()[1].id());
    EXPECT_NE(model->entries()[1].id(), model->entries()[0].id());
    static_cast<void>(second);

    AddIdeaSheet fixed(*model, product, RecommendationStatus::proposed, "", std::nullopt);
    // A fixed product means the picker isn't made at all, so callers must test the pointer for
    // null.
    EXPECT_EQ(fixed.productPicker(), nullptr);
    EXPECT_EQ(fixed.productID(), product);
}

TEST_F(IdeaSheets, AnEmptyPortfolioCanStillWriteItUpButAddsNothing) {
    // Takes away the one product the fixture saved. The checks that follow need the model to have
    // no entries.
    harness.store->deleteProduct(product);
    await(model->reload());
    ASSERT_TRUE(model->entries().empty());
    AddIdeaButton button(*model, std::nullopt, RecommendationStatus::proposed);
    EXPECT_FALSE(button.button()->isEnabled());

    AddIdeaSheet sheet(*model, std::nullopt, RecommendationStatus::proposed, "", std::nullopt);
    sheet.show();
    EXPECT_EQ(sheet.productPicker()->count(), 0);
    typeIdeaText(sheet.ideaField(), QStringLiteral("Offline maps"));
    EXPECT_FALSE(sheet.refineButton()->isEnabled());
    // Writing up needs no product, so it works even though refining is disabled for lack of one.
    sheet.writeItMyselfButton()->click();
    ASSERT_TRUE(sheet.isReviewing());
    // Called directly, not through the add button, so that the method itself is tried without a
    // product. It has to leave the sheet open and the store empty.
    sheet.addIdea();
    drain(*model);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(storedRecommendations().empty());

    // A product arriving enables the button.
    harness.store->saveProduct(ProductDraft{"Summit", "Peaks", {}}, std::nullopt, testNow);
    await(model->reload());
    // This is the button made while the portfolio was empty. It follows the model's reload by
    // itself and needn't be made again.
    EXPECT_TRUE(button.button()->isEnabled());
}

TEST_F(IdeaSheets, TheButtonOpensTheSheetThroughTheWindowWithItsProductAndColumn) {
    // The window has to exist before the button is clicked. The button knows only the model, and
    // the window, made on the same model, is what puts the sheet up.
    MainWindow window(*model);
    window.show();
    AddIdeaButton parkedLog(*model, std::nullopt, RecommendationStatus::parked);
    parkedLog.button()->click();
    // dynamic_cast gives null both when no sheet is up and when another kind of sheet is, so the
    // assertion below covers both cases.
    auto* sheet = dynamic_cast<AddIdeaSheet*>(window.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->destination(), RecommendationStatus::parked);
    EXPECT_NE(sheet->productPicker(), nullptr);
    EXPECT_TRUE(sheet->ideaField()->toPlainText().isEmpty());
    // Escape has to clear the model's editor as well as close the sheet. The same check follows
    // the Cancel button further down, so both ways out are covered.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(model->editor().has_value());

    AddIdeaButton beside(*model, product, RecommendationStatus::proposed);
    beside.button()->click();
    // The same variable is set again because the click brings up a new sheet. The pointer to the
    // closed one mustn't be used after this.
    sheet = dynamic_cast<AddIdeaSheet*>(window.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->productPicker(), nullptr);
    EXPECT_EQ(sheet->productID(), product);
    EXPECT_EQ(sheet->destination(), RecommendationStatus::proposed);
    sheet->cancelButton()->click();
    EXPECT_FALSE(model->editor().has_value());
    EXPECT_TRUE(storedRecommendations().empty());
}

TEST_F(IdeaSheets, AProductWithoutAnEUAnswerIsAskedFirstAndTheAnswerGoesOnTheProduct) {
    AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "Offline maps", std::nullopt);
    sheet.show();
    sheet.writeItMyself();
    ASSERT_TRUE(sheet.needsProductMarket());
    EXPECT_TRUE(sheet.productMarketQuestion()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.productMarketQuestion()->text(), QStringLiteral("Will Trailmark be offered in the EU?"));
    EXPECT_FALSE(sheet.marketPicker()->isVisibleTo(&sheet));
    // No answer is preselected, so the owner has to choose one, and adding stays disabled until
    // that is done.
    for (EUMarket market : allCases<EUMarket>) EXPECT_FALSE(sheet.productMarketButton(market)->isChecked());
    EXPECT_FALSE(sheet.addButton()->isEnabled());

    sheet.productMarketButton(EUMarket::no)->click();
    ASSERT_TRUE(sheet.addButton()->isEnabled());
    // Scrolling to the bottom serves the snapshot, which should show the Markets section. The
    // checks after it don't depend on the position.
    QScrollBar* down = requireChild<QScrollArea>(sheet, QStringLiteral("form"))->verticalScrollBar();
    down->setValue(down->maximum());
    snapshot(QStringLiteral("add-idea-markets"));
    sheet.addButton()->click();
    sheet.addButton()->click(); // a second press adds nothing more
    drain(*model);

    EXPECT_FALSE(sheet.isVisible());
    // The answer belongs to the product. The idea's own euMarket stays empty, as checked below, so
    // it has no market of its own beside the product's.
    EXPECT_EQ(model->entry(product)->product.euMarket, EUMarket::no);
    const std::vector<Recommendation> ideas = storedRecommendations();
    ASSERT_EQ(ideas.size(), 1U);
    EXPECT_EQ(ideas[0].origin, RecommendationOrigin::ownerIdea);
    EXPECT_EQ(ideas[0].ownerIdea, "Offline maps");
    EXPECT_EQ(ideas[0].status, RecommendationStatus::proposed);
    EXPECT_FALSE(ideas[0].euMarket.has_value());
    EXPECT_FALSE(ideas[0].parkedPriority.has_value());
}

TEST_F(IdeaSheets, ADisabledAddIdeaSaysWhyAndATitleACardHasIsRefused) {
    // These cards are given to the model directly and never reach the store. The title check reads
    // the model's list, so that is enough for it.
    Recommendation card;
    card.id = Uuid::random();
    card.productID = product;
    card.title = "Offline maps";
    card.createdAt = testNow;
    Recommendation declined = card;
    declined.id = Uuid::random();
    declined.title = "Trail sharing";
    declined.status = RecommendationStatus::declined;
    model->setRecommendations({card, declined});
    // The title differs from the card's in case and in a trailing space, and still counts as the
    // same title.
    AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "offline MAPS ", std::nullopt);
    sheet.show();
    sheet.writeItMyself();
    // Gives an empty string while the label is hidden, so a text left over from an earlier state
    // isn't taken for a reason on show.
    const auto reason = [&] {
        return sheet.addBlockedLabel()->isVisibleTo(&sheet) ? sheet.addBlockedLabel()->text() : QString();
    };
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    // Two things block adding here, the title in use and the unanswered EU question. The title
    // comes first, and the question is named once the title is free.
    EXPECT_EQ(reason(), QStringLiteral("There is already a card with this title. Give this idea its own."));

    // A declined card's title is free again; the EU question far below is what is left.
    sheet.titleField()->setText(QStringLiteral("Trail sharing"));
    // setText alone doesn't emit textEdited, the signal for a user's typing, so the test sends it
    // for the sheet to read the new title.
    emit sheet.titleField()->textEdited(sheet.titleField()->text());
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_EQ(reason(), QStringLiteral("Answer the EU question under Markets first."));
    sheet.productMarketButton(EUMarket::no)->click();
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_EQ(reason(), QString());
    // The market has been answered by now, so the blank title is the one thing left to complain
    // about.
    sheet.titleField()->setText(QStringLiteral("  "));
    emit sheet.titleField()->textEdited(sheet.titleField()->text());
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_EQ(reason(), QStringLiteral("Give the idea a title."));
}

TEST_F(IdeaSheets, AnAnsweredProductOffersItsOwnMarketFirstAndAChoiceGoesOnTheIdea) {
    // Even "undecided" counts as an answer: the sheet doesn't put the question again and offers
    // the idea's own market picker instead.
    setMarket(product, EUMarket::undecided);
    AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "Offline maps", std::nullopt);
    sheet.show();
    sheet.writeItMyself();
    EXPECT_FALSE(sheet.productMarketQuestion()->isVisibleTo(&sheet));
    ASSERT_TRUE(sheet.marketPicker()->isVisibleTo(&sheet));
    // The first entry quotes the product's answer and the other three are explicit choices. "Not
    // decided yet" thus appears twice, once as the product's answer and once as the idea's own.
    const QStringList options = {QStringLiteral("Same as the product (Not decided yet)"),
                                 QStringLiteral("Yes, in the EU"), QStringLiteral("Not decided yet"),
                                 QStringLiteral("No, not in the EU")};
    ASSERT_EQ(sheet.marketPicker()->count(), options.size());
    for (int i = 0; i < options.size(); ++i) EXPECT_EQ(sheet.marketPicker()->itemText(i), options[i]);
    EXPECT_EQ(sheet.marketPicker()->currentIndex(), 0);

    // Parked: the priority picker shows, starting at Medium.
    EXPECT_FALSE(sheet.parkedPriorityRow()->isVisibleTo(&sheet));
    sheet.columnButton(RecommendationStatus::parked)->click();
    ASSERT_TRUE(sheet.parkedPriorityRow()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.parkedPriorityPicker()->currentText(), QStringLiteral("Medium"));
    // Index 2 is High, as the stored priority shows at the end. The picker began at Medium, so a
    // choice that wasn't passed on would be stored as the wrong value.
    sheet.parkedPriorityPicker()->setCurrentIndex(2);
    emit sheet.parkedPriorityPicker()->activated(2);
    // Index 1 is "Yes, in the EU". It is stored on the idea, while the product keeps its undecided
    // answer.
    sheet.marketPicker()->setCurrentIndex(1);
    emit sheet.marketPicker()->activated(1);
    sheet.titleField()->setText(QString());
    emit sheet.titleField()->textEdited(QString());
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    // The spaces around the title are there on purpose: the field accepts them, and the stored
    // title comes out trimmed.
    sheet.titleField()->setText(QStringLiteral("  Offline trail maps "));
    emit sheet.titleField()->textEdited(sheet.titleField()->text());
    ASSERT_TRUE(sheet.addButton()->isEnabled());
    QTest::keyClick(sheet.titleField(), Qt::Key_Return); // Return adds
    drain(*model);

    EXPECT_FALSE(sheet.isVisible());
    const std::vector<Recommendation> ideas = storedRecommendations();
    ASSERT_EQ(ideas.size(), 1U);
    EXPECT_EQ(ideas[0].title, "Offline trail maps");
    EXPECT_EQ(ideas[0].status, RecommendationStatus::parked);
    EXPECT_EQ(ideas[0].parkedPriority, RatingLevel::high);
    EXPECT_EQ(ideas[0].euMarket, EUMarket::yes);
    EXPECT_EQ(model->entry(product)->product.euMarket, EUMarket::undecided);
}

TEST_F(IdeaSheets, ScrollingOverAPickerScrollsTheFormAndLeavesTheChoice) {
    AddIdeaSheet sheet(*model, product, RecommendationStatus::proposed, "Offline maps", std::nullopt);
    sheet.show();
    sheet.writeItMyself();
    // The layout has to run before the form's scroll range is known. Without this the check that
    // there is something to scroll could see a maximum of 0.
    QCoreApplication::processEvents();
    QScrollBar* down = requireChild<QScrollArea>(sheet, QStringLiteral("form"))->verticalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    ASSERT_EQ(down->value(), 0);
    QComboBox* kind = sheet.kindPicker();
    const QPoint centre = kind->rect().center();
    // An angle delta of -120 is one notch of an ordinary wheel, turned down. A plain QComboBox
    // would take it and step to the next item, so the sheet's pickers have to pass it on to the
    // scroll area.
    QWheelEvent wheel(centre, kind->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(kind, &wheel);
    EXPECT_EQ(kind->currentText(), QStringLiteral("New capability"));
    // The draft is checked as well as the picker's text, since either could change without the
    // other.
    EXPECT_EQ(sheet.refined()->kind, RecommendationKind::newCapability);
    EXPECT_GT(down->value(), 0);
    // A long title shows from its start.
    EXPECT_EQ(sheet.titleField()->cursorPosition(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Adjust

TEST_F(IdeaSheets, TwoRevisionsThenUndoRestoreTheFirstRevision) {
    const Recommendation recommendation = stored("Offline maps");
    // This has to be in place before the sheet is made, because the sheet asks for the preview to
    // name where the notes will go. The provider, the mode and the model name all end up in the
    // line checked below.
    engines->previewAnswer = JobPreview{
        {JobDestination{AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan}),
                        std::string("Claude Sonnet"), std::nullopt}},
        std::nullopt};
    AdjustRecommendationSheet sheet(*model, recommendation);
    sheet.show();
    // The preview arrives as pending work, so the line is complete only once that work has run.
    drain(*model);
    EXPECT_EQ(sheet.lineLabel()->text(),
              QStringLiteral("Revise with AI sends your notes, this recommendation and the product's details to "
                             "Claude plan, Claude Sonnet."));
    EXPECT_FALSE(sheet.reviseButton()->isEnabled()); // no notes yet
    EXPECT_FALSE(sheet.undoButton()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.assessment()->isVisibleTo(&sheet));
    // A copy of the draft as opened, to compare with what beforeRevision() holds after the first
    // revision.
    const RefinedIdea opened = sheet.draft();

    RefinedIdea first = aiDraft("First revision");
    RefinedIdea second = aiDraft("Second revision");
    second.overlapsWith = "Download map packs";
    // The order matters: the first press of Revise with AI takes the first answer and the second
    // press takes the other.
    engines->script(first);
    engines->script(second);

    typeIdeaText(sheet.notesField(), QStringLiteral("  only for paying customers "));
    ASSERT_TRUE(sheet.reviseButton()->isEnabled());
    sheet.reviseButton()->click();
    // Checked before drain(), while the revision is still running. Saving and the notes are locked
    // meanwhile, so nothing can be stored or changed under the job.
    EXPECT_TRUE(sheet.revisingLabel()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.saveAndAcceptButton()->isEnabled());
    EXPECT_FALSE(sheet.notesField()->isEnabled());
    drain(*model);
    EXPECT_EQ(sheet.draft(), first);
    // beforeRevision() holds the draft as it was before the latest revision. Here that is the
    // opened draft, and after the second revision it is the first one.
    EXPECT_EQ(sheet.beforeRevision(), opened);
    EXPECT_TRUE(sheet.undoButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.assessment()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.overlapLabel()->isVisibleTo(&sheet));

    // The notes are still in the field after a revision, so the button works again without more
    // typing, and both jobs carry the same notes.
    sheet.reviseButton()->click();
    drain(*model);
    EXPECT_EQ(sheet.draft(), second);
    EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("Second revision"));
    EXPECT_TRUE(sheet.overlapLabel()->isVisibleTo(&sheet));
    snapshot(QStringLiteral("adjust-sheet"));

    // Undo goes back one step and then empties beforeRevision(), so the button disappears. The
    // draft as first opened can't be reached by a second undo. No job is involved, so no drain()
    // is needed.
    sheet.undoButton()->click();
    EXPECT_EQ(sheet.draft(), first);
    EXPECT_EQ(sheet.titleField()->text(), QStringLiteral("First revision"));
    EXPECT_FALSE(sheet.overlapLabel()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.beforeRevision().has_value());
    EXPECT_FALSE(sheet.undoButton()->isVisibleTo(&sheet));
    EXPECT_EQ(engines->jobs(), (std::vector<std::string>{"revise:Offline maps|only for paying customers",
                                                         "revise:First revision|only for paying customers"}));
    EXPECT_TRUE(storedWithID(recommendation.id)->title == "Offline maps"); // nothing stored before a save
}

TEST_F(IdeaSheets, AFailedRevisionLeavesTheDraftAndSaysItCanBeEditedByHand) {
    const Recommendation recommendation = stored("Offline maps");
    engines->script(std::string("The connection timed out."));
    AdjustRecommendationSheet sheet(*model, recommendation);
    sheet.show();
    drain(*model);
    // previewAnswer was left at its default here, with no destination, so the line says no
    // connection is ready. The revise button still works, and the scripted failure then replaces
    // this line.
    EXPECT_EQ(sheet.lineLabel()->text(), QStringLiteral("No AI connection is ready, so edit it by hand. Check AI Usage."));
    const RefinedIdea opened = sheet.draft();
    typeIdeaText(sheet.notesField(), QStringLiteral("Shorter"));
    sheet.reviseButton()->click();
    drain(*model);
    // A failure replaces nothing, so the draft equals the opened one and there is nothing for an
    // undo button to restore.
    EXPECT_EQ(sheet.draft(), opened);
    EXPECT_EQ(sheet.lineLabel()->text(), QStringLiteral("The connection timed out. You can still edit it yourself."));
    EXPECT_EQ(sheet.lineLabel()->palette().color(QPalette::WindowText), kit::Palette::danger());
    EXPECT_FALSE(sheet.undoButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.saveAndAcceptButton()->isEnabled());
}

TEST_F(IdeaSheets, SavingAndAcceptingAParkedRecommendationStoresTheAdjustmentAccepted) {
    // Starts from a parked recommendation so that accepting has a priority, a note and a time to
    // clear.
    const Recommendation recommendation = stored("Offline maps", RecommendationStatus::parked);
    AdjustRecommendationSheet sheet(*model, recommendation);
    sheet.show();
    ASSERT_NE(sheet.saveAndAcceptButton(), nullptr);
    EXPECT_TRUE(sheet.saveAndAcceptButton()->isDefault());
    EXPECT_FALSE(sheet.saveButton()->isDefault());
    // A null pointer, not a hidden widget: the section isn't made for a recommendation that hasn't
    // been adjusted yet.
    EXPECT_EQ(sheet.firstSuggestionSection(), nullptr);

    // A blank title or proposed change disables both saves.
    sheet.titleField()->setText(QStringLiteral("   "));
    // The signal has to be sent by hand, as setText doesn't emit textEdited. Until it is sent, a
    // sheet that listens for it works from the title before.
    emit sheet.titleField()->textEdited(sheet.titleField()->text());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_FALSE(sheet.saveAndAcceptButton()->isEnabled());
    sheet.titleField()->setText(QStringLiteral("Offline trail maps"));
    emit sheet.titleField()->textEdited(sheet.titleField()->text());
    // A lone line break is blank too. The title is valid by now, so the proposed change is what
    // keeps saving disabled.
    typeIdeaText(sheet.proposedChangeField(), QStringLiteral("\n"));
    EXPECT_FALSE(sheet.saveAndAcceptButton()->isEnabled());
    typeIdeaText(sheet.proposedChangeField(), QStringLiteral("Keep the maps of a planned route"));
    typeIdeaText(sheet.notesField(), QStringLiteral("  Only for paying customers  "));
    ASSERT_TRUE(sheet.saveAndAcceptButton()->isEnabled());
    sheet.saveAndAcceptButton()->click();
    // A second press before the save has finished, as in a double click. The result checked below
    // has to be that of a single save.
    sheet.saveAndAcceptButton()->click();
    drain(*model);

    EXPECT_FALSE(sheet.isVisible());
    const std::optional<Recommendation> saved = storedWithID(recommendation.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "Offline trail maps");
    EXPECT_EQ(saved->proposedChange, "Keep the maps of a planned route");
    EXPECT_EQ(saved->status, RecommendationStatus::accepted);
    EXPECT_FALSE(saved->parkedPriority.has_value());
    EXPECT_FALSE(saved->parkedNote.has_value());
    EXPECT_FALSE(saved->parkedAt.has_value());
    // The notes are kept as ownerContext even though no AI revision was run, with the spaces
    // around them removed.
    EXPECT_EQ(saved->ownerContext, "Only for paying customers");
    // This is the recommendation as it stood before the edit: its title, an empty line, then its
    // proposed change. The edited texts go into the record's own fields.
    EXPECT_EQ(saved->originalSuggestion, "Offline maps\n\nKeep the planned route's maps on the device");

    // Adjusted once, the next opening shows the first suggestion.
    AdjustRecommendationSheet again(*model, *saved);
    ASSERT_NE(again.firstSuggestionSection(), nullptr);
    EXPECT_EQ(requireChild<QLabel>(again.firstSuggestionSection(), QStringLiteral("firstSuggestionText"))->text(),
              QStringLiteral("Offline maps\n\nKeep the planned route's maps on the device"));
    EXPECT_EQ(again.saveAndAcceptButton(), nullptr); // accepted: only Save
    EXPECT_TRUE(again.saveButton()->isDefault());
    EXPECT_EQ(again.notesField()->toPlainText(), QStringLiteral("Only for paying customers"));
}

// ---------------------------------------------------------------------------------------------------------
// Decline

TEST_F(IdeaSheets, TheDeclineSheetListsAtMostThreeAndCountsTheRest) {
    struct Case {
        std::size_t count;
        QString title;
        // Empty means the sheet makes no label for the rest, in which case moreLabel() is null.
        std::optional<QString> more;
    };
    // Three titles are listed at most, so 4 leaves 1 and 10 leaves 7. A single item gets a title
    // without a number, while 0 is worded like the larger counts.
    const std::vector<Case> cases = {
        {1, QStringLiteral("Decline this recommendation"), std::nullopt},
        {3, QStringLiteral("Decline 3 recommendations"), std::nullopt},
        {4, QStringLiteral("Decline 4 recommendations"), QStringLiteral("and 1 more")},
        {10, QStringLiteral("Decline 10 recommendations"), QStringLiteral("and 7 more")},
        {0, QStringLiteral("Decline 0 recommendations"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<Recommendation> items;
        for (std::size_t i = 0; i < c.count; ++i)
            items.push_back(sampleRecommendation(product, "Idea " + std::to_string(i + 1), testNow));
        DeclineSheet sheet(*model, items);
        EXPECT_EQ(sheet.titleLabel()->text(), c.title);
        std::vector<QString> expected;
        for (std::size_t i = 0; i < c.count && i < 3; ++i) expected.push_back(QStringLiteral("Idea %1").arg(i + 1));
        EXPECT_EQ(sheet.listedTitles(), expected);
        // Turns the label pointer into an optional text, so a missing label and a wrong text both
        // fail against the expected value.
        EXPECT_EQ(sheet.moreLabel() ? std::optional<QString>(sheet.moreLabel()->text()) : std::nullopt, c.more);
        EXPECT_EQ(sheet.reason(), DeclineReason::disagree);
        EXPECT_TRUE(sheet.reasonButton(DeclineReason::disagree)->isChecked());
        EXPECT_EQ(sheet.explanationLabel()->text(), QStringLiteral("This is wrong for the product."));
    }
}

TEST_F(IdeaSheets, DecliningFourFromTheSelectionBarAsAlreadyBuiltAddsTheirCapabilities) {
    std::vector<Recommendation> chosen;
    for (const char* title : {"Offline maps", "Trail journal", "Share a route", "Weather alerts"})
        chosen.push_back(stored(title));
    MainWindow window(*model);
    window.resize(1280, 860);
    window.show();
    AppModel::IDSet selection;
    for (const Recommendation& r : chosen) selection.insert(r.id);
    model->setSelection(selection);
    // One of the four is also open as the selected recommendation, so the test can see that
    // declining clears that as well as the ticked selection.
    model->setSelectedRecommendation(chosen[1]);
    // Lets the window react to the new selection before its selection bar is looked up.
    QCoreApplication::processEvents();

    auto* declineButton = requireChild<QPushButton>(window, QStringLiteral("selectionDecline"));
    ASSERT_TRUE(declineButton->isVisible());
    declineButton->click();
    auto* sheet = dynamic_cast<DeclineSheet*>(window.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Decline 4 recommendations"));
    EXPECT_EQ(sheet->listedTitles().size(), 3U);
    ASSERT_NE(sheet->moreLabel(), nullptr);
    EXPECT_EQ(sheet->moreLabel()->text(), QStringLiteral("and 1 more"));
    snapshot(QStringLiteral("decline-sheet"));

    sheet->reasonButton(DeclineReason::alreadyBuilt)->click();
    EXPECT_EQ(sheet->explanationLabel()->text(),
              QStringLiteral("The product already does this. It'll be added to what Brackenwright knows exists."));
    // A note of white space alone is stored as no note, as checked on each record below.
    typeIdeaText(sheet->noteField(), QStringLiteral(" \n  "));
    sheet->declineButton()->click();
    // A second press has to change nothing. Exactly four capabilities are expected below, so one
    // declined twice and added twice would show.
    sheet->declineButton()->click();
    drain(*model);

    EXPECT_EQ(window.sheets().currentSheet(), nullptr);
    EXPECT_FALSE(model->editor().has_value());
    // Declining clears both the ticks and the open recommendation, since neither should keep
    // pointing at cards that have been declined.
    EXPECT_TRUE(model->selection().empty());
    EXPECT_FALSE(model->selectedRecommendation().has_value());
    for (const Recommendation& r : chosen) {
        const std::optional<Recommendation> now = storedWithID(r.id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->status, RecommendationStatus::declined);
        EXPECT_EQ(now->declineReason, DeclineReason::alreadyBuilt);
        EXPECT_FALSE(now->declineNote.has_value());
    }
    const std::vector<ProductCapability> capabilities = model->entry(product)->capabilities;
    ASSERT_EQ(capabilities.size(), 4U);
    // Titles are compared as a set because the order in which the capabilities come back isn't
    // part of what is tested.
    std::set<std::string> titles;
    for (const ProductCapability& capability : capabilities) {
        titles.insert(capability.title);
        EXPECT_EQ(capability.source, CapabilitySource::owner);
        EXPECT_EQ(capability.status, CapabilityStatus::built);
        EXPECT_EQ(capability.detail, "Keep the planned route's maps on the device"); // the proposed change
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Offline maps", "Trail journal", "Share a route", "Weather alerts"}));
}

// Tick a card, Decline… in the selection bar, Decline in its sheet: the focus comes back to the board, on the
// declined card's neighbour, not to a sidebar row (where the next Space would open that product).
TEST_F(IdeaSheets, DecliningFromTheSelectionBarLeavesTheFocusOnTheBoard) {
    const Recommendation first = stored("Offline maps");
    // The card in the middle is the one declined, so it has a neighbour on either side and the
    // focus may go to either.
    const Recommendation second = stored("Trail journal");
    const Recommendation third = stored("Share a route");
    MainWindow window(*model);
    window.resize(1280, 860);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() reports the focus of the active window, and a window becomes
    // active only some time after it is asked to. Focus checks without this wait could fail by
    // timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    model->setRoute(Route::product(product));
    drain(*model);
    // The product's board: a card has the same name on the Decisions screen kept behind it.
    QWidget& page = *window.currentScreen();
    auto* card = requireChild<QWidget>(page, QStringLiteral("card-") + QString::fromStdString(second.id.text()));
    auto* tick = requireChild<QAbstractButton>(card, QStringLiteral("selectionCheckbox"));
    tick->setFocus(Qt::MouseFocusReason); // as the click on it does
    tick->click();
    QCoreApplication::processEvents();
    auto* declineButton = requireChild<QPushButton>(window, QStringLiteral("selectionDecline"));
    ASSERT_TRUE(declineButton->isVisible());
    // A mouse click would move the focus to the button, which click() doesn't do. Setting it by
    // hand gives the sheet the same starting point as a real press.
    declineButton->setFocus(Qt::MouseFocusReason);
    declineButton->click();
    auto* sheet = dynamic_cast<DeclineSheet*>(window.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    // The sheet has to be the active window, so that closing it really makes the focus return to
    // the main window, which is what the test is about.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }));
    sheet->declineButton()->setFocus(Qt::MouseFocusReason);
    sheet->declineButton()->click();
    drain(*model);
    ASSERT_EQ(window.sheets().currentSheet(), nullptr);
    ASSERT_EQ(storedWithID(second.id)->status, RecommendationStatus::declined);
    window.activateWindow(); // as the window manager does once the sheet is gone
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    std::set<std::string> neighbours;
    for (const Recommendation& r : {first, third}) {
        // The focus may be on the card itself or on something inside it. isAncestorOf is false for
        // the widget itself, so both conditions are needed.
        QWidget* other = requireChild<QWidget>(page, QStringLiteral("card-") + QString::fromStdString(r.id.text()));
        if (other == focused || other->isAncestorOf(focused)) neighbours.insert(r.title);
    }
    EXPECT_EQ(neighbours.size(), 1u) << "the focus is on " << focused->metaObject()->className() << " "
                                     << focused->objectName().toStdString();
}

// On the Decisions screen: open the first card, decide on it in the inspector (Accept, or Adjust… and Save and
// Accept in its sheet), Escape. The card has left; the focus is on its neighbour's card, shown as focused, where
// Space opens it, never on a widget that shows no focus and takes no key.
void IdeaSheets::decideInTheInspectorThenEscape(bool adjust) {
    {
        // With two cards, deciding on the first leaves exactly one, so there is a single right
        // place for the focus.
        const Recommendation first = stored("Offline maps");
        const Recommendation second = stored("Share a route");
        MainWindow window(*model);
        window.resize(1280, 860);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        model->setRoute(Route::decisions());
        drain(*model);
        // On the screen on show: a page made ahead of its first visit has cards of the same names.
        const auto cardOf = [&](const Recommendation& r) {
            // Looks the card up afresh on each call, so no pointer is kept across the reloads that
            // accepting brings. It gives null when the card isn't on the current screen.
            return window.currentScreen()->findChild<QWidget*>(QStringLiteral("card-") + QString::fromStdString(r.id.text()));
        };
        QWidget* firstCard = cardOf(first);
        ASSERT_NE(firstCard, nullptr);
        // Qt::TabFocusReason makes this count as keyboard focus, the way someone who goes on to
        // press Space would have reached the card.
        firstCard->setFocus(Qt::TabFocusReason);
        QTest::keyClick(firstCard, Qt::Key_Space); // opens the inspector
        drain(*model);
        ASSERT_TRUE(model->selectedRecommendation().has_value());
        ASSERT_EQ(model->selectedRecommendation()->id, first.id);
        if (adjust) {
            auto* adjustButton = requireChild<QPushButton>(window, QStringLiteral("adjust"));
            adjustButton->setFocus(Qt::MouseFocusReason);
            adjustButton->click();
            auto* sheet = dynamic_cast<AdjustRecommendationSheet*>(window.sheets().currentSheet());
            ASSERT_NE(sheet, nullptr);
            sheet->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }));
            // The adjustment consists of the notes alone. The title and proposed change stay as
            // they were, and that is enough to save and accept.
            typeIdeaText(sheet->notesField(), QStringLiteral("Only the planned route."));
            sheet->saveAndAcceptButton()->setFocus(Qt::MouseFocusReason);
            sheet->saveAndAcceptButton()->click();
            drain(*model);
            ASSERT_EQ(window.sheets().currentSheet(), nullptr);
            window.activateWindow(); // as the window manager does once the sheet is gone
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        } else {
            auto* acceptButton = requireChild<QPushButton>(window, QStringLiteral("accept"));
            acceptButton->setFocus(Qt::MouseFocusReason);
            acceptButton->click();
            drain(*model);
        }
        // Makes sure the decision reached the store before the focus is looked at. Otherwise the
        // card might still be there and the focus check would prove nothing.
        ASSERT_EQ(storedWithID(first.id)->status, RecommendationStatus::accepted);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Escape goes to whichever widget has the focus after the decision, as a real key press
        // would, and not to a widget chosen by the test.
        QTest::keyClick(focused, Qt::Key_Escape);
        drain(*model);
        // Read again because Escape moves the focus; the earlier pointer names the widget that had
        // it before.
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused, cardOf(second)) << "the focus is on " << focused->metaObject()->className() << " "
                                           << focused->objectName().toStdString();
        // Space opens the card that has the focus.
        QTest::keyClick(focused, Qt::Key_Space);
        drain(*model);
        ASSERT_TRUE(model->selectedRecommendation().has_value());
        EXPECT_EQ(model->selectedRecommendation()->id, second.id);
    }
}

TEST_F(IdeaSheets, AfterAcceptInTheInspectorEscapeLeavesTheFocusOnTheNeighboursCard) {
    // An ASSERT in the helper returns from the helper alone, not from the test. Nothing that
    // relies on its success should be added after this call.
    decideInTheInspectorThenEscape(false);
}

TEST_F(IdeaSheets, AfterSaveAndAcceptOfAnAdjustmentEscapeLeavesTheFocusOnTheNeighboursCard) {
    decideInTheInspectorThenEscape(true);
}

TEST_F(IdeaSheets, CancellingTheDeclineSheetChangesNothing) {
    const Recommendation recommendation = stored("Offline maps");
    MainWindow window(*model);
    window.show();
    // Ticks the card and opens the editor directly on the model, so the test has both a selection
    // and a sheet without clicking through the board.
    model->setSelection(AppModel::IDSet{recommendation.id});
    model->setEditor(Editor::decline({recommendation}));
    auto* sheet = dynamic_cast<DeclineSheet*>(window.sheets().currentSheet());
    ASSERT_NE(sheet, nullptr);
    typeIdeaText(sheet->noteField(), QStringLiteral("Not now"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    drain(*model);
    EXPECT_EQ(window.sheets().currentSheet(), nullptr);
    EXPECT_EQ(storedWithID(recommendation.id)->status, RecommendationStatus::proposed);
    // Cancelling keeps the card ticked, whereas declining clears the selection.
    EXPECT_EQ(model->selection(), AppModel::IDSet{recommendation.id});
}

TEST_F(IdeaSheets, DecliningWithoutTouchingAnythingDisagreesWithNoNote) {
    const Recommendation recommendation = stored("Offline maps");
    DeclineSheet sheet(*model, {recommendation});
    sheet.show();
    // The key goes to the sheet itself, with no field in between, so it presses the default button
    // with the preselected reason.
    QTest::keyClick(&sheet, Qt::Key_Return);
    drain(*model);
    EXPECT_FALSE(sheet.isVisible());
    const std::optional<Recommendation> now = storedWithID(recommendation.id);
    EXPECT_EQ(now->status, RecommendationStatus::declined);
    EXPECT_EQ(now->declineReason, DeclineReason::disagree);
    EXPECT_FALSE(now->declineNote.has_value());
    // Disagreeing adds nothing to what the product is known to do. Of the reasons tried in these
    // tests, alreadyBuilt is the one that adds capabilities.
    EXPECT_TRUE(model->entry(product)->capabilities.empty());
}

TEST_F(IdeaSheets, ReturnInTheNoteIsANewLineAndControlReturnDeclines) {
    const Recommendation recommendation = stored("Offline maps");
    DeclineSheet sheet(*model, {recommendation});
    sheet.show();
    sheet.noteField()->setFocus();
    QTest::keyClicks(sheet.noteField(), QStringLiteral("Accounts"));
    // In the note, Return belongs to the text, so it mustn't reach the default button. Control and
    // Return together are the way to decline from there.
    QTest::keyClick(sheet.noteField(), Qt::Key_Return);
    QTest::keyClicks(sheet.noteField(), QStringLiteral("are out"));
    EXPECT_EQ(sheet.noteField()->toPlainText(), QStringLiteral("Accounts\nare out"));
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(sheet.noteField(), Qt::Key_Return, Qt::ControlModifier);
    drain(*model);
    EXPECT_FALSE(sheet.isVisible());
    // Trimming a note takes nothing from its inside, so the line break is stored as typed.
    EXPECT_EQ(storedWithID(recommendation.id)->declineNote, "Accounts\nare out");
}

// ---------------------------------------------------------------------------------------------------------
// The assessment box and the idea panel

TEST_F(IdeaSheets, TheAssessmentColoursFollowFitAndRisk) {
    struct Case {
        RatingLevel fit;
        RatingLevel risk;
        QString fitText;
        QColor fitColour;
        QString riskText;
        QColor riskColour;
    };
    using kit::Palette::attention;
    using kit::Palette::danger;
    using kit::Palette::positive;
    // The two scales run opposite ways: a high fit is positive and a high risk is danger, and the
    // reverse for low. Medium gets the attention colour in both.
    const std::vector<Case> cases = {
        {RatingLevel::high, RatingLevel::high, QStringLiteral("Strong fit"), positive(), QStringLiteral("High risk"),
         danger()},
        {RatingLevel::low, RatingLevel::low, QStringLiteral("Weak fit"), danger(), QStringLiteral("Low risk"),
         positive()},
        {RatingLevel::medium, RatingLevel::medium, QStringLiteral("Partial fit"), attention(),
         QStringLiteral("Medium risk"), attention()},
    };
    // The box has no parent, so it is a window of its own and has to be shown before isVisible()
    // can be true for it or its children.
    IdeaAssessment box;
    box.show();
    for (const Case& c : cases) {
        box.setAssessment(c.fit, c.risk, "Candid.", {"One", "Two"});
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(box.fitTag()->spec().text, c.fitText);
        EXPECT_EQ(box.fitTag()->spec().foreground, c.fitColour);
        // The background is the text colour at an opacity of 0.16, so it changes along with the
        // rating and needs no colour of its own.
        EXPECT_EQ(box.fitTag()->spec().background, kit::Palette::withOpacity(c.fitColour, 0.16));
        EXPECT_EQ(box.riskTag()->spec().text, c.riskText);
        EXPECT_EQ(box.riskTag()->spec().foreground, c.riskColour);
        // The symbol takes the colour of the risk, not of the fit. The first case tells them
        // apart, with a strong fit and a high risk.
        EXPECT_EQ(box.symbolColour(), c.riskColour);
        EXPECT_EQ(box.riskTexts(), (std::vector<QString>{QStringLiteral("One"), QStringLiteral("Two")}));
    }
    // The same box is used again, so the two risks from the last case have to be cleared. An empty
    // assessment text doesn't hide its label.
    box.setAssessment(RatingLevel::high, RatingLevel::low, "", {});
    EXPECT_TRUE(box.riskTexts().empty());
    EXPECT_TRUE(box.assessmentLabel()->isVisible());
    // Without a risk rating the whole box hides, even though a fit, a text and a risk are given.
    box.setAssessment(RatingLevel::high, std::nullopt, "Candid.", {"One"});
    EXPECT_FALSE(box.isVisible());
}

TEST_F(IdeaSheets, TheIdeaPanelShowsOnlyTheBlocksARecommendationHas) {
    // Lists the blocks on show by object name, in the order of this array and with the assessment
    // last. Expected lists have to follow that order. A block that was never made and one that is
    // hidden both count as not shown.
    const auto shown = [](const IdeaViewPanel& panel) {
        std::vector<QString> names;
        for (const char* name : {"mayAlreadyExist", "buildsOn", "growthBlock", "cheapestTest", "howToMeasure",
                                 "yourNotes", "firstSuggestedAs", "yourOriginalIdea"}) {
            const auto* block = panel.findChild<QWidget*>(QString::fromLatin1(name));
            if (block && block->isVisibleTo(&panel)) names.push_back(QString::fromLatin1(name));
        }
        if (panel.assessment()->isVisibleTo(&panel)) names.push_back(QStringLiteral("assessment"));
        return names;
    };
    Recommendation base = sampleRecommendation(product, "Offline maps", testNow);
    IdeaViewPanel panel;
    panel.show();

    Recommendation built = base;
    built.possiblyBuilt = "Offline packs exist";
    panel.setRecommendation(built);
    EXPECT_EQ(shown(panel), std::vector<QString>{QStringLiteral("mayAlreadyExist")});
    // The hint that something may already exist helps in deciding, so it is gone once the
    // recommendation is accepted, although the field is still filled in.
    built.status = RecommendationStatus::accepted;
    panel.setRecommendation(built);
    EXPECT_TRUE(shown(panel).empty());
    EXPECT_FALSE(panel.hasContent());

    Recommendation growth = base;
    growth.origin = RecommendationOrigin::growthResearch;
    // An empty string counts the same as a missing value. The origin alone brings up no growth
    // block; it appears once one of its texts has something in it.
    growth.cheapestTest = "";
    panel.setRecommendation(growth);
    EXPECT_TRUE(shown(panel).empty());
    growth.howToMeasure = "Installs per week";
    panel.setRecommendation(growth);
    EXPECT_EQ(shown(panel), (std::vector<QString>{QStringLiteral("growthBlock"), QStringLiteral("howToMeasure")}));

    Recommendation own = base;
    own.origin = RecommendationOrigin::ownerIdea;
    own.ownerIdea = "maps offline pls";
    own.ownerContext = "Paying users";
    own.originalSuggestion = "Offline maps\n\nKeep them";
    // The same panel is used for each recommendation in turn, so every call also has to hide what
    // the one before it showed.
    panel.setRecommendation(own);
    EXPECT_EQ(shown(panel), (std::vector<QString>{QStringLiteral("yourNotes"), QStringLiteral("firstSuggestedAs"),
                                                 QStringLiteral("yourOriginalIdea")}));
    // Fit and risk are set together because the box needs both. No assessment text is set, so its
    // label is empty while the box shows.
    own.ideaFit = RatingLevel::medium;
    own.ideaRisk = RatingLevel::low;
    panel.setRecommendation(own);
    // back() is the assessment because the helper adds that name after all the others.
    EXPECT_EQ(shown(panel).back(), QStringLiteral("assessment"));
    EXPECT_EQ(panel.assessment()->assessmentLabel()->text(), QString());

    Recommendation researched = base;
    researched.ideaFit = RatingLevel::high;
    panel.setRecommendation(researched); // a fit without a risk shows nothing
    EXPECT_TRUE(shown(panel).empty());
    researched.ideaRisk = RatingLevel::high;
    researched.ideaAssessment = "Strong";
    panel.setRecommendation(researched);
    EXPECT_EQ(shown(panel), std::vector<QString>{QStringLiteral("assessment")});
}

// ---------------------------------------------------------------------------------------------------------
// The capability inventory's own state and actions

TEST_F(IdeaSheets, TheInventoryOffersRefreshOnlyWithAFolderAndOwnsUpToWhatItKnows) {
    InventoryPanel panel(*model);
    // A copy of the model's entry, changed here and handed to the panel by hand. Neither the store
    // nor the model sees these edits, so each setEntry call tests one state of the panel.
    PortfolioEntry entry = *model->entry(product);
    panel.setEntry(entry);
    panel.show();
    EXPECT_FALSE(panel.refreshButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.unknownLabel()->text(), QStringLiteral("Brackenwright doesn't know what this product already does. "
                                                           "Add a code location above, then add the setup file."));

    // A capability the owner added: the text no longer says nothing is known.
    ProductCapability owned;
    owned.id = Uuid::random();
    owned.productID = product;
    owned.title = "Works offline";
    // The source matters: with the owner's capabilities alone, the text speaks of what was added
    // below, not of a product nothing is known about.
    owned.source = CapabilitySource::owner;
    owned.createdAt = testNow;
    entry.capabilities = {owned};
    panel.setEntry(entry);
    EXPECT_EQ(panel.unknownLabel()->text(), QStringLiteral("Brackenwright knows only what you added below. Add a code "
                                                           "location above, then add the setup file."));

    CodeLocation location;
    location.id = Uuid::random();
    location.productID = product;
    location.path = harness.path("app");
    location.createdAt = testNow;
    // The location changes two things at once: Refresh appears, and the text goes from asking for
    // a code location to explaining the setup file.
    entry.locations = {location};
    panel.setEntry(entry);
    EXPECT_TRUE(panel.refreshButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.unknownLabel()->text(), QStringLiteral("Brackenwright knows only what you added below. Add the "
                                                           "setup file to the project, then ask that project's coding "
                                                           "agent to follow it."));
}

TEST_F(IdeaSheets, TheSetupFileConfirmationFollowsTheLastFolderAndRemoveTakesACapabilityAway) {
    std::vector<CodeLocation> locations;
    for (const char* name : {"app", "site"}) {
        const std::filesystem::path folder = harness.path(name);
        // The folders have to exist on disk because adding the setup file really writes into them,
        // which the test checks by looking for the file.
        std::filesystem::create_directories(folder);
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = product;
        location.path = folder.string();
        location.createdAt = testNow;
        locations.push_back(location);
    }
    harness.store->saveCodeLocations(locations, std::nullopt);
    ProductCapability owned;
    owned.id = Uuid::random();
    owned.productID = product;
    owned.title = "Works offline";
    owned.source = CapabilitySource::owner;
    owned.createdAt = testNow;
    harness.store->saveCapability(owned);
    await(model->reload());

    InventoryPanel panel(*model);
    panel.setEntry(*model->entry(product));
    panel.show();
    // Both helpers search the panel anew each time, because a click changes which buttons and
    // confirmations show. A list kept from before a click would be out of date.
    const auto buttons = [&] { return shownChildren<QPushButton>(panel, QStringLiteral("addSetupFile")); };
    const auto confirmations = [&] { return shownChildren<QLabel>(panel, QStringLiteral("setupFileAdded")).size(); };
    ASSERT_EQ(buttons().size(), 2);
    EXPECT_EQ(confirmations(), 0U);

    buttons()[0]->click();
    // The panel remembers one folder, the last one added to. That folder shows the confirmation in
    // place of its button, so two folders leave one button.
    EXPECT_EQ(panel.addedTo(), locations[0].id);
    ASSERT_EQ(buttons().size(), 1);
    EXPECT_EQ(confirmations(), 1U);
    buttons()[0]->click(); // the other folder's button
    EXPECT_EQ(panel.addedTo(), locations[1].id);
    // There is again one button, but it is the first folder's: its confirmation has moved on to
    // the second folder and its button is back.
    ASSERT_EQ(buttons().size(), 1);
    EXPECT_EQ(confirmations(), 1U);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(locations[0].path) / "BRACKENWRIGHT_SETUP.md"));

    // Removing the owner's capability deletes it, without asking.
    QObject::connect(model, &AppModel::entriesChanged, &panel, [&] { panel.setEntry(*model->entry(product)); });
    // The connection made just before gives the panel a fresh entry whenever the model's entries
    // change. Without it the panel would keep showing the entry it was given. The panel is also
    // the connection's context object, so the connection ends when the panel is destroyed.
    auto* remove = requireChild<QPushButton>(panel, QStringLiteral("removeCapability"));
    remove->click();
    drain(*model);
    EXPECT_TRUE(model->entry(product)->capabilities.empty());
    // Widgets released with deleteLater() stay children of the panel until their DeferredDelete
    // event is handled. Sending those events now lets findChildren see the final state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.findChildren<QPushButton*>(QStringLiteral("removeCapability")).isEmpty());
    // Being given a new entry doesn't make the panel forget which folder was confirmed last.
    EXPECT_EQ(panel.addedTo(), locations[1].id);
}

TEST_F(IdeaSheets, TheInventoryKeepsItsWidgetsAndFocusWhenAReloadChangesOneCapability) {
    CodeLocation location;
    location.id = Uuid::random();
    location.productID = product;
    location.path = harness.path("app");
    location.createdAt = testNow;
    // Creates the folder that the location names, so this panel has a code location that is really
    // there.
    std::filesystem::create_directories(location.path);
    harness.store->saveCodeLocations({location}, std::nullopt);
    std::vector<ProductCapability> capabilities;
    for (const char* title : {"Works offline", "Syncs between devices"}) {
        ProductCapability capability;
        capability.id = Uuid::random();
        capability.productID = product;
        capability.title = title;
        capability.source = CapabilitySource::owner;
        capability.createdAt = testNow;
        harness.store->saveCapability(capability);
        capabilities.push_back(capability);
    }
    await(model->reload());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The panel is a child of the window, which is a local variable and deletes it, so the test
    // doesn't. A window is needed at all because hasFocus() depends on an active one.
    auto* panel = new InventoryPanel(*model, &window);
    layout->addWidget(panel);
    panel->setEntry(*model->entry(product));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto titles = [&] { return shownChildren<QLabel>(*panel, QStringLiteral("capabilityTitle")); };
    // Keeps the label pointers, not their texts. Comparing them later shows whether the rows
    // themselves survived, since rows made anew would be different objects.
    const QList<QLabel*> before = titles();
    ASSERT_EQ(before.size(), 2);
    const QList<QPushButton*> adds = shownChildren<QPushButton>(*panel, QStringLiteral("addSetupFile"));
    ASSERT_EQ(adds.size(), 1);
    const QList<QPushButton*> removes = shownChildren<QPushButton>(*panel, QStringLiteral("removeCapability"));
    ASSERT_EQ(removes.size(), 2);
    // The focus goes on the first row, which belongs to capabilities[0]. The test then renames and
    // dismisses capabilities[1], so the focused row should be left alone both times.
    removes.front()->setFocus();
    ASSERT_TRUE(removes.front()->hasFocus());

    // One capability is renamed: the same rows, buttons and focus, and the new title in the same label.
    ProductCapability renamed = capabilities[1];
    renamed.title = "Syncs across devices";
    harness.store->saveCapability(renamed);
    await(model->reload());
    panel->setEntry(*model->entry(product));
    // Equal lists of pointers mean the same labels in the same order. A panel that cleared its
    // rows and built them again would lose the focus too.
    EXPECT_EQ(titles(), before);
    EXPECT_EQ(shownChildren<QPushButton>(*panel, QStringLiteral("addSetupFile")), adds);
    EXPECT_EQ(shownChildren<QPushButton>(*panel, QStringLiteral("removeCapability")), removes);
    EXPECT_TRUE(removes.front()->hasFocus());
    QStringList shown;
    // The new title is searched for among the texts, so this check doesn't depend on which row
    // holds it.
    for (QLabel* title : titles()) shown << title->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Syncs across devices"))) << shown.join(u", ").toStdString();

    // The other one goes: its row leaves, the focused row stays.
    harness.store->dismissCapability(capabilities[1]);
    await(model->reload());
    panel->setEntry(*model->entry(product));
    // The row that was dropped may still be waiting for its deferred deletion, so that is carried
    // out before the rows are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The label left over is the very one that was first at the start, so the removal didn't
    // rebuild the row that stayed.
    EXPECT_EQ(titles(), QList<QLabel*>{before.front()});
    EXPECT_TRUE(removes.front()->hasFocus());
}

} // namespace
} // namespace bw::testsupport
