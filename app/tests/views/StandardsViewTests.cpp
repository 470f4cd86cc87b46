// The Build Standards screen, its rows, the EU pack and markets panels, the EU parts of a brief, and the
// standards review panel, products section and sheet, on the offscreen platform over a temporary store,
// reached through the main window as the owner reaches them.

#include "app/kit/LineLimit.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/model/AIServices.h"
#include "app/model/Editor.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/standards/BuildStandardsView.h"
#include "app/views/standards/EUComplianceViews.h"
#include "app/views/standards/StandardsReviewViews.h"
#include "app/views/handoff/HandoffKit.h"
#include "core/AIConnection.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"
#include "core/StandardsCheck.h"
#include "evolution/StandardsReviewSender.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <semaphore>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// Exercises the standards screens through a real main window, with a temporary store behind the
// model and scripted engines where a check or a review would run. Tests write records to
// harness.store or save through the model, then call open() or openProduct(), which reload the
// model and route the window, and read results from widgets, model or store. Model work finishes
// later than the click that starts it, so a drain, await or settle belongs between a click and the
// check of what it stored. Cases that need no window build one widget or call a text function
// directly.
struct StandardsFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    // Declared last and so destroyed first, before the model it was built on. Being a pointer, it
    // can also be dropped in the middle of a test, as the required questions test does.
    std::unique_ptr<MainWindow> window;

    StandardsFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        acknowledge(harness);
        model = &harness.makeModel();
        await(model->reload());
        window = std::make_unique<MainWindow>(*model);
        window->resize(1280, 900);
        window->show();
    }
    ~StandardsFixture() {
        // The revealer is set through a free function and so outlasts a test, while the one
        // installed below writes to a list local to its test. Clearing it keeps the next test from
        // calling into a list that is gone.
        setFileRevealer(nullptr);
        // Work still under way ends here, while the window and its widgets exist to receive the
        // result.
        drain(*model);
    }

    // The reload comes first so that records written straight to the store are in the model when
    // the screen is built. A wrong screen is reported and returned as null, because a fatal
    // assertion can't be used in a function that returns a value; callers stop on it with their
    // own ASSERT_NE.
    BuildStandardsView* open() {
        await(model->reload());
        model->setRoute(Route::standards());
        QCoreApplication::processEvents();
        auto* view = dynamic_cast<BuildStandardsView*>(window->currentScreen());
        EXPECT_NE(view, nullptr) << "the standards route shows no BuildStandardsView";
        return view;
    }
    // Calling this again for the product already on show works as a refresh: the loop over the
    // review statuses relies on the reload to bring in checks and standards saved since the last
    // pass.
    ProductDetailView* openProduct(const Uuid& productID) {
        await(model->reload());
        model->setRoute(Route::product(productID));
        QCoreApplication::processEvents();
        auto* page = dynamic_cast<ProductDetailView*>(window->currentScreen());
        EXPECT_NE(page, nullptr) << "the product route shows no product page";
        return page;
    }
    // The built-in standard first, then the owner's texts, all switched on.
    void saveStandards(const std::vector<std::string>& texts, bool builtIn = true) {
        // Each call hands over the whole list, so the standards of an earlier call are replaced.
        // Each text also gets a new id, and results are matched to standards by id, so a check has
        // to be stored after this call, not before it.
        std::vector<BuildStandard> standards;
        if (builtIn) standards.push_back(BuildStandards::builtInStandard(0));
        for (const std::string& text : texts) standards.push_back(BuildStandard{Uuid::random(), text, true, 0, testNow});
        await(model->saveBuildStandards(standards));
    }
    // Reads the store and not the model, so a text counts here only once its save has gone
    // through. The built-in standard is left out, which lets tests compare with exactly the texts
    // they typed, in stored order.
    std::vector<std::string> storedTexts() {
        std::vector<std::string> texts;
        for (const BuildStandard& standard : harness.store->fetchBuildStandards()) {
            if (!BuildStandards::isBuiltIn(standard.id)) texts.push_back(standard.text);
        }
        return texts;
    }
    // Goes through the model, so a screen that is already open follows the new answer without
    // another reload.
    void setMarket(const Uuid& productID, std::optional<EUMarket> market) { await(model->setEUMarket(market, productID)); }
    // Adds one folder to those the product already has and makes it on disk, since writing a
    // review needs a real folder. It is saved straight to the store, so the model knows it only
    // after the next reload.
    CodeLocation addLocation(const Uuid& productID, const std::string& folder, std::vector<SurfaceKind> surfaces) {
        CodeLocation location{Uuid::random(), productID, harness.path(folder), {}, std::move(surfaces), "", testNow};
        QDir().mkpath(QString::fromStdString(location.path));
        harness.store->saveCodeLocations({location}, std::nullopt);
        return location;
    }
    // A stored check of the product giving each owner standard the verdict of its text ("gap: ...", ...).
    void storeCheck(const Uuid& productID, Date at = testNow) {
        StandardsCheck check{Uuid::random(), productID, "Checked the listing and the website.", {}, at};
        // The standards come from the model, so they must have been saved through it or reloaded
        // first. Results follow the order of the list: after saving "gap one", "gap two", "fine",
        // results[1] belongs to "gap two". Tests index into a stored check on that ground.
        for (const BuildStandard& standard : BuildStandards::ownerStandards(model->standardsForProduct(productID))) {
            check.results.push_back(StandardResult{standard.id, standard.text, verdictOf(standard.text),
                                                   "Seen on the site.", "Add it."});
        }
        // Written past the model: an open panel shows it only after a reload.
        harness.store->replaceStandardsCheck(check);
    }
    // Lets a standard's own text script its verdict. The match is on the start and is
    // case-sensitive: "gap one" is a gap and "n/a here" doesn't apply, while "fine" and "Include
    // analytics" fall through to meets.
    static StandardVerdict verdictOf(const std::string& text) {
        if (text.starts_with("gap")) return StandardVerdict::gap;
        if (text.starts_with("unclear")) return StandardVerdict::unclear;
        if (text.starts_with("n/a")) return StandardVerdict::notApplicable;
        return StandardVerdict::meets;
    }
};

// Processes events after the key, so that what the key handler posted has happened before the
// caller looks.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------------------
// The Build Standards screen and its rows

// The disclaimer's scales sit by its first line at every width, in a card as in the pack's and the required
// questions': the text starts at the symbol's top and is as tall as its lines, no taller.
TEST(EUDisclaimerView, TheSymbolSitsByTheFirstLineOfItsText) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    const QString texts[] = {
        QStringLiteral("Not legal advice."),
        kit::qs(std::string(EUCompliancePack::disclaimer)) + QStringLiteral(" Last reviewed November 19, 2026. Fixed content "
                                                                       "from our EU compliance standard, never written "
                                                                       "by AI; it changes only with app updates."),
    };
    // The texts run from one short sentence to a long paragraph and the widths from 320 to 1100,
    // so both a single line and a wrapped block are measured.
    for (const int width : {320, 700, 1100}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::to_string(width) + " " + text.left(20).toStdString());
            QWidget card;
            auto* column = new QVBoxLayout(&card);
            // The labels around the disclaimer and the stretch at the end matter: the stretch
            // takes the spare part of the 900 pixels, so a disclaimer taller than its text would
            // be its own doing and not the column's.
            column->addWidget(new QLabel(QStringLiteral("Above"), &card));
            auto* disclaimer = new EUDisclaimer(text, &card);
            column->addWidget(disclaimer);
            column->addWidget(new QLabel(QStringLiteral("Below"), &card));
            column->addStretch(1);
            card.resize(width, 900);
            card.show();
            // Layout requests are posted events. Without flushing them the heights and positions
            // below would be those from before the text was wrapped to the card's width.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            auto* symbol = requireChild<QLabel>(disclaimer, QStringLiteral("euDisclaimerSymbol"));
            auto* label = requireChild<QLabel>(disclaimer, QStringLiteral("euDisclaimerText"));
            const int lineHeight = QFontMetrics(label->font()).height();
            // A wrapped label's right height depends on its width, so it is compared with
            // heightForWidth and not with a fixed figure. The next line then shows that the whole
            // disclaimer adds nothing to it.
            EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
            EXPECT_EQ(disclaimer->height(), label->height());
            EXPECT_TRUE(label->alignment() & Qt::AlignTop);
            EXPECT_EQ(symbol->y(), label->y());
            // One pixel of tolerance, since an icon's size and a font's line height needn't round
            // alike.
            EXPECT_LE(symbol->height(), lineHeight + 1);
            EXPECT_LT(symbol->x(), label->x());
        }
    }
}

TEST(BuildStandardsScreen, AddsByReturnByCtrlReturnAndFromTheExamples) {
    StandardsFixture f;
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    kit::GrowingTextEdit* field = view->addField();
    field->setFocus();

    // The blanks on both sides are there for the trimming: the store must end up with "Include
    // analytics".
    QTest::keyClicks(field, QStringLiteral("  Include analytics  "));
    pressKey(field, Qt::Key_Return);
    // Checked before the drain on purpose. The field has to empty with the key press and not when
    // the save is done, so the next standard can be typed without waiting.
    EXPECT_TRUE(field->toPlainText().isEmpty()) << "the field empties at once";
    drain(*f.model);

    QTest::keyClicks(field, QStringLiteral("Copyright notice names our brand"));
    pressKey(field, Qt::Key_Return, Qt::ControlModifier);
    drain(*f.model);

    // Blank text: Return only empties the field; Ctrl+Return and Add do nothing.
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(view->addButton()->isEnabled());
    pressKey(field, Qt::Key_Return, Qt::ControlModifier);
    // The three blanks are still there after Ctrl+Return, whereas a plain Return in the next step
    // clears them. Neither may store a standard, which the comparison with exactly two texts below
    // confirms.
    EXPECT_EQ(field->toPlainText(), QStringLiteral("   "));
    pressKey(field, Qt::Key_Return);
    EXPECT_TRUE(field->toPlainText().isEmpty());
    drain(*f.model);

    EXPECT_EQ(f.storedTexts(), (std::vector<std::string>{"Include analytics", "Copyright notice names our brand"}));

    // Two owner standards: the count line shows, the examples went away; they come back with none left.
    EXPECT_TRUE(view->countLine()->isVisibleTo(view));
    EXPECT_FALSE(view->emptyState()->isVisibleTo(view));
    // A copy, because each delete changes the model's own list while the loop is running.
    const std::vector<BuildStandard> added = f.model->buildStandards();
    for (const BuildStandard& standard : added) await(f.model->deleteBuildStandard(standard.id));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->countLine()->isVisibleTo(view));
    ASSERT_TRUE(view->emptyState()->isVisibleTo(view));

    // An example replaces the field's text and focuses it, storing nothing; Add then stores it.
    ASSERT_EQ(view->exampleButtons().size(), 5u);
    field->setPlainText(QStringLiteral("something else"));
    view->exampleButtons()[4]->click();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Billing through our Stripe account"));
    EXPECT_TRUE(field->hasFocus());
    // Read after the click and before Add, so the example has reached the field but not the store.
    EXPECT_TRUE(f.storedTexts().empty());
    view->addButton()->click();
    drain(*f.model);
    EXPECT_EQ(f.storedTexts(), (std::vector<std::string>{"Billing through our Stripe account"}));
    // The standard just added is the last in the list and starts switched on.
    EXPECT_TRUE(f.model->buildStandards().back().isOn);
}

TEST(BuildStandardsScreen, CountLineCountsOnlyTheOwnersStandards) {
    const BuildStandard builtIn = BuildStandards::builtInStandard(0);
    auto owner = [](bool on) { return BuildStandard{Uuid::random(), "x", on, 0, testNow}; };
    // No value stands for no line at all, which is what a list without owner standards gives, even
    // when the built-in one is on. In the third case the built-in standard is left out of both
    // figures: of the owner's three, two are on, hence "2 of 3".
    const struct {
        std::vector<BuildStandard> standards;
        std::optional<QString> line;
    } cases[] = {
        {{}, std::nullopt},
        {{builtIn}, std::nullopt},
        {{builtIn, owner(true), owner(false), owner(true)}, QStringLiteral("2 of 3 switched on")},
        {{owner(false), owner(false)}, QStringLiteral("0 of 2 switched on")},
    };
    for (const auto& item : cases) EXPECT_EQ(standardsCountLine(item.standards), item.line);
}

TEST(BuildStandardsScreen, LeavingAFieldCommitsAndABlankTextRemovesTheStandard) {
    StandardsFixture f;
    f.saveStandards({"Include analytics", "Billing through our Stripe account"});
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    // Row 0 is the built-in standard and the owner's two follow, so owner rows start at index 1.
    ASSERT_EQ(view->rows().size(), 3u);
    BuildStandardRow* first = view->rows()[1];
    kit::GrowingTextEdit* field = first->textField();
    ASSERT_NE(field, nullptr);

    // Return saves while the field keeps focus; the draft is sent trimmed.
    field->setFocus();
    // Selecting first makes the typed text replace the old one instead of joining it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Include analytics everywhere "));
    pressKey(field, Qt::Key_Return);
    drain(*f.model);
    EXPECT_TRUE(field->hasFocus());
    // The typed text ended in a blank, which the save dropped.
    EXPECT_EQ(f.storedTexts().front(), "Include analytics everywhere");

    // Losing focus commits an edit.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Include analytics in every app"));
    // Moving the focus to the field for new standards is what ends the edit; no key is pressed
    // here.
    view->addField()->setFocus();
    QCoreApplication::processEvents();
    drain(*f.model);
    EXPECT_EQ(f.storedTexts().front(), "Include analytics in every app");

    // A cleared text and leaving the field removes the standard.
    BuildStandardRow* second = view->rows()[2];
    // The field has to hold the focus before it is cleared, or there would be no leaving it and
    // nothing would be committed.
    second->textField()->setFocus();
    second->textField()->clear();
    view->addField()->setFocus();
    QCoreApplication::processEvents();
    drain(*f.model);
    EXPECT_EQ(f.storedTexts(), (std::vector<std::string>{"Include analytics in every app"}));
    // The row goes with its standard: the built-in one and the single owner standard remain.
    EXPECT_EQ(view->rows().size(), 2u);
}

TEST(BuildStandardsScreen, DraggingTheThirdRowOntoTheFirstPersistsTheOrder) {
    StandardsFixture f;
    f.saveStandards({"A", "B", "C"});
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows().size(), 4u);
    // The owner's third standard onto the owner's first (the built-in one leads the list).
    const Uuid third = view->rows()[3]->standard().id;
    BuildStandardRow* target = view->rows()[1];

    // The drag is played with hand-made events, which avoids the blocking loop of a real drag. The
    // events only point at the data, so the test keeps ownership and deletes it at the end.
    auto* data = new QMimeData;
    // What travels in a drag is the standard's id as plain text. The row that receives it looks
    // the standard up by that id, which is why other text can be refused.
    data->setText(QString::fromStdString(third.text()));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // The highlight lasts from entering to dropping. It must be gone after the drop, or the row
    // would go on looking like a target.
    EXPECT_TRUE(target->isDropTargeted());
    EXPECT_EQ(target->outline(), kit::Palette::accentLight());
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(target->isDropTargeted());
    drain(*f.model);
    // The dragged standard takes the target's place and the others move down by one: A, B, C with
    // C dropped on A becomes C, A, B.
    EXPECT_EQ(f.storedTexts(), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(view->rows()[1]->standard().text, "C");

    // Text that is not a standard's id is refused.
    EXPECT_FALSE(view->rows()[1]->dropText(QStringLiteral("not an id")));
    delete data;
}

TEST(BuildStandardsScreen, MovesAndTheEndsOfTheList) {
    StandardsFixture f;
    f.saveStandards({"A", "B"});
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    const std::vector<BuildStandardRow*> rows = view->rows();
    ASSERT_EQ(rows.size(), 3u);
    // The built-in standard can be moved like the rest, so its Up is off merely because it leads
    // the list, and its Down works.
    EXPECT_FALSE(rows[0]->upButton()->isEnabled());
    EXPECT_TRUE(rows[0]->downButton()->isEnabled());
    EXPECT_FALSE(rows[2]->downButton()->isEnabled());
    // No button is made, as opposed to one that is switched off. Code that handles rows has to
    // expect null here and for the text field of the built-in row.
    EXPECT_EQ(rows[0]->removeButton(), nullptr) << "the built-in standard can't be removed";
    EXPECT_EQ(rows[0]->textField(), nullptr);
    // Each call builds a new menu that the caller owns, hence the two deletes.
    QMenu* menu = rows[0]->contextMenu();
    QStringList items;
    // A separator is written as "-", so one comparison covers both the items and where the divider
    // stands. The built-in row has neither divider nor Remove.
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Move Up"), QStringLiteral("Move Down")}));
    delete menu;
    menu = rows[2]->contextMenu();
    items.clear();
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Move Up"), QStringLiteral("Move Down"), QStringLiteral("-"),
                                  QStringLiteral("Remove")}));
    // Index 1 is Move Down, which the last row lists but can't use.
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    delete menu;

    rows[2]->upButton()->click();
    drain(*f.model);
    EXPECT_EQ(f.storedTexts(), (std::vector<std::string>{"B", "A"}));
    // The rows are fetched again because the move changed their order. Index 2 now holds A, so
    // removing it leaves B.
    view->rows()[2]->removeButton()->click();
    drain(*f.model);
    EXPECT_EQ(f.storedTexts(), (std::vector<std::string>{"B"}));
}

TEST(BuildStandardsScreen, TheBuiltInStandardAsksBeforeSwitchingOff) {
    StandardsFixture f;
    f.saveStandards({"A"});
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    BuildStandardRow* builtIn = view->rows()[0];
    ASSERT_TRUE(builtIn->isBuiltIn());
    EXPECT_EQ(builtIn->toggle()->toolTip(), QStringLiteral("On"));

    // Asks the store, not the switch, since the switch and the stored value are meant to differ
    // for as long as the question is open.
    auto storedBuiltInOn = [&] { return BuildStandards::isBuiltInOn(f.harness.store->fetchBuildStandards()); };
    // Cancel goes first: it leaves the standard on, so the second pass starts from the same state
    // and can confirm.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Switch Off" : "Cancel");
        builtIn->toggle()->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(builtIn->isConfirmingOff());
        // The click itself must not flip the switch. Were it to show off straight away, a Cancel
        // would leave it out of step with what is stored.
        EXPECT_TRUE(builtIn->toggle()->isChecked()) << "the switch shows the stored value until it changes";
        auto* box = builtIn->findChild<QMessageBox*>(QStringLiteral("switchOffConfirmation"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Switch off outside-text labelling?"));
        if (confirm) {
            requireChild<QPushButton>(box, QStringLiteral("switchOff"))->click();
        } else {
            box->button(QMessageBox::Cancel)->click();
        }
        drain(*f.model);
        EXPECT_FALSE(builtIn->isConfirmingOff());
        // Cancel keeps the stored value on, and Switch Off stores off.
        EXPECT_EQ(storedBuiltInOn(), !confirm);
    }
    EXPECT_EQ(builtIn->toggle()->toolTip(), QStringLiteral("Off"));
    // Switching it on again asks nothing.
    builtIn->toggle()->click();
    drain(*f.model);
    EXPECT_TRUE(storedBuiltInOn());
    // This also shows that the boxes of the two earlier passes were deleted and not just hidden,
    // since a hidden child would still be found.
    EXPECT_EQ(builtIn->findChild<QMessageBox*>(), nullptr);
}

TEST(BuildStandardsScreen, SwitchingAnOwnersStandardSavesTheDraftAsTyped) {
    StandardsFixture f;
    f.saveStandards({"A"});
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    BuildStandardRow* row = view->rows()[1];
    EXPECT_EQ(row->toggle()->toolTip(), QStringLiteral("Included in briefs"));
    // Sets the text without focus or Return, so the edit is still an uncommitted draft when the
    // switch is clicked.
    row->textField()->setPlainText(QStringLiteral(" A and more "));
    row->toggle()->click();
    drain(*f.model);
    const std::vector<BuildStandard> stored = f.harness.store->fetchBuildStandards();
    ASSERT_EQ(stored.size(), 2u);
    // The blanks stay, unlike when Return saves the draft. One click stores both the typed text
    // and the new switch position, so neither is lost to the other.
    EXPECT_EQ(stored[1].text, " A and more ");
    EXPECT_FALSE(stored[1].isOn);
    EXPECT_EQ(row->toggle()->toolTip(), QStringLiteral("Left out of briefs"));
}

// ---------------------------------------------------------------------------------------------------------
// The EU pack section and the markets panel

TEST(EUPack, ShowsEveryItemOnAndSwitchingOneOffStoresIt) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    const Uuid beacon = addProduct(*f.harness.store, "Beacon");
    // Comet never gets a market, so it must not turn up in the sentence that names the covered
    // products.
    addProduct(*f.harness.store, "Comet");
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    EUPackSection* pack = view->packSection();
    EXPECT_EQ(pack->packCount()->text(), QStringLiteral("56 of 56 items on"));
    EXPECT_FALSE(pack->applyToAll()->isChecked());
    EXPECT_TRUE(pack->description()->text().endsWith(
        QStringLiteral("No product is marked for the EU yet, so it applies to none. Set Markets on a product's page, "
                       "or answer when Brackenwright asks.")));
    for (EUSection section : allCases<EUSection>) EXPECT_FALSE(pack->sectionGroup(section)->isExpanded());

    // An undecided answer covers a product just as a yes does. Beacon is marked before Atlas, yet
    // the sentence names Atlas first, so the order isn't that of the answers.
    f.setMarket(beacon, EUMarket::undecided);
    f.setMarket(atlas, EUMarket::yes);
    EXPECT_TRUE(pack->description()->text().endsWith(QStringLiteral("Applies now to Atlas, Beacon.")));

    const EUPackItem item = EUCompliancePack::items(EUSection::consent).front();
    // Kept to compare later, so the test needs no figure for the size of the section.
    const QString sectionCountBefore = pack->sectionCount(EUSection::consent)->text();
    kit::Toggle* toggle = pack->itemSwitch(item.id);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Included for EU products"));
    toggle->click();
    drain(*f.model);
    // The store holds the items that are off, not those that are on. One id in that list leaves 56
    // - 1 = 55 active items.
    EXPECT_EQ(f.harness.store->fetchStandardsPack().offItemIDs, std::vector<std::string>{item.id});
    EXPECT_EQ(f.harness.store->fetchStandardsPack().activeItems().size(), 55u);
    EXPECT_EQ(pack->packCount()->text(), QStringLiteral("55 of 56 items on"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Left out"));
    EXPECT_EQ(toggle->accessibleName(), QString::fromStdString(item.id) + QStringLiteral(" left out"));
    EXPECT_NE(pack->sectionCount(EUSection::consent)->text(), sectionCountBefore);

    pack->applyToAll()->click();
    drain(*f.model);
    EXPECT_TRUE(f.harness.store->fetchStandardsPack().appliesToAll);
    // Applying the pack to all products and leaving an item out are separate settings: saving the
    // first must carry the second along unchanged.
    EXPECT_EQ(f.harness.store->fetchStandardsPack().offItemIDs, std::vector<std::string>{item.id});
    EXPECT_TRUE(pack->description()->text().endsWith(QStringLiteral("Applies to every product, because it's switched on for all.")));

    // Opening one section leaves the others closed.
    pack->sectionGroup(EUSection::gdpr)->header()->click();
    EXPECT_TRUE(pack->sectionGroup(EUSection::gdpr)->isExpanded());
    // Compares the whole set, so a second section opening along with the first would fail here.
    EXPECT_EQ(pack->expanded(), std::set<EUSection>{EUSection::gdpr});
    EXPECT_FALSE(pack->sourcesGroup()->isExpanded());
    // Opens another section and widens the window for the picture; nothing is checked after this.
    pack->sectionGroup(EUSection::consent)->header()->click();
    f.window->resize(1440, 900);
    snapshot(QStringLiteral("standards-eu-pack"));
}

TEST(EUPack, AppliesSentenceNamesOnlyEUProductsInOrder) {
    // With the flag on, the sentence needs no names, so an empty list is fine here. The other two
    // calls show that names are joined in the order given.
    EXPECT_EQ(packAppliesSentence(true, {}), QStringLiteral("Applies to every product, because it's switched on for all."));
    EXPECT_EQ(packAppliesSentence(false, {"Atlas"}), QStringLiteral("Applies now to Atlas."));
    EXPECT_EQ(packAppliesSentence(false, {"Atlas", "Beacon"}), QStringLiteral("Applies now to Atlas, Beacon."));
}

TEST(MarketsPanel, ShowsTheLineOfEachMarketAndStoresTheChoice) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = requireChild<QWidget>(page, QStringLiteral("marketsPanel"));
    auto* markets = dynamic_cast<MarketsPanel*>(panel);
    ASSERT_NE(markets, nullptr);
    EXPECT_TRUE(markets->isVisibleTo(page));
    // Null until an answer first calls for it, so a caller has to check the pointer before using
    // it.
    EXPECT_EQ(markets->disclaimer(), nullptr) << "not answered: the disclaimer is not made";
    // The picker fits its longest item.
    QComboBox* picker = markets->picker();
    for (int item = 0; item < picker->count(); ++item) {
        SCOPED_TRACE(item);
        // Measured with the picker's own font, for each item in turn: the hint must leave at least
        // 16 pixels beyond the text. The line after it makes sure that the layout grants the hint,
        // since a good hint that is squeezed would still cut the text.
        EXPECT_GE(picker->sizeHint().width(), picker->fontMetrics().horizontalAdvance(picker->itemText(item)) + 16);
        EXPECT_GE(picker->width(), picker->sizeHint().width());
    }

    const struct {
        int index;
        std::optional<EUMarket> stored;
        // Each row pairs an index in the picker with the answer it stores and whether the
        // disclaimer shows. Undecided shows it as yes does. The last choice goes back to index 0,
        // which takes the stored answer away again and doesn't store a no.
        bool disclaimer;
    } choices[] = {{1, EUMarket::yes, true}, {2, EUMarket::undecided, true}, {3, EUMarket::no, false}, {0, std::nullopt, false}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.index);
        markets->picker()->setCurrentIndex(choice.index);
        // Setting the index from code doesn't emit activated; Qt keeps that signal for a choice
        // made by the user. The test therefore sends it itself, or nothing would be stored.
        emit markets->picker()->activated(choice.index);
        drain(*f.model);
        EXPECT_EQ(f.model->entry(atlas)->product.euMarket, choice.stored);
        EXPECT_EQ(markets->picker()->currentIndex(), choice.index);
        EXPECT_EQ(markets->stateLine()->text(), marketStateLine(choice.stored, false));
        // Made the first time it shows.
        EXPECT_EQ(markets->disclaimer() && markets->disclaimer()->isVisibleTo(markets), choice.disclaimer);
    }
    EXPECT_EQ(marketStateLine(std::nullopt, false),
              QStringLiteral("Not answered yet. You'll be asked before the next idea or brief for this product."));
    // The second argument says whether the pack is applied to every product. With it on, a no to
    // the EU still leaves the product covered, so the two lines for the same answer differ.
    EXPECT_EQ(marketStateLine(EUMarket::no, true),
              QStringLiteral("Not offered in the EU, but your Build Standards apply the EU pack to every product."));
    EXPECT_EQ(marketStateLine(EUMarket::no, false), QStringLiteral("The EU compliance pack doesn't apply to this product."));
    f.setMarket(atlas, EUMarket::yes);
    QCoreApplication::processEvents();
    snapshot(QStringLiteral("standards-markets-panel"));
}

TEST(MarketsPanel, ShowsNothingForASampleProduct) {
    StandardsFixture f;
    f.harness.store->addSampleProducts(testNow);
    await(f.model->reload());
    // The sample products are the first records in this store, so the first entry is one of them.
    const Uuid sample = f.model->entries().at(0).id();
    ProductDetailView* page = f.openProduct(sample);
    ASSERT_NE(page, nullptr);
    // Both panels are found and hidden, not absent: requireChild looks them up by name before
    // their visibility is asked.
    EXPECT_FALSE(requireChild<QWidget>(page, QStringLiteral("marketsPanel"))->isVisibleTo(page));
    EXPECT_FALSE(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel"))->isVisibleTo(page));
}

// ---------------------------------------------------------------------------------------------------------
// The EU design section and the required questions

TEST(EUDesign, MarksEveryUnsettledPartAndShowsWhatIsSettled) {
    EUDesign empty;
    EUDesignSection section(empty);
    // The marks of the parts shown as unsettled (a settled part keeps its mark, hidden).
    const auto unsettledMarks = [&section] {
        std::size_t shown = 0;
        // Counts by visibility, because a mark stays a child of the section after its part is
        // settled. Counting the children alone would give the same figure before and after.
        for (QLabel* mark : section.findChildren<QLabel*>(QStringLiteral("missingPart"))) shown += mark->isVisibleTo(&section) ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(unsettledMarks(), 9u);

    EUDesign design;
    // Blank entries count for nothing and get no line. The third entry alone makes the part
    // settled, and its text is shown as it is, outer blanks included.
    design.consent = {"  ", "\n", " Analytics off by default "};
    design.processors = {EUProcessor{"A", "B", "C", "D"}};
    // Six of the seven fields are filled and the retention holds only blanks, so one field of an
    // otherwise settled item has to say that it isn't.
    design.dataMap = {EUDataItem{"Email", "Sign-in", "Contract", "EU servers", "Mailer", "   ", "On request"}};
    design.questions = {"Which storefronts?"};
    section.setDesign(design);
    QStringList lines;
    for (QLabel* line : section.findChildren<QLabel*>(QStringLiteral("designLine"))) lines << line->text();
    EXPECT_EQ(lines, (QStringList{QStringLiteral(" Analytics off by default "),
                                  QStringLiteral("A: B. DPA: C. Transfer safeguard: D.")}));
    EXPECT_EQ(requireChild<QLabel>(&section, QStringLiteral("field-Retention"))->text(), QStringLiteral("Not settled"));
    EXPECT_EQ(requireChild<QLabel>(&section, QStringLiteral("field-Purpose"))->text(), QStringLiteral("Sign-in"));
    // Consent, processors and data map are now settled, so 9 - 3 = 6 marks remain. The blank
    // retention is told by its own field and doesn't bring a mark back.
    EXPECT_EQ(unsettledMarks(), 6u);
    // The design carries open questions as well, but this section doesn't show them; no label may
    // hold one.
    for (QLabel* label : section.findChildren<QLabel*>()) EXPECT_NE(label->text(), QStringLiteral("Which storefronts?"));
}

TEST(RequiredQuestions, AnswersRewriteTheBriefAndHandOffOpensTheSheet) {
    StandardsFixture f;
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = Uuid::random();
    brief.content.requiredQuestions = std::vector<std::string>{"Who processes payments?", "Which languages?", "Minors?"};
    RequiredQuestionsPanel panel(*f.model);
    panel.setBrief(DesignBrief{});
    EXPECT_TRUE(panel.isHidden()) << "no panel for a brief without required questions";
    panel.setBrief(brief);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_FALSE(panel.updateButton()->isEnabled());
    EXPECT_TRUE(panel.handOffButton()->isVisibleTo(&panel));

    // Blanks and a line break aren't an answer, so the button stays off.
    panel.answerField("Which languages?")->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(panel.updateButton()->isEnabled());
    // The answers are filled in from the last question to the first, to tell the order of typing
    // from the order of sending.
    panel.answerField("Minors?")->setPlainText(QStringLiteral(" Not for children "));
    panel.answerField("Who processes payments?")->setPlainText(QStringLiteral("Stripe"));
    EXPECT_TRUE(panel.updateButton()->isEnabled());
    const std::vector<BriefAnswer> sent = panel.answersToSend();
    // Of three questions two are sent: the blank one is left out, and the rest follow the order of
    // the brief, with the outer blanks trimmed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].question, "Who processes payments?");
    EXPECT_EQ(sent[0].answer, "Stripe");
    EXPECT_EQ(sent[1].answer, "Not for children");

    // A brief being written: "Updating…", both buttons off; the answers stay.
    f.model->setIsWritingBrief(true);
    EXPECT_EQ(panel.updateButton()->text(), QStringLiteral("Updating\u2026"));
    EXPECT_FALSE(panel.updateButton()->isEnabled());
    EXPECT_FALSE(panel.handOffButton()->isEnabled());
    f.model->setIsWritingBrief(false);
    // The field still holds the text as typed; the trimming happens on the way out and doesn't
    // touch the field.
    EXPECT_EQ(panel.answerField("Minors?")->toPlainText(), QStringLiteral(" Not for children "));

    // Without the window no sheet host answers the editor, so the editor stays as the panel set it.
    f.window.reset();
    std::vector<Editor::Kind> opened;
    // Records the kind of each editor that opens and passes over the signal sent when one is
    // closed. The panel is the context object, so the connection ends with it.
    QObject::connect(f.model, &AppModel::editorChanged, &panel, [&] {
        if (f.model->editor()) opened.push_back(f.model->editor()->kind());
    });
    panel.handOffButton()->click();
    EXPECT_EQ(opened, std::vector<Editor::Kind>{Editor::Kind::sendToProject});
    f.model->setEditor(std::nullopt);

    // Once a reason for handing off early is recorded in the brief, the panel explains that choice
    // and takes away the button that would ask for it again.
    brief.content.handoffOverride = RequiredOverride{"Internal prototype", testNow};
    panel.setBrief(brief);
    EXPECT_EQ(panel.explanation()->text(),
              QStringLiteral("You chose to hand this version off before answering these. Your reason: Internal prototype"));
    EXPECT_FALSE(panel.handOffButton()->isVisibleTo(&panel));
}

TEST(RequiredQuestions, TheBriefPageShowsTheQuestionsAboveAndTheEUDesignAmongTheSections) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = Uuid::random();
    brief.productID = atlas;
    brief.productName = "Atlas";
    brief.version = 1;
    brief.createdAt = testNow;
    brief.content.title = "Trail sharing";
    brief.content.problem = "Hikers can't share a planned trail.";
    brief.content.requiredQuestions = std::vector<std::string>{"Which payment processor handles EU customers?"};
    EUDesign design;
    design.dataMap = {EUDataItem{"Email address", "Sign-in and receipts", "Contract", "EU region database", "Mailer",
                                 "Until the account is deleted", "Deleted with the account within 30 days"}};
    design.consent = {"Analytics stay off until the user agrees."};
    brief.content.euDesign = design;
    // Saved to the store and then reloaded, because the route looks the brief up in the model, and
    // does so by its lineage id, not by the id of this version.
    f.harness.store->saveBrief(brief);
    await(f.model->reload());
    f.model->setRoute(Route::brief(brief.lineageID));
    QCoreApplication::processEvents();
    QWidget* screen = f.window->currentScreen();
    ASSERT_NE(screen, nullptr);
    auto* required = requireChild<QWidget>(screen, QStringLiteral("requiredQuestions"));
    auto* section = requireChild<QWidget>(screen, QStringLiteral("euDesignSection"));
    EXPECT_TRUE(required->isVisibleTo(screen));
    EXPECT_TRUE(section->isVisibleTo(screen));
    // The two widgets needn't share a parent, so both positions are mapped to the screen before
    // they are compared.
    EXPECT_LT(required->mapTo(screen, QPoint()).y(), section->mapTo(screen, QPoint()).y());
    f.window->resize(1440, 900);
    // The scrolling here and below serves the pictures; the order was checked before it.
    if (auto* scroll = screen->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(required, 0, 20);
    snapshot(QStringLiteral("standards-brief-required-questions"));
    if (auto* scroll = screen->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(section, 0, 20);
    snapshot(QStringLiteral("standards-brief-eu-design"));
}

TEST(RequiredQuestions, OverrideBoxCountsTheQuestionsAndReportsTheReason) {
    EXPECT_EQ(requiredCountLine(1), QStringLiteral("1 EU question is required before handoff"));
    EXPECT_EQ(requiredCountLine(3), QStringLiteral("3 EU questions are required before handoff"));
    RequiredOverrideBox box({"A?", "B?"}, QString());
    QString reason;
    // The box reports through a plain callback, and the test keeps the latest value. Nine
    // keystrokes must end with the whole word, not with the last letter.
    box.reasonChanged = [&](const QString& text) { reason = text; };
    QTest::keyClicks(box.reasonField(), QStringLiteral("prototype"));
    EXPECT_EQ(reason, QStringLiteral("prototype"));
    EXPECT_EQ(box.findChildren<QLabel*>(QStringLiteral("requiredQuestion")).size(), 2);
}

// ---------------------------------------------------------------------------------------------------------
// The shared pieces of the standards views

TEST(StandardsPieces, HeadlineCutsAfterNinetyCharacters) {
    // The limit lies between these two lengths. Ninety characters pass whole, while ninety-one are
    // cut to 87 and an ellipsis, 88 in all, so a headline that was cut is shorter than the longest
    // one left whole.
    const std::string ninety(90, 'a');
    const std::string ninetyOne(91, 'b');
    EXPECT_EQ(standardHeadline(ninety), QString::fromStdString(ninety));
    EXPECT_EQ(standardHeadline(ninetyOne), QString(87, u'b') + QChar(0x2026));
    // The headline is the first line that holds text, trimmed, so blank lines ahead of it are
    // skipped. When there is no such line, the text comes back unchanged, as the next check shows.
    EXPECT_EQ(standardHeadline("  \n First line\nSecond line"), QStringLiteral("First line"));
    EXPECT_EQ(standardHeadline("   "), QStringLiteral("   "));
    // Characters as the owner sees them: each accented letter is one.
    std::string accented;
    // An e followed by a combining accent takes three bytes and two code points but is seen as one
    // character. Ninety of them are 270 bytes, and a limit counted in bytes or code points would
    // cut them.
    for (int i = 0; i < 90; ++i) accented += "e\xCC\x81";
    EXPECT_EQ(standardHeadline(accented), QString::fromStdString(accented));
}

TEST(StandardsPieces, SummaryPutsItsPartsTogether) {
    const Calendar utc = *Calendar::named("UTC");
    auto standard = [](const std::string& text) { return BuildStandard{Uuid::random(), text, true, 0, testNow}; };
    StandardsStatus never({standard("a")}, std::nullopt);
    EXPECT_EQ(standardsSummary(never, utc), QStringLiteral("Not checked yet against your 1 standard."));
    StandardsStatus three({standard("a"), standard("b"), standard("c")}, std::nullopt);
    EXPECT_EQ(standardsSummary(three, utc), QStringLiteral("Not checked yet against your 3 standards."));

    std::vector<BuildStandard> standards{standard("gap 1"), standard("gap 2"), standard("unclear"), standard("new")};
    StandardsCheck check{Uuid::random(), Uuid::random(), "", {}, testNow};
    // The check covers the first three standards. The fourth has no result in it, which is what
    // makes it "new or changed".
    for (std::size_t i = 0; i < 3; ++i) {
        check.results.push_back(StandardResult{standards[i].id, standards[i].text,
                                               StandardsFixture::verdictOf(standards[i].text), "", ""});
    }
    const StandardsStatus status(standards, check);
    // The expected date comes from the same function and calendar, so these checks rest on how the
    // parts are joined and not on the form of the date.
    const QString date = standardsShortDate(testNow, utc);
    EXPECT_EQ(standardsSummary(status, utc),
              QStringLiteral("Doesn't meet 2 standards, 1 can't be told from its docs and pages, 1 new or changed since "
                             "the check. Checked ") + date + QStringLiteral("."));
    // The check still holds results for two gaps, but those standards aren't in this list. Results
    // without a current standard are left out, so just the unclear one is told.
    const StandardsStatus onlyUnclear({standards[2]}, check);
    EXPECT_EQ(standardsSummary(onlyUnclear, utc),
              QStringLiteral("1 can't be told from its docs and pages. Checked ") + date + QStringLiteral("."));
}

TEST(StandardsPieces, StatusTagShowsTheFirstFormThatHolds) {
    auto standard = [](const std::string& text) { return BuildStandard{Uuid::random(), text, true, 0, testNow}; };
    const std::vector<BuildStandard> gapAndNew{standard("gap"), standard("new")};
    StandardsCheck check{Uuid::random(), Uuid::random(), "", {}, testNow};
    check.results.push_back(StandardResult{gapAndNew[0].id, "gap", StandardVerdict::gap, "", ""});
    // Copies of the first check with the one verdict changed. They keep the id of the standard, so
    // the statuses below differ by verdict and not by which standard was covered.
    StandardsCheck passed = check;
    passed.results[0].verdict = StandardVerdict::meets;
    // A check that could tell nothing found no gaps either: the tag says what the summary says.
    StandardsCheck unclear = check;
    unclear.results[0].verdict = StandardVerdict::unclear;
    // Pairs the standard that the check couldn't tell with one that it found met, to show that a
    // single met standard is enough to turn "Can't tell" into "No gaps found".
    const std::vector<BuildStandard> unclearAndMet{gapAndNew[0], standard("met")};
    StandardsCheck unclearAndPassed = unclear;
    unclearAndPassed.results.push_back(StandardResult{unclearAndMet[1].id, "met", StandardVerdict::meets, "", ""});
    // The cases run down the order of precedence. A running check hides a known gap; a gap
    // outranks a standard not covered yet; and an uncovered standard outranks a clean result. The
    // first, second and fourth cases use the same two standards, so the wording changes through
    // the check or the running flag alone.
    const struct {
        StandardsStatus status;
        bool checking;
        QString text;
    } cases[] = {
        {StandardsStatus(gapAndNew, check), true, QStringLiteral("Checking")},
        {StandardsStatus(gapAndNew, check), false, QStringLiteral("Doesn't meet 1")},
        {StandardsStatus(gapAndNew, std::nullopt), false, QStringLiteral("Not checked")},
        {StandardsStatus(gapAndNew, passed), false, QStringLiteral("Standards changed")},
        {StandardsStatus({gapAndNew[0]}, passed), false, QStringLiteral("No gaps found")},
        {StandardsStatus({gapAndNew[0]}, unclear), false, QStringLiteral("Can't tell")},
        {StandardsStatus(unclearAndMet, unclearAndPassed), false, QStringLiteral("No gaps found")},
    };
    const Calendar utc = *Calendar::named("UTC");
    // One tag goes through all cases, so each status has to replace the text and colour of the one
    // before.
    StatusTag tag;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text.toStdString());
        tag.setStatus(item.status, item.checking);
        EXPECT_EQ(tag.text(), item.text);
        // Green only where the summary says the same.
        if (tag.spec().foreground == kit::Palette::positive()) {
            EXPECT_TRUE(standardsSummary(item.status, utc).startsWith(QStringLiteral("No gaps found")));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The standards review panel, the products section and the review sheet

TEST(StandardsReviewPanel, ShowsEachStatusWithItsControls) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    f.addLocation(atlas, "atlas", {SurfaceKind::iPhone});
    // Each case names the tag and the state of both buttons. The check button is accented while
    // some standard has no verdict yet. The fix button is accented for a gap, plain when something
    // is merely unclear, and missing when there is nothing to hand over, even though the product
    // has a folder.
    const struct {
        const char* name;
        std::vector<std::string> standards;
        bool check;
        std::vector<std::string> addedAfter;
        const char* tag;
        const char* checkTitle;
        bool checkAccent;
        std::optional<bool> fixAccent; // none: no Fix button
        bool notCheckedLine;
    } cases[] = {
        {"never checked", {"one"}, false, {}, "Not checked", "Check Now", true, std::nullopt, false},
        {"with gaps", {"gap one", "fine"}, true, {}, "Doesn't meet 1", "Check Again", false, true, false},
        {"all met", {"fine", "n/a here"}, true, {}, "No gaps found", "Check Again", false, std::nullopt, false},
        {"some unclear", {"fine", "unclear one"}, true, {}, "No gaps found", "Check Again", false, false, false},
        {"changed since", {"fine", "unclear one"}, true, {"added"}, "Standards changed", "Check Again", true, false, true},
    };
    // The order of the cases matters: the store is shared, so the case without a check has to come
    // before the first one that stores a check.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        f.saveStandards(item.standards);
        if (item.check) f.storeCheck(atlas);
        if (!item.addedAfter.empty()) {
            // The new standard is added to the model's list, not saved through saveStandards(),
            // which would give the checked ones new ids too and leave the check matching none of
            // them.
            std::vector<BuildStandard> standards = f.model->buildStandards();
            standards.push_back(BuildStandard{Uuid::random(), item.addedAfter[0], true, 0, testNow});
            await(f.model->saveBuildStandards(standards));
        }
        ProductDetailView* page = f.openProduct(atlas);
        ASSERT_NE(page, nullptr);
        auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
        ASSERT_NE(panel, nullptr);
        if (!item.check) {
            // No check of this product may be stored yet for the first case.
            ASSERT_TRUE(f.harness.store->fetchStandardsChecks().empty());
        }
        EXPECT_TRUE(panel->isVisibleTo(page));
        EXPECT_EQ(panel->statusTag()->text(), QString::fromUtf8(item.tag));
        EXPECT_EQ(panel->checkButton()->text(), QString::fromUtf8(item.checkTitle));
        EXPECT_EQ(panel->checkButton()->isAccent(), item.checkAccent);
        kit::KitButton* fix = panel->fixButton();
        EXPECT_EQ(fix != nullptr, item.fixAccent.has_value());
        if (fix && item.fixAccent) {
            EXPECT_EQ(fix->style() == kit::KitButton::Style::accent, *item.fixAccent);
        }
        EXPECT_EQ(panel->notCheckedLine()->isVisibleTo(panel), item.notCheckedLine);
        EXPECT_EQ(panel->checkSummary()->isVisibleTo(panel), item.check);
        if (item.notCheckedLine) {
            // The label may show its text cut to a line limit, so the full text is compared.
            EXPECT_EQ(static_cast<kit::LineLimitedLabel*>(panel->notCheckedLine())->fullText(), QStringLiteral("Not checked yet: added"));
        }
        // The border appears for gaps and not for unclear or uncovered standards; the expected
        // value is read from the tag's wording.
        EXPECT_EQ(panel->showsBorderOfGaps(), std::string(item.tag).starts_with("Doesn't"));
        if (std::string(item.name) == "all met") {
            // The passed group counts both, zero included; it starts closed.
            EXPECT_EQ(panel->passedLabel()->text(), QStringLiteral("Meets 1 \u00B7 Doesn't apply 1"));
            EXPECT_FALSE(panel->passedGroup()->isExpanded());
            EXPECT_FALSE(panel->unclearGroup()->isVisibleTo(panel));
        }
        if (std::string(item.name) == "with gaps") {
            ASSERT_EQ(panel->gapRows().size(), 1u);
            EXPECT_EQ(panel->gapRows()[0]->colour(), kit::Palette::attention());
        }
    }
}

TEST(StandardsReviewPanel, WithoutStandardsOrWithoutAFolderShowsWhatFits) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    // The built-in standard is still saved and on. That the panel stays hidden shows that this one
    // alone doesn't count as a standard to check.
    f.saveStandards({});
    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisibleTo(page)) << "no standard applies";

    // The EU pack applies: the panel shows with the pack note.
    await(f.model->saveEUPackSetting("eu-compliance", true, {}));
    // The answer is no, yet the panel appears: the pack setting for all products outranks the
    // product's own answer, and the note gives that setting as the reason.
    f.setMarket(atlas, EUMarket::no);
    drain(*f.model);
    EXPECT_TRUE(panel->isVisibleTo(page));
    ASSERT_TRUE(panel->euNote()->isVisibleTo(panel));
    EXPECT_TRUE(panel->euNote()->text().startsWith(
        QStringLiteral("Includes the EU compliance pack v1, because this product is covered by your pack setting. Not legal advice.")));

    // Gaps and no folder: the hint, no Fix button.
    await(f.model->saveEUPackSetting("eu-compliance", false, {}));
    // Takes away both grounds for the pack, the setting and the answer, so that the gap stored
    // next is the one thing the panel has to show.
    f.setMarket(atlas, std::nullopt);
    drain(*f.model);
    f.saveStandards({"gap: a page on our website"});
    f.storeCheck(atlas);
    await(f.model->reload());
    // The gap is still marked by the border below; what is missing without a folder is a place to
    // send the fixes, so a hint takes the button's place.
    EXPECT_TRUE(panel->locationHint()->isVisibleTo(panel));
    EXPECT_EQ(panel->fixButton(), nullptr);
    EXPECT_TRUE(panel->showsBorderOfGaps());
}

// While no standard applies the panel is an empty, hidden box; its card is made when a standard comes to apply,
// laid out in the page like any other.
TEST(StandardsReviewPanel, IsMadeWhenAStandardFirstApplies) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    f.saveStandards({});
    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
    ASSERT_NE(panel, nullptr);
    // The panel itself exists and can be found by name, but it has no children. Its accessors have
    // to cope with that: they return null or an empty list here.
    EXPECT_TRUE(panel->findChildren<QWidget*>().isEmpty()) << "nothing is made while no standard applies";
    EXPECT_EQ(panel->statusTag(), nullptr);
    EXPECT_EQ(panel->fixButton(), nullptr);
    EXPECT_TRUE(panel->gapRows().empty());

    f.saveStandards({"gap: a page on our website"});
    f.storeCheck(atlas);
    await(f.model->reload());
    // The card has just been made inside a page that is already open; its layout needs a turn of
    // the event loop before the sizes below mean anything.
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->isVisibleTo(page));
    ASSERT_NE(panel->statusTag(), nullptr);
    EXPECT_TRUE(panel->statusTag()->isVisibleTo(panel));
    EXPECT_EQ(panel->gapRows().size(), 1U);
    EXPECT_GT(panel->height(), 0);
    // A card added late must be given at least the width its content needs, not the size of the
    // empty box it replaces.
    EXPECT_GE(panel->width(), panel->minimumSizeHint().width());
}

TEST(StandardsReviewPanel, CheckNowTurnsBusyUntilTheCheckIsStored) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    f.saveStandards({"gap: a page on our company website"});
    // Starts at zero, so the scripted check stops at the gate until the test lets it go on. That
    // makes the busy state last long enough to be looked at.
    std::counting_semaphore<2> gate(0);
    // The hold is called with the name of each engine call and blocks the checks alone. It has to
    // run off the test's own thread, or the acquire would stop the very code that releases it.
    f.harness.engines->hold = [&](const std::string& call) {
        if (call.starts_with("checkStandards:")) gate.acquire();
    };
    // Stands in for the engine: it stores the check as well as returning it, and the panel's new
    // content comes from the stored one.
    f.harness.engines->standards = [&](const PortfolioEntry& entry, const std::vector<std::filesystem::path>&, Date now) {
        StandardsCheck check{Uuid::random(), entry.id(), "The website has no page for it.", {}, now};
        for (const BuildStandard& standard : BuildStandards::ownerStandards(f.harness.store->fetchBuildStandards())) {
            check.results.push_back(StandardResult{standard.id, standard.text, StandardVerdict::gap, "", "Add the page."});
        }
        f.harness.store->replaceStandardsCheck(check);
        return check;
    };
    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->checkButton()->text(), QStringLiteral("Check Now"));
    panel->checkButton()->button()->click();
    // The click only starts the work, so the test waits for the busy state and doesn't expect it
    // at once.
    ASSERT_TRUE(settle([&] { return panel->checkButton()->isBusy(); }));
    EXPECT_EQ(panel->checkButton()->text(), QStringLiteral("Checking\u2026"));
    EXPECT_FALSE(panel->checkButton()->button()->isEnabled());
    // Released after the busy state has been checked. Without it the check would never end, and
    // the drain below would wait for it.
    gate.release();
    ASSERT_TRUE(settle([&] { return f.model->checkingStandards().empty(); }));
    drain(*f.model);
    EXPECT_EQ(panel->checkButton()->text(), QStringLiteral("Check Again"));
    EXPECT_EQ(panel->statusTag()->text(), QStringLiteral("Doesn't meet 1"));
    EXPECT_EQ(panel->checkSummary()->text(), QStringLiteral("The website has no page for it."));
    // The hold refers to the gate, a local that is destroyed before the fixture, so it is taken
    // out while the gate still exists.
    f.harness.engines->hold = nullptr;
}

TEST(StandardsProducts, ChecksAllProductsOneByOneAndListsTheirGaps) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    const Uuid beacon = addProduct(*f.harness.store, "Beacon");
    const Uuid comet = addProduct(*f.harness.store, "Comet");
    f.saveStandards({"A page on our company website", "Include analytics", "Billing through our Stripe account"});
    // Canned verdicts: Atlas misses the website page and billing, Beacon misses analytics, Comet meets all.
    const std::map<std::string, std::set<std::string>> missing = {
        {"Atlas", {"A page on our company website", "Billing through our Stripe account"}},
        {"Beacon", {"Include analytics"}},
        {"Comet", {}}};
    // One permit lets one product through, which turns the batch into steps that can be checked
    // one at a time.
    std::counting_semaphore<8> gate(0);
    f.harness.engines->hold = [&](const std::string& call) {
        if (call.starts_with("checkStandards:")) gate.acquire();
    };
    f.harness.engines->standards = [&](const PortfolioEntry& entry, const std::vector<std::filesystem::path>&, Date now) {
        StandardsCheck check{Uuid::random(), entry.id(), "", {}, now};
        for (const BuildStandard& standard : BuildStandards::ownerStandards(f.harness.store->fetchBuildStandards())) {
            // at() throws for a product the table doesn't list, so a new product in this test
            // needs its own entry, an empty one if it misses nothing.
            const bool gap = missing.at(entry.product.name).contains(standard.text);
            check.results.push_back(StandardResult{standard.id, standard.text,
                                                   gap ? StandardVerdict::gap : StandardVerdict::meets, "", ""});
        }
        f.harness.store->replaceStandardsCheck(check);
        return check;
    };
    BuildStandardsView* view = f.open();
    ASSERT_NE(view, nullptr);
    StandardsProductsSection* section = view->productsSection();
    ASSERT_TRUE(section->isVisibleTo(view));
    ASSERT_EQ(section->rows().size(), 3u);
    EXPECT_EQ(section->batchButton()->text(), QStringLiteral("Check All"));
    EXPECT_EQ(section->row(atlas)->statusTag()->text(), QStringLiteral("Not checked"));
    EXPECT_TRUE(section->row(atlas)->line()->fullText().startsWith(QStringLiteral("Not checked yet against your ")));

    section->batchButton()->button()->click();
    // Waits for both signs: the engine has noted a call and the button shows the batch. At that
    // point the first product is held at the gate.
    ASSERT_TRUE(settle([&] { return f.harness.engines->noted().size() >= 1 && section->batchButton()->isBusy(); }));
    EXPECT_EQ(section->batchButton()->text(), QStringLiteral("Checking 1 of 3\u2026"));
    EXPECT_FALSE(section->batchButton()->button()->isEnabled());
    EXPECT_EQ(section->row(atlas)->statusTag()->text(), QStringLiteral("Checking"));
    gate.release();
    // The count moves on only when the product before it is done, so seeing "2 of 3" after one
    // release shows that the products are checked in turn and not side by side.
    ASSERT_TRUE(settle([&] { return section->batchButton()->text() == QStringLiteral("Checking 2 of 3\u2026"); }));
    gate.release();
    ASSERT_TRUE(settle([&] { return section->batchButton()->text() == QStringLiteral("Checking 3 of 3\u2026"); }));
    gate.release();
    // Both have to be empty: the batch as a whole and the set of products being checked.
    ASSERT_TRUE(settle([&] { return !f.model->standardsBatch() && f.model->checkingStandards().empty(); }));
    drain(*f.model);

    EXPECT_FALSE(section->batchButton()->isVisibleTo(section)) << "nothing left to check";
    // The row lists the texts of the missing standards in the order of the standards, joined by a
    // middle dot, and leaves out the one that is met.
    EXPECT_EQ(section->row(atlas)->line()->fullText(),
              QStringLiteral("A page on our company website \u00B7 Billing through our Stripe account"));
    EXPECT_EQ(section->row(atlas)->statusTag()->text(), QStringLiteral("Doesn't meet 2"));
    EXPECT_TRUE(section->row(atlas)->showsBorderOfGaps());
    EXPECT_EQ(section->row(beacon)->line()->fullText(), QStringLiteral("Include analytics"));
    EXPECT_EQ(section->row(comet)->statusTag()->text(), QStringLiteral("No gaps found"));
    EXPECT_FALSE(section->row(comet)->showsBorderOfGaps());
    // Atlas misses two standards and Beacon one, but the sentence counts products, hence 2.
    EXPECT_EQ(section->summary()->text(),
              QStringLiteral("2 products don't meet your current standards. Open one to see what's missing and hand "
                             "the fixes to your coding tool."));
    if (auto* scroll = view->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(section, 0, 40);
    snapshot(QStringLiteral("standards-products-after-check"));

    // A row opens its product.
    section->row(beacon)->click();
    EXPECT_EQ(f.model->route(), Route::product(beacon));
    // Cleared while the gate it refers to is still alive.
    f.harness.engines->hold = nullptr;
}

TEST(StandardsReviewSheet, WritesChecklistsIntoTheChosenFoldersAndCopiesPrompts) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    const CodeLocation app = f.addLocation(atlas, "atlas-app", {SurfaceKind::iPhone, SurfaceKind::mac});
    const CodeLocation site = f.addLocation(atlas, "atlas-site", {SurfaceKind::website});
    const CodeLocation old = f.addLocation(atlas, "atlas-old", {});
    f.saveStandards({"gap: a page on our company website", "Include analytics"});
    f.storeCheck(atlas);
    // The real sender works here, over the same store, so the checklists are written to disk and
    // the reviews are recorded. The lambda holds its own share of it and so keeps it alive for as
    // long as the engine may call it.
    auto sender = std::make_shared<StandardsReviewSender>(f.harness.store);
    f.harness.engines->reviewSend = [sender](const Uuid& productID, const std::string& name,
                                             const std::vector<CodeLocation>& chosen, Date sentAt) {
        return sender->send(productID, name, chosen, sentAt);
    };
    QStringList revealed;
    // Puts a recorder in place of what would show the file on the desktop, so the test can tell
    // which path was asked for.
    setFileRevealer([&](const QString& path) { revealed << path; });

    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->fixButton(), nullptr);
    panel->fixButton()->click();
    QCoreApplication::processEvents();
    // The test never makes the sheet: the fix button leads to it through the window, so it is
    // looked up there by name.
    auto* sheet = dynamic_cast<StandardsReviewSheet*>(f.window->findChild<QDialog*>(QStringLiteral("standardsReviewSheet")));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->chosen().size(), 3u) << "every folder starts switched on";
    EXPECT_EQ(sheet->footerText()->text(),
              QStringLiteral("Adds a checklist of all 2 switched-on standards, with Brackenwright's findings, to each "
                             "project under docs/standards-reviews."));
    ASSERT_EQ(sheet->gapLines().size(), 1u);
    EXPECT_FALSE(sheet->lastSentLine()->isVisibleTo(sheet));
    // With no folder chosen there is nowhere to write, so the button has to go off. Two folders
    // are then switched back on and the third stays off, to be checked for an untouched disk
    // later.
    for (const CodeLocation& location : {app, site, old}) sheet->folderToggle(location.id)->setChecked(false);
    EXPECT_FALSE(sheet->writeButton()->isEnabled());
    sheet->folderToggle(app.id)->setChecked(true);
    sheet->folderToggle(site.id)->setChecked(true);
    EXPECT_TRUE(sheet->writeButton()->isEnabled());
    snapshot(QStringLiteral("standards-review-sheet-choosing"));

    sheet->writeButton()->click();
    ASSERT_TRUE(settle([&] { return sheet->showsResult(); }));
    // A reference into the sheet, so it is read only before Done closes the sheet.
    const std::vector<StandardsReview>& sent = *sheet->sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const StandardsReview& review : sent) {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(review.filePath))) << review.filePath;
        EXPECT_TRUE(QString::fromStdString(review.filePath).contains(QStringLiteral("/docs/standards-reviews/")));
    }
    // The folder that was left out must not even get the docs folder.
    EXPECT_FALSE(QDir(QString::fromStdString(old.path) + QStringLiteral("/docs")).exists());
    snapshot(QStringLiteral("standards-review-sheet-result"));

    // Copying one card's prompt, then the other's; "Show File" stays where it was.
    QCoreApplication::processEvents();
    // Taken before the copy, because the button beside it changes its label from "Copy Prompt" to
    // the shorter "Copied". Were its width to follow the label, this button would slide under the
    // pointer.
    const QPoint showFileAt = sheet->showFileButton(sent[0].id)->mapTo(sheet, QPoint());
    sheet->copyButton(sent[0].id)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(sent[0].prompt));
    EXPECT_EQ(sheet->copyButton(sent[0].id)->text(), QStringLiteral("Copied"));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->showFileButton(sent[0].id)->mapTo(sheet, QPoint()), showFileAt);
    sheet->copyButton(sent[1].id)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(sent[1].prompt));
    // One card at a time says "Copied": the clipboard holds a single prompt, so the first card
    // takes its label back when the second is copied.
    EXPECT_EQ(sheet->copyButton(sent[0].id)->text(), QStringLiteral("Copy Prompt"));
    EXPECT_EQ(sheet->copyButton(sent[1].id)->text(), QStringLiteral("Copied"));
    sheet->showFileButton(sent[1].id)->click();
    EXPECT_EQ(revealed, QStringList{QString::fromStdString(sent[1].filePath)});

    sheet->doneButton()->click();
    QCoreApplication::processEvents();
    // Done also clears the model's editor; were it left set, the model would still name a sheet
    // that is no longer open.
    EXPECT_FALSE(f.model->editor());
    // The panel follows the reviews now with the coding tool.
    ASSERT_TRUE(panel->reviewsBox()->isVisibleTo(panel));
    EXPECT_EQ(panel->reviewsBox()->findChildren<QWidget*>(QStringLiteral("reviewRow")).size(), 2);
}

TEST(StandardsReviewSheet, AFailedSendKeepsTheChoice) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    f.addLocation(atlas, "atlas-app", {SurfaceKind::iPhone});
    f.saveStandards({"Include analytics"});
    await(f.model->reload());
    auto* sheet = new StandardsReviewSheet(*f.model, *f.model->entry(atlas), f.window.get());
    // Nothing here deletes the sheet by hand; closing it with Cancel at the end does.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->chosen().size(), 1u);
    sheet->writeButton()->click(); // no script: the sender fails
    drain(*f.model);
    // After a failure the sheet stays on the choice instead of showing an empty result, and the
    // folder is still chosen, so the user can try again without starting over.
    EXPECT_FALSE(sheet->showsResult());
    EXPECT_EQ(sheet->chosen().size(), 1u);
    EXPECT_EQ(f.model->errorMessage(), "No review in this test.");
    f.model->setErrorMessage(std::nullopt);
    sheet->cancelButton()->click();
}

TEST(StandardsReviewSheet, LastSentLineTellsHowManyStandardsChanged) {
    const Calendar utc = *Calendar::named("UTC");
    // A drift without a review date means that nothing was sent, whatever else it might hold.
    StandardsDrift drift;
    EXPECT_EQ(lastSentLine(drift, utc), QStringLiteral("Not sent to a coding tool yet."));
    drift.lastReviewed = testNow;
    const QString date = standardsShortDate(testNow, utc);
    EXPECT_EQ(lastSentLine(drift, utc), QStringLiteral("Last sent to a coding tool ") + date + QStringLiteral("."));
    drift.changes[Uuid::random()] = StandardsDrift::Change::added();
    EXPECT_EQ(lastSentLine(drift, utc),
              QStringLiteral("Last sent to a coding tool ") + date + QStringLiteral(", before 1 standard changed."));
    // A dropped standard counts as a change beside the one that was added: 1 + 1 = 2, which also
    // brings the plural.
    drift.dropped = {"old"};
    EXPECT_EQ(lastSentLine(drift, utc),
              QStringLiteral("Last sent to a coding tool ") + date + QStringLiteral(", before 2 standards changed."));
}

// ---------------------------------------------------------------------------------------------------------
// Updating in place

TEST(StandardsReviewPanel, AChangedCheckUpdatesItsRowsInPlaceAndKeepsTheFocus) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    f.addLocation(atlas, "atlas", {SurfaceKind::iPhone});
    f.saveStandards({"gap one", "gap two", "fine", "unclear one"});
    f.storeCheck(atlas);
    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
    ASSERT_NE(panel, nullptr);
    // The pointers are kept, not the texts: comparing them later shows whether the very same
    // widgets are still in use.
    const std::vector<ResultRow*> gaps = panel->gapRows();
    const std::vector<ResultRow*> unclear = panel->unclearRows();
    const std::vector<ResultRow*> passed = panel->passedRows();
    ASSERT_EQ(gaps.size(), 2u);
    ASSERT_EQ(unclear.size(), 1u);
    ASSERT_EQ(passed.size(), 1u);
    QPushButton* check = panel->checkButton()->button();
    check->setFocus();
    ASSERT_EQ(f.window->focusWidget(), check);

    // A new check tells more about the second gap only.
    StandardsCheck changed = f.harness.store->fetchStandardsChecks().front();
    // Index 1 is "gap two", since storeCheck() follows the order of the list. The ids stay as they
    // are, so the new results find their old rows.
    changed.results[1].evidence = "Only on the old site.";
    changed.checkedAt = testNow + 1h;
    f.harness.store->replaceStandardsCheck(changed);
    await(f.model->reload());
    QCoreApplication::processEvents();

    // Vectors of pointers are equal only when the same rows stand in the same order. Rebuilt rows
    // would show the right text and fail here.
    EXPECT_EQ(panel->gapRows(), gaps);
    EXPECT_EQ(panel->unclearRows(), unclear);
    EXPECT_EQ(panel->passedRows(), passed);
    EXPECT_EQ(gaps[1]->evidence()->text(), QStringLiteral("Only on the old site."));
    EXPECT_EQ(gaps[0]->evidence()->text(), QStringLiteral("Seen on the site."));
    // The focus is the other half of updating in place: a button that was made anew would have
    // lost it.
    EXPECT_EQ(f.window->focusWidget(), check);

    // A standard that is met now moves to the passed group; the other rows stay.
    changed.results[0].verdict = StandardVerdict::meets;
    f.harness.store->replaceStandardsCheck(changed);
    await(f.model->reload());
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->gapRows().size(), 1u);
    // The row that remains is the one that was second, so the list dropped the right row and
    // didn't rewrite the first one with the other's text.
    EXPECT_EQ(panel->gapRows()[0], gaps[1]);
    EXPECT_EQ(panel->unclearRows(), unclear);
    ASSERT_EQ(panel->passedRows().size(), 2u);
    // "gap one" comes ahead of "fine", its place in the list of standards, and isn't put at the
    // end as the latest arrival. It also takes the colour of its new group.
    EXPECT_EQ(panel->passedRows()[0]->headline()->text(), QStringLiteral("gap one"));
    EXPECT_EQ(panel->passedRows()[0]->colour(), kit::Palette::positive());
    EXPECT_EQ(panel->passedRows()[1], passed[0]);
}

TEST(StandardsReviewPanel, ReviewRowsFollowTheirReviewInPlaceWithTheSharedStartButton) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    const CodeLocation app = f.addLocation(atlas, "atlas-app", {SurfaceKind::iPhone});
    const CodeLocation site = f.addLocation(atlas, "atlas-site", {SurfaceKind::website});
    f.saveStandards({"gap one"});
    f.storeCheck(atlas);
    // Claude Code is installed: the open reviews offer to start it.
    const std::string claude = f.harness.path("bin/claude");
    QDir().mkpath(QString::fromStdString(f.harness.path("bin")));
    {
        QFile script(QString::fromStdString(claude));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // A script that ends at once with success is enough: the panel needs an executable at that
        // path in order to offer the start button, and the test never presses it.
        script.write("#!/bin/sh\nexit 0\n");
    }
    // A file written this way isn't executable by itself, so the owner's right to run it is added.
    QFile::setPermissions(QString::fromStdString(claude), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AIConnection connection = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    connection.executablePath = claude;
    f.harness.store->saveConnection(connection);
    await(f.model->reloadConnections());
    std::vector<StandardsReview> reviews;
    for (const CodeLocation& location : {app, site}) {
        StandardsReview review;
        review.id = Uuid::random();
        review.productID = atlas;
        review.locationID = location.id;
        review.locationPath = location.path;
        review.surfaces = location.surfaces;
        // The path is recorded but no file is written there; the rows are built from the stored
        // review.
        review.filePath = location.path + "/docs/standards-reviews/review.md";
        review.prompt = "Check the standards.";
        review.sentAt = testNow;
        reviews.push_back(review);
    }
    f.harness.store->insertStandardsReviews(reviews);
    ProductDetailView* page = f.openProduct(atlas);
    ASSERT_NE(page, nullptr);
    auto* panel = dynamic_cast<StandardsReviewPanel*>(requireChild<QWidget>(page, QStringLiteral("standardsReviewPanel")));
    ASSERT_NE(panel, nullptr);
    const std::vector<StandardsReviewRow*> rows = panel->reviewRows();
    ASSERT_EQ(rows.size(), 2u);
    for (StandardsReviewRow* row : rows) {
        EXPECT_EQ(row->tag()->text(), QStringLiteral("With your coding tool"));
        ASSERT_TRUE(row->startButton()->isVisibleTo(row));
        EXPECT_EQ(row->startButton()->mainButton()->text(), QStringLiteral("Start in Claude Code"));
    }
    // The focus goes to the second row, which may or may not be the one that changes next. It has
    // to survive either way.
    QPushButton* copy = rows[1]->copyButton();
    copy->setFocus();
    ASSERT_EQ(f.window->focusWidget(), copy);

    // The coding tool finishes the first review.
    StandardsReview done = reviews[0];
    done.isDone = true;
    done.completionNotes = "Added the page.";
    done.completedAt = testNow + 1h;
    f.harness.store->updateStandardsReview(done);
    await(f.model->reload());
    QCoreApplication::processEvents();

    EXPECT_EQ(panel->reviewRows(), rows);
    // The rows are told apart by the id of their review, since both were sent at the same moment
    // and their order isn't taken for granted.
    StandardsReviewRow* finished = rows[0]->review().id == done.id ? rows[0] : rows[1];
    StandardsReviewRow* open = finished == rows[0] ? rows[1] : rows[0];
    EXPECT_EQ(finished->tag()->text(), QStringLiteral("Coding tool finished"));
    EXPECT_EQ(finished->notesLabel()->text(), QStringLiteral("Added the page."));
    EXPECT_TRUE(finished->notesLabel()->isVisibleTo(finished));
    // A finished review has nothing left to start, so its button is hidden while the open one
    // keeps its own.
    EXPECT_FALSE(finished->startButton()->isVisibleTo(finished));
    EXPECT_TRUE(open->startButton()->isVisibleTo(open));
    EXPECT_EQ(f.window->focusWidget(), copy);
    if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(panel->reviewsBox(), 0, 40);
    snapshot(QStringLiteral("standards-review-rows"));
}

TEST(StandardsReviewSheet, TheGapLinesStayAsTheCheckChanges) {
    StandardsFixture f;
    const Uuid atlas = addProduct(*f.harness.store, "Atlas");
    f.addLocation(atlas, "atlas-app", {SurfaceKind::iPhone});
    f.saveStandards({"gap one", "gap two", "Include analytics"});
    f.storeCheck(atlas);
    await(f.model->reload());
    auto* sheet = new StandardsReviewSheet(*f.model, *f.model->entry(atlas), f.window.get());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    QCoreApplication::processEvents();
    // Two of the three standards are gaps, so there are two lines; their pointers are kept for the
    // comparison after the next check.
    const std::vector<QLabel*> lines = sheet->gapLines();
    ASSERT_EQ(lines.size(), 2u);
    QCheckBox* toggle = sheet->findChild<QCheckBox*>(QStringLiteral("folderToggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->setFocus();
    ASSERT_EQ(sheet->focusWidget(), toggle);

    // A new check finds the analytics missing too.
    StandardsCheck changed = f.harness.store->fetchStandardsChecks().front();
    // Index 2 is "Include analytics", met in the first check and a gap in this one.
    changed.results[2].verdict = StandardVerdict::gap;
    changed.checkedAt = testNow + 1h;
    f.harness.store->replaceStandardsCheck(changed);
    await(f.model->reload());
    QCoreApplication::processEvents();
    std::vector<QLabel*> after = sheet->gapLines();
    ASSERT_EQ(after.size(), 3u);
    // Looks for each old line anywhere in the new list, so the new line may stand before, between
    // or after them. What counts is that the old labels are still in use.
    for (QLabel* line : lines) EXPECT_NE(std::find(after.begin(), after.end(), line), after.end());
    QStringList texts;
    for (QLabel* line : after) texts << line->text();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Include analytics"), QStringLiteral("gap one"), QStringLiteral("gap two")}));
    EXPECT_EQ(sheet->focusWidget(), toggle);
    sheet->cancelButton()->click();
}

TEST(EUDesign, AChangedDesignKeepsTheWidgetsOfWhatStays) {
    EUDesign design;
    design.consent = {"Analytics off by default", "No tracking before consent"};
    design.dataMap = {EUDataItem{"Email", "Sign-in", "Contract", "EU servers", "Mailer", "A year", "On request"}};
    EUDesignSection section(design);
    // The labels are compared by pointer after the change, so lines that look right but were made
    // anew would fail.
    const QList<QLabel*> lines = section.findChildren<QLabel*>(QStringLiteral("designLine"));
    ASSERT_EQ(lines.size(), 2);
    auto* purpose = requireChild<QLabel>(&section, QStringLiteral("field-Purpose"));
    auto* retention = requireChild<QLabel>(&section, QStringLiteral("field-Retention"));

    // Changes one line of two and blanks one field of seven, so what changes and what stays lie
    // side by side in the same parts.
    design.consent[1] = "No tracking at all";
    design.dataMap[0].retention = " ";
    section.setDesign(design);
    EXPECT_EQ(section.findChildren<QLabel*>(QStringLiteral("designLine")), lines);
    EXPECT_EQ(lines[0]->text(), QStringLiteral("Analytics off by default"));
    EXPECT_EQ(lines[1]->text(), QStringLiteral("No tracking at all"));
    EXPECT_EQ(requireChild<QLabel>(&section, QStringLiteral("field-Purpose")), purpose);
    // Read through the pointer taken before the change: the same label now says that the field is
    // unsettled.
    EXPECT_EQ(retention->text(), QStringLiteral("Not settled"));
}

TEST(EUDesign, AProcessorLineEndsEachPartWithOneFullStop) {
    // A full stop is added only where a part doesn't end in one. "Signed." stays as it is, and "EU
    // only." followed by a line break is trimmed first and then found to have its stop. In
    // "Signed, v2.1" the dot inside doesn't count, so one is added at the end.
    const struct {
        EUProcessor processor;
        const char* line;
    } cases[] = {
        {{"A", "B", "C", "D"}, "A: B. DPA: C. Transfer safeguard: D."},
        {{"Postmark", "Transactional email.", "Signed.", "SCCs."},
         "Postmark: Transactional email. DPA: Signed. Transfer safeguard: SCCs."},
        {{"Hetzner", "Hosting. ", "Signed", "EU only.\n"}, "Hetzner: Hosting. DPA: Signed. Transfer safeguard: EU only."},
        {{"Stripe", "Payments", "Signed, v2.1", "DPF"}, "Stripe: Payments. DPA: Signed, v2.1. Transfer safeguard: DPF."},
    };
    for (const auto& item : cases) EXPECT_EQ(processorLine(item.processor), item.line) << item.line;
}

} // namespace
} // namespace bw::testsupport
