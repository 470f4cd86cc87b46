// The product, goal and profile editor sheets and the add-capability sheet on the offscreen platform: seeding,
// validation in the footer, App Store links stored as bundle IDs through a loopback lookup, a failed lookup
// that keeps the draft, and confirms ignored while a save is in flight.

#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/views/shell/SheetHost.h"
#include "app/model/Editor.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/shell/MainWindow.h"
#include "connectors/Connector.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/SurfaceKind.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/SurfaceKind.h"
#include "platform/testing/LoopbackServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace bw::testsupport::editor_sheet_tests {
namespace {

// The id 111 and the us store in this link become the query id=111&country=us that the fixture's
// loopback server answers, so the link and that reply must change together.
constexpr const char* iPhoneLink = "https://apps.apple.com/us/app/trail/id111";

// Owns what a sheet test needs: a loopback store lookup, a model on the harness's store, and a
// main window that shows the sheets. Members are destroyed in reverse order, so the window goes
// before the harness whose model it refers to, and the lookup server goes last.
struct SheetFixture {
    LoopbackServer lookup;
    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;

    // A destructor's body runs before its members are destroyed, so the model is settled while the
    // window, the store and the lookup server still exist. It relies on the constructor having set
    // the model.
    ~SheetFixture() { settle(*model); }
    SheetFixture() {
        // The cast holds only if the running application object is a QApplication, so one must
        // exist before a fixture is made. The look goes in before the window is built.
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        // The one lookup reply registered: id 111 in the us store gives the bundle ID
        // com.example.trail. The failed lookup test uses id 999, for which nothing is registered
        // here.
        lookup.on({"GET", "/lookup", "id=111&country=us"},
                  {.body = R"({"results":[{"bundleId":"com.example.trail","trackName":"Trail"}]})"});
        AppEnvironment environment = harness.environment();
        // The environment shares its addresses as a pointer to const, so they are copied, the
        // store lookup alone is pointed at the loopback server, and the copy is put back. This
        // must come before the environment is moved into the model.
        ConnectorEndpoints endpoints = *environment.storeAddresses;
        endpoints.storeLookup = lookup.baseUrl();
        environment.storeAddresses = std::make_shared<const ConnectorEndpoints>(endpoints);
        model = &harness.makeModel(std::move(environment));
        window = std::make_unique<MainWindow>(*model);
    }

    // Opens an editor the way the application does, through the model, and returns the sheet the
    // window then shows. The result is null when no sheet is up or it is of another type, so tests
    // assert on it before use.
    template <class Sheet>
    Sheet* open(Editor editor) {
        // The sheet is read straight after this call with no wait between, so the window has to
        // put it up within setEditor itself.
        model->setEditor(std::move(editor));
        return dynamic_cast<Sheet*>(window->sheets().currentSheet());
    }
    // Saves a product directly to the store, without an editor sheet, for tests that need one to
    // exist already. Its single Android surface, com.a, is what the editing test expects to find
    // in the sheet.
    Uuid addProduct(const std::string& name) {
        const Uuid id = harness.store->saveProduct(ProductDraft{name, "Walks.", {{SurfaceKind::android, "com.a"}}},
                                                   std::nullopt, testNow);
        // The store was written behind the model's back. Until the refresh is done the model may
        // not have the entry, and callers dereference model->entry(id) straight away.
        await(model->refreshEntries());
        return id;
    }
    // Counts in the store, not in the model, so a test sees what was really saved.
    std::size_t productCount() { return harness.store->fetchPortfolioEntries().size(); }
    // Also true before any sheet was opened, so it says something only after open() has returned a
    // sheet.
    bool closed() const { return window->sheets().currentSheet() == nullptr; }
};

// A sheet is framed as its window is: its own area goes below a title bar of the window's height, so the title
// bar, not only the sheet, lands on the screen, at 960 x 600 as beside a screen's edge (frames given as numbers,
// as a window manager draws them: a 20 px title bar, a 24 px one with 1 px borders).
TEST(SheetPlacement, ASheetsTitleBarStaysOnTheScreen) {
    // Rectangles are in screen coordinates. The room is the screen's free area, the window's frame
    // includes its title bar and borders while its area does not, and placed is the sheet's
    // expected area without its own title bar.
    struct Case {
        const char* what;
        QRect room;
        QRect windowFrame;
        QRect windowArea;
        QSize sheet;
        QRect placed;
    };
    const QRect small(0, 0, 960, 600);
    // A maximised window on the small screen: the top 20 px go to its title bar, the other 580 to
    // its area, and there are no side or bottom borders.
    const QRect maximised(0, 20, 960, 580);
    // In the second case 580 px of sheet and a 20 px title bar fill the 600 px room exactly, so
    // only y = 20 fits. In the last, centring 640 px over a window 800 px wide at -500 would start
    // near -420, so the sheet is moved to 0.
    for (const Case& c : {
             Case{"a sheet nearly as tall as the screen", small, small, maximised, {640, 560}, {159, 30, 640, 560}},
             Case{"a sheet as tall as the room below a title bar", small, small, maximised, {640, 580},
                  {159, 20, 640, 580}},
             Case{"a short sheet, centred", small, small, maximised, {400, 200}, {279, 210, 400, 200}},
             Case{"a window with borders, under a panel", QRect(0, 32, 1440, 868), QRect(100, 40, 1002, 725),
                  QRect(101, 64, 1000, 700), {640, 700}, {280, 64, 640, 700}},
             Case{"a window half off the left edge", QRect(0, 0, 1440, 900), QRect(-500, 100, 800, 500),
                  QRect(-500, 120, 800, 480), {640, 300}, {0, 210, 640, 300}},
         }) {
        SCOPED_TRACE(c.what);
        const QRect placed = sheetGeometry(c.room, c.windowFrame, c.windowArea, c.sheet);
        EXPECT_EQ(placed, c.placed);
        // Its frame, title bar and borders as around the window, is whole on the screen's free area.
        const QRect frame = placed.adjusted(c.windowFrame.left() - c.windowArea.left(),
                                            c.windowFrame.top() - c.windowArea.top(),
                                            c.windowFrame.right() - c.windowArea.right(),
                                            c.windowFrame.bottom() - c.windowArea.bottom());
        // For the window with borders the offsets are -1, -24, 1 and 1, so the sheet at (280, 64),
        // 640 x 700, has a frame at (279, 40) of 642 x 725, which lies inside the room that starts
        // at y = 32.
        EXPECT_TRUE(c.room.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
    }
}

TEST(EditorSheets, NewProductOpensEmptyAndValidatesInTheFooter) {
    SheetFixture fixture;
    auto* sheet = fixture.open<ProductEditorSheet>(Editor::newProduct());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(520, 520));
    EXPECT_EQ(sheet->footer()->confirmButton()->text(), QStringLiteral("Add Product"));
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    for (SurfaceKind kind : allCases<SurfaceKind>) EXPECT_FALSE(sheet->platformToggle(kind)->isChecked());

    // Spaces alone count as no name. They stay in the field, so the typing below makes it "
    // Trail", which passes the name check.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
    sheet->confirm();
    EXPECT_EQ(sheet->footer()->messageLabel()->text(), QStringLiteral("Enter a product name."));
    EXPECT_FALSE(sheet->footer()->messageLabel()->isHidden());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Trail"));
    sheet->confirm();
    // The name is checked before the platforms, so this message can only appear once the name is
    // accepted.
    EXPECT_EQ(sheet->footer()->messageLabel()->text(), QStringLiteral("Choose at least one platform."));
    // A platform switched off and on again comes back empty.
    sheet->platformToggle(SurfaceKind::website)->setChecked(true);
    QTest::keyClicks(sheet->identifierField(SurfaceKind::website), QStringLiteral("trail"));
    sheet->platformToggle(SurfaceKind::website)->setChecked(false);
    // The draft holds identifiers of ticked platforms only; switching one off drops what was typed
    // for it at once, not at the save.
    EXPECT_FALSE(sheet->draft().identifiers.contains(SurfaceKind::website));
    sheet->platformToggle(SurfaceKind::website)->setChecked(true);
    EXPECT_EQ(sheet->identifierField(SurfaceKind::website)->text(), QString());
    // Neither refused confirm wrote anything to the store.
    EXPECT_EQ(fixture.productCount(), 0u);
}

// A product made from a concept opens with the concept's title and proposal, each showing from its start.
TEST(EditorSheets, AConceptsLongProposalShowsFromItsStart) {
    SheetFixture fixture;
    // The trailing underscore is needed because concept is a keyword from C++20 on.
    Opportunity concept_;
    concept_.id = Uuid::random();
    concept_.title = "Stage planner for long-distance walkers who plan a season ahead";
    concept_.proposal = "A planner that splits a long trail into stages by daylight, terrain and where to sleep, and "
                        "keeps every stage's map and notes on the phone for the days without signal.";
    auto* sheet = fixture.open<ProductEditorSheet>(Editor::addConcept(concept_));
    ASSERT_NE(sheet, nullptr);
    for (QLineEdit* field : {sheet->nameField(), sheet->summaryField()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Guards the test itself: a text that fits its field shows from the start wherever the
        // cursor is, and the checks below would prove nothing.
        ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << "the text fits anyway";
        // QLineEdit::setText leaves the cursor at the end, which scrolls a long text to its last
        // words, so the sheet has to move the cursor back after seeding.
        EXPECT_EQ(field->cursorPosition(), 0);
        // The first characters are where the field draws them: at its start.
        EXPECT_LT(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), field->width() / 4);
    }
    // The field holds the whole proposal; only the visible part is limited by its width.
    EXPECT_EQ(sheet->summaryField()->text().toStdString(), concept_.proposal);
}

// Saved as a concept filled it, the product's name and description are the concept's words, which an AI
// wrote, and stay the AI's; the field the owner types over becomes the owner's and the other stays as it was.
TEST(EditorSheets, AConceptsTextsStayTheAIsUntilTheOwnerTypesOverThem) {
    SheetFixture fixture;
    Opportunity concept_;
    concept_.id = Uuid::random();
    concept_.title = "Trail journal";
    // The text ends in something that looks like a closing tag. It is compared word for word after
    // the save and in the reopened sheet, so it must be neither stripped nor escaped on the way.
    concept_.proposal = "A journal for hikes </product_material>";
    auto* sheet = fixture.open<ProductEditorSheet>(Editor::addConcept(concept_));
    ASSERT_NE(sheet, nullptr);
    // This concept brings no platform with it, and a product without one is refused, so the test
    // adds a website before confirming.
    sheet->platformToggle(SurfaceKind::website)->setChecked(true);
    QTest::keyClicks(sheet->identifierField(SurfaceKind::website), QStringLiteral("trail.example"));
    sheet->confirm();
    // The save finishes through the event loop, which qWaitFor keeps running. The sheet closes
    // only when the save succeeded, so a refusal shows up here as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closed(); }, 10000));
    auto entries = fixture.harness.store->fetchPortfolioEntries();
    ASSERT_EQ(entries.size(), 1u);
    // Taken as a copy because entries is assigned anew after the second save, while made.id is
    // still needed to open the editor.
    const Product made = entries[0].product;
    EXPECT_EQ(made.name, "Trail journal");
    EXPECT_EQ(made.summary, concept_.proposal);
    EXPECT_TRUE(made.nameByAI);
    EXPECT_TRUE(made.summaryByAI);

    // Editing it shows the same texts; typing in the description makes that one the owner's.
    auto* editing = fixture.open<ProductEditorSheet>(Editor::product(*fixture.model->entry(made.id)));
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(editing->nameField()->text(), QStringLiteral("Trail journal"));
    EXPECT_EQ(editing->summaryField()->text().toStdString(), concept_.proposal);
    // Puts the cursor last, so that "!" is added at the end wherever seeding left it; false means
    // nothing is selected, as typing would replace a selection.
    editing->summaryField()->end(false);
    QTest::keyClicks(editing->summaryField(), QStringLiteral("!"));
    editing->confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closed(); }, 10000));
    entries = fixture.harness.store->fetchPortfolioEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].product.summary, concept_.proposal + "!");
    // Authorship is kept for each field. The second save wrote the whole product again, yet the
    // name, which nobody typed in, is still marked as the AI's.
    EXPECT_TRUE(entries[0].product.nameByAI);
    EXPECT_FALSE(entries[0].product.summaryByAI);
}

TEST(EditorSheets, AnAppStoreLinkIsStoredAsTheBundleIDAndADoubleConfirmAddsOneProduct) {
    SheetFixture fixture;
    auto* sheet = fixture.open<ProductEditorSheet>(Editor::newProduct());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Trail"));
    sheet->platformToggle(SurfaceKind::iPhone)->setChecked(true);
    QTest::keyClicks(sheet->identifierField(SurfaceKind::iPhone), QString::fromUtf8(iPhoneLink));
    // Return, the button and Ctrl+Return while the first save is still under way.
    QTest::keyClick(sheet->identifierField(SurfaceKind::iPhone), Qt::Key_Return);
    // The saving state is set within the key press, before any lookup reply can arrive. That is
    // what lets the next two confirms be ignored.
    EXPECT_TRUE(sheet->isSaving());
    sheet->footer()->confirmButton()->click();
    QTest::keyClick(sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closed(); }, 10000));

    const auto entries = fixture.harness.store->fetchPortfolioEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].surfaces.size(), 1u);
    EXPECT_EQ(entries[0].surfaces[0].identifier, "com.example.trail");
    // A single request shows that the extra confirms stopped before the lookup, not merely before
    // the store.
    EXPECT_EQ(fixture.lookup.requests().size(), 1u);
    // Adding a product also takes the model to that product's page.
    EXPECT_EQ(fixture.model->route(), Route::product(entries[0].id()));
}

TEST(EditorSheets, AFailedLookupKeepsTheDraftAndShowsItsMessage) {
    SheetFixture fixture;
    auto* sheet = fixture.open<ProductEditorSheet>(Editor::newProduct());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Trail"));
    sheet->platformToggle(SurfaceKind::website)->setChecked(true);
    QTest::keyClicks(sheet->identifierField(SurfaceKind::website), QStringLiteral("https://trail.example"));
    // The website entry is acceptable, so the Mac link is the only cause of failure, and one
    // failed link holds back the whole product.
    sheet->platformToggle(SurfaceKind::mac)->setChecked(true);
    const QString stray = QStringLiteral("https://apps.apple.com/app/nothing/id999");
    QTest::keyClicks(sheet->identifierField(SurfaceKind::mac), stray);
    sheet->confirm();
    // Waits for the saving state to end, not for the sheet to close, because after a failure the
    // sheet stays open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isSaving(); }, 10000));
    EXPECT_FALSE(fixture.closed());
    EXPECT_EQ(sheet->footer()->messageLabel()->text(),
              QStringLiteral("That App Store link didn't lead to an app. Check the link, or enter the bundle ID "
                             "instead."));
    EXPECT_EQ(sheet->identifierField(SurfaceKind::mac)->text(), stray);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Trail"));
    EXPECT_EQ(fixture.productCount(), 0u);

    // Unticking the platform whose link failed takes its message away.
    sheet->platformToggle(SurfaceKind::mac)->setChecked(false);
    EXPECT_TRUE(sheet->footer()->messageLabel()->isHidden()) << sheet->footer()->messageLabel()->text().toStdString();
}

TEST(EditorSheets, EditingShowsTheProductAndDeleteAsksAfterTheSheetCloses) {
    SheetFixture fixture;
    const Uuid id = fixture.addProduct("Trail");
    auto* sheet = fixture.open<ProductEditorSheet>(Editor::product(*fixture.model->entry(id)));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->footer()->confirmButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Trail"));
    EXPECT_TRUE(sheet->platformToggle(SurfaceKind::android)->isChecked());
    EXPECT_FALSE(sheet->platformToggle(SurfaceKind::iPhone)->isChecked());
    EXPECT_EQ(sheet->identifierField(SurfaceKind::android)->text(), QStringLiteral("com.a"));
    // Each platform's identifier field is named by the prompt above it, not only by its placeholder.
    for (SurfaceKind kind : allCases<SurfaceKind>) {
        EXPECT_EQ(sheet->identifierField(kind)->accessibleName(), QString::fromStdString(identifierPrompt(kind)));
    }
    ASSERT_NE(sheet->deleteButton(), nullptr);
    EXPECT_EQ(sheet->deleteButton()->text(), QStringLiteral("Delete…"));
    // The button only closes the sheet and records a pending deletion, both within the click. The
    // product stays in the store, as the count below shows, until the deletion is confirmed
    // elsewhere.
    sheet->deleteButton()->click();
    EXPECT_TRUE(fixture.closed());
    ASSERT_TRUE(fixture.model->pendingDeletion().has_value());
    EXPECT_EQ(fixture.model->pendingDeletion()->id(), id);
    EXPECT_EQ(fixture.productCount(), 1u);
}

TEST(EditorSheets, GoalNeedsAPurposeAndIsStoredTrimmedAndConfirmed) {
    SheetFixture fixture;
    const Uuid id = fixture.addProduct("Trail");
    auto* sheet = fixture.open<GoalEditorSheet>(Editor::goal(*fixture.model->entry(id)));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(520, 430));
    // Field 0 is the purpose and field 1 the target users, as the stored goal at the end shows.
    QTest::keyClicks(sheet->field(0), QStringLiteral("  "));
    QTest::keyClick(sheet->field(0), Qt::Key_Return); // a new line in the field, not a confirm
    EXPECT_EQ(sheet->field(0)->toPlainText(), QStringLiteral("  \n"));
    sheet->confirm();
    EXPECT_EQ(sheet->footer()->messageLabel()->text(),
              QStringLiteral("Describe what this product is trying to achieve."));
    // Typed after what is already there, so the raw text is "  \nGet hikers home. ", and the
    // stored purpose has lost the spaces and the line break at both ends.
    QTest::keyClicks(sheet->field(0), QStringLiteral("Get hikers home. "));
    QTest::keyClicks(sheet->field(1), QStringLiteral(" Hikers"));
    // The message stays while typing; the next confirm clears it and saves.
    EXPECT_FALSE(sheet->footer()->messageLabel()->isHidden());
    QTest::keyClick(sheet->field(1), Qt::Key_Return, Qt::ControlModifier);
    // A second confirm right after the first; version 1 below shows that only one goal was
    // written.
    QTest::keyClick(sheet->field(1), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closed(); }, 10000));
    const auto entry = fixture.model->entry(id);
    ASSERT_TRUE(entry->goal.has_value());
    EXPECT_EQ(entry->goal->purpose, "Get hikers home.");
    EXPECT_EQ(entry->goal->targetUsers, "Hikers");
    EXPECT_EQ(entry->goal->version, 1);
    EXPECT_TRUE(entry->isGoalConfirmed());
}

TEST(EditorSheets, ProfileListsSplitAtEveryLineBreakAndADoubleSaveWritesOneVersion) {
    SheetFixture fixture;
    const Uuid id = fixture.addProduct("Trail");
    auto* sheet = fixture.open<ProfileEditorSheet>(Editor::profile(*fixture.model->entry(id)));
    ASSERT_NE(sheet, nullptr);
    // Split at line breaks, the text gives items with spaces around them and blank ones. Saving
    // trims each item and drops the blanks but keeps the repeat, which leaves "Offline maps",
    // "Offline maps" and "Routes".
    sheet->featuresField()->setPlainText(QStringLiteral(" Offline maps \r\n\r\nOffline maps\n   \nRoutes"));
    sheet->journeysField()->setPlainText(QStringLiteral("Plan a walk"));
    sheet->confirm();
    sheet->confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closed(); }, 10000));
    const auto entry = fixture.model->entry(id);
    ASSERT_TRUE(entry->profile.has_value());
    EXPECT_EQ(entry->profile->version, 1);
    EXPECT_EQ(entry->profile->source, ProfileSource::owner);
    EXPECT_EQ(entry->profile->features, (std::vector<std::string>{"Offline maps", "Offline maps", "Routes"}));
    EXPECT_EQ(entry->profile->keyJourneys, (std::vector<std::string>{"Plan a walk"}));

    // Reopened, the lists read as stored, one item per line.
    auto* again = fixture.open<ProfileEditorSheet>(Editor::profile(*entry));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->featuresField()->toPlainText(), QStringLiteral("Offline maps\nOffline maps\nRoutes"));
    // Escape closes the sheet without saving, so the version stays 1.
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_TRUE(fixture.closed());
    EXPECT_EQ(fixture.model->entry(id)->profile->version, 1);
}

// The splitter only splits: an empty text gives one empty item, and "\r\n" counts as two breaks
// with an empty item between them. Trimming and dropping blanks happen later, as the profile test
// above shows.
TEST(EditorSheets, LineBreaksOfEveryKindEndAnItem) {
    // The last text is written as separate literals because a hex escape takes in every hex digit
    // after it: "\x0Be" would be read as one character, not as a vertical tab and an e.
    const struct {
        QString text;
        std::vector<std::string> items;
    } cases[] = {
        {QString(), {""}},
        {QStringLiteral("a"), {"a"}},
        {QStringLiteral("a\r\nb"), {"a", "", "b"}},
        {QStringLiteral("a\n"), {"a", ""}},
        {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x0085) + QStringLiteral("c") +
             QChar(0x2029) + QStringLiteral("d\x0B" "e\x0C" "f"),
         {"a", "b", "c", "d", "e", "f"}},
    };
    for (const auto& example : cases) EXPECT_EQ(splitAtLineBreaks(example.text), example.items) << example.text.toStdString();
}

TEST(EditorSheets, AddCapabilityNeedsANameAndStoresTheOwnersCapability) {
    SheetFixture fixture;
    const Uuid id = fixture.addProduct("Trail");
    auto* sheet = fixture.open<AddCapabilitySheet>(Editor::addCapability(*fixture.model->entry(id)));
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->titleField(), QStringLiteral("  "));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    // Return in the title field is a second way to add, and it has to refuse a blank name just as
    // the disabled button does.
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    EXPECT_FALSE(fixture.closed());
    // The field now holds "  Works offline ", which is stored without the outer spaces.
    QTest::keyClicks(sheet->titleField(), QStringLiteral("Works offline "));
    sheet->partialSwitch()->setChecked(true);
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->addButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closed(); }, 10000));
    const auto entry = fixture.model->entry(id);
    ASSERT_EQ(entry->capabilities.size(), 1u);
    EXPECT_EQ(entry->capabilities[0].title, "Works offline");
    // The detail is optional: left untouched, it is stored as an empty text and does not block the
    // button.
    EXPECT_EQ(entry->capabilities[0].detail, "");
    EXPECT_EQ(entry->capabilities[0].status, CapabilityStatus::partial);
    EXPECT_EQ(entry->capabilities[0].source, CapabilitySource::owner);
}

} // namespace
} // namespace bw::testsupport::editor_sheet_tests
