// The desktop layer: one copy per user, the autostart entry and its Exec line, the start at login, the tray icon
// and menu, and the Settings window.

#include "app/desktop/AppDelegate.h"
#include "app/desktop/Autostart.h"
#include "app/desktop/MenuBarExtra.h"
#include "app/desktop/SettingsWindow.h"
#include "app/desktop/SingleInstance.h"
#include "app/desktop/Updates.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemTray.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/AIConnection.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/RoutingSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace bw::testsupport {
namespace {

// Tests the desktop classes against real files in temporary folders, real widgets and a model from
// a harness. Environment variables are handed in as lookup functions, so a test decides what
// claim() and defaultFolder() see without touching the process environment; the lookup here finds
// nothing. Whether a system tray exists is a process-wide override, which TrayScope sets and
// clears around a test. Most checks read the result straight after the call, and the few that
// depend on events wait for them explicitly.
std::optional<std::string> noVariables(const char*) { return std::nullopt; }

// A file that can't be opened reads as an empty string, so a missing entry shows up as a failed
// text check and not as an exception.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Separators become "---" and keep their place, so the positions used by the tests count them too.
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// What kit::hasSystemTray answers while it lives.
struct TrayScope {
    // The override is one value for the process and the destructor clears it instead of restoring
    // an earlier one, so two scopes must not overlap. Copying is ruled out because the copy's end
    // would clear the override too early.
    explicit TrayScope(bool present) { kit::setSystemTrayOverride(present); }
    ~TrayScope() { kit::setSystemTrayOverride(std::nullopt); }
    TrayScope(const TrayScope&) = delete;
    TrayScope& operator=(const TrayScope&) = delete;
};

// Luminance as the web accessibility guidelines define it: each sRGB channel is made linear, then
// weighted by how bright the eye finds it. The weights add up to 1, so black gives 0 and white
// gives 1.
double relativeLuminance(QColor colour) {
    auto channel = [](double value) {
        value /= 255.0;
        // Dark values take the straight part of the curve: 10 / 255 = 0.0392 is still below the
        // limit, 11 / 255 = 0.0431 is not.
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

double contrast(QColor a, QColor b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between the box of a check box and the colour around it, as drawn.
double indicatorContrast(QCheckBox& box, QColor around) {
    // Grabbing renders the widget through its style, so the pixels measured are the ones a user
    // would see.
    const QImage shot = box.grab().toImage();
    QStyleOptionButton option;
    // The option takes over the widget's size and state; without it the style could not say where
    // this box draws its indicator.
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    // 1 is the lowest contrast there is, so it serves as the start of the search and as the answer
    // when no pixel lies inside the picture.
    double best = 1.0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            if (shot.valid(x, y)) best = std::max(best, contrast(shot.pixelColor(x, y), around));
        }
    }
    return best;
}

TEST(SingleInstance, ALaterCopyAsksTheFirstToShowItselfAndGoes) {
    QTemporaryDir folder;
    const std::filesystem::path runtime = folder.filePath(QStringLiteral("runtime")).toStdString();
    // The folder doesn't exist yet, so claim() has to create it. The pointer lets the first copy
    // be destroyed halfway through the test.
    auto first = std::make_unique<SingleInstance>(runtime);
    ASSERT_EQ(first->claim(noVariables), SingleInstance::Outcome::first);
    // Exactly 0700: a lock folder that others could enter would fail here.
    EXPECT_EQ(std::filesystem::status(runtime).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The spy must listen before the second copy claims, or the request could be missed.
    QSignalSpy asked(first.get(), &SingleInstance::activationRequested);

    SingleInstance second(runtime);
    EXPECT_EQ(second.claim(noVariables), SingleInstance::Outcome::another);
    // wait() succeeds on a signal emitted while it runs. The request therefore has to come in
    // through the first copy's event loop, after the second claim() has already returned.
    ASSERT_TRUE(asked.wait(10000));
    EXPECT_EQ(asked.count(), 1);

    // Once the first is gone, the next copy is the first.
    first.reset();
    // This fails if the destroyed copy leaves behind anything that still counts as a claim.
    SingleInstance third(runtime);
    EXPECT_EQ(third.claim(noVariables), SingleInstance::Outcome::first);
}

TEST(SingleInstance, ADatabaseOfItsOwnSkipsTheGuardEvenWhenEmpty) {
    QTemporaryDir folder;
    const std::filesystem::path runtime = folder.filePath(QStringLiteral("runtime")).toStdString();
    SingleInstance first(runtime);
    ASSERT_EQ(first.claim(noVariables), SingleInstance::Outcome::first);
    SingleInstance beside(runtime);
    // The variable is set but empty, which differs from not set. The first copy still holds the
    // folder, so a claim that ignored the variable would answer another.
    EXPECT_EQ(beside.claim([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "BRACKENWRIGHT_DATABASE") return std::string();
        return std::nullopt;
    }),
              SingleInstance::Outcome::skipped);
}

TEST(SingleInstance, TheLockFolderIsOneOnlyThisUserOwns) {
    QTemporaryDir scratch;
    const std::filesystem::path root = scratch.path().toStdString();
    const std::filesystem::path home = root / "home";
    const std::filesystem::path shared = root / "shared";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(shared);
    // Mode 0777 with the sticky bit, the way a shared temporary folder is usually set up.
    std::filesystem::permissions(shared, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    // Another local user got to the shared folder first: a folder of theirs under the usual name, and links.
    std::filesystem::create_directories(shared / "theirs");
    // The link carries the user's id in its name, so code that trusted a predictable name in the
    // shared folder would end up in the other user's folder.
    std::filesystem::create_directory_symlink(shared / "theirs", shared / ("brackenwright-" + std::to_string(::getuid())));
    const std::filesystem::path runtime = root / "runtime";
    std::filesystem::create_directories(runtime);

    struct Case {
        std::string name;
        // The environment of the case. Names not listed count as unset.
        std::map<std::string, std::string> variables;
        std::filesystem::path expected;
    };
    // Each rejected folder must lead on to the next choice. In the fourth case, for example, the
    // cache folder is open to others, so the answer moves to the data folder. The first case sets
    // TMPDIR to the shared folder and expects it to be passed over.
    const std::vector<Case> cases = {
        {"no runtime folder", {{"HOME", home.string()}, {"TMPDIR", shared.string()}}, home / ".cache/brackenwright"},
        {"a runtime folder open to others",
         {{"XDG_RUNTIME_DIR", shared.string()}, {"HOME", home.string()}},
         home / ".cache/brackenwright"},
        {"a runtime folder that is a link",
         {{"XDG_RUNTIME_DIR", (shared / ("brackenwright-" + std::to_string(::getuid()))).string()},
          {"XDG_CACHE_HOME", (root / "cache").string()}},
         root / "cache/brackenwright"},
        {"a cache folder open to others",
         {{"XDG_CACHE_HOME", shared.string()}, {"XDG_DATA_HOME", (root / "data").string()}},
         root / "data/brackenwright"},
        {"a private runtime folder", {{"XDG_RUNTIME_DIR", runtime.string()}}, runtime / "brackenwright"},
    };
    // A new folder's mode depends on the umask, so it is set to 0700 here to make the last case's
    // runtime folder private for certain.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    for (const Case& c : cases) {
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            if (auto found = c.variables.find(name); found != c.variables.end()) return found->second;
            return std::nullopt;
        };
        const std::filesystem::path folder = SingleInstance::defaultFolder(environment);
        EXPECT_EQ(folder, c.expected) << c.name;

        // Two copies there: one is first, the other finds it.
        auto first = std::make_unique<SingleInstance>(folder);
        ASSERT_EQ(first->claim(noVariables), SingleInstance::Outcome::first) << c.name;
        SingleInstance second(folder);
        EXPECT_EQ(second.claim(noVariables), SingleInstance::Outcome::another) << c.name;
    }
    // Nothing may have been written through the link into the other user's folder.
    EXPECT_TRUE(std::filesystem::is_empty(shared / "theirs"));
}

TEST(Autostart, ExecArgumentsFollowTheDesktopEntryRules) {
    struct Case {
        const char* argument;
        const char* written;
    };
    // Two rules apply one after the other. Inside quotes, a backslash goes before a quote,
    // backtick, dollar or backslash; then the entry's own string rule doubles each backslash. So
    // a$b becomes a\$b and then a\\$b, and a single backslash ends up as four. A percent sign is
    // doubled because it starts a field code, but needs no quotes. An empty argument needs them,
    // or it would vanish from the line.
    for (const Case& test : {Case{"/usr/bin/brackenwright", "/usr/bin/brackenwright"},
                             Case{"/opt/My Apps/brackenwright", R"("/opt/My Apps/brackenwright")"},
                             Case{"/home/a$b/app", R"("/home/a\\$b/app")"},
                             Case{"/home/100%/app", "/home/100%%/app"},
                             Case{R"(/x\y/app)", R"("/x\\\\y/app")"},
                             Case{R"(/it's "here"/app)", R"("/it's \\"here\\"/app")"},
                             Case{"/a`b`/app", R"("/a\\`b\\`/app")"}, Case{"", R"("")"}}) {
        EXPECT_EQ(desktopExecArgument(test.argument), test.written) << test.argument;
    }
    // Arguments are quoted one by one, so the space inside the path stays apart from the space
    // between arguments.
    EXPECT_EQ(desktopExecLine({"/opt/My Apps/brackenwright", "--login"}), R"("/opt/My Apps/brackenwright" --login)");
}

TEST(Autostart, TheSwitchWritesAndRemovesTheEntry) {
    QTemporaryDir folder;
    // The autostart folder is missing too, so switching on has to create it along with the entry.
    const Autostart autostart(std::filesystem::path(folder.path().toStdString()) / "autostart" /
                              "brackenwright.desktop");
    EXPECT_FALSE(autostart.isEnabled());

    autostart.setEnabled(true, "/opt/My Apps/brackenwright");
    EXPECT_TRUE(autostart.isEnabled());
    const std::string text = readFile(autostart.file());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/brackenwright\" --login\n"), std::string::npos);
    // One item in the folder means that writing left no temporary file next to the entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart.file().parent_path()),
                            std::filesystem::directory_iterator()),
              1);

    // Removing the entry needs no program path, so an empty one must be accepted.
    autostart.setEnabled(false, "");
    EXPECT_FALSE(autostart.isEnabled());
    autostart.setEnabled(false, ""); // nothing there: still fine
}

TEST(Autostart, TheSettingsSwitchFollowsTheEntryAndShowsWhyItFailed) {
    QTemporaryDir folder;
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "brackenwright.desktop";
    // Declared before the window so that the override is in place when the note is written and
    // outlives the window.
    const TrayScope tray(true);
    SettingsWindow settings(Autostart(file), "/usr/bin/brackenwright");
    EXPECT_FALSE(settings.toggle()->isChecked());
    EXPECT_EQ(settings.note()->text(),
              QStringLiteral("Scheduled research only runs while Brackenwright is open. At login it starts quietly in "
                             "the system tray."));

    // click() acts like a user's click and returns after the handlers have run, so the file can be
    // checked on the next lines.
    settings.toggle()->click();
    EXPECT_TRUE(settings.toggle()->isChecked());
    EXPECT_TRUE(std::filesystem::exists(file));
    settings.toggle()->click();
    EXPECT_FALSE(std::filesystem::exists(file));

    // A file where the folder should be: the entry can't be written.
    std::filesystem::remove_all(file.parent_path());
    // The stream creates a plain file at the folder's path and closes it at the end of the
    // statement. No entry can be created beneath it, whatever the user's rights are.
    std::ofstream(file.parent_path()) << "in the way";
    settings.toggle()->click();
    // After a failure the switch goes back to what is on disk and does not stay where the click
    // put it.
    EXPECT_FALSE(settings.toggle()->isChecked());
    // The window is never shown in this test, so isVisible() would be false in any case.
    // isHidden() tells whether the label itself was hidden.
    EXPECT_FALSE(settings.error()->isHidden());
    EXPECT_TRUE(settings.error()->text().startsWith(QStringLiteral("Brackenwright couldn't")));
}

TEST(Autostart, AProgramWhosePathIsNotUtf8IsRefusedWithTheReason) {
    QTemporaryDir folder;
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "brackenwright.desktop";
    // In UTF-8 the byte E9 opens a three-byte sequence, and the slash after it can't continue one,
    // so the path is invalid.
    const std::string latin1Path = "/opt/Caf\xE9/brackenwright"; // "Café" in Latin-1
    // The refusal has to come before anything is written, as the next check shows: no half-made
    // entry may remain.
    EXPECT_THROW(Autostart(file).setEnabled(true, latin1Path), AutostartError);
    EXPECT_FALSE(std::filesystem::exists(file));

    const TrayScope tray(true);
    SettingsWindow settings(Autostart(file), latin1Path);
    settings.toggle()->click();
    EXPECT_FALSE(settings.toggle()->isChecked());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(settings.error()->isHidden());
    EXPECT_TRUE(settings.error()->text().contains(QStringLiteral("UTF-8"))) << settings.error()->text().toStdString();

    // A path in UTF-8 with a percent sign starts: the sign is doubled in the command.
    Autostart(file).setEnabled(true, "/opt/Caf\xC3\xA9 100%/brackenwright");
    // The quotes come from the space in the path; the accented letter passes through byte for
    // byte.
    EXPECT_NE(readFile(file).find("\nExec=\"/opt/Caf\xC3\xA9 100%%/brackenwright\" --login\n"), std::string::npos);
}

TEST(Autostart, TheRunningProgramIsNamedByItsOwnPath) {
    // canonical() follows the link to the real file and paths compare as text, so the program must
    // return the resolved path and not the link.
    EXPECT_EQ(std::filesystem::path(currentExecutable()), std::filesystem::canonical("/proc/self/exe"));
}

TEST(SettingsWindow, SaysWhatLoginDoesWithoutATrayAndClosesFromTheKeyboard) {
    QTemporaryDir folder;
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "brackenwright.desktop";
    const TrayScope noTray(false);
    SettingsWindow settings(Autostart(file), "/usr/bin/brackenwright");
    EXPECT_EQ(settings.note()->text(),
              QStringLiteral("Scheduled research only runs while Brackenwright is open. This desktop has no system "
                             "tray, so at login Brackenwright opens its window, and closing the window quits it."));

    // The unchecked box stands out from the window (at least 3:1).
    settings.show();
    // A checked box is drawn with a mark that could supply the contrast by itself, so the
    // measurement needs the empty one.
    ASSERT_FALSE(settings.toggle()->isChecked());
    EXPECT_GE(indicatorContrast(*settings.toggle(), kit::Palette::background()), 3.0);

    // Escape, Ctrl+W and the Close button each close the window.
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    // The window is closed and shown again in each round, so closing must hide it and leave it
    // usable.
    const Case cases[] = {
        {"Escape", [&] { QTest::keyClick(&settings, Qt::Key_Escape); }},
        {"Ctrl+W", [&] { QTest::keyClick(&settings, Qt::Key_W, Qt::ControlModifier); }},
        {"Close", [&] { settings.closeButton()->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.show();
        settings.activateWindow();
        // Keyboard shortcuts work in the active window, so the keys are sent after activation has
        // been confirmed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        c.close();
        EXPECT_FALSE(settings.isVisible());
    }
    EXPECT_EQ(settings.closeButton()->text(), QStringLiteral("Close"));
}

TEST(SettingsWindow, OpensCentredOverTheMainWindowSizedToItsForm) {
    QTemporaryDir folder;
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "brackenwright.desktop";
    const TrayScope tray(true);
    QWidget window;
    window.setGeometry(100, 60, 600, 460); // within the offscreen screen
    window.show();
    SettingsWindow settings(Autostart(file), "/usr/bin/brackenwright", &window);
    settings.show();
    // A widget with a parent is embedded in it unless it is flagged as a window, so this guards
    // against the form appearing inside the main window.
    EXPECT_TRUE(settings.isWindow());
    // The main window must stay usable while the settings are open.
    EXPECT_EQ(settings.windowModality(), Qt::NonModal);
    EXPECT_EQ(settings.width(), 440);
    // No room to spare below the form: the note ends a little above the Close button.
    EXPECT_LE(settings.height(), 240);
    // The note's lower edge is translated into the window's coordinates so that it can be compared
    // with the button's position.
    const int noteBottom = settings.note()->mapTo(&settings, QPoint(0, settings.note()->height())).y();
    EXPECT_GE(settings.closeButton()->geometry().top(), noteBottom);
    // Centres are compared including the frames, and 40 pixels across both axes together leave
    // room for rounding and placement.
    EXPECT_LT((settings.frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 40);
}

TEST(AppDelegate, OnlyATrayLetsTheApplicationLiveWithoutItsWindow) {
    struct Case {
        QStringList arguments;
        bool tray;
        bool login;
        bool showsWindow;
        bool quitsWithWindow;
    };
    const QStringList plain{QStringLiteral("brackenwright")};
    const QStringList atLogin{QStringLiteral("brackenwright"), QStringLiteral("--login")};
    // The login flag without a tray still counts as a start at login, but the window has to open,
    // since nothing else would show that the program runs. In the last case --login stands first,
    // where the program's own name belongs, so it is not read as an option.
    for (const Case& test : {Case{plain, true, false, true, false}, Case{atLogin, true, true, false, false},
                             Case{atLogin, false, true, true, true}, Case{plain, false, false, true, true},
                             Case{QStringList{QStringLiteral("--login")}, true, false, true, false}}) {
        const AppDelegate delegate(test.arguments, test.tray);
        EXPECT_EQ(delegate.launchedAtLogin(), test.login) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(delegate.showsWindowAtStart(), test.showsWindow);
        EXPECT_EQ(delegate.quitsWithLastWindow(), test.quitsWithWindow);
    }
}

TEST(MenuBarExtra, TheIconAndMenuFollowTheModel) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    Updates updates;
    int opened = 0;
    int settingsOpened = 0;
    MenuBarExtra tray(&model, updates, [&] { ++opened; }, [&] { ++settingsOpened; });
    EXPECT_EQ(tray.symbol(), QStringLiteral("square.stack.3d.up"));
    // No count at all, as opposed to a count of 0.
    EXPECT_EQ(tray.count(), std::nullopt);
    // The whole menu is pinned once here. Later checks pick single lines by position: 0 is the
    // status and 2 the line that opens the window, with the separator at 1.
    EXPECT_EQ(menuTexts(tray.menu()), (QStringList{QStringLiteral("No research scheduled"), QStringLiteral("---"),
                                                   QStringLiteral("Open Brackenwright"),
                                                   QStringLiteral("Portfolio Digest"), QStringLiteral("---"),
                                                   QStringLiteral("Settings…"), QStringLiteral("Quit Brackenwright")}));

    const Uuid product = Uuid::random();
    // No events are processed between this call and the checks, so the tray has to update within
    // the model's change signal.
    model.setRecommendations({sampleRecommendation(product, "One", testNow)});
    EXPECT_EQ(tray.symbol(), QStringLiteral("square.stack.3d.up.fill"));
    EXPECT_EQ(tray.count(), 1);
    EXPECT_EQ(menuTexts(tray.menu()).at(2), QStringLiteral("Review 1 Recommendation…"));
    // The new list replaces the old one, so the count is 2 and not 3, and the wording turns
    // plural.
    model.setRecommendations({sampleRecommendation(product, "One", testNow), sampleRecommendation(product, "Two", testNow)});
    EXPECT_EQ(menuTexts(tray.menu()).at(2), QStringLiteral("Review 2 Recommendations…"));

    // Work under way hides the count.
    model.setQueuedRuns({product});
    // The two recommendations are still in the model; the queued product takes precedence over
    // them in both symbol and count.
    EXPECT_EQ(tray.symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(tray.count(), std::nullopt);
    EXPECT_EQ(menuTexts(tray.menu()).at(0), QStringLiteral("1 more product queued"));

    // The action is found by object name, so a change of its label doesn't break this step.
    for (QAction* action : tray.menu().actions()) {
        if (action->objectName() == QStringLiteral("trayDigest")) action->trigger();
    }
    // The digest needs both halves: the model moves to the page and the callback brings up the
    // window that shows it.
    EXPECT_EQ(model.route(), Route::digest());
    EXPECT_EQ(opened, 1);

    // Updates is a source of its own beside the model, so the menu must follow its changes as
    // well.
    updates.setAvailableVersion("2.0");
    EXPECT_TRUE(menuTexts(tray.menu()).contains(QStringLiteral("Update Available: 2.0…")));
}

TEST(MenuBarExtra, StatusLinesFollowTheLimitsAndTheClock) {
    using std::chrono::minutes;
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    Updates updates;
    MenuBarExtra tray(&model, updates, [] {}, [] {});
    const AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    model.setConnections({plan});
    EXPECT_EQ(menuTexts(tray.menu()).at(0), QStringLiteral("No research scheduled"));

    // A limit reached shows at once.
    model.setLimits({ConnectionLimit{plan.id, testNow - minutes(5), testNow + minutes(60), "Limit"}});
    // The time shown is the end of the limit, 60 minutes after the harness clock's start.
    EXPECT_EQ(menuTexts(tray.menu()).at(0), QStringLiteral("AI limits reached, back around 11:30 AM"));

    // Once the limit has passed, the line goes when the clock ticks or the menu opens.
    *harness.clock = testNow + minutes(90);
    // The timer is checked for running at least once a minute and is not waited for, which keeps
    // the test fast.
    const auto* clock = tray.findChild<QTimer*>(QStringLiteral("trayClock"));
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isActive());
    EXPECT_LE(clock->interval(), 60'000);
    // Emitting the signal by hand stands in for opening the menu, without a popup on the screen.
    emit tray.menu().aboutToShow();
    EXPECT_EQ(menuTexts(tray.menu()).at(0), QStringLiteral("No research scheduled"));
}

TEST(MenuBarExtra, WithoutAModelOnlySettingsAndQuitRemain) {
    Updates updates;
    // The model may be null. The lines that depend on it must then be left out, and nothing may
    // reach through the pointer.
    MenuBarExtra tray(nullptr, updates, [] {}, [] {});
    EXPECT_EQ(tray.symbol(), QStringLiteral("square.stack.3d.up"));
    EXPECT_EQ(menuTexts(tray.menu()), (QStringList{QStringLiteral("Settings…"), QStringLiteral("Quit Brackenwright")}));
}

} // namespace
} // namespace bw::testsupport
