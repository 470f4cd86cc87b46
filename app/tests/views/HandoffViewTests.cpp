// Project folders and handing briefs to coding agents, in the main window on the offscreen platform over a
// temporary store and the application's own engines: detecting a project tree, editing a location, sending a
// brief (also one whose EU questions are open), starting an agent in a stand-in terminal, following a
// handoff to its end, answering open questions and editing a brief into a new version.

#include "agents-cli/CodingTool.h"
#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/model/UserDefaults.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/RequireChild.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/brief/BriefView.h"
#include "app/views/handoff/BriefEditorSheet.h"
#include "app/views/handoff/BriefPanels.h"
#include "app/views/handoff/CodeLocationViews.h"
#include "app/views/handoff/HandoffKit.h"
#include "app/views/handoff/SendToProjectSheet.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/SheetHost.h"
#include "context/CodeLayoutDetector.h"
#include "core/AIConnection.h"
#include "core/DesignBrief.h"
#include "core/ProductDraft.h"
#include "core/Roadmap.h"
#include "store/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bw::testsupport {
namespace handoff_view_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both streams work in binary, so the text can be compared byte for byte with a prompt. A file
// that can't be opened gives an empty string, not an error, so a test that must tell a missing
// file from an empty one checks fs::exists first.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the parent folders, replaces earlier contents and then sets exactly the permissions
// given, whatever the umask. By default the file is not executable, so a script that is to be run
// has to be written with owner_all.
void writeText(const fs::path& path, std::string_view text, fs::perms permissions = fs::perms::owner_read |
                                                                                     fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement. The bytes are therefore
    // written before the permissions change, and a script is no longer open for writing when
    // something runs it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, permissions);
}

// Sets environment variables for the test's life and puts the earlier values back.
class EnvironmentScope {
public:
    // Remembers the present value before changing it. An empty optional removes the variable,
    // which is not the same as setting it to an empty string. Setting one name twice is allowed,
    // as each call adds an entry of its own.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* earlier = std::getenv(name);
        // The earlier value is copied into a string here because the pointer from getenv may no
        // longer hold after the setenv or unsetenv below.
        saved_.emplace_back(name, earlier ? std::optional<std::string>(earlier) : std::nullopt);
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Undoes the changes from the last to the first. With a variable that was "a", set to "b" and
    // then to "c", the entries are "a" and "b"; walking backwards restores "b" and then "a".
    // Walking forwards would leave "b" behind.
    ~EnvironmentScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    // An empty second value means that the variable did not exist, so the destructor removes it
    // instead of leaving it there empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Fails loudly on a disabled button, where a simulated click would simply do nothing. The ASSERT
// macros return from this helper only: the calling test goes on after such a failure, so later
// failures in it may just follow from this one.
void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Start and end belong together by their id. The editor tests build paired and broken marker texts
// from these two functions, so the format has to agree with what the brief editor recognises.
std::string startMarker(const std::string& id) { return "<!-- untrusted-evidence:start id=\"" + id + "\" -->"; }
std::string endMarker(const std::string& id) { return "<!-- untrusted-evidence:end id=\"" + id + "\" -->"; }

// The main window over a temporary store and the application's own engines, with the product Orchard (an
// iPhone and an Android surface) and its project tree on disk: an Xcode project at the top, a Gradle build in
// android/.
struct HandoffScreens {
    // Declared first, so destroyed last: the model and the store it provides outlive the window
    // and the environment scope declared below it.
    ModelHarness harness;
    EnvironmentScope environment;
    // Not owned here: the harness makes the model and keeps it. Null until start() has run, which
    // the destructor allows for but the helpers below do not.
    AppModel* model = nullptr;
    // The window is built on a reference to the model, so the destructor body resets it while the
    // harness is still whole.
    std::unique_ptr<MainWindow> window;
    Uuid productID;
    fs::path project;
    std::vector<QString> revealed;

    // Prepares only the disk, the store and the environment. The model comes later, in start(), so
    // that a test can add locations, briefs, tools or a database trigger in between and have the
    // first load see them.
    HandoffScreens() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        // Paths to be revealed are recorded instead of being opened. The callback captures this
        // object, which is why the destructor has to replace it with an empty one.
        setRevealer([this](const QString& path) { revealed.push_back(path); });
        project = harness.path("projects/orchard");
        // An empty folder with this ending is enough to be detected as an Apple project. Together
        // with android/build.gradle it gives the two rows, "This folder" and "android", that the
        // detection tests count on.
        fs::create_directories(project / "Orchard.xcodeproj");
        writeText(project / "android/build.gradle", "// gradle\n");
        writeText(project / "README.md", "Orchard\n");
        const ProductDraft draft{"Orchard", "Plans harvests", {{SurfaceKind::iPhone, "123"}, {SurfaceKind::android, "a.b"}}};
        productID = harness.store->saveProduct(draft, std::nullopt, testNow - 24h * 30);
        fs::create_directories(harness.path("temporary"));
        fs::permissions(harness.path("temporary"), fs::perms::owner_all);
        // Temporary files go to a folder of the harness that its owner alone can use. The runtime
        // folder variable is removed as well, so code that looks it up does not end up in the real
        // session's folder.
        environment.set("TMPDIR", harness.path("temporary"));
        environment.set("XDG_RUNTIME_DIR", std::nullopt);
    }
    // The order matters: pending work of the model is finished first, while the window that may
    // react to it still exists. Then the window goes, and last the callback that points into this
    // object.
    ~HandoffScreens() {
        if (model) settle(*model);
        window.reset();
        setRevealer({});
    }

    // The fake tool records its argument count and prompt in the folder it starts in; the fake terminal runs
    // what follows its "-e".
    void installTools(bool withCodex) {
        // Includes the execute permission, without which neither the tool scripts nor the terminal
        // script could be started.
        const auto executable = fs::perms::owner_all;
        // The prompt is written under another name and then renamed, so prompt.txt appears only
        // when it is complete, and a test may read it as soon as it exists. arguments.txt is
        // written before that, so it is there by then too. printf with '%s' adds no line break and
        // leaves backslashes in the prompt alone.
        const std::string recorder =
            "#!/bin/sh\nprintf '%s' \"$#\" > arguments.txt\nprintf '%s' \"$1\" > prompt.partial\n"
            "mv prompt.partial prompt.txt\n";
        writeText(harness.path("bin/claude"), recorder, executable);
        // A first argument other than "-e" is not dropped but run as the command itself. exec
        // replaces the shell, so the tool runs in the same process and in the folder the terminal
        // was started in.
        writeText(harness.path("bin/fake-terminal"), "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nexec \"$@\"\n", executable);
        environment.set("TERMINAL", harness.path("bin/fake-terminal"));
        AIConnection claude = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
        claude.executablePath = harness.path("bin/claude");
        // The connection goes straight to the store. start() reads connections with
        // reloadConnections(), so installTools has to be called before start() for the Start
        // buttons to offer these tools.
        harness.store->saveConnection(claude);
        if (withCodex) {
            writeText(harness.path("bin/codex"), recorder, executable);
            AIConnection codex = AIConnection::defaultConnection({AIProvider::openAI, ConnectionMode::plan});
            codex.executablePath = harness.path("bin/codex");
            harness.store->saveConnection(codex);
        }
    }

    // Loads the model fully before the window is built on it, so the first screen already shows
    // the stored data. Whatever a test writes to the store after this needs another reload()
    // before the model knows of it.
    void start() {
        AppEnvironment made = harness.environment();
        made.engines = nullptr; // the application's own
        model = &harness.makeModel(std::move(made));
        await(model->reload());
        await(model->reloadConnections());
        window = std::make_unique<MainWindow>(*model);
        window->resize(1300, 900);
        window->show();
        // Lets the events queued by show() run, layout among them, before a test looks for widgets
        // or clicks them.
        QCoreApplication::processEvents();
    }

    // Hands out a copy of the entry as it is now. Tests call it again after each change, since an
    // earlier copy does not follow the model. It needs start() to have run and the product to be
    // loaded.
    PortfolioEntry entry() const { return *model->entry(productID); }

    // Writes to the store behind the model's back: call it before start(), or reload the model
    // afterwards. The returned record is what the tests later compare the saved one with.
    CodeLocation addLocation(const std::string& path, std::vector<SurfaceKind> surfaces, std::string note = {}) {
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = productID;
        location.path = path;
        // The bookmark is simply the bytes of the path, the same form that detectedLocation gives
        // a new location.
        location.bookmark.assign(path.begin(), path.end());
        location.surfaces = std::move(surfaces);
        location.note = std::move(note);
        // A day before testNow, so a record that kept its creation time can be told from one
        // stamped with testNow.
        location.createdAt = testNow - 24h;
        harness.store->saveCodeLocations({location}, std::nullopt);
        return location;
    }

    // Builds a brief without storing it, so a test can add questions or an override first and then
    // save it. Its only experience entry is for iPhone, which is what makes the send sheet tick an
    // iPhone folder at the start.
    DesignBrief brief(const Uuid& lineage, std::int64_t version) const {
        DesignBrief made;
        made.id = Uuid::random();
        made.lineageID = lineage;
        made.version = version;
        made.productID = productID;
        made.productName = "Orchard";
        made.recommendationTitles = {"Harvest reminders"};
        made.content.title = "Harvest reminders v" + std::to_string(version);
        made.content.problem = "Growers miss the picking window.";
        made.content.goal = "Remind them in time.";
        made.content.experience = {{"iPhone", "A reminder the day before."}};
        // A higher version gets a later time: version 1 lies 99 minutes before testNow, version 3
        // lies 97 and version 5 lies 95. The versions of one lineage are thus in the same order by
        // time as by number.
        made.createdAt = testNow - std::chrono::minutes(100 - version);
        return made;
    }

    QDialog* sheet() const { return window->sheets().currentSheet(); }
    template <class T>
    T* sheetAs() const {
        // Gives null both when no sheet is open and when the open one is of another type, so each
        // test asserts the result before using it.
        return dynamic_cast<T*>(sheet());
    }
    // Goes to the brief by its lineage, not by one version's id, and lets the window switch
    // screens before it looks. The result is null if the current screen is not a brief page.
    BriefView* briefPage(const Uuid& lineage) {
        model->setRoute(Route::brief(lineage));
        QCoreApplication::processEvents();
        return dynamic_cast<BriefView*>(window->currentScreen());
    }
    // Waits for the model's outstanding work. Tests call it after a click that saves, sends or
    // closes, before they look at the outcome.
    void drain() { settle(*model); }
};

// ---------------------------------------------------------------------------------------------------------
// Detection

TEST(DetectRows, FromTheDetectedCodesAndTheProductsPlatforms) {
    using K = SurfaceKind;
    using D = DetectedCodeKind;
    // One input of detectedRows and the rows expected from it, in their exact order. The platforms
    // are sets, so their order does not count here.
    struct Case {
        const char* name;
        std::vector<DetectedCode> codes;
        std::vector<K> kinds;
        // relative path, platforms, ticked
        std::vector<std::tuple<std::string, std::set<K>, bool>> rows;
    };
    // In the src case, the Apple code in src gets the product's iPhone and a tick. The web app in
    // tools matches no platform of the product, so its row is empty and unticked, and the root is
    // added in front, unticked. In the last case nothing matches: Android at the top gives way to
    // a ticked root with iPhone, so there are two rows and not three.
    const std::vector<Case> cases = {
        {"no surfaces: the folder itself, ticked, no platforms", {{"", D::apple}}, {}, {{"", {}, true}}},
        {"nothing found: the folder itself with every platform", {}, {K::iPhone, K::mac}, {{"", {K::iPhone, K::mac}, true}}},
        {"iPhone only: apple at the top ticked, android below unticked",
         {{"", D::apple}, {"android", D::android}},
         {K::iPhone},
         {{"", {K::iPhone}, true}, {"android", {}, false}}},
        {"a website product takes a web app below, and the folder itself is offered unticked",
         {{"site", D::webApp}},
         {K::website},
         {{"", {}, false}, {"site", {K::website}, true}}},
        {"a repository with its code in src: the root is offered too",
         {{"src", D::apple}, {"tools", D::webApp}},
         {K::iPhone},
         {{"", {}, false}, {"src", {K::iPhone}, true}, {"tools", {}, false}}},
        {"iPhone and Mac: an Apple project gets iPhone only", {{"", D::apple}}, {K::iPhone, K::mac}, {{"", {K::iPhone}, true}}},
        {"two codes in one folder: one row, the first decides the tick",
         {{"web", D::website}, {"web", D::apple}},
         {K::iPhone, K::website},
         {{"", {}, false}, {"web", {K::website, K::iPhone}, true}}},
        {"nothing ticked: the folder itself goes first and a detected top row goes",
         {{"", D::android}, {"tools", D::webApp}},
         {K::iPhone},
         {{"", {K::iPhone}, true}, {"tools", {}, false}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<DetectRow> rows = detectedRows(test.codes, test.kinds);
        // Asserted, not just expected: with a different number of rows the loop below would read
        // past the end of the shorter list.
        ASSERT_EQ(rows.size(), test.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].relativePath, std::get<0>(test.rows[i]));
            EXPECT_EQ(rows[i].surfaces, std::get<1>(test.rows[i]));
            EXPECT_EQ(rows[i].isIncluded, std::get<2>(test.rows[i]));
        }
    }
}

TEST(DetectRows, ALocationIsSavedUnderTheBasePathWithItsPlatformsInTheProductsOrder) {
    // The platforms are a set, so the order written here is lost. The order in the saved location
    // can only come from the product's list passed as the fourth argument.
    DetectRow row{Uuid::random(), "apps/ios", {SurfaceKind::mac, SurfaceKind::iPhone}, true};
    const Uuid productID = Uuid::random();
    const CodeLocation below =
        detectedLocation(row, "/work/orchard/", productID, {SurfaceKind::iPhone, SurfaceKind::mac}, testNow);
    // Base "/work/orchard/", relative path "apps/ios" and a closing slash. With the relative path
    // empty, as further down, the base is taken as it is and no second slash is added.
    EXPECT_EQ(below.path, "/work/orchard/apps/ios/");
    EXPECT_EQ(below.surfaces, (std::vector<SurfaceKind>{SurfaceKind::iPhone, SurfaceKind::mac}));
    EXPECT_EQ(below.productID, productID);
    EXPECT_TRUE(below.note.empty());
    EXPECT_EQ(below.createdAt, testNow);
    EXPECT_EQ(std::string(below.bookmark.begin(), below.bookmark.end()), below.path);
    row.relativePath.clear();
    // The row still holds Mac and iPhone, but this product has only iPhone. A platform the product
    // lacks is therefore dropped from the location.
    const CodeLocation top = detectedLocation(row, "/work/orchard/", productID, {SurfaceKind::iPhone}, testNow);
    EXPECT_EQ(top.path, "/work/orchard/");
    EXPECT_EQ(top.surfaces, std::vector<SurfaceKind>{SurfaceKind::iPhone});
    // The same row was converted twice, so every conversion gives the location a fresh id.
    EXPECT_NE(top.id, below.id);
}

TEST(HandoffViews, TheProjectTreeIsDetectedAndSavedAsTwoLocations) {
    HandoffScreens screens;
    screens.start();
    screens.model->setRoute(Route::product(screens.productID));
    QCoreApplication::processEvents();
    auto* panel = requireChild<CodeLocationsPanel>(screens.window.get(), QStringLiteral("codeLocations"));
    // isVisibleTo(panel) asks whether the widget would show if the panel did. The answer therefore
    // depends on the widget's own state and not on whether the panel is scrolled into view or
    // covered by a sheet.
    EXPECT_TRUE(panel->emptyMessage()->isVisibleTo(panel));
    EXPECT_TRUE(panel->rows().empty());

    // The chooser hands its folder to the detection sheet, as "Add Folder" does.
    screens.model->detectCodeIn(screens.entry(), screens.project);
    // The sheet opens at once and the folder is scanned afterwards. That is why Save is still off
    // here and why the rows are read only after hasScanned().
    auto* sheet = screens.sheetAs<DetectCodeSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->footer()->confirmButton()->isEnabled()); // nothing found yet
    ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
    // One row for Orchard.xcodeproj at the top and one for android/build.gradle. README.md adds
    // none.
    ASSERT_EQ(sheet->rows().size(), 2u);
    EXPECT_EQ(sheet->rowCheck(0)->text(), QStringLiteral("This folder"));
    EXPECT_TRUE(sheet->rowCheck(0)->isChecked());
    EXPECT_TRUE(sheet->rowToggles(0)->pill(SurfaceKind::iPhone)->isSelected());
    EXPECT_FALSE(sheet->rowToggles(0)->pill(SurfaceKind::android)->isSelected());
    EXPECT_EQ(sheet->rowCheck(1)->text(), QStringLiteral("android"));
    EXPECT_TRUE(sheet->rowCheck(1)->isChecked());
    EXPECT_TRUE(sheet->rowToggles(1)->pill(SurfaceKind::android)->isSelected());
    snapshot(QStringLiteral("handoff-detect"));

    // Unticking every row disables Save; the pills keep their choice and come back with the tick.
    sheet->rowCheck(0)->setChecked(false);
    // With both ticks gone there is nothing to save. The pills of an unticked row are switched off
    // but not cleared, so ticking the row again brings its platforms back.
    sheet->rowCheck(1)->setChecked(false);
    EXPECT_FALSE(sheet->footer()->confirmButton()->isEnabled());
    EXPECT_FALSE(sheet->rowToggles(1)->isEnabled());
    sheet->rowCheck(0)->setChecked(true);
    sheet->rowCheck(1)->setChecked(true);
    click(sheet->rowToggles(0)->pill(SurfaceKind::android));
    // The click before this added Android to the top row, which already had iPhone. Both saved
    // locations therefore name Android, and they must not be merged because of it.
    click(sheet->footer()->confirmButton());
    screens.drain();
    EXPECT_EQ(screens.sheet(), nullptr);

    const std::vector<CodeLocation> saved = screens.entry().locations;
    ASSERT_EQ(saved.size(), 2u);
    // Detected folders are saved with a closing slash, so the expected paths need one as well.
    const std::string base = screens.project.string() + "/";
    std::map<std::string, std::vector<SurfaceKind>> byPath;
    // Looked up by path, so the check does not depend on the order in which the model lists the
    // locations.
    for (const CodeLocation& location : saved) byPath[location.path] = location.surfaces;
    EXPECT_EQ(byPath[base], (std::vector<SurfaceKind>{SurfaceKind::iPhone, SurfaceKind::android}));
    EXPECT_EQ(byPath[base + "android/"], std::vector<SurfaceKind>{SurfaceKind::android});
    EXPECT_EQ(screens.model->errorMessage(), std::nullopt);

    // The panel lists them with their platforms; the message is gone.
    ASSERT_EQ(panel->rows().size(), 2u);
    EXPECT_FALSE(panel->emptyMessage()->isVisibleTo(panel));
    QStringList lines;
    for (CodeLocationRow* row : panel->rows()) lines << row->platformLabel()->text();
    // The rows may come in either order. QString sorts capitals before small letters, so "Android"
    // precedes "iPhone, Android".
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Android"), QStringLiteral("iPhone, Android")}));
}

TEST(HandoffViews, ATickedFolderWithoutAPlatformIsNotSaved) {
    const auto row = [](std::string path, std::set<SurfaceKind> surfaces, bool ticked) {
        return DetectRow{Uuid::random(), std::move(path), std::move(surfaces), ticked};
    };
    const std::vector<SurfaceKind> phones = {SurfaceKind::iPhone, SurfaceKind::android};
    // Each case gives the rows, the product's platforms and the message expected, where an empty
    // message means that nothing stands in the way of saving. An unticked row needs no platform,
    // and a product that has no platforms cannot be asked to choose one.
    const struct {
        const char* name;
        std::vector<DetectRow> rows;
        std::vector<SurfaceKind> kinds;
        QString problem;
    } cases[] = {
        {"every ticked row has a platform", {row("", {SurfaceKind::iPhone}, true), row("web", {}, false)}, phones, {}},
        {"this folder ticked alone, no platform", {row("", {}, true), row("android", {SurfaceKind::android}, false)},
         phones, QStringLiteral("Choose a platform for \u201CThis folder\u201D, or untick it.")},
        {"a sub-folder without one", {row("", {SurfaceKind::iPhone}, true), row("apps/web", {}, true)}, phones,
         QStringLiteral("Choose a platform for \u201Capps/web\u201D, or untick it.")},
        {"a product without platforms has none to choose", {row("", {}, true)}, {}, {}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(detectRowProblem(test.rows, test.kinds), test.problem) << test.name;
    }

    // In the sheet: a project whose only code is Android below its root offers the folder itself unticked and
    // without a platform; ticking it alone says what is missing and keeps Save off until a platform is chosen.
    HandoffScreens screens;
    // Done before start() and the scan. With the Xcode project gone, only android/ holds code, so
    // its row starts ticked and the top row starts unticked with no platform.
    fs::remove_all(screens.project / "Orchard.xcodeproj");
    screens.start();
    screens.model->setRoute(Route::product(screens.productID));
    QCoreApplication::processEvents();
    screens.model->detectCodeIn(screens.entry(), screens.project);
    auto* sheet = screens.sheetAs<DetectCodeSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
    ASSERT_EQ(sheet->rows().size(), 2u);
    ASSERT_EQ(sheet->rowCheck(0)->text(), QStringLiteral("This folder"));
    EXPECT_TRUE(sheet->footer()->messageLabel()->isHidden());
    // Android is unticked first, so that the top row is the only one ticked and the message can
    // only be about it.
    sheet->rowCheck(1)->setChecked(false);
    sheet->rowCheck(0)->setChecked(true);
    EXPECT_FALSE(sheet->footer()->confirmButton()->isEnabled());
    EXPECT_FALSE(sheet->footer()->messageLabel()->isHidden());
    EXPECT_EQ(sheet->footer()->messageLabel()->text(), QStringLiteral("Choose a platform for \u201CThis folder\u201D, or untick it."));
    sheet->confirm(); // Return does nothing either
    screens.drain();
    // confirm() was called directly, past the disabled button, so the sheet itself has to refuse.
    // It is still the same sheet, and nothing was saved.
    EXPECT_EQ(screens.sheet(), sheet);
    click(sheet->rowToggles(0)->pill(SurfaceKind::iPhone));
    EXPECT_TRUE(sheet->footer()->messageLabel()->isHidden());
    ASSERT_TRUE(sheet->footer()->confirmButton()->isEnabled());
    click(sheet->footer()->confirmButton());
    screens.drain();
    // Only the top folder is saved, with the platform just chosen. The Android row stayed unticked
    // and leaves no location.
    ASSERT_EQ(screens.entry().locations.size(), 1u);
    EXPECT_EQ(screens.entry().locations.front().surfaces, std::vector<SurfaceKind>{SurfaceKind::iPhone});
}

// Add Folder on a folder that already is a location of the product says so, and saving keeps that location
// (its id, path, note and creation) with the platforms chosen: the folder is never listed twice and the owner's
// note stays. A sub-folder that already is a location is kept the same way. Unticking the folder lets its
// location give way to the rows ticked, as the sheet says.
TEST(HandoffViews, AddingAFolderThatAlreadyIsALocationKeepsItAndItsNote) {
    // The stored location ends in a slash. The folder is chosen once as ".../orchard" and once as
    // ".../orchard/", and both have to be recognised as that same location.
    for (const std::string& chosen : {std::string(), std::string("/")}) {
        SCOPED_TRACE(chosen.empty() ? "chosen without its closing slash" : "chosen with it");
        HandoffScreens screens;
        // Stored before start(), so the model already knows both locations, notes included, when
        // the sheet compares the chosen folder with them.
        const CodeLocation earlier = screens.addLocation(screens.project.string() + "/", {SurfaceKind::iPhone}, "main");
        const CodeLocation android =
            screens.addLocation(screens.project.string() + "/android/", {SurfaceKind::android}, "the Android chat");
        screens.start();
        screens.model->detectCodeIn(screens.entry(), screens.project.string() + chosen);
        auto* sheet = screens.sheetAs<DetectCodeSheet>();
        ASSERT_NE(sheet, nullptr);
        auto* again = requireChild<QLabel>(sheet, QStringLiteral("alreadyALocation"));
        EXPECT_TRUE(again->isVisibleTo(sheet));
        EXPECT_EQ(again->text(), QStringLiteral("This folder already is a code location of this product. Saving keeps "
                                                "it and its note, with the platforms chosen below. Untick \u201CThis "
                                                "folder\u201D to replace it with the other rows."));
        ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
        ASSERT_EQ(sheet->rowCheck(0)->text(), QStringLiteral("This folder"));
        click(sheet->rowToggles(0)->pill(SurfaceKind::android)); // iPhone and Android now
        click(sheet->footer()->confirmButton());
        screens.drain();
        EXPECT_EQ(screens.model->errorMessage(), std::nullopt);
        const std::vector<CodeLocation> saved = screens.entry().locations;
        ASSERT_EQ(saved.size(), 2u);
        for (const CodeLocation& location : saved) {
            // Picks the earlier record by id, with the Android one standing in for any other id.
            // The assertion on the next line then rejects an id that belongs to neither, which
            // would mean that a location was made anew.
            const CodeLocation& before = location.id == earlier.id ? earlier : android;
            ASSERT_TRUE(location.id == earlier.id || location.id == android.id) << location.path;
            EXPECT_EQ(location.path, before.path);
            EXPECT_EQ(location.note, before.note);
            EXPECT_EQ(location.createdAt, before.createdAt);
            EXPECT_EQ(location.bookmark, before.bookmark);
            // Only the platforms may differ from the earlier record: the top folder gained Android
            // through the pill, and the sub-folder keeps what it had.
            EXPECT_EQ(location.surfaces, location.id == earlier.id
                                             ? (std::vector<SurfaceKind>{SurfaceKind::iPhone, SurfaceKind::android})
                                             : std::vector<SurfaceKind>{SurfaceKind::android});
        }
    }
    {
        SCOPED_TRACE("the folder unticked");
        HandoffScreens screens;
        const CodeLocation earlier = screens.addLocation(screens.project.string() + "/", {SurfaceKind::iPhone}, "main");
        screens.start();
        screens.model->detectCodeIn(screens.entry(), screens.project);
        auto* sheet = screens.sheetAs<DetectCodeSheet>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
        // Only the android row is left ticked. Saving then takes the old top location away and
        // adds one for android/, so the count stays at one.
        sheet->rowCheck(0)->setChecked(false);
        click(sheet->footer()->confirmButton());
        screens.drain();
        const std::vector<CodeLocation> saved = screens.entry().locations;
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.front().path, screens.project.string() + "/android/");
        // A different id shows that this is a new location and not the old one with its path
        // changed.
        EXPECT_NE(saved.front().id, earlier.id);
    }
    // Another folder says nothing of the kind.
    HandoffScreens screens;
    // The location stored here is the parent. The folder chosen below lies inside it but is no
    // location itself, so no notice is due.
    screens.addLocation(screens.project.string() + "/", {SurfaceKind::iPhone});
    screens.start();
    screens.model->detectCodeIn(screens.entry(), screens.project / "android");
    auto* sheet = screens.sheetAs<DetectCodeSheet>();
    ASSERT_NE(sheet, nullptr);
    // findChild is used because requireChild expects the widget to be there. The notice must not
    // exist at all, hidden or not.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("alreadyALocation")), nullptr);
}

TEST(HandoffViews, AHandoffsVersionLineNamesItsPlatformsOrSaysThereAreNone) {
    BriefHandoff handoff;
    handoff.version = 4;
    const struct {
        std::vector<SurfaceKind> surfaces;
        QString line;
    } cases[] = {
        {{SurfaceKind::android, SurfaceKind::iPhone}, QStringLiteral("v4 \u00B7 Android, iPhone")},
        {{SurfaceKind::webApp}, QStringLiteral("v4 \u00B7 Web app")},
        {{}, QStringLiteral("v4 \u00B7 No platforms chosen")},
    };
    // The platforms are listed in the order the handoff holds them: Android and then iPhone gives
    // "Android, iPhone", not the product's order.
    for (const auto& test : cases) {
        handoff.surfaces = test.surfaces;
        EXPECT_EQ(handoffVersionLine(handoff), test.line);
    }
}

// The chooser the entry point opened, given a folder (or cancelled).
QFileDialog* openChooser(QWidget* window) {
    // A chooser used earlier may still be a child of the window, so only a visible one counts. The
    // result is null when none is open, and the last one found if there were several.
    QFileDialog* chooser = nullptr;
    for (QFileDialog* dialog : window->findChildren<QFileDialog*>()) {
        if (dialog->isVisible()) chooser = dialog;
    }
    return chooser;
}

TEST(HandoffViews, AddFolderAndTheSetupGuidesChooseFolderOpenTheDetection) {
    HandoffScreens screens;
    screens.start();
    screens.model->setRoute(Route::product(screens.productID));
    QCoreApplication::processEvents();
    auto* panel = requireChild<CodeLocationsPanel>(screens.window.get(), QStringLiteral("codeLocations"));

    // Cancelling the chooser opens nothing.
    click(requireChild<QPushButton>(panel, QStringLiteral("addFolder")));
    // The click has already returned while the chooser is open, so the chooser is shown without
    // blocking. The test can then drive it step by step.
    QFileDialog* chooser = openChooser(screens.window.get());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    chooser->reject();
    screens.drain();
    EXPECT_EQ(screens.sheet(), nullptr);

    click(requireChild<QPushButton>(panel, QStringLiteral("addFolder")));
    chooser = openChooser(screens.window.get());
    ASSERT_NE(chooser, nullptr);
    // The chooser is put in the parent folder with the project selected in it, so that accepting
    // hands over the project folder itself.
    chooser->setDirectory(QString::fromStdString(screens.project.parent_path().string()));
    chooser->selectFile(QString::fromStdString(screens.project.string()));
    // accept() is protected in QFileDialog, so it can't be called directly from here. Calling it
    // by name through the meta-object works because it is a slot, and it runs at once in the same
    // thread.
    QMetaObject::invokeMethod(chooser, "accept");
    screens.drain();
    auto* sheet = screens.sheetAs<DetectCodeSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
    EXPECT_EQ(sheet->rows().size(), 2u);
    // Cancelling after a finished scan must save nothing, although both rows are ticked by then.
    click(sheet->footer()->cancelButton());
    screens.drain();
    EXPECT_EQ(screens.sheet(), nullptr);
    EXPECT_TRUE(screens.entry().locations.empty());

    // The setup guide's code step asks for the same folder the same way.
    screens.model->setRoute(Route::setup());
    QCoreApplication::processEvents();
    click(requireChild<QPushButton>(screens.window.get(), QStringLiteral("chooseFolder")));
    chooser = openChooser(screens.window.get());
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(QString::fromStdString(screens.project.parent_path().string()));
    chooser->selectFile(QString::fromStdString(screens.project.string()));
    QMetaObject::invokeMethod(chooser, "accept");
    screens.drain();
    sheet = screens.sheetAs<DetectCodeSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
    // Confirmed with the ticks as the scan set them, so both the top folder and android/ are
    // saved, just as when starting from the product page.
    click(sheet->footer()->confirmButton());
    screens.drain();
    EXPECT_EQ(screens.entry().locations.size(), 2u);
}

TEST(HandoffViews, DetectAndReplaceWithAFailingStoreChangesNothing) {
    HandoffScreens screens;
    const CodeLocation kept = screens.addLocation(screens.project.string(), {SurfaceKind::iPhone}, "main chat");
    screens.harness.store->write([](Connection& c) {
        // From here on each insert into this table fails with the given message, while deletes
        // still work. If replacing a location removed the old one before the insert failed, the
        // old one would be lost unless the whole change were rolled back. The trigger comes after
        // addLocation, whose own insert has to succeed.
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON codeLocation BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    screens.start();
    screens.model->setRoute(Route::product(screens.productID));
    QCoreApplication::processEvents();
    auto* panel = requireChild<CodeLocationsPanel>(screens.window.get(), QStringLiteral("codeLocations"));
    ASSERT_EQ(panel->rows().size(), 1u);
    EXPECT_EQ(panel->rows().front()->platformLabel()->text(), QStringLiteral("iPhone \u00B7 main chat"));

    // This button belongs to an existing location, so confirming the sheet replaces that location
    // instead of adding to the list.
    click(requireChild<QPushButton>(panel->rows().front(), QStringLiteral("detect")));
    auto* sheet = screens.sheetAs<DetectCodeSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(settle([&] { return sheet->hasScanned(); }));
    click(sheet->footer()->confirmButton());
    screens.drain();

    EXPECT_EQ(screens.sheet(), nullptr); // closed all the same
    ASSERT_TRUE(screens.model->errorMessage());
    // The database's own message has to reach the user, so only that part of the text is looked
    // for.
    EXPECT_NE(screens.model->errorMessage()->find("disk full"), std::string::npos) << *screens.model->errorMessage();
    const std::vector<CodeLocation> stored = screens.entry().locations;
    ASSERT_EQ(stored.size(), 1u);
    // Compares the whole record, id, note and creation time included, and not just the number of
    // locations.
    EXPECT_EQ(stored.front(), kept);
}

TEST(HandoffViews, TheLocationEditorKeepsTheProductsOrderAndTheNoteAsTyped) {
    HandoffScreens screens;
    // Stored with Mac, which the product does not have, and with Android ahead of iPhone. Saving
    // drops the first and puts the other two in the product's order.
    const CodeLocation location =
        screens.addLocation(screens.project.string(), {SurfaceKind::mac, SurfaceKind::android, SurfaceKind::iPhone});
    screens.start();
    screens.model->setRoute(Route::product(screens.productID));
    QCoreApplication::processEvents();
    auto* panel = requireChild<CodeLocationsPanel>(screens.window.get(), QStringLiteral("codeLocations"));
    ASSERT_EQ(panel->rows().size(), 1u);
    click(requireChild<QPushButton>(panel->rows().front(), QStringLiteral("edit")));
    auto* sheet = screens.sheetAs<EditCodeLocationSheet>();
    ASSERT_NE(sheet, nullptr);
    // Mac is not the product's: no pill for it.
    EXPECT_EQ(sheet->toggles()->pill(SurfaceKind::mac), nullptr);
    EXPECT_TRUE(sheet->toggles()->pill(SurfaceKind::iPhone)->isSelected());
    EXPECT_TRUE(sheet->toggles()->pill(SurfaceKind::android)->isSelected());
    // Two blanks are a note too: they are stored as typed and not trimmed away. The row's label
    // then ends in three blanks, one from the separator and two from the note.
    QTest::keyClicks(sheet->noteField(), QStringLiteral("  "));
    snapshot(QStringLiteral("handoff-edit-location"));
    click(sheet->footer()->confirmButton());
    screens.drain();
    EXPECT_EQ(screens.sheet(), nullptr);
    // Copied on purpose: entry() returns a temporary, and a reference to its first location would
    // dangle after this line.
    const CodeLocation saved = screens.entry().locations.front();
    EXPECT_EQ(saved.id, location.id);
    EXPECT_EQ(saved.surfaces, (std::vector<SurfaceKind>{SurfaceKind::iPhone, SurfaceKind::android}));
    EXPECT_EQ(saved.note, "  ");
    EXPECT_EQ(saved.path, location.path);
    EXPECT_EQ(panel->rows().front()->platformLabel()->text(), QStringLiteral("iPhone, Android \u00B7   "));

    // Remove: gone at once, without asking.
    click(requireChild<QPushButton>(panel->rows().front(), QStringLiteral("remove")));
    // The removal runs through the model, so the list and the panel are looked at only once that
    // work is done.
    screens.drain();
    EXPECT_TRUE(screens.entry().locations.empty());
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_TRUE(panel->emptyMessage()->isVisibleTo(panel));
}

// ---------------------------------------------------------------------------------------------------------
// Sending a brief

TEST(HandoffViews, ABlockedBriefHandedOffAnywayWritesItsFileAndStoresTheOverride) {
    HandoffScreens screens;
    const CodeLocation phone = screens.addLocation(screens.project.string(), {SurfaceKind::iPhone}, "Orchard chat");
    const CodeLocation droid = screens.addLocation((screens.project / "android").string(), {SurfaceKind::android});
    const Uuid lineage = Uuid::random();
    DesignBrief brief = screens.brief(lineage, 1);
    // A required question without an answer is what blocks the brief. It turns the button into
    // "Hand Off Anyway" and adds the field for a reason, which the send sheet in the next test
    // does without.
    brief.content.requiredQuestions = std::vector<std::string>{"Which lawful basis covers reminders?"};
    screens.harness.store->saveBrief(brief);
    screens.start();

    BriefView* page = screens.briefPage(lineage);
    ASSERT_NE(page, nullptr);
    click(requireChild<QPushButton>(page, QStringLiteral("sendToProject")));
    auto* sheet = screens.sheetAs<SendToProjectSheet>();
    ASSERT_NE(sheet, nullptr);
    // The folder that fits the brief's iPhone experience starts ticked.
    EXPECT_EQ(sheet->chosen(), std::set<Uuid>{phone.id});
    EXPECT_FALSE(sheet->choice(droid.id)->check()->isChecked());
    EXPECT_EQ(sheet->sendButton()->text(), QStringLiteral("Hand Off Anyway"));
    // A folder is ticked already, so it is only the missing reason that keeps the button off.
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_EQ(sheet->noteLabel()->text(),
              QStringLiteral("Adds the brief to each project under docs/briefs. Existing files are never replaced."));
    ASSERT_NE(sheet->reasonField(), nullptr);
    QTest::keyClicks(sheet->reasonField(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    // The blanks around the text and the line break at its end are there to be removed: the stored
    // override holds "Prototype for internal testing".
    sheet->reasonField()->setPlainText(QStringLiteral("  Prototype for internal testing\n"));
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    snapshot(QStringLiteral("handoff-send-blocked"));
    click(sheet->sendButton());
    screens.drain();

    // sent() stays empty until the send has succeeded. Asserted, because the lines below read from
    // it, and the model's error is printed if it failed.
    ASSERT_TRUE(sheet->sent()) << screens.model->errorMessage().value_or("");
    ASSERT_EQ(sheet->sent()->size(), 1u);
    // A copy of the record as sent. Its file path and prompt are what the clipboard and the
    // revealed path are compared with further down.
    const BriefHandoff handoff = sheet->sent()->front();
    EXPECT_TRUE(fs::exists(handoff.filePath));
    EXPECT_TRUE(handoff.filePath.starts_with(screens.project.string() + "/docs/briefs/"));
    EXPECT_NE(fileText(handoff.filePath).find("Harvest reminders v1"), std::string::npos);
    const DesignBrief stored = screens.model->briefVersions(lineage).front();
    ASSERT_TRUE(stored.content.handoffOverride);
    EXPECT_EQ(stored.content.handoffOverride->reason, "Prototype for internal testing");
    EXPECT_EQ(screens.model->errorMessage(), std::nullopt);

    // The ready stage: one card with the location's note, "Not pasted yet", copy and confirm.
    ASSERT_EQ(sheet->cards().size(), 1u);
    ReadyCard* card = sheet->cards().front();
    EXPECT_EQ(card->noteLabel()->text(), QStringLiteral("Orchard chat"));
    EXPECT_EQ(card->tag()->text(), QStringLiteral("Not pasted yet"));
    EXPECT_FALSE(card->startButton()->isVisibleTo(sheet)); // no coding tool here
    EXPECT_EQ(sheet->subtitleLabel()->text(), QStringLiteral("Paste each prompt into that project's Claude Code or Codex chat."));
    EXPECT_EQ(sheet->readyNoteLabel()->text(), QStringLiteral("You can confirm a prompt later from the brief page."));
    QCoreApplication::processEvents();
    // Taken after the events have run, so the layout is settled. The copy button's text changes to
    // "Copied" below, and the button beside it must not shift because of that.
    const QPoint showFileAt = card->showFileButton()->mapTo(card, QPoint());
    click(card->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), handoff.prompt);
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Copied"));
    QCoreApplication::processEvents();
    EXPECT_EQ(card->showFileButton()->mapTo(card, QPoint()), showFileAt) << "\"Show File\" stays where it was";
    // Copying a prompt that is not with an agent yet asks whether it was pasted. Only the answer
    // changes the card's tag; copying alone leaves it at "Not pasted yet".
    ASSERT_TRUE(sheet->confirming());
    EXPECT_EQ(sheet->confirmationText()->text(),
              QStringLiteral("The prompt for iPhone is copied. Open the Claude Code or Codex chat for orchard and paste it "
                             "there."));
    snapshot(QStringLiteral("handoff-confirm-paste"));
    click(sheet->pastedButton());
    EXPECT_FALSE(sheet->confirming());
    screens.drain();
    EXPECT_EQ(card->tag()->text(), QStringLiteral("With your agent"));
    EXPECT_EQ(sheet->readyNoteLabel()->text(),
              QStringLiteral("Brackenwright marks each one Finished when its agent fills in the completion notes."));
    // Copying a started handoff asks nothing.
    click(card->copyButton());
    EXPECT_FALSE(sheet->confirming());
    click(card->showFileButton());
    // Exactly one entry: of all the steps before, none but the click on the card's button revealed
    // a file.
    EXPECT_EQ(screens.revealed, std::vector<QString>{QString::fromStdString(handoff.filePath)});
    click(sheet->doneButton());
    EXPECT_EQ(screens.sheet(), nullptr);
}

TEST(HandoffViews, AFailedSendKeepsTheChoosingStageAndAProductWithoutFoldersCannotSend) {
    HandoffScreens screens;
    const Uuid lineage = Uuid::random();
    screens.harness.store->saveBrief(screens.brief(lineage, 1));
    screens.start();
    // Opens the sheet through the model, without going by the brief page. The product has no
    // locations here, so there is nothing to tick and Send stays off.
    screens.model->setEditor(Editor::sendToProject(screens.model->briefVersions(lineage).front()));
    auto* empty = screens.sheetAs<SendToProjectSheet>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->emptyLabel()->isVisibleTo(empty));
    EXPECT_FALSE(empty->sendButton()->isEnabled());
    EXPECT_EQ(empty->sendButton()->text(), QStringLiteral("Send"));
    click(empty->cancelButton());
    EXPECT_EQ(screens.sheet(), nullptr);

    // A folder whose place is taken by a file cannot be written: the error shows, the ticks stay.
    writeText(screens.harness.path("projects/blocked"), "a file where the folder should be");
    // The parent "projects/blocked" is a plain file, so no folder can be made below it and the
    // brief can't be written. The path itself can still be stored as a location.
    const CodeLocation blocked = screens.addLocation(screens.harness.path("projects/blocked/app"), {SurfaceKind::iPhone});
    // The location was written to the store after start(), so the model has to load it before the
    // sheet can offer it.
    await(screens.model->reload());
    screens.model->setEditor(Editor::sendToProject(screens.model->briefVersions(lineage).front()));
    auto* sheet = screens.sheetAs<SendToProjectSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->chosen(), std::set<Uuid>{blocked.id});
    click(sheet->sendButton());
    screens.drain();
    EXPECT_FALSE(sheet->sent());
    EXPECT_TRUE(screens.model->errorMessage());
    EXPECT_EQ(sheet->chosen(), std::set<Uuid>{blocked.id});
    EXPECT_TRUE(sheet->sendButton()->isVisibleTo(sheet));
    // A failed write must leave no handoff behind either, or the brief page would list one that
    // has no file.
    EXPECT_TRUE(screens.model->handoffs().empty());
}

// ---------------------------------------------------------------------------------------------------------
// Starting the agent and following the handoff

TEST(HandoffViews, StartHandsTheScriptToAFakeTerminalAndTheNotesFinishTheHandoff) {
    HandoffScreens screens;
    // Only one tool is set up, so the Start button shows no menu further down. This has to come
    // before start(), which loads the connections.
    screens.installTools(false);
    screens.addLocation(screens.project.string(), {SurfaceKind::iPhone});
    const Uuid lineage = Uuid::random();
    const DesignBrief brief = screens.brief(lineage, 1);
    screens.harness.store->saveBrief(brief);
    screens.start();
    // Sent through the model, without the sheet. The product has one location, so there is one
    // handoff, and its row has to appear on the brief page opened next.
    const auto sent = await(screens.model->handOffBrief(brief, screens.entry().locations));
    ASSERT_TRUE(sent);
    const BriefHandoff handoff = sent->front();

    BriefView* page = screens.briefPage(lineage);
    ASSERT_NE(page, nullptr);
    auto* panel = requireChild<HandoffPanel>(page, QStringLiteral("handoffPanel"));
    ASSERT_TRUE(panel->isVisibleTo(page));
    ASSERT_EQ(panel->rows().size(), 1u);
    HandoffRow* row = panel->rows().front();
    EXPECT_EQ(row->tag()->text(), QStringLiteral("Not pasted yet"));
    EXPECT_EQ(row->versionLabel()->text(), QStringLiteral("v1 \u00B7 iPhone"));
    EXPECT_TRUE(row->pastedButton()->isVisibleTo(row));
    EXPECT_FALSE(panel->markShippedButton()->isVisibleTo(panel));
    ASSERT_TRUE(row->startButton()->isVisibleTo(row));
    EXPECT_EQ(row->startButton()->mainButton()->text(), QStringLiteral("Start in Claude Code"));
    EXPECT_FALSE(row->startButton()->menuButton()->isVisibleTo(row)); // one tool: no menu
    EXPECT_EQ(row->startButton()->mainButton()->toolTip(),
              QStringLiteral("Opens a terminal in orchard and starts Claude Code with this prompt."));
    snapshot(QStringLiteral("handoff-panel"));

    click(row->startButton()->mainButton());
    ASSERT_TRUE(settle([&] { return fs::exists(screens.project / "prompt.txt"); }));
    // The whole prompt arrives as a single argument, although it has blanks and line breaks in it.
    // A count above 1 would mean that a shell had split it on the way.
    EXPECT_EQ(fileText(screens.project / "arguments.txt"), "1");
    EXPECT_EQ(fileText(screens.project / "prompt.txt"), handoff.prompt);
    // The tool may have written its file before the model has recorded the start, so this is
    // waited for separately, before the tag is checked.
    ASSERT_TRUE(settle([&] { return screens.model->handoffStatus(handoff); }));
    screens.drain();
    // The tool is remembered even when there was only one to choose from.
    EXPECT_EQ(screens.harness.defaults().stringValue(DefaultsKey::codingTool), "claudeCode");
    EXPECT_EQ(row->tag()->text(), QStringLiteral("With your agent"));
    EXPECT_FALSE(row->pastedButton()->isVisibleTo(row));
    EXPECT_TRUE(row->startButton()->isVisibleTo(row)); // starting again is allowed
    EXPECT_EQ(screens.model->errorMessage(), std::nullopt);

    // The agent fills in the completion notes; the background pass finds them.
    std::ofstream(handoff.filePath, std::ios::binary | std::ios::app)
        << "\n## Completion notes\n\nStatus: Done\nReminders ship behind a setting.\n";
    // Runs the background pass by hand, so the test need not wait for its turn. The "Status: Done"
    // line makes the handoff finished, and the row shows only the text that follows it.
    await(screens.model->pollSenders());
    QCoreApplication::processEvents();
    EXPECT_EQ(row->tag()->text(), QStringLiteral("Finished"));
    EXPECT_EQ(row->notesLabel()->text(), QStringLiteral("Reminders ship behind a setting."));
    EXPECT_TRUE(row->notesLabel()->isVisibleTo(row));
    EXPECT_FALSE(row->startButton()->isVisibleTo(row));
    EXPECT_TRUE(row->copyButton()->isVisibleTo(row));
    EXPECT_TRUE(row->showFileButton()->isVisibleTo(row));
    // Every handoff finished and the work in progress: it can be marked shipped.
    ASSERT_TRUE(panel->markShippedButton()->isVisibleTo(panel));
    click(panel->markShippedButton());
    ASSERT_TRUE(screens.model->editor());
    EXPECT_EQ(screens.model->editor()->kind(), Editor::Kind::markShipped);
    // Takes back the request to mark the work as shipped, so no sheet is left open when the window
    // is destroyed.
    screens.model->setEditor(std::nullopt);
}

TEST(HandoffViews, TheToolChosenOnOneStartButtonIsWhatEveryButtonOffers) {
    HandoffScreens screens;
    screens.installTools(true);
    screens.start();
    // One path ends in a slash and the other does not, yet both buttons have to name the folder
    // "orchard". They are declared after the screens, so they are destroyed before the model they
    // refer to.
    StartAgentButton first(*screens.model, screens.project.string() + "/", "Build it", true);
    StartAgentButton second(*screens.model, screens.project.string(), "Build it", false);
    // The order counts: the first tool is the default, and the menu's entries follow the same
    // order, so index 1 below is Codex.
    EXPECT_EQ(first.tools(), (std::vector<CodingTool>{CodingTool::claudeCode, CodingTool::codex}));
    EXPECT_EQ(first.mainButton()->text(), QStringLiteral("Start in Claude Code"));
    EXPECT_FALSE(first.menuButton()->isHidden());
    ASSERT_EQ(first.menu()->actions().size(), 2);
    EXPECT_EQ(first.menu()->actions()[0]->text(), QStringLiteral("Start in Claude Code"));
    EXPECT_EQ(first.menu()->actions()[1]->text(), QStringLiteral("Start in Codex"));

    // A folder's name is shown as written, never as markup.
    StartAgentButton marked(*screens.model, "/work/<b>Orchard/", "Build it", false);
    // The tool tip is shown as rich text if it looks like markup, so the name must be escaped.
    // indexOf gives -1 when the escaped form is missing.
    EXPECT_NE(marked.mainButton()->toolTip().indexOf(QStringLiteral("in &lt;b&gt;Orchard and")), -1);

    // A stored choice that names no tool counts as none.
    screens.harness.defaults().setString(DefaultsKey::codingTool, "vim");
    // A value written straight to the defaults does not reach the button by itself, hence the
    // call. The tool chosen from the menu below, in contrast, reaches the second button without
    // one.
    first.refresh();
    EXPECT_EQ(first.chosenTool(), CodingTool::claudeCode);

    first.menu()->actions()[1]->trigger();
    EXPECT_EQ(screens.harness.defaults().stringValue(DefaultsKey::codingTool), "codex");
    EXPECT_EQ(second.mainButton()->text(), QStringLiteral("Start in Codex"));
    EXPECT_EQ(second.mainButton()->toolTip(), QStringLiteral("Opens a terminal in orchard and starts Codex with this prompt."));
    // The menu's start began at once: Codex got the prompt in the folder.
    ASSERT_TRUE(settle([&] { return fs::exists(screens.project / "prompt.txt"); }));
    EXPECT_EQ(fileText(screens.project / "prompt.txt"), "Build it");
    // The start begun from the menu may still have work to finish, which is waited for while the
    // buttons and the model exist.
    screens.drain();
}

// ---------------------------------------------------------------------------------------------------------
// Open questions

TEST(OpenQuestions, TheIntroCountsRecommendationsAndOnlyNonBlankAnswersToOpenQuestionsAreSent) {
    // With no more than one recommendation there is nothing to count, so the text begins directly
    // with the sentence on answering. The sentence with the number comes in front of it for three.
    EXPECT_TRUE(openQuestionsIntro(1).startsWith(QStringLiteral("Answering is optional.")));
    EXPECT_TRUE(openQuestionsIntro(0).startsWith(QStringLiteral("Answering is optional.")));
    EXPECT_TRUE(openQuestionsIntro(3).startsWith(
        QStringLiteral("These cover all 3 recommendations in this brief together, not each one separately. Answering is "
                       "optional.")));
    const std::map<std::string, std::string> typed = {
        {"Push or e-mail?", "  Push \n"}, {"Which time?", " \n "}, {"Old question", "kept"}};
    // "Which time?" is blank and falls away, "Snooze?" was not typed into, and "Old question" is
    // no longer open. What remains is "Push or e-mail?", with "  Push \n" trimmed to "Push".
    EXPECT_EQ(answersToSend({"Which time?", "Push or e-mail?", "Snooze?"}, typed),
              (std::vector<BriefAnswer>{{"Push or e-mail?", "Push"}}));
}

TEST(OpenQuestions, ThePanelTakesAnswersAndSendsWithoutThem) {
    HandoffScreens screens;
    const Uuid lineage = Uuid::random();
    DesignBrief brief = screens.brief(lineage, 1);
    brief.content.openQuestions = std::vector<std::string>{"Push or e-mail?", "Which time of day?"};
    brief.content.answeredQuestions = std::vector<BriefAnswer>{{"Snooze?", "Yes, once."}};
    // The number in the panel's intro comes from these titles, not from the number of questions,
    // which is two.
    brief.recommendationTitles = {"A", "B", "C"};
    screens.harness.store->saveBrief(brief);
    screens.start();
    BriefView* page = screens.briefPage(lineage);
    ASSERT_NE(page, nullptr);
    auto* panel = requireChild<OpenQuestionsPanel>(page, QStringLiteral("openQuestionsPanel"));
    ASSERT_TRUE(panel->isVisibleTo(page));
    // Nothing has been handed off yet, so the panel for handoffs stays hidden while the questions
    // show.
    EXPECT_FALSE(requireChild<HandoffPanel>(page, QStringLiteral("handoffPanel"))->isVisibleTo(page));
    EXPECT_TRUE(panel->introLabel()->text().startsWith(QStringLiteral("These cover all 3 recommendations")));
    EXPECT_EQ(panel->answeredToggle()->text(),
              QStringLiteral("Your answers (1), kept in every version and included in the brief"));
    EXPECT_FALSE(panel->answeredList()->isVisibleTo(panel));
    click(panel->answeredToggle());
    EXPECT_TRUE(panel->answeredList()->isVisibleTo(panel));
    EXPECT_FALSE(panel->updateButton()->isEnabled());
    QPlainTextEdit* field = panel->answerField("Push or e-mail?");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("  "));
    EXPECT_FALSE(panel->updateButton()->isEnabled());
    QTest::keyClicks(field, QStringLiteral("Push"));
    EXPECT_TRUE(panel->updateButton()->isEnabled());
    // The panel keeps the text exactly as typed, leading blanks included. Trimming happens only
    // when the answers are picked for sending.
    EXPECT_EQ(panel->answers().at("Push or e-mail?"), "  Push");
    snapshot(QStringLiteral("handoff-open-questions"));

    // While a brief is being written, both buttons wait.
    screens.model->setIsWritingBrief(true);
    EXPECT_EQ(panel->updateButton()->text(), QStringLiteral("Updating\u2026"));
    EXPECT_FALSE(panel->updateButton()->isEnabled());
    EXPECT_FALSE(panel->sendWithoutButton()->isEnabled());
    screens.model->setIsWritingBrief(false);
    EXPECT_TRUE(panel->sendWithoutButton()->isEnabled());

    click(panel->sendWithoutButton());
    auto* sheet = screens.sheetAs<SendToProjectSheet>();
    ASSERT_NE(sheet, nullptr);
    // The brief can be sent although a question has an unsent answer. The sheet is only opened to
    // show this and is cancelled, so nothing is handed off.
    click(sheet->cancelButton());
}

TEST(OpenQuestions, ANewVersionKeepsTheAnswerRowsTheFieldsAndTheFocus) {
    HandoffScreens screens;
    screens.start();
    const Uuid lineage = Uuid::random();
    DesignBrief first = screens.brief(lineage, 1);
    first.content.openQuestions = std::vector<std::string>{"Push or e-mail?", "Which time of day?"};
    first.content.answeredQuestions = std::vector<BriefAnswer>{{"Snooze?", "Yes, once."}, {"Sound?", "Off."}};
    // The panel stands in a window of its own so that setBrief can be called on it directly. The
    // window is declared after the screens and so goes before the model the panel refers to.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* panel = new OpenQuestionsPanel(*screens.model, &window);
    column->addWidget(panel);
    panel->setBrief(first);
    window.show();
    // The widgets themselves are kept, to show later that the same ones are still in use and were
    // not replaced by equal ones.
    const QList<QWidget*> pairs = panel->answeredList()->findChildren<QWidget*>(QStringLiteral("answeredPair"));
    ASSERT_EQ(pairs.size(), 2);
    QPlainTextEdit* field = panel->answerField("Which time of day?");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Morn"));
    // This is the focus the window remembers for itself, which holds even when it is not the
    // active window. QApplication::focusWidget() would need it to be active.
    ASSERT_EQ(window.focusWidget(), field);

    // The next version answers one more question and words the second answer anew.
    DesignBrief second = first;
    second.id = Uuid::random();
    second.version = 2;
    second.content.openQuestions = std::vector<std::string>{"Which time of day?"};
    // The first answer is unchanged, the second has a new reply, and the third was an open
    // question before. So one row stays, one is updated in place and one is added at the end.
    second.content.answeredQuestions =
        std::vector<BriefAnswer>{{"Snooze?", "Yes, once."}, {"Sound?", "Off by default."}, {"Push or e-mail?", "Push."}};
    panel->setBrief(second);
    QCoreApplication::processEvents();
    const QList<QWidget*> after = panel->answeredList()->findChildren<QWidget*>(QStringLiteral("answeredPair"));
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], pairs[0]);
    EXPECT_EQ(after[1], pairs[1]);
    EXPECT_EQ(requireChild<QLabel>(after[1], QStringLiteral("answeredReply"))->text(), QStringLiteral("Off by default."));
    EXPECT_EQ(requireChild<QLabel>(after[2], QStringLiteral("answeredQuestion"))->text(), QStringLiteral("Push or e-mail?"));
    // The same field, not a new one with the text copied over. Rebuilding it would lose the focus
    // and the cursor of someone who is typing while the new version arrives.
    EXPECT_EQ(panel->answerField("Which time of day?"), field);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Morn"));
    EXPECT_EQ(window.focusWidget(), field);
    EXPECT_EQ(panel->answeredToggle()->text(),
              QStringLiteral("Your answers (3), kept in every version and included in the brief"));
}

// ---------------------------------------------------------------------------------------------------------
// The brief editor

TEST(BriefEditing, ListsAndExperienceAreReadBackFromTheirText) {
    // Empty text splits into one empty line, not into no lines. cleanedItems then drops such
    // blanks, so an emptied field ends up as an empty list.
    EXPECT_EQ(BriefEditing::splitLines(""), std::vector<std::string>{""});
    EXPECT_EQ(BriefEditing::cleanedItems({"  a ", "", " \n", "b"}), (std::vector<std::string>{"a", "b"}));
    struct Case {
        std::string text;
        std::vector<BriefExperience> entries;
    };
    // Each line is split at its first colon only, so "Mac: at 9:00, a banner" keeps the time
    // whole. A line without a colon counts for "All platforms", and blank lines are skipped.
    const std::vector<Case> cases = {
        {"", {}},
        {"iPhone :  A reminder  ", {{"iPhone", "A reminder"}}},
        {"Mac: at 9:00, a banner", {{"Mac", "at 9:00, a banner"}}},
        {"  just a line  \n\n  ", {{"All platforms", "just a line"}}},
        {"Web: one\nAndroid: two", {{"Web", "one"}, {"Android", "two"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(BriefEditing::parseExperience(test.text), test.entries);
    }
    EXPECT_EQ(BriefEditing::experienceText({{"iPhone", "A"}, {"Mac", "B"}}), "iPhone: A\nMac: B");

    BriefContent content;
    content.title = " Kept as typed ";
    content.scope = {"  one", "", "two  "};
    // A list that is present but holds only a blank comes back present and empty, while
    // buildPhases, which was not set, stays unset. The two must not be confused, as the checks
    // below show.
    content.testPlan = std::vector<std::string>{""};
    // The experience is taken from the second argument, its text form, and replaces whatever the
    // content held. Lists are cleaned, but the title is left as typed.
    const BriefContent edited = BriefEditing::editedContent(content, "Web: fast");
    EXPECT_EQ(edited.title, " Kept as typed ");
    EXPECT_EQ(edited.scope, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(edited.buildPhases.has_value());
    ASSERT_TRUE(edited.testPlan.has_value());
    EXPECT_TRUE(edited.testPlan->empty());
    EXPECT_EQ(edited.experience, (std::vector<BriefExperience>{{"Web", "fast"}}));
}

TEST(HandoffViews, EditingVersionThreeWhenFiveExistsSavesVersionSix) {
    HandoffScreens screens;
    const Uuid lineage = Uuid::random();
    DesignBrief third = screens.brief(lineage, 3);
    // The override belongs to the version it was given for. The edited version must start without
    // one, while version 3 keeps its own.
    third.content.handoffOverride = RequiredOverride{"prototype", testNow - 1h};
    screens.harness.store->saveBrief(third);
    screens.harness.store->saveBrief(screens.brief(lineage, 5));
    screens.start();
    screens.model->setEditor(Editor::editBrief(third));
    auto* sheet = screens.sheetAs<BriefEditorSheet>();
    ASSERT_NE(sheet, nullptr);
    // The note promises only "version 4 or later", 3 plus 1. What is saved is numbered after the
    // newest one, so with version 5 in the store it becomes 6.
    EXPECT_EQ(sheet->versionNote()->text(),
              QStringLiteral("This edits version 3; version 5 is newer and its changes aren't included. Saved as "
                             "version 4 or later. Earlier versions are kept."));
    auto* title = qobject_cast<QLineEdit*>(sheet->field(QStringLiteral("Title")));
    ASSERT_NE(title, nullptr);
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral(" \t"));
    // A title of nothing but blanks counts as missing, so Save is off until there is something to
    // read in it.
    EXPECT_FALSE(sheet->footer()->confirmButton()->isEnabled());
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Harvest reminders, edited"));
    auto* scope = qobject_cast<QPlainTextEdit*>(sheet->field(QStringLiteral("Scope")));
    ASSERT_NE(scope, nullptr);
    scope->setPlainText(QStringLiteral("  Remind the day before\n\n Snooze once "));
    snapshot(QStringLiteral("handoff-brief-editor"));
    click(sheet->footer()->confirmButton());
    screens.drain();
    EXPECT_EQ(screens.sheet(), nullptr);

    const std::vector<DesignBrief> versions = screens.model->briefVersions(lineage);
    // Versions 6, 5 and 3, newest first; there is no version 4. The last index therefore holds the
    // brief that was edited.
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions.front().version, 6);
    EXPECT_EQ(versions.front().content.title, "Harvest reminders, edited");
    EXPECT_EQ(versions.front().content.scope, (std::vector<std::string>{"Remind the day before", "Snooze once"}));
    // The experience went through its text form in the editor and back again without being
    // touched, so it has to come out unchanged.
    EXPECT_EQ(versions.front().content.experience, third.content.experience);
    EXPECT_FALSE(versions.front().content.handoffOverride);
    EXPECT_FALSE(versions.front().content.buildPhases); // never typed into: still absent
    EXPECT_EQ(versions[2], third); // the edited version is unchanged
}

TEST(HandoffViews, RepairStripsOnlyTheBrokenMarker) {
    HandoffScreens screens;
    const Uuid lineage = Uuid::random();
    const DesignBrief brief = screens.brief(lineage, 1);
    screens.harness.store->saveBrief(brief);
    screens.start();
    screens.model->setEditor(Editor::editBrief(brief));
    auto* sheet = screens.sheetAs<BriefEditorSheet>();
    ASSERT_NE(sheet, nullptr);
    // Both ends carry the id E1, so this text is in order. It goes into Goal to show that the
    // repair of another field leaves it alone.
    const std::string paired = "Users say:\n" + startMarker("E1") + "\nit forgets\n" + endMarker("E1");
    auto* problem = qobject_cast<QPlainTextEdit*>(sheet->field(QStringLiteral("Problem")));
    auto* goal = qobject_cast<QPlainTextEdit*>(sheet->field(QStringLiteral("Goal")));
    ASSERT_NE(problem, nullptr);
    ASSERT_NE(goal, nullptr);
    // A start marker for E2 with no end anywhere in the brief: this is the broken one that makes
    // Save ask first.
    problem->setPlainText(QString::fromStdString("First line\n" + startMarker("E2") + "\nLast line"));
    goal->setPlainText(QString::fromStdString(paired));
    click(sheet->footer()->confirmButton());
    ASSERT_NE(sheet->markerAlert(), nullptr);
    snapshot(QStringLiteral("handoff-marker-alert"));
    // Cancel keeps the sheet and the edits.
    click(requireChild<QPushButton>(sheet->markerAlert(), QStringLiteral("cancelAlert")));
    QCoreApplication::processEvents();
    EXPECT_EQ(screens.sheet(), sheet);
    // Still the single version from the beginning, so nothing was saved before the question was
    // answered.
    EXPECT_EQ(screens.model->briefVersions(lineage).size(), 1u);
    // The broken marker is still in the text after Cancel, so saving again has to bring up the
    // same question.
    click(sheet->footer()->confirmButton());
    ASSERT_NE(sheet->markerAlert(), nullptr);
    click(requireChild<QPushButton>(sheet->markerAlert(), QStringLiteral("repair")));
    screens.drain();
    EXPECT_EQ(screens.sheet(), nullptr);
    const std::vector<DesignBrief> versions = screens.model->briefVersions(lineage);
    ASSERT_EQ(versions.size(), 2u);
    // The marker goes together with its line. Had only its characters been taken out, an empty
    // line would remain between the two.
    EXPECT_EQ(versions.front().content.problem, "First line\nLast line");
    EXPECT_EQ(versions.front().content.goal, paired);
}

TEST(HandoffViews, AMarkerPairSpanningTwoTextsSavesWithoutAsking) {
    HandoffScreens screens;
    const Uuid lineage = Uuid::random();
    const DesignBrief brief = screens.brief(lineage, 1);
    screens.harness.store->saveBrief(brief);
    screens.start();
    screens.model->setEditor(Editor::editBrief(brief));
    auto* sheet = screens.sheetAs<BriefEditorSheet>();
    ASSERT_NE(sheet, nullptr);
    // The start marker stands in Problem and its end in Goal. Each field alone looks broken, but
    // markers are matched across the whole brief, so the pair is complete.
    qobject_cast<QPlainTextEdit*>(sheet->field(QStringLiteral("Problem")))
        ->setPlainText(QString::fromStdString("Quoted:\n" + startMarker("E3") + "\nslow"));
    qobject_cast<QPlainTextEdit*>(sheet->field(QStringLiteral("Goal")))
        ->setPlainText(QString::fromStdString(endMarker("E3") + "\nFaster"));
    click(sheet->footer()->confirmButton());
    EXPECT_EQ(sheet->markerAlert(), nullptr);
    screens.drain();
    // The second version shows that the brief was really saved, and not merely that no question
    // came up.
    EXPECT_EQ(screens.model->briefVersions(lineage).size(), 2u);
}

} // namespace handoff_view_tests
} // namespace bw::testsupport
