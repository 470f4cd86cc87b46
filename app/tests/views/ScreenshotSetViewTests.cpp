// The screenshot sets section and its workspace, offscreen over a model on a temporary store with real
// screen images: the destinations and boxes of a first visit, the autosave and preview debounces on timers
// the test fires, the off-thread preview drawn by the slide renderer, imports, slide edits and the export.

#include "app/kit/Controls.h"
#include "app/model/AppModel.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PictureSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/product/ProductPage.h"
#include "app/views/screenshots/ScreenshotSetWorkspace.h"
#include "app/views/screenshots/ScreenshotSetsSection.h"
#include "app/views/screenshots/WorkspaceParts.h"
#include "app/views/shell/MainWindow.h"
#include "app/kit/Palette.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "store/PortfolioStore.h"
#include "store/ScreenLibrary.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <tuple>

namespace bw::testsupport::screenshot_set_view_tests {
namespace {

using namespace std::chrono_literals;
using screenshot_workspace::DelayTimer;
using screenshot_workspace::DestinationRow;
using screenshot_workspace::DeviceBox;

// A timer the test ends by hand.
class HandTimer final : public DelayTimer {
public:
    // Starting a timer that already runs only replaces the delay and adds to the count. Nothing is
    // scheduled, so however long a test settles the model, the timeout comes only from fire().
    void start(std::chrono::milliseconds delay) override {
        active = true;
        interval = delay;
        ++starts;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // The flag is cleared before the callback runs, so a callback that starts the timer again
    // leaves it active. The assertion returns from this method only: a test that fires an idle
    // timer is marked as failed, the callback isn't called, and the test goes on.
    void fire() {
        ASSERT_TRUE(active) << "the timer was not running";
        active = false;
        onTimeout();
    }
    bool active = false;
    std::chrono::milliseconds interval{0};
    // Counts restarts, which the active flag can't show: it stays true when a running timer is
    // pushed back. Tests compare against a value read earlier, since loading and drafting start
    // the timers too.
    int starts = 0;
};

// The folder is taken by value because a coroutine keeps its own copy of such parameters, so the
// answer doesn't depend on the caller's variable. An answer without a value stands for a cancelled
// chooser.
QCoro::Task<std::optional<std::filesystem::path>> answerFolder(std::optional<std::filesystem::path> folder) {
    co_return folder;
}

QCoro::Task<std::vector<std::filesystem::path>> answerFiles(std::vector<std::filesystem::path> files) {
    co_return files;
}

// Drafts three slides over the product's first store-listing or owner screen and stores the set, as the
// application's drafter does.
class DraftingEngines final : public UnavailableEngines {
public:
    explicit DraftingEngines(std::shared_ptr<PortfolioStore> store) : store(std::move(store)) {}
    std::vector<std::shared_ptr<const AgentProvider>> routedProviders(AgentJobType) override { return {}; }
    JobPreview preview(AgentJobType) override { return {}; }
    // Works on a copy and writes slides only when the set has none. Refreshing a set that has
    // slides therefore returns them unchanged and only stores them again, so tests of the refresh
    // see the same three slides before and after.
    ScreenshotSet draftScreenshotStory(const PortfolioEntry&, const ScreenshotSet& set, std::stop_token) override {
        ScreenshotSet drafted = set;
        if (drafted.slides.empty()) {
            for (const char* headline : {"Plan every trail", "Maps that work offline", "Share your route"}) {
                ScreenshotSlide slide = ScreenshotSlide::make(Uuid::random(), headline, "", screenID, "Core job");
                // This origin is the starting point for the editing tests: text typed over such a
                // slide must turn it into "aiDraftedHumanEdited", while a slide added by hand
                // becomes "human".
                slide.textOrigin = "aiDrafted";
                drafted.slides.push_back(slide);
            }
        }
        // Stored before it is returned, so the set is already in the store when the workspace
        // receives the draft.
        store->saveScreenshotSet(drafted);
        return drafted;
    }
    std::shared_ptr<PortfolioStore> store;
    // Copied into each drafted slide, so a test has to set it to the id of a stored screen before
    // it starts a draft; a slide drafted earlier keeps the id it was given.
    Uuid screenID;
};

// Every descendant of the type (the workspace's parts are plain widgets without meta-objects of their own).
template <class T>
std::vector<T*> allOf(QObject* parent) {
    // Searches the whole tree below the parent but not the parent itself. The order is that of the
    // object tree, not of the screen, which is why rowTitles and boxDevices sort what they get by
    // layout position.
    std::vector<T*> found;
    for (QObject* object : parent->findChildren<QObject*>()) {
        if (auto* typed = dynamic_cast<T*>(object)) found.push_back(typed);
    }
    return found;
}

template <class T>
T* firstOf(QObject* parent) {
    // Null is a normal answer here, unlike in child(): the storefront tests use it to show that a
    // tab holds no section.
    const std::vector<T*> found = allOf<T>(parent);
    return found.empty() ? nullptr : found.front();
}

template <class T>
T* child(QWidget* parent, const char* name) {
    // The loop only serves to return the first match. When there is none, ADD_FAILURE marks the
    // test as failed without stopping it, and the caller gets a null pointer.
    for (auto* found : parent->findChildren<T*>(QString::fromLatin1(name))) return found;
    ADD_FAILURE() << "No child named " << name;
    return nullptr;
}

class ScreenshotWorkspaceTest : public ::testing::Test {
protected:
    // The factory hands ownership of the engines to its caller and keeps a plain pointer, through
    // which tests set the screen to draft over. The pointer stays null until the factory has run.
    // The lambda captures the fixture, which outlives the harness it holds.
    ScreenshotWorkspaceTest() {
        AppEnvironment environment = harness.environment();
        environment.engines = [this](const EngineContext& context) {
            auto made = std::make_unique<DraftingEngines>(context.store);
            engines = made.get();
            return made;
        };
        model = &harness.makeModel(std::move(environment));
    }
    // Closing a workspace stores its set through the model, so the workspaces go first and the
    // model is then settled while it and the store still exist. Leaving this to the members' own
    // destruction would skip the settling between the two.
    ~ScreenshotWorkspaceTest() override {
        workspaces.clear();
        settle(*model);
    }

    // Writes the product straight to the store and reloads the model, since the entry is read back
    // from there. Identifiers are keyed by kind, so this makes at most one surface of each kind; a
    // test that needs two of a kind puts the surfaces together itself. The returned entry is a
    // copy and doesn't follow later changes.
    PortfolioEntry addProduct(std::vector<std::pair<SurfaceKind, std::string>> surfaces) {
        ProductDraft draft{"Trailmark", "Maps for hikers", {}};
        for (auto& [kind, identifier] : surfaces) draft.identifiers[kind] = identifier;
        const Uuid id = harness.store->saveProduct(draft, std::nullopt, testNow - 48h);
        await(model->reload());
        return *model->entry(id);
    }

    // Stores a real PNG and the record that points to it, then reloads the model so that
    // workspaces already open see the new screen. Without a device the record leaves the class
    // open and the screen counts by its shape: 1179 × 2556 counts as iPhone. A surface index out
    // of range throws.
    ScreenCapture addScreen(const PortfolioEntry& entry, std::size_t surface, QSize size,
                            ScreenSource source = ScreenSource::owner, std::optional<ScreenshotDevice> device = {}) {
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = entry.id();
        screen.surfaceID = entry.surfaces.at(surface).id;
        screen.source = source;
        screen.deviceClass = device;
        screen.pageTitle = "Trail list";
        const QByteArray bytes = pngOf(size);
        // The file is written before the record, because the record needs the file name the
        // library returns. Both use the same id.
        screen.fileName = model->library().save({bytes.begin(), bytes.end()}, entry.id(), "png", screen.id);
        screen.pixelWidth = size.width();
        screen.pixelHeight = size.height();
        screen.isCurrent = true;
        screen.capturedAt = testNow - 1h;
        harness.store->insertScreenCaptures({screen});
        await(model->reload());
        return screen;
    }

    // Makes a workspace whose timers, choosers and folder reveal are answered by the fixture. The
    // reference stays valid when more are opened, because the vector moves only the owning
    // pointers, and ends with workspaces.clear(). With waitForLoad false the workspace is never
    // shown, so it keeps its placeholder set until the test shows it.
    ScreenshotSetWorkspace& open(const PortfolioEntry& entry, std::size_t surface, bool waitForLoad = true) {
        ScreenshotSetWorkspace::Desktop desktop;
        // The workspace owns each timer and the fixture keeps only a plain pointer, so the
        // pointers must not be used once the workspace is gone.
        desktop.timers = [this] {
            auto timer = std::make_unique<HandTimer>();
            timers.push_back(timer.get());
            return timer;
        };
        // The answer is read when the chooser is called, not when the workspace is opened, so a
        // test may set exportFolder afterwards. Keeping the message also shows whether the chooser
        // was reached at all: it stays empty if not.
        desktop.chooseFolder = [this](QWidget*, QString message) {
            folderMessage = message.toStdString();
            return answerFolder(exportFolder);
        };
        desktop.chooseScreenshots = [this](QWidget*) { return answerFiles(chosenFiles); };
        desktop.reveal = [this](const std::filesystem::path& folder) { revealed.push_back(folder); };
        // Cleared before the workspace is built, so that positions 0 and 1 are the timers of the
        // newest workspace. The timers of one opened earlier can't be reached after this.
        timers.clear();
        workspaces.push_back(std::make_unique<ScreenshotSetWorkspace>(*model, entry, entry.surfaces.at(surface), desktop));
        ScreenshotSetWorkspace& workspace = *workspaces.back();
        workspace.resize(900, 1400);
        // The workspace loads when it comes on screen.
        if (waitForLoad) {
            workspace.show();
            settle(*model);
        }
        return workspace;
    }
    // The workspace of an iPhone surface with one 1206 × 2622 screen, holding the three slides the drafter
    // writes over that screen.
    ScreenshotSetWorkspace& openDraftedSet() {
        const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
        const ScreenCapture screen = addScreen(entry, 0, {1206, 2622});
        // Has to come before draftStory(), because the drafter copies the id into the slides as it
        // makes them.
        engines->screenID = screen.id;
        ScreenshotSetWorkspace& workspace = open(entry, 0);
        workspace.draftStory();
        settle(*model);
        return workspace;
    }
    // The workspace makes its autosave timer first, then its preview timer.
    HandTimer& autosaveTimer() { return *timers.at(0); }
    HandTimer& previewTimer() { return *timers.at(1); }

    // Fires the preview timer and waits for the renderer's results.
    void render(ScreenshotSetWorkspace& workspace) {
        previewTimer().fire();
        finishRendering(workspace);
    }
    // Each round first waits for the drawing thread and then runs the event loop, which delivers
    // the results to the workspace; one without the other would leave it rendering. A delivered
    // result may be followed by more work, hence the loop, and the limit of 200 rounds keeps a
    // drawing that never ends from hanging the test.
    void finishRendering(ScreenshotSetWorkspace& workspace) {
        for (int round = 0; round < 200 && workspace.isRendering(); ++round) {
            workspace.waitForRenderer();
            QCoreApplication::processEvents();
        }
    }

    // Reads the store rather than the model, so it shows what was really written and not what a
    // workspace still holds in memory.
    std::vector<ScreenshotSet> storedSets(const PortfolioEntry& entry) { return harness.store->fetchScreenshotSets(entry.id()); }

    std::vector<std::string> rowTitles(ScreenshotSetWorkspace& workspace) {
        std::vector<std::string> titles;
        for (auto* row : allOf<DestinationRow>(&workspace)) {
            if (row->isVisibleTo(&workspace) || !row->isHidden()) titles.push_back(row->toggle()->text().toStdString());
        }
        // In layout order.
        std::vector<std::pair<int, std::string>> ordered;
        // Pairs sort by their first part, so the titles come out by position in the layout. The
        // position is counted within the row's parent, so the order has a meaning for rows that
        // share one parent.
        for (auto* row : allOf<DestinationRow>(&workspace)) {
            ordered.emplace_back(row->parentWidget()->layout()->indexOf(row), row->toggle()->text().toStdString());
        }
        std::sort(ordered.begin(), ordered.end());
        titles.clear();
        for (auto& [index, title] : ordered) titles.push_back(title);
        return titles;
    }

    // The boxes in layout order, found the same way as the row titles: the layout index leads each
    // pair and decides the sorting. Tests rely on this to see that a newly enabled device is put
    // ahead of the others.
    std::vector<ScreenshotDevice> boxDevices(ScreenshotSetWorkspace& workspace) {
        std::vector<std::pair<int, ScreenshotDevice>> ordered;
        for (auto* box : allOf<DeviceBox>(&workspace)) {
            ordered.emplace_back(box->parentWidget()->layout()->indexOf(box), box->device());
        }
        std::sort(ordered.begin(), ordered.end());
        std::vector<ScreenshotDevice> devices;
        for (auto& [index, device] : ordered) devices.push_back(device);
        return devices;
    }

    // Declared first and so destroyed last: members go in reverse order, and the workspaces
    // further down use the model and store that come from here.
    ModelHarness harness;
    AppModel* model = nullptr;
    DraftingEngines* engines = nullptr;
    // Pointers into the workspace opened last, autosave first and preview second. They own
    // nothing.
    std::vector<HandTimer*> timers;
    std::vector<std::unique_ptr<ScreenshotSetWorkspace>> workspaces;
    // No value means that the chooser is cancelled, which is how each test starts.
    std::optional<std::filesystem::path> exportFolder;
    // An empty list means that the chooser is cancelled. A test that wants files to be chosen
    // fills it before the button is clicked.
    std::vector<std::filesystem::path> chosenFiles;
    std::string folderMessage;
    std::vector<std::filesystem::path> revealed;
};

// ---------------------------------------------------------------------------------------------------------
// First visits

TEST_F(ScreenshotWorkspaceTest, FirstVisitsOfferTheirStoresDestinationsAndBoxesAndStoreThePreparedSet) {
    // What a first visit must show for one kind of surface. The chosen sets are the required and
    // recommended destinations: 6.3-inch and 6.9-inch for iPhone, Mac alone for mac, phone and
    // feature graphic for Android. Boxes follow devices, not destinations, so Android's two chosen
    // destinations give a single phone box.
    struct Case {
        SurfaceKind kind;
        std::vector<std::string> rows;
        std::set<std::string> chosen;
        std::vector<ScreenshotDevice> boxes;
        bool iPhoneToggles;
        bool iconLine;
    } cases[] = {
        {SurfaceKind::iPhone,
         {"iPhone 6.3-inch (Required)", "iPhone 6.9-inch (Recommended)", "iPhone Duo outer (Optional)",
          "iPhone Duo inner (Optional)", "iPad 13-inch (Optional)", "Apple Watch (Optional)", "Apple TV (Optional)",
          "Vision Pro (Optional)"},
         {"iphone63", "iphone69"},
         {ScreenshotDevice::iPhone},
         true,
         false},
        {SurfaceKind::mac,
         {"Mac (Required)", "Apple Watch (Optional)", "Apple TV (Optional)", "Vision Pro (Optional)"},
         {"mac"},
         {ScreenshotDevice::mac},
         false,
         false},
        {SurfaceKind::android,
         {"Phone (Required)", "Tablet 7-inch (Optional)", "Tablet 10-inch (Optional)", "Chromebook (Optional)",
          "Foldable (Optional)", "Android XR (Optional)", "Android TV (Optional)", "Android TV banner (Optional)",
          "Feature graphic (Required)"},
         {"phone", "feature"},
         {ScreenshotDevice::phone},
         false,
         true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(storedValue(item.kind)));
        const PortfolioEntry entry = addProduct({{item.kind, "com.example.trail"}});
        ScreenshotSetWorkspace& workspace = open(entry, 0);
        ASSERT_TRUE(workspace.isLoaded());
        EXPECT_EQ(rowTitles(workspace), item.rows);
        EXPECT_EQ(workspace.set().chosenSets, item.chosen);
        EXPECT_EQ(boxDevices(workspace), item.boxes);
        // The toggles are checked by whether they exist, as they are made for iPhone surfaces
        // only. The icon line below exists for every kind and is checked by whether it is hidden.
        EXPECT_EQ(workspace.findChild<QWidget*>(QStringLiteral("supportsIPad")) != nullptr, item.iPhoneToggles);
        EXPECT_EQ(workspace.findChild<QWidget*>(QStringLiteral("duoSDK")) != nullptr, item.iPhoneToggles);
        auto* icon = child<QLabel>(&workspace, "iconLine");
        EXPECT_EQ(!icon->isHidden(), item.iconLine);
        if (item.iconLine) {
            EXPECT_EQ(icon->text().toStdString(),
                      "App icon: Use a 512 × 512 PNG with an alpha channel, under 1 MB, in Play Console.");
        }
        // Nothing is stored until the set has been quiet for the autosave's delay.
        EXPECT_TRUE(storedSets(entry).empty());
        // The timer runs although nobody has changed anything: preparing the set on a first visit
        // already schedules its save.
        ASSERT_TRUE(autosaveTimer().isActive());
        EXPECT_EQ(autosaveTimer().interval, 400ms);
        autosaveTimer().fire();
        settle(*model);
        const std::vector<ScreenshotSet> stored = storedSets(entry);
        ASSERT_EQ(stored.size(), 1u);
        // Compares the whole set, so a field lost on the way into the store or out of it fails
        // here.
        EXPECT_EQ(stored.front(), workspace.set());
        // Closing the workspace stores its set once more. Settling lets that finish before the
        // next kind opens a product and workspace on the same model.
        workspaces.clear();
        settle(*model);
    }
}

TEST_F(ScreenshotWorkspaceTest, EnablingDevicesMakesTheirDestinationsRequiredAndAddsTheirBoxes) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    workspace.setSupportsIPad(true);
    // Position 4 is the fifth row, the iPad destination. The row stays in its place and only the
    // word in brackets changes, here and when the support is taken away again below.
    EXPECT_EQ(rowTitles(workspace).at(4), "iPad 13-inch (Required)");
    // The order matters: the iPad box is placed ahead of the iPhone box, and the watch box added
    // next goes ahead of both.
    EXPECT_EQ(boxDevices(workspace), (std::vector{ScreenshotDevice::iPad, ScreenshotDevice::iPhone}));
    workspace.setDeviceEnabled(ScreenshotDevice::watch, true);
    EXPECT_EQ(boxDevices(workspace),
              (std::vector{ScreenshotDevice::watch, ScreenshotDevice::iPad, ScreenshotDevice::iPhone}));
    EXPECT_TRUE(workspace.set().edited);
    workspace.setDeviceEnabled(ScreenshotDevice::watch, false);
    workspace.setSupportsIPad(false);
    EXPECT_EQ(boxDevices(workspace), std::vector{ScreenshotDevice::iPhone});
    EXPECT_EQ(rowTitles(workspace).at(4), "iPad 13-inch (Optional)");
}

// ---------------------------------------------------------------------------------------------------------
// Saving

TEST_F(ScreenshotWorkspaceTest, AutosaveWaitsForQuietAndNeverStoresBeforeTheLoad) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    // Opened without being shown, so the workspace still holds its placeholder set and its content
    // is disabled.
    ScreenshotSetWorkspace& workspace = open(entry, 0, false);
    ASSERT_FALSE(workspace.isLoaded());
    EXPECT_FALSE(workspace.content()->isEnabled());
    workspace.setRuleChosen("watch", true);
    EXPECT_FALSE(autosaveTimer().isActive()) << "the placeholder set must never be stored";
    // Letting pending work finish doesn't load the workspace; only showing it does. This keeps
    // workspaces that are never looked at from loading.
    settle(*model);
    EXPECT_FALSE(workspace.isLoaded());
    workspace.show();
    settle(*model);
    ASSERT_TRUE(workspace.isLoaded());
    EXPECT_TRUE(workspace.content()->isEnabled());
    ASSERT_TRUE(autosaveTimer().isActive());
    // Loading a first visit has already started the timer, so only the difference counts: two
    // changes must give two more starts.
    const int starts = autosaveTimer().starts;
    workspace.setRuleChosen("appletv", true);
    workspace.setRuleChosen("vision", true);
    EXPECT_EQ(autosaveTimer().starts, starts + 2); // each change moves the save on
    // The hand timer doesn't run by itself, so settling proves that neither change was stored by
    // another way.
    settle(*model);
    EXPECT_TRUE(storedSets(entry).empty());
    autosaveTimer().fire();
    settle(*model);
    // One firing stores one set that holds the latest state, so a burst of changes costs a single
    // write.
    ASSERT_EQ(storedSets(entry).size(), 1u);
    EXPECT_TRUE(storedSets(entry).front().chosenSets.contains("vision"));
}

TEST_F(ScreenshotWorkspaceTest, SavedShowsOnlyWhenTheStoreTookTheSet) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    // Stores at once without the autosave timer, which this test never fires.
    workspace.saveChanges();
    settle(*model);
    EXPECT_EQ(workspace.message().toStdString(), "Saved.");
    ASSERT_EQ(workspace.saved().size(), 1u);
    EXPECT_EQ(workspace.saved().front().id, workspace.set().id);

    // With the product gone the store refuses the set: the alert says why and the line claims nothing.
    ScreenshotSetWorkspace& orphan = open(entry, 0);
    // Deleted in the store without a reload, so the model and the workspace still believe in the
    // product and the save is really attempted.
    harness.store->deleteProduct(entry.id());
    orphan.saveChanges();
    settle(*model);
    EXPECT_TRUE(orphan.message().isEmpty());
    EXPECT_TRUE(model->errorMessage().has_value());
}

TEST_F(ScreenshotWorkspaceTest, SwitchingSetsStoresTheOpenOneAndReopeningItKeepsItsEdits) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    const Uuid first = workspace.set().id;
    workspace.setRuleChosen("watch", true);
    // Making a new set stores the open one first, though the autosave hasn't fired: the change to
    // "watch" is found in the saved list below.
    workspace.newSet();
    settle(*model);
    EXPECT_NE(workspace.set().id, first);
    ASSERT_EQ(workspace.saved().size(), 1u);
    EXPECT_TRUE(workspace.saved().front().chosenSets.contains("watch"));
    // The new set starts from the defaults of a first visit; "watch" from the set before is not
    // carried over.
    EXPECT_EQ(workspace.set().chosenSets, (std::set<std::string>{"iphone63", "iphone69"}));

    // The menu's copy of the open set is older than what the workspace holds; the workspace keeps its own.
    const Uuid second = workspace.set().id;
    workspace.setRuleChosen("appletv", true);
    workspace.newSet(); // stores the second set
    settle(*model);
    const auto stale = std::find_if(workspace.saved().begin(), workspace.saved().end(),
                                    [&](const ScreenshotSet& set) { return set.id == second; });
    ASSERT_NE(stale, workspace.saved().end());
    // A copy, so that it stays as old as it is now and doesn't depend on the saved list, which
    // changes as sets are stored. It contains "appletv" but not the "vision" chosen later.
    const ScreenshotSet older = *stale;
    workspace.openSavedSet(older);
    settle(*model);
    ASSERT_EQ(workspace.set().id, second);
    // This change exists only in the workspace. Opening the same set again from the older copy
    // must not replace it, and must also bring it into the store, as the last expectation checks.
    workspace.setRuleChosen("vision", true);
    workspace.openSavedSet(older);
    settle(*model);
    EXPECT_TRUE(workspace.set().chosenSets.contains("vision"));
    const auto stored = storedSets(entry);
    const auto kept = std::find_if(stored.begin(), stored.end(), [&](const ScreenshotSet& set) { return set.id == second; });
    ASSERT_NE(kept, stored.end());
    EXPECT_TRUE(kept->chosenSets.contains("vision"));
}

TEST_F(ScreenshotWorkspaceTest, ClosingTheWorkspaceStoresItsSet) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::mac, ""}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    workspace.setRuleChosen("watch", true);
    // Copied because the workspace is destroyed on the next line. The autosave timer is never
    // fired here, so the set found in the store can only come from the closing.
    const ScreenshotSet open = workspace.set();
    workspaces.clear();
    settle(*model);
    ASSERT_EQ(storedSets(entry).size(), 1u);
    EXPECT_EQ(storedSets(entry).front(), open);
}

// ---------------------------------------------------------------------------------------------------------
// Drafting

TEST_F(ScreenshotWorkspaceTest, MakingASetDraftsSelectsTheFirstSlideAndListsTheStoredSet) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    auto* make = child<QPushButton>(&workspace, "makeOrRefresh");
    EXPECT_FALSE(make->isEnabled()) << "no store-listing or owner screen yet";
    // The workspace is already open; the reload inside addScreen is what enables its button,
    // without anything being reopened.
    const ScreenCapture screen = addScreen(entry, 0, {1206, 2622});
    engines->screenID = screen.id;
    ASSERT_TRUE(make->isEnabled());
    EXPECT_EQ(make->text().toStdString(), "Make Screenshot Set");
    make->click();
    // Busy is checked before any event is processed: the click itself must lock the content, so
    // that no edit can come in while the draft is made.
    EXPECT_TRUE(workspace.isBusy());
    EXPECT_FALSE(workspace.content()->isEnabled());
    settle(*model);
    EXPECT_FALSE(workspace.isBusy());
    ASSERT_EQ(workspace.set().slides.size(), 3u);
    EXPECT_EQ(workspace.selectedSlide(), workspace.set().slides.front().id);
    EXPECT_EQ(workspace.saved().size(), 1u);
    EXPECT_EQ(make->text().toStdString(), "Refresh Headlines");
    // With slides the button asks first.
    make->click();
    // The second click opens a dialog instead of drafting, because a refresh rewrites headlines
    // that are already there. Once the refresh has ended the pointer is null again.
    ASSERT_NE(workspace.refreshDialog(), nullptr);
    auto* refresh = child<QPushButton>(workspace.refreshDialog(), "refreshUneditedHeadlines");
    refresh->click();
    settle(*model);
    EXPECT_EQ(workspace.refreshDialog(), nullptr);
    EXPECT_FALSE(workspace.isBusy());
}

// ---------------------------------------------------------------------------------------------------------
// The preview

TEST_F(ScreenshotWorkspaceTest, ABurstOfKeystrokesRendersOnceAQuarterSecondAfterTheLast) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    // The first refresh only settles which size is previewed; the next draws it.
    render(workspace);
    EXPECT_EQ(workspace.previewRuleID(), "iphone63");
    render(workspace);
    ASSERT_FALSE(workspace.preview().isNull());
    // The preview is drawn at the full store size of the destination, not at the size it has on
    // screen.
    EXPECT_EQ(workspace.preview().size(), QSize(1206, 2622));
    EXPECT_EQ(workspace.editor()->sizeLine()->text().toStdString(), "1206 × 2622");

    QLineEdit* headline = workspace.editor()->headline();
    workspace.show();
    headline->setFocus();
    const int starts = previewTimer().starts;
    QTest::keyClicks(headline, QStringLiteral(" today"));
    // The typed text is a space and five letters, so six keystrokes restart the timer six times.
    // The drawing waits for the last one, while the slide's headline below has already followed
    // every key.
    EXPECT_EQ(previewTimer().starts, starts + 6);
    EXPECT_EQ(previewTimer().interval, 250ms);
    EXPECT_FALSE(workspace.isRendering()) << "nothing is drawn while typing";
    EXPECT_EQ(workspace.set().slides.front().headline, "Plan every trail today");
    EXPECT_EQ(workspace.set().slides.front().textOrigin, "aiDraftedHumanEdited");
    render(workspace);
    EXPECT_FALSE(workspace.preview().isNull());
    // Refreshing the editor after the drawing must leave the field as the owner typed it.
    EXPECT_EQ(headline->text().toStdString(), "Plan every trail today");
}

TEST_F(ScreenshotWorkspaceTest, AStaleRenderingIsStoppedAndNeverShown) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    render(workspace);
    // The render before this only settled the previewed size, so no picture has been shown yet.
    // That is why an empty preview below proves that the result of this drawing was dropped.
    previewTimer().fire(); // starts drawing
    // Changing the text while the drawing runs makes it out of date. Its results must be thrown
    // away even if the renderer had already finished them.
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline, "Changed", 0);
    finishRendering(workspace);
    EXPECT_TRUE(workspace.preview().isNull()) << "the drawing for the earlier text must not arrive";
    render(workspace);
    EXPECT_FALSE(workspace.preview().isNull());
}

TEST_F(ScreenshotWorkspaceTest, ClosingTheWorkspaceWhileItDrawsEndsTheDrawingWithIt) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    render(workspace);
    previewTimer().fire(); // starts drawing
    ASSERT_TRUE(workspace.isRendering());
    // The drawing's results are on their way to a workspace that goes now; nothing of it may arrive.
    workspaces.clear();
    // Runs the events still waiting. A result delivered to the destroyed workspace would show
    // itself here, so the test has no expectation of its own after this.
    settle(*model);
}

TEST_F(ScreenshotWorkspaceTest, TextThatDoesNotFitIsMarkedForEveryChosenSizeWithText) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    std::string longText;
    // Sixty times 29 characters, 1740 in all, far more than a headline has room for at either
    // iPhone size.
    for (int i = 0; i < 60; ++i) longText += "Everything about every trail ";
    // The long text goes to the second slide while the first one is selected, so the warnings must
    // come from checking all slides and not only the one in the preview.
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline, longText, 1);
    render(workspace);
    render(workspace);
    const Uuid second = workspace.set().slides.at(1).id;
    ASSERT_TRUE(workspace.warnings().contains(second));
    EXPECT_EQ(workspace.warnings().at(second),
              (std::vector<std::string>{"Shorten text for iPhone 6.3-inch", "Shorten text for iPhone 6.9-inch"}));
    EXPECT_FALSE(workspace.warnings().contains(workspace.set().slides.at(0).id));
    // The strip joins warnings with a full stop and a space and adds none at the end. Warnings
    // that are sentences already get no second full stop, as the test of the owner's claims shows.
    EXPECT_EQ(workspace.editor()->stripWarning(1).toStdString(),
              "Shorten text for iPhone 6.3-inch. Shorten text for iPhone 6.9-inch");
    EXPECT_TRUE(workspace.editor()->stripWarning(0).isEmpty());
}

// The strip is as high as its tallest slide button and the scroll bar: no blank band below the buttons,
// and a warning that arrives makes room for itself.
TEST_F(ScreenshotWorkspaceTest, TheSlideStripTakesTheHeightOfItsButtons) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    render(workspace);
    render(workspace);
    auto* strip = child<QScrollArea>(workspace.editor(), "slideStrip");
    // Asks for the height at the button's present width, because wrapped text needs more height
    // when it is narrower. It is worked out anew at each call, so it includes a warning that has
    // arrived since.
    const auto tallest = [&] {
        int height = 0;
        for (auto* button : workspace.editor()->findChildren<QWidget*>(QStringLiteral("slideButton")))
            height = std::max(height, button->heightForWidth(button->width()));
        return height;
    };
    // Taken from the size hint, which is there whether or not the scroll bar is showing at the
    // moment.
    const int scrollBar = strip->horizontalScrollBar()->sizeHint().height();
    EXPECT_GT(tallest(), 0);
    EXPECT_LE(strip->height(), tallest() + 6 + scrollBar);
    const int plain = strip->height();
    // Short enough to fit, but "best" is an unsupported claim. The slide gets a warning without a
    // longer headline, so the extra height comes from the warning.
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline, "The best hiking app", 0);
    render(workspace);
    ASSERT_FALSE(workspace.editor()->stripWarning(0).isEmpty());
    EXPECT_GT(strip->height(), plain);
    EXPECT_GE(strip->height(), tallest() + scrollBar);
}

// Each slide of the strip is named by its place and headline, its warning its description; the pickers by
// their labels.
TEST_F(ScreenshotWorkspaceTest, EverySlideAndPickerHasANameOfItsOwn) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    render(workspace);
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline, "The best hiking app", 0);
    // Without a headline the spoken name is the place alone, "Slide 2", with no colon left hanging
    // after it.
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline, "", 1);
    render(workspace);
    const QList<QAbstractButton*> slides = workspace.editor()->findChildren<QAbstractButton*>(QStringLiteral("slideButton"));
    ASSERT_GE(slides.size(), 2);
    EXPECT_EQ(spokenName(slides[0]), QStringLiteral("Slide 1: The best hiking app"));
    EXPECT_EQ(slides[0]->accessibleDescription(), workspace.editor()->stripWarning(0));
    EXPECT_EQ(spokenName(slides[1]), QStringLiteral("Slide 2"));
    EXPECT_EQ(spokenName(child<QComboBox>(workspace.editor(), "devicePicker")), QStringLiteral("Device"));
    EXPECT_EQ(spokenName(child<QComboBox>(workspace.editor(), "screenPicker")), QStringLiteral("Screen"));
    EXPECT_TRUE(silentControls(workspace.editor()).isEmpty()) << silentControls(workspace.editor()).join(u'\n').toStdString();
}

TEST_F(ScreenshotWorkspaceTest, ARuleWithoutAScreenShowsTheNoteAndThePrimarySize) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    // The set has only an iPhone screen, so the iPad destination can be previewed but has no
    // picture to draw. The editor then shows its note, and the size line still gives the size the
    // store asks for.
    workspace.setSupportsIPad(true);
    workspace.setPreviewRuleID("ipad13");
    render(workspace);
    EXPECT_TRUE(workspace.preview().isNull());
    EXPECT_FALSE(workspace.editor()->previewArea()->findChild<QLabel*>(QStringLiteral("previewFallback"))->isHidden());
    EXPECT_EQ(workspace.editor()->sizeLine()->text().toStdString(), "2064 × 2752");
}

// ---------------------------------------------------------------------------------------------------------
// The slide editor

TEST_F(ScreenshotWorkspaceTest, SlidesMoveRemoveAndAddAsTheOwnerAsks) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    auto* editor = workspace.editor();
    EXPECT_FALSE(editor->moveLeft()->isEnabled());
    EXPECT_TRUE(editor->moveRight()->isEnabled());
    // The ids are kept because positions change with each move; the expectations below follow a
    // slide by id.
    const Uuid first = workspace.set().slides[0].id;
    const Uuid second = workspace.set().slides[1].id;
    editor->moveRight()->click();
    EXPECT_EQ(workspace.set().slides[1].id, first);
    EXPECT_EQ(workspace.selectedSlide(), first);
    // Both slides count as edited, the one moved and the one that changed places with it.
    EXPECT_TRUE(workspace.set().slides[0].edited);
    EXPECT_TRUE(workspace.set().slides[1].edited);
    EXPECT_EQ(workspace.set().slides[0].id, second);
    workspace.selectSlide(workspace.set().slides[2].id);
    EXPECT_FALSE(editor->moveRight()->isEnabled());
    editor->removeSlide()->click();
    EXPECT_EQ(workspace.set().slides.size(), 2u);
    EXPECT_EQ(workspace.selectedSlide(), second) << "removing selects the first slide";
    // "Add Slide" shows once a size is previewed; it stops at ten slides.
    render(workspace);
    ASSERT_FALSE(editor->addSlide()->isHidden());
    // Two slides are left after the removal, so eight clicks reach the limit of ten exactly.
    for (int i = 0; i < 8; ++i) editor->addSlide()->click();
    EXPECT_EQ(workspace.set().slides.size(), 10u);
    EXPECT_FALSE(editor->addSlide()->isEnabled());
    const ScreenshotSlide& added = workspace.set().slides.back();
    EXPECT_EQ(workspace.selectedSlide(), added.id);
    EXPECT_EQ(added.headline, "");
    // A blank slide has no origin until someone writes in it. The first text typed then makes it
    // "human", not a human edit of a draft.
    EXPECT_FALSE(added.textOrigin.has_value());
    // Position 9 is the tenth slide. Its label is the number followed by an empty headline, which
    // leaves the space at the end.
    EXPECT_EQ(editor->stripText(9).toStdString(), "10. ");
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline, "Mine", 9);
    EXPECT_EQ(workspace.set().slides.back().textOrigin, "human");
    while (!workspace.set().slides.empty()) workspace.removeSlide(0);
    // With the last slide gone there is nothing to select, and the editor hides instead of showing
    // empty fields.
    EXPECT_FALSE(workspace.selectedSlide().has_value());
    EXPECT_TRUE(editor->isHidden());
}

TEST_F(ScreenshotWorkspaceTest, ColoursLanguageAndGradientFollowTheirTexts) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    using Channel = ScreenshotSetWorkspace::Channel;
    // Text is read as a hexadecimal number whose lowest 24 bits are the colour. So "#fff" is
    // 0x000FFF and gives 0, 15, 255 rather than white, and "12345678" keeps 345678. A plus sign
    // and the hash are skipped. Negative, empty, non-hexadecimal and oversized text, such as the
    // twenty digits in the last case, gives black.
    struct Case {
        const char* text;
        QColor shown;
    } cases[] = {
        {"#FFFFFF", QColor(255, 255, 255)}, {"#fff", QColor(0, 15, 255)},    {"12345678", QColor(0x34, 0x56, 0x78)},
        {"+#102030", QColor(16, 32, 48)},   {"-102030", QColor(0, 0, 0)},    {"", QColor(0, 0, 0)},
        {"#zz0000", QColor(0, 0, 0)},       {"11112222333344445555", QColor(0, 0, 0)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(screenshot_workspace::colourFromText(item.text), item.shown);
    }
    workspace.setStyleColour(Channel::foreground, QColor::fromRgbF(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(workspace.set().style.foreground, "#FFFFFF");
    // Written as two upper-case hexadecimal digits per channel: 10 is 0A, 171 is AB and 205 is CD.
    workspace.setStyleColour(Channel::background, QColor(10, 171, 205));
    EXPECT_EQ(workspace.set().style.background, "#0AABCD");
    EXPECT_TRUE(workspace.set().edited);
    // Switching the gradient on fills in an end colour, and switching it off removes the value
    // altogether, so a set without a gradient is one whose gradientEnd has no value.
    workspace.setGradient(true);
    EXPECT_EQ(workspace.set().style.gradientEnd, "#345A7C");
    EXPECT_EQ(workspace.styleColour(Channel::gradientEnd), QColor(0x34, 0x5A, 0x7C));
    workspace.setGradient(false);
    EXPECT_FALSE(workspace.set().style.gradientEnd.has_value());
    workspace.setLocale("en-US");
    EXPECT_EQ(workspace.set().locale, "en-US");
    // The language is kept just as typed, spaces included. Only text with no characters at all
    // clears the value.
    workspace.setLocale("  ");
    EXPECT_EQ(workspace.set().locale, "  ");
    workspace.setLocale("");
    EXPECT_FALSE(workspace.set().locale.has_value());
}

TEST_F(ScreenshotWorkspaceTest, ChoosingAScreenHoldsForEverySizeOfTheDevice) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    const ScreenCapture first = addScreen(entry, 0, {1206, 2622});
    const ScreenCapture second = addScreen(entry, 0, {1320, 2868});
    engines->screenID = first.id;
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    workspace.draftStory();
    settle(*model);
    render(workspace);
    QComboBox* picker = workspace.editor()->screenPicker();
    ASSERT_EQ(picker->count(), 3); // "Choose a screen" and the two iPhone screens
    EXPECT_EQ(picker->itemText(0).toStdString(), "Choose a screen");
    EXPECT_EQ(picker->currentText().toStdString(), "Trail list · 1206×2622") << "the screen picked automatically";
    // The choice is made while the 6.3-inch size is previewed but stored under the device's name,
    // so it also holds for the 6.9-inch size checked at the end. The slide's original screenID
    // stays as it was.
    workspace.chooseScreen(second.id, 0, *workspace.previewRule());
    EXPECT_EQ(workspace.set().slides[0].screens.at("iPhone"), second.id);
    EXPECT_EQ(workspace.set().slides[0].screenID, first.id);
    // Choosing no screen changes nothing: the entry for the device keeps the second screen.
    workspace.chooseScreen(std::nullopt, 0, *workspace.previewRule());
    EXPECT_EQ(workspace.set().slides[0].screens.at("iPhone"), second.id);
    // The picker follows the new size at once; no preview timer needs to fire for it.
    workspace.setPreviewRuleID("iphone69");
    EXPECT_EQ(picker->currentText().toStdString(), "Trail list · 1320×2868");
}

// ---------------------------------------------------------------------------------------------------------
// Screens per device

TEST_F(ScreenshotWorkspaceTest, DroppedFilesAreCheckedAndImportedOneByOne) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    QTemporaryDir files;
    // The stream is a temporary that is closed at the end of its statement, so the file is
    // complete before its path is returned.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const std::filesystem::path path = files.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    };
    const std::filesystem::path exact = write("exact.png", pngOf({1206, 2622}));
    const std::filesystem::path text = write("notes.txt", "not an image");
    // Half of 1206 × 2622 on each side: the right shape at the wrong size. Such a picture is
    // imported with a note, not refused.
    const std::filesystem::path scaled = write("scaled.png", pngOf({603, 1311}));
    const std::filesystem::path pipe = files.filePath(QStringLiteral("pipe.png")).toStdString();
    // Opening a pipe that nobody writes to would block the reader, so the import has to look at
    // the kind of file before it opens it. If it didn't, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::filesystem::path folder = files.path().toStdString();

    workspace.importScreens({exact}, ScreenshotDevice::iPhone);
    settle(*model);
    EXPECT_EQ(workspace.message().toStdString(), "Screens added.");
    ASSERT_EQ(workspace.screens().size(), 1u);
    EXPECT_EQ(workspace.screens().front().deviceClass, ScreenshotDevice::iPhone);
    EXPECT_EQ(workspace.screens().front().source, ScreenSource::owner);

    // The message has one line per file in the order given. Three of the four are refused and the
    // scaled picture is taken, which brings the one screen from before to two.
    workspace.importScreens({text, scaled, pipe, folder}, ScreenshotDevice::iPhone);
    settle(*model);
    EXPECT_EQ(workspace.message().toStdString(),
              "notes.txt: Choose a PNG or JPEG image under 64 MB and 60 megapixels.\n"
              "scaled.png: This image will be scaled to the store size.\n"
              "pipe.png: Choose an image file, not a folder or device.\n" +
                  folder.filename().string() + ": Choose an image file, not a folder or device.");
    EXPECT_EQ(workspace.screens().size(), 2u);
}

// Pictures added together with a file that isn't one: each file left out is named with why, after the pictures.
TEST_F(ScreenshotWorkspaceTest, AddedScreensNameEachFileLeftOutWithWhy) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    QTemporaryDir files;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const std::filesystem::path path = files.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    };
    const std::filesystem::path first = write("first.png", pngOf({1206, 2622}));
    const std::filesystem::path text = write("notes.txt", "not an image");
    const std::filesystem::path second = write("second.png", pngOf({1179, 2556}));
    workspace.importScreens({first, text, second}, ScreenshotDevice::iPhone);
    settle(*model);
    // The text file stands between the two pictures, so this also shows that a refused file
    // doesn't end the import. When a file is left out, its line replaces "Screens added."
    EXPECT_EQ(workspace.screens().size(), 2u);
    EXPECT_EQ(workspace.message().toStdString(), "notes.txt: Choose a PNG or JPEG image under 64 MB and 60 megapixels.");

    // The same in the storefront tab, where each added screen reloads the product's page.
    ProductDetailView page(*model, entry, ProductTab::storefront);
    page.resize(1200, 900);
    page.show();
    settle(*model);
    auto* section = firstOf<ScreenshotSetsSection>(&page);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->workspaces().size(), 1u);
    ScreenshotSetWorkspace* inTab = section->workspaces().front();
    inTab->importScreens({first, text, second}, ScreenshotDevice::iPhone);
    settle(*model);
    ASSERT_EQ(section->workspaces().size(), 1u);
    // The same pointer as before means that the page kept the workspace through its reloads. A
    // rebuilt one would have lost the message checked next.
    EXPECT_EQ(section->workspaces().front(), inTab);
    EXPECT_EQ(inTab->message().toStdString(), "notes.txt: Choose a PNG or JPEG image under 64 MB and 60 megapixels.");
}

TEST_F(ScreenshotWorkspaceTest, AddScreensWithACancelledChooserSaysNothing) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    // The chosen files are left empty, which is a cancelled chooser. Neither a success line nor a
    // complaint may appear.
    child<QPushButton>(&workspace, "addScreens")->click();
    settle(*model);
    EXPECT_TRUE(workspace.message().isEmpty());
}

TEST_F(ScreenshotWorkspaceTest, BoxesListSavedScreensAndPointOutTheListingFallback) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    auto* box = firstOf<DeviceBox>(&workspace);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->savedScreens()->isEnabled());
    EXPECT_FALSE(box->showsFallbackNote());
    // The box was fetched before this screen existed and is used again after the reload, so it
    // must be brought up to date in place and not replaced.
    const ScreenCapture listing = addScreen(entry, 0, {1179, 2556}, ScreenSource::storeListing);
    EXPECT_TRUE(box->savedScreens()->isEnabled());
    EXPECT_TRUE(box->showsFallbackNote());
    ASSERT_EQ(box->savedMenu()->actions().size(), 1);
    EXPECT_EQ(box->savedMenu()->actions().front()->text().toStdString(),
              "Trail list · 1179×2556 · Listing fallback · Counts as iPhone");
    // A phone-shaped screen is refused for iPad and keeps its device.
    workspace.setSupportsIPad(true);
    // The refusal is reported through the model's error message, and the screen still counts as
    // iPhone by its shape because no other class was stored for it.
    workspace.useSavedScreen(listing, ScreenshotDevice::iPad);
    settle(*model);
    EXPECT_TRUE(model->errorMessage().has_value());
    EXPECT_EQ(workspace.screens().front().device(), ScreenshotDevice::iPhone);
}

// Saved screens of one size are told apart by their pictures; those already counting as the box's device
// are ticked and offer nothing to choose; choosing another one counts it as the device, which the menu,
// the destination row and the status line show.
TEST_F(ScreenshotWorkspaceTest, UseSavedScreensTellsScreensApartAndShowsWhereTheChosenOneGoes) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::android, "com.example.trail"}});
    std::vector<ScreenCapture> same;
    // Three screens with the same title and size get the same words in the menu, so only their
    // pictures can tell them apart.
    for (int i = 0; i < 3; ++i) same.push_back(addScreen(entry, 0, {1290, 2796}));
    const ScreenCapture phone = addScreen(entry, 0, {1080, 1920}, ScreenSource::owner, ScreenshotDevice::phone);
    ScreenshotSetWorkspace& workspace = open(entry, 0);
    auto* box = firstOf<DeviceBox>(&workspace);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->device(), ScreenshotDevice::phone);
    // Reads the menu anew at each call and gives the text, the tick and whether the entry can be
    // chosen, so the same helper serves before and after the choice.
    const auto entries = [&] {
        std::vector<std::tuple<std::string, bool, bool>> found;
        for (QAction* action : box->savedMenu()->actions())
            found.emplace_back(action->text().toStdString(), action->isChecked(), action->isEnabled());
        return found;
    };
    const auto phoneRowStatus = [&] {
        for (auto* row : allOf<DestinationRow>(&workspace))
            if (row->ruleID() == "phone") return row->status().toStdString();
        return std::string();
    };
    using Entry = std::tuple<std::string, bool, bool>;
    const Entry iPhoneShaped{"Trail list · 1290×2796 · Counts as iPhone", false, true};
    // The model lists a product's screens newest first; all four were taken at the same moment.
    std::vector<Entry> expected;
    // Built in the order the workspace lists its screens. With equal capture times the order among
    // the four isn't something the test can write down beforehand.
    for (const ScreenCapture& screen : workspace.screens())
        expected.push_back(screen.id == phone.id ? Entry{"Trail list · 1080×1920 · Counts as Android phone", true, false}
                                                 : iPhoneShaped);
    EXPECT_EQ(entries(), expected);
    box->showThumbnails();
    // Every entry shows its screen's picture in full colour, whether it can be chosen or not (a greyed picture
    // can't be told from another), and the one in use here carries a tick in its corner.
    const QSize side(ScreenshotSetWorkspace::thumbnailSize, ScreenshotSetWorkspace::thumbnailSize);
    for (QAction* action : box->savedMenu()->actions()) {
        ASSERT_FALSE(action->icon().isNull()) << action->text().toStdString();
        // The normal and the disabled picture are compared as images, because an icon without a
        // disabled picture of its own would be drawn greyed. The pixel in the middle is looked at
        // as it lies away from the corner with the tick.
        const QImage shown = action->icon().pixmap(side, QIcon::Normal).toImage();
        EXPECT_EQ(action->icon().pixmap(side, QIcon::Disabled).toImage(), shown) << action->text().toStdString();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb(), QColor(30, 120, 90).rgb())
            << action->text().toStdString();
        bool tick = false;
        // Searches the lower right corner, from three fifths of each side to the edge: for a side
        // of 100 pixels that is 60 to 99. The search stops at the first pixel in the tick's
        // colour.
        for (int y = shown.height() * 3 / 5; y < shown.height() && !tick; ++y)
            for (int x = shown.width() * 3 / 5; x < shown.width() && !tick; ++x)
                tick = shown.pixelColor(x, y).rgb() == kit::Palette::positive().rgb();
        EXPECT_EQ(tick, action->isChecked()) << action->text().toStdString();
    }
    // Only the screen stored as an Android phone counts. The three that have an iPhone's shape
    // don't until one of them is chosen for this box.
    EXPECT_EQ(phoneRowStatus(), "Add Android phone screenshots (1 of 2).");

    const ScreenCapture chosen = same[1];
    const std::vector<ScreenCapture> listed = workspace.screens();
    // The menu lists the screens in the same order as the workspace, as compared above, so the
    // position in one serves for the other. If the screen weren't found, the position would be the
    // length of the list, and the assertion below would stop the test before the menu is read out
    // of range.
    const auto position = std::find_if(listed.begin(), listed.end(),
                                       [&](const ScreenCapture& screen) { return screen.id == chosen.id; }) -
                          listed.begin();
    ASSERT_LT(position, box->savedMenu()->actions().size());
    box->savedMenu()->actions()[static_cast<int>(position)]->trigger();
    settle(*model);
    EXPECT_EQ(workspace.message().toStdString(), "Trail list · 1290×2796 now counts as Android phone.");
    EXPECT_EQ(entries()[static_cast<std::size_t>(position)],
              (Entry{"Trail list · 1290×2796 · Counts as Android phone", true, false}));
    // With two screens the phone's need is met, so the row stops asking for more and just counts
    // them.
    EXPECT_EQ(phoneRowStatus(), "2 screens");
}

// A destination's row counts its screens in words that fit the count.
TEST(DestinationRowStatus, OneScreenIsOneScreen) {
    // Used on its own, without a workspace or model: the row gets a toggle handler that does
    // nothing and no parent.
    DestinationRow row("iPhone 6.9", [](const std::string&, bool) {}, nullptr);
    const std::pair<qlonglong, const char*> rows[] = {{0, "0 screens"}, {1, "1 screen"}, {2, "2 screens"}};
    for (const auto& [count, expected] : rows) {
        row.show(QStringLiteral("iPhone"), true, false, std::nullopt, count);
        EXPECT_EQ(row.status(), QString::fromUtf8(expected));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Export

TEST_F(ScreenshotWorkspaceTest, TheExportChecksThenWritesTheSetFolderWithImagesAndManifest) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    QTemporaryDir target;
    exportFolder = target.path().toStdString();

    workspace.exportSet();
    // The export marks itself as running at once. It then waits on the check dialog until a button
    // is clicked, so settling returns with the dialog still open.
    EXPECT_TRUE(workspace.isExporting());
    settle(*model);
    QWidget* dialog = workspace.exportCheckDialog();
    ASSERT_NE(dialog, nullptr);
    // The report is read-only text that can be selected, not a field that looks as if it could be typed in.
    QLabel* reportLabel = child<QLabel>(dialog, "exportCheckReport");
    ASSERT_NE(reportLabel, nullptr);
    EXPECT_TRUE(reportLabel->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(reportLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog->findChildren<QPlainTextEdit*>().isEmpty());
    EXPECT_TRUE(dialog->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(child<QScrollArea>(dialog, "exportCheckScroll")->size(), QSize(620, 420));
    const QString report = reportLabel->text();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Store requirements\n\nReady.\n\nExport changes\n\n")))
        << report.toStdString();
    // The button meant to be the main one carries a "first" property. It is found by that and not
    // by its place, and the titles are sorted before comparing for the same reason.
    QPushButton* first = nullptr;
    QStringList titles;
    for (auto* button : dialog->findChildren<QPushButton*>(QStringLiteral("exportCheckButton"))) {
        titles << button->text();
        if (button->property("first").toBool()) first = button;
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Continue")}));
    ASSERT_NE(first, nullptr);
    first->click();
    settle(*model);
    EXPECT_EQ(folderMessage, "Choose where to save the screenshot set.");
    EXPECT_FALSE(workspace.isExporting());
    EXPECT_EQ(workspace.message().toStdString(), "Exported 2 sets.");
    ASSERT_EQ(revealed.size(), 1u);
    const std::filesystem::path written = revealed.front();
    // The export makes a folder of its own inside the chosen one, and it is that folder which is
    // shown to the owner.
    EXPECT_EQ(written.parent_path(), *exportFolder);
    EXPECT_TRUE(std::filesystem::exists(written / "manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(written / "captions.txt"));
    int images = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(written)) {
        if (file.path().extension() == ".png") ++images;
    }
    EXPECT_EQ(images, 6); // three slides for each of the two iPhone sizes

    // The line tells of the set that was exported: a new set has not been, nor has another one opened.
    const ScreenshotSet exported = workspace.set();
    workspace.newSet();
    settle(*model);
    EXPECT_NE(workspace.set().id, exported.id);
    EXPECT_TRUE(workspace.message().isEmpty()) << workspace.message().toStdString();
    EXPECT_TRUE(child<QLabel>(&workspace, "workspaceMessage")->isHidden());
}

// Words the owner types are held to the rules drafted words keep: the slide is marked in the strip, and
// the export check does not call the set ready.
TEST_F(ScreenshotWorkspaceTest, ClaimsTheOwnerTypesAreMarkedAndKeepTheSetFromBeingReady) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    // Holds three unsupported words and two numbers that the product's facts don't back. The text
    // is short, so no warning about its length mixes in.
    workspace.setSlideText(ScreenshotSetWorkspace::TextField::headline,
                           "The best hiking app, rated 5 stars by 10000 users", 0);
    EXPECT_EQ(workspace.set().slides[0].textOrigin, "aiDraftedHumanEdited");
    render(workspace);
    render(workspace);
    const Uuid first = workspace.set().slides[0].id;
    ASSERT_TRUE(workspace.warnings().contains(first));
    // Claims and numbers are gathered into one warning each, however many sizes are chosen, while
    // a text that is too long gets a warning for each size.
    EXPECT_EQ(workspace.warnings().at(first),
              (std::vector<std::string>{
                  "Remove the unsupported claims \u201Cbest\u201D, \u201Crated\u201D and \u201Cstars\u201D.",
                  "Remove the numbers \u201C5\u201D and \u201C10000\u201D; the product's facts don't hold them.",
              }));
    // Each warning reads as a sentence of its own, with one full stop.
    EXPECT_EQ(workspace.editor()->stripWarning(0).toStdString(),
              "Remove the unsupported claims \u201Cbest\u201D, \u201Crated\u201D and \u201Cstars\u201D. Remove the numbers "
              "\u201C5\u201D and \u201C10000\u201D; the product's facts don't hold them.");
    EXPECT_TRUE(workspace.editor()->stripWarning(1).isEmpty());

    workspace.exportSet();
    settle(*model);
    QWidget* dialog = workspace.exportCheckDialog();
    ASSERT_NE(dialog, nullptr);
    const QString report = child<QLabel>(dialog, "exportCheckReport")->text();
    EXPECT_FALSE(report.startsWith(QStringLiteral("Store requirements\n\nReady.")));
    // The report names the store, the size and the output, counted from 1, so the first slide is
    // output 1.
    EXPECT_TRUE(report.contains(QStringLiteral("App Store, iPhone 6.3-inch, output 1: Remove the unsupported claims")))
        << report.toStdString();
    // There is no button to continue, only one that leads back to the editor: a set with such
    // claims can't go on to the folder chooser from here.
    QStringList titles;
    for (auto* button : dialog->findChildren<QPushButton*>(QStringLiteral("exportCheckButton"))) titles << button->text();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Back to Editor")});
    // Closing the dialog lets the waiting export end, so that it isn't still open when the fixture
    // is torn down.
    static_cast<QDialog*>(dialog)->reject();
    settle(*model);
}

TEST_F(ScreenshotWorkspaceTest, CancellingTheCheckOrTheFolderWritesNothing) {
    ScreenshotSetWorkspace& workspace = openDraftedSet();
    workspace.exportSet();
    settle(*model);
    ASSERT_NE(workspace.exportCheckDialog(), nullptr);
    static_cast<QDialog*>(workspace.exportCheckDialog())->reject();
    settle(*model);
    EXPECT_FALSE(workspace.isExporting());
    // The chooser notes its message whenever it is called, so an empty one shows that the export
    // ended at the check and never asked for a folder.
    EXPECT_TRUE(folderMessage.empty());

    exportFolder.reset(); // the chooser is cancelled
    workspace.exportSet();
    settle(*model);
    // Accepting the dialog carries the export on to the chooser, which answers with no folder.
    // That ends the export without a message, as a cancelled choice is no error.
    static_cast<QDialog*>(workspace.exportCheckDialog())->accept();
    settle(*model);
    EXPECT_FALSE(workspace.isExporting());
    EXPECT_TRUE(workspace.message().isEmpty());
    EXPECT_TRUE(revealed.empty());
}

// ---------------------------------------------------------------------------------------------------------
// The section

TEST_F(ScreenshotWorkspaceTest, TheSectionShowsOneWorkspacePerStoreSurfaceInTheProductsOrder) {
    const PortfolioEntry web = addProduct({{SurfaceKind::webApp, "https://trail.example"}, {SurfaceKind::website, "https://example.com"}});
    {
        ScreenshotSetsSection section(*model, web);
        EXPECT_TRUE(section.isHidden());
        EXPECT_TRUE(section.workspaces().empty());
    }
    // Surfaces in the owner's order, two of one kind among them.
    PortfolioEntry mixed = addProduct({{SurfaceKind::iPhone, "1"}});
    // Makes surfaces with ids of their own in this entry only, not in the store. Two of one kind
    // are needed, and addProduct can't make those because it keys its identifiers by kind.
    const auto surfaceOf = [&](SurfaceKind kind) {
        return Surface{Uuid::random(), mixed.id(), kind, "com.example.trail", testNow};
    };
    // The website gets no workspace, so four surfaces give three: Android and two for iPhone, in
    // this order.
    mixed.surfaces = {surfaceOf(SurfaceKind::android), surfaceOf(SurfaceKind::website), mixed.surfaces.front(),
                      surfaceOf(SurfaceKind::iPhone)};
    ScreenshotSetsSection section(*model, mixed);
    settle(*model);
    ASSERT_EQ(section.workspaces().size(), 3u);
    EXPECT_EQ(section.workspaces()[0]->surface().kind, SurfaceKind::android);
    EXPECT_EQ(section.workspaces()[1]->surface().kind, SurfaceKind::iPhone);
    // Two surfaces of the same kind must not share a set; each workspace holds the set of its own
    // surface.
    EXPECT_NE(section.workspaces()[1]->set().surfaceID, section.workspaces()[2]->set().surfaceID);
    ScreenshotSetWorkspace* kept = section.workspaces()[1];
    PortfolioEntry fewer = mixed;
    fewer.surfaces.erase(fewer.surfaces.begin());
    // Taking Android away must drop its workspace and keep the others as they are. The same
    // pointer moving from position 1 to 0 shows that it was not built anew.
    section.setEntry(fewer);
    ASSERT_EQ(section.workspaces().size(), 2u);
    EXPECT_EQ(section.workspaces()[0], kept);
}

TEST_F(ScreenshotWorkspaceTest, TheStorefrontTabEndsWithTheScreenshotSets) {
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    ProductDetailView page(*model, entry, ProductTab::profile);
    page.resize(1200, 900);
    page.show();
    EXPECT_EQ(firstOf<ScreenshotSetsSection>(&page), nullptr);
    page.selectTab(ProductTab::storefront);
    auto* section = firstOf<ScreenshotSetsSection>(&page);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->workspaces().size(), 1u);
    settle(*model);
    // Leaving the tab destroys the section with its workspace, which stores the set then. The test
    // doesn't wait for the autosave, so the one stored set comes from that closing.
    page.selectTab(ProductTab::profile);
    EXPECT_EQ(firstOf<ScreenshotSetsSection>(&page), nullptr);
    settle(*model);
    EXPECT_EQ(storedSets(entry).size(), 1u) << "the workspace stores its set when it goes";
}

// Pictures for looking at by eye (only under xvfb-run with BW_SCREENSHOT_DIR set): the storefront tab's
// workspace with a drafted set and its preview, a slide whose text does not fit, and the export check.
TEST_F(ScreenshotWorkspaceTest, LooksRightOnScreen) {
    if (qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "only for pictures under xvfb-run";
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    const PortfolioEntry entry = addProduct({{SurfaceKind::iPhone, "com.example.trail"}});
    QImage shot(1206, 2622, QImage::Format_RGB32);
    shot.fill(QColor(245, 244, 238));
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // image is saved as PNG further down.
        QPainter painter(&shot);
        painter.fillRect(0, 0, 1206, 260, QColor(46, 125, 90));
        painter.setPen(Qt::white);
        QFont font;
        font.setPixelSize(72);
        painter.setFont(font);
        painter.drawText(QRect(60, 120, 1100, 120), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Trails near you"));
        painter.setPen(QColor(40, 40, 40));
        for (int row = 0; row < 8; ++row) {
            // Cards are 230 pixels high and start every 270, which leaves gaps of 40. The eighth
            // one runs from 2210 to 2440 and still fits the height of 2622.
            painter.fillRect(60, 320 + row * 270, 1086, 230, QColor(255, 255, 255));
            painter.drawText(QRect(100, 340 + row * 270, 1000, 90), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Ridge loop %1 · %2 km").arg(row + 1).arg(4 + row));
        }
    }
    ScreenCapture screen;
    screen.id = Uuid::random();
    screen.productID = entry.id();
    screen.surfaceID = entry.surfaces.front().id;
    screen.source = ScreenSource::owner;
    screen.deviceClass = ScreenshotDevice::iPhone;
    screen.pageTitle = "Trail list";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
    screen.fileName = model->library().save({bytes.begin(), bytes.end()}, entry.id(), "png", screen.id);
    screen.pixelWidth = 1206;
    screen.pixelHeight = 2622;
    screen.isCurrent = true;
    screen.capturedAt = testNow - 1h;
    harness.store->insertScreenCaptures({screen});
    engines->screenID = screen.id;
    // The set is stored with its slides beforehand, so the window opens on a finished set and no
    // draft is needed.
    ScreenshotSet set = ScreenshotSet::make(Uuid::random(), entry.id(), entry.surfaces.front().id, testNow);
    set.chosenSets = {"iphone63", "iphone69"};
    set.style.background = "#1F4D3A";
    std::string crowded;
    // Forty times 51 characters, 2040 in all, so that the second slide is sure to carry the
    // warning the pictures are meant to show.
    for (int i = 0; i < 40; ++i) crowded += "Every ridge, river and ranger station of the park, ";
    for (const std::string& headline : {std::string("Plan every trail"), crowded, std::string("Share your route")}) {
        set.slides.push_back(ScreenshotSlide::make(Uuid::random(), headline, "Even without signal", screen.id, ""));
    }
    harness.store->saveScreenshotSet(set);
    await(model->reload());

    MainWindow window(*model);
    window.resize(1440, 900);
    window.show();
    model->setRoute(Route::product(entry.id()));
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<ProductDetailView*>(window.currentScreen());
    ASSERT_NE(page, nullptr);
    page->selectTab(ProductTab::storefront);
    auto* workspace = firstOf<ScreenshotSetWorkspace>(page);
    ASSERT_NE(workspace, nullptr);
    // The page makes this workspace itself, so its timers are not the fixture's hand timers. The
    // test has to wait for the real delays and the drawing, for up to 90 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->warnings().empty() && !workspace->preview().isNull(); }, 90000));
    QScrollArea* scroll = nullptr;
    // Climbs from the workspace to the nearest scroll area around it, which is then used to bring
    // each part into view before its picture is taken.
    for (QWidget* up = workspace->parentWidget(); up && !scroll; up = up->parentWidget()) scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(workspace, 0, 0);
    snapshot(QStringLiteral("screenshots-workspace"));
    workspace->selectSlide(workspace->set().slides[1].id);
    // The earlier drawing is cleared when the refresh starts; then the new one arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->preview().isNull(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->preview().isNull() && !workspace->isRendering(); }, 90000));
    scroll->ensureWidgetVisible(workspace->editor(), 0, 0);
    snapshot(QStringLiteral("screenshots-slide-editor-warning"));
    scroll->ensureWidgetVisible(workspace->editor()->previewArea(), 0, 0);
    snapshot(QStringLiteral("screenshots-preview"));
    workspace->exportSet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->exportCheckDialog() != nullptr; }, 20000));
    snapshot(QStringLiteral("screenshots-export-check"));
    // The export is still waiting for an answer. Rejecting the dialog ends it before the window
    // and the model go.
    static_cast<QDialog*>(workspace->exportCheckDialog())->reject();
    settle(*model);
}

} // namespace
} // namespace bw::testsupport::screenshot_set_view_tests
