// The desktop layer: one copy per user, the autostart entry and its Exec line, the start at login, the tray icon
// and menu, and the Settings window.

#include "app/desktop/AppDelegate.h"
#include "app/desktop/Autostart.h"
#include "app/desktop/MenuBarExtra.h"
#include "app/desktop/SettingsWindow.h"
#include "app/desktop/SingleInstance.h"
#include "app/desktop/Updates.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bw::testsupport {
namespace {

std::optional<std::string> noVariables(const char*) { return std::nullopt; }

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

TEST(SingleInstance, ALaterCopyAsksTheFirstToShowItselfAndGoes) {
    QTemporaryDir folder;
    const std::filesystem::path runtime = folder.filePath(QStringLiteral("runtime")).toStdString();
    auto first = std::make_unique<SingleInstance>(runtime);
    ASSERT_EQ(first->claim(noVariables), SingleInstance::Outcome::first);
    EXPECT_EQ(std::filesystem::status(runtime).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    QSignalSpy asked(first.get(), &SingleInstance::activationRequested);

    SingleInstance second(runtime);
    EXPECT_EQ(second.claim(noVariables), SingleInstance::Outcome::another);
    ASSERT_TRUE(asked.wait(10000));
    EXPECT_EQ(asked.count(), 1);

    // Once the first is gone, the next copy is the first.
    first.reset();
    SingleInstance third(runtime);
    EXPECT_EQ(third.claim(noVariables), SingleInstance::Outcome::first);
}

TEST(SingleInstance, ADatabaseOfItsOwnSkipsTheGuardEvenWhenEmpty) {
    QTemporaryDir folder;
    const std::filesystem::path runtime = folder.filePath(QStringLiteral("runtime")).toStdString();
    SingleInstance first(runtime);
    ASSERT_EQ(first.claim(noVariables), SingleInstance::Outcome::first);
    SingleInstance beside(runtime);
    EXPECT_EQ(beside.claim([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "BRACKENWRIGHT_DATABASE") return std::string();
        return std::nullopt;
    }),
              SingleInstance::Outcome::skipped);
}

TEST(Autostart, ExecArgumentsFollowTheDesktopEntryRules) {
    struct Case {
        const char* argument;
        const char* written;
    };
    for (const Case& test : {Case{"/usr/bin/brackenwright", "/usr/bin/brackenwright"},
                             Case{"/opt/My Apps/brackenwright", R"("/opt/My Apps/brackenwright")"},
                             Case{"/home/a$b/app", R"("/home/a\\$b/app")"},
                             Case{"/home/100%/app", "/home/100%%/app"},
                             Case{R"(/x\y/app)", R"("/x\\\\y/app")"},
                             Case{R"(/it's "here"/app)", R"("/it's \\"here\\"/app")"},
                             Case{"/a`b`/app", R"("/a\\`b\\`/app")"}, Case{"", R"("")"}}) {
        EXPECT_EQ(desktopExecArgument(test.argument), test.written) << test.argument;
    }
    EXPECT_EQ(desktopExecLine({"/opt/My Apps/brackenwright", "--login"}), R"("/opt/My Apps/brackenwright" --login)");
}

TEST(Autostart, TheSwitchWritesAndRemovesTheEntry) {
    QTemporaryDir folder;
    const Autostart autostart(std::filesystem::path(folder.path().toStdString()) / "autostart" /
                              "brackenwright.desktop");
    EXPECT_FALSE(autostart.isEnabled());

    autostart.setEnabled(true, "/opt/My Apps/brackenwright");
    EXPECT_TRUE(autostart.isEnabled());
    const std::string text = readFile(autostart.file());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/brackenwright\" --login\n"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(autostart.file().parent_path()),
                            std::filesystem::directory_iterator()),
              1);

    autostart.setEnabled(false, "");
    EXPECT_FALSE(autostart.isEnabled());
    autostart.setEnabled(false, ""); // nothing there: still fine
}

TEST(Autostart, TheSettingsSwitchFollowsTheEntryAndShowsWhyItFailed) {
    QTemporaryDir folder;
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "brackenwright.desktop";
    SettingsWindow settings(Autostart(file), "/usr/bin/brackenwright");
    EXPECT_FALSE(settings.toggle()->isChecked());
    EXPECT_EQ(settings.note()->text(),
              QStringLiteral("Scheduled research only runs while Brackenwright is open. At login it starts quietly in "
                             "the system tray."));

    settings.toggle()->click();
    EXPECT_TRUE(settings.toggle()->isChecked());
    EXPECT_TRUE(std::filesystem::exists(file));
    settings.toggle()->click();
    EXPECT_FALSE(std::filesystem::exists(file));

    // A file where the folder should be: the entry can't be written.
    std::filesystem::remove_all(file.parent_path());
    std::ofstream(file.parent_path()) << "in the way";
    settings.toggle()->click();
    EXPECT_FALSE(settings.toggle()->isChecked());
    EXPECT_FALSE(settings.error()->isHidden());
    EXPECT_TRUE(settings.error()->text().startsWith(QStringLiteral("Brackenwright couldn't")));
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
    EXPECT_EQ(tray.count(), std::nullopt);
    EXPECT_EQ(menuTexts(tray.menu()), (QStringList{QStringLiteral("No research scheduled"), QStringLiteral("---"),
                                                   QStringLiteral("Open Brackenwright"),
                                                   QStringLiteral("Portfolio Digest"), QStringLiteral("---"),
                                                   QStringLiteral("Settings…"), QStringLiteral("Quit Brackenwright")}));

    const Uuid product = Uuid::random();
    model.setRecommendations({sampleRecommendation(product, "One", testNow)});
    EXPECT_EQ(tray.symbol(), QStringLiteral("square.stack.3d.up.fill"));
    EXPECT_EQ(tray.count(), 1);
    EXPECT_EQ(menuTexts(tray.menu()).at(2), QStringLiteral("Review 1 Recommendation…"));
    model.setRecommendations({sampleRecommendation(product, "One", testNow), sampleRecommendation(product, "Two", testNow)});
    EXPECT_EQ(menuTexts(tray.menu()).at(2), QStringLiteral("Review 2 Recommendations…"));

    // Work under way hides the count.
    model.setQueuedRuns({product});
    EXPECT_EQ(tray.symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(tray.count(), std::nullopt);
    EXPECT_EQ(menuTexts(tray.menu()).at(0), QStringLiteral("1 more product queued"));

    for (QAction* action : tray.menu().actions()) {
        if (action->objectName() == QStringLiteral("trayDigest")) action->trigger();
    }
    EXPECT_EQ(model.route(), Route::digest());
    EXPECT_EQ(opened, 1);

    updates.setAvailableVersion("2.0");
    EXPECT_TRUE(menuTexts(tray.menu()).contains(QStringLiteral("Update Available: 2.0…")));
}

TEST(MenuBarExtra, WithoutAModelOnlySettingsAndQuitRemain) {
    Updates updates;
    MenuBarExtra tray(nullptr, updates, [] {}, [] {});
    EXPECT_EQ(tray.symbol(), QStringLiteral("square.stack.3d.up"));
    EXPECT_EQ(menuTexts(tray.menu()), (QStringList{QStringLiteral("Settings…"), QStringLiteral("Quit Brackenwright")}));
}

} // namespace
} // namespace bw::testsupport
