// The application's entry: the database error screen, the Help menu's commands, and the notify-only update
// check with its sidebar button.

#include "app/desktop/AppInfo.h"
#include "app/desktop/ApplicationEntry.h"
#include "app/desktop/Updates.h"
#include "app/model/Editor.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/sidebar/UpdateAvailableButton.h"
#include "app/kit/Controls.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDialog>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace bw::testsupport {
namespace {

// A missing label reads as "<missing>" instead of causing a null dereference, so a comparison
// fails with readable output and the rest of the test still runs.
QString labelText(QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Finds the action by object name, not by its visible text. It returns null when there is no such
// action, so a test asserts on the result before using it or relies on the menu having the item.
QAction* helpItem(QWidget& window, const char* name) { return window.findChild<QAction*>(QString::fromLatin1(name)); }

TEST(ApplicationEntry, TheWindowOpensNoLargerThanTheScreenAllows) {
    struct Case {
        QSize available, minimum, expected;
    };
    // In each direction the expected size is the smaller of 1280x820 and the free area, then
    // raised to the minimum. For 960x570 with a minimum of 960x600, the height goes from 820 down
    // to 570 and back up to 600.
    const Case cases[] = {
        {{1920, 1050}, {960, 600}, {1280, 820}}, // room to spare: the usual size
        {{1280, 770}, {960, 600}, {1280, 770}},  // a laptop with a panel: the free area's height
        {{1024, 740}, {960, 600}, {1024, 740}},
        {{960, 570}, {960, 600}, {960, 600}},    // smaller than the window allows: its minimum
        {{800, 600}, {0, 0}, {800, 600}},        // the error screen has no minimum
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openingWindowSize(c.available, c.minimum), c.expected) << c.available.width() << "x"
                                                                         << c.available.height();
    }
}

TEST(ApplicationEntry, AFolderGivenAsTheDatabaseShowsOnlyTheErrorScreen) {
    QTemporaryDir folder;
    // The app must find the variable while it is constructed, and it is removed right afterwards
    // because it belongs to the whole process and later tests would inherit it. The path exists
    // but is a directory, so it can't be opened as a database file.
    qputenv("BRACKENWRIGHT_DATABASE", folder.path().toUtf8());
    BrackenwrightApp app;
    qunsetenv("BRACKENWRIGHT_DATABASE");

    EXPECT_EQ(app.model(), nullptr);
    ASSERT_TRUE(app.startupError());
    EXPECT_FALSE(app.startupError()->empty());
    QMainWindow& window = app.window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Brackenwright"));
    // The expected size is worked out from the screen the test runs on, so the check holds on any
    // display.
    EXPECT_EQ(window.size(), openingWindowSize(window.screen()->availableSize(), window.minimumSize()));
    ASSERT_NE(window.findChild<QWidget*>(QStringLiteral("databaseError")), nullptr);
    EXPECT_EQ(labelText(window, "emptyTitle"), QStringLiteral("Brackenwright can't open its database"));
    EXPECT_EQ(labelText(window, "emptyMessage"), QString::fromStdString(*app.startupError()));
    // With no model these three commands have nothing to act on, so they stay in the menu but are
    // disabled. The update check needs no database and remains usable.
    for (const char* item : {"getStarted", "sendFeedback", "sendSupportReport"}) {
        ASSERT_NE(helpItem(window, item), nullptr) << item;
        EXPECT_FALSE(helpItem(window, item)->isEnabled()) << item;
    }
    EXPECT_TRUE(helpItem(window, "checkForUpdates")->isEnabled());
}

TEST(ApplicationEntry, AnErrorWithoutADescriptionAsksForAFreshStart) {
    // An int carries no what() text, so the app has to catch more than std::exception and fall
    // back to a general sentence. The model factory is not reached, because the store it takes as
    // its argument was never made.
    BrackenwrightApp app([]() -> std::shared_ptr<PortfolioStore> { throw 1; },
                         [](std::shared_ptr<PortfolioStore>) -> std::unique_ptr<AppModel> { return nullptr; });
    EXPECT_EQ(app.model(), nullptr);
    EXPECT_EQ(labelText(app.window(), "emptyMessage"), QStringLiteral("Quit and open the app again."));
}

TEST(ApplicationEntry, TheHelpMenuReopensTheGuideAndTheSheets) {
    ModelHarness harness;
    harness.defaults().setBool(DefaultsKey::setupHidden, true);
    // The factories put the harness's store and environment in place of the real ones. They
    // capture the harness by reference, so it is declared before the app and destroyed after it.
    BrackenwrightApp app([&] { return harness.store; },
                         [&](std::shared_ptr<PortfolioStore> store) {
                             return std::make_unique<AppModel>(std::move(store), harness.environment());
                         },
                         false);
    AppModel& model = *app.model();
    EXPECT_EQ(app.startupError(), std::nullopt);
    QMainWindow& window = app.window();
    EXPECT_EQ(window.size(), openingWindowSize(window.screen()->availableSize(), window.minimumSize()));

    helpItem(window, "getStarted")->trigger();
    EXPECT_FALSE(model.setupHidden());
    // The key must still be there: contains() tells a stored false from a setting that was merely
    // removed, which the value alone may not show.
    EXPECT_TRUE(harness.defaults().contains(DefaultsKey::setupHidden));
    EXPECT_FALSE(harness.defaults().boolValue(DefaultsKey::setupHidden));
    EXPECT_EQ(model.route(), Route::setup());
    EXPECT_TRUE(window.isVisible());

    // The items open their sheets over the window, which comes back first.
    window.close();
    helpItem(window, "sendSupportReport")->trigger();
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(model.editor().has_value());
    EXPECT_EQ(model.editor()->kind(), Editor::Kind::supportReport);
    const auto* report = window.findChild<QDialog*>(QStringLiteral("supportReportSheet"));
    EXPECT_TRUE(report && report->isVisible());
    // The support report is still open here, so this also shows that a second command replaces the
    // current editor instead of being ignored.
    helpItem(window, "sendFeedback")->trigger();
    ASSERT_TRUE(model.editor().has_value());
    EXPECT_EQ(model.editor()->kind(), Editor::Kind::feedback);
    const auto* feedback = window.findChild<QDialog*>(QStringLiteral("feedbackSheet"));
    EXPECT_TRUE(feedback && feedback->isVisible());
    // Sheets that set no title of their own are named after what they do; a sheet stays whole on the screen, also
    // over a window larger than it.
    if (feedback) {
        EXPECT_EQ(feedback->windowTitle(), QStringLiteral("Send Feedback"));
        const QRect room = window.screen()->availableGeometry();
        // The frame includes the title bar and borders that the window system adds, and the
        // available geometry leaves out panels, so the whole sheet has to fit, decoration
        // included.
        const QRect frame = feedback->frameGeometry();
        EXPECT_TRUE(room.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " in " << room.width() << "x" << room.height();
    }
    drain(model);
}

TEST(ApplicationEntry, AboutNamesTheVersionOverTheWindow) {
    EXPECT_EQ(aboutVersionLine(std::string("0.1.0"), std::string("12")), QStringLiteral("Version 0.1.0 (build 12)"));
    EXPECT_EQ(aboutVersionLine(std::string("0.1.0"), std::nullopt), QStringLiteral("Version 0.1.0"));
    EXPECT_EQ(aboutVersionLine(std::nullopt, std::nullopt), QStringLiteral("Development version"));

    // A failing store puts the app on its error screen, so About has to work without a model.
    BrackenwrightApp app([]() -> std::shared_ptr<PortfolioStore> { throw 1; },
                         [](std::shared_ptr<PortfolioStore>) -> std::unique_ptr<AppModel> { return nullptr; });
    QMainWindow& window = app.window();
    QAction* about = helpItem(window, "about");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("About Brackenwright"));
    // The box must be opened without blocking: if it ran its own loop through exec(), this call
    // would not return until someone closed it.
    about->trigger();
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("aboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Brackenwright"));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The expected line comes from the running build's own values, so it matches whether or not a
    // version was set. Only the start is compared, which leaves room for further text.
    EXPECT_TRUE(box->informativeText().startsWith(aboutVersionLine(applicationVersion(), applicationBuild())));
    box->close();
}

TEST(UpdateFeed, OnlyAWellFormedHttpsFeedNamesARelease) {
    EXPECT_EQ(parseUpdateFeed(R"({"version":"1.4.2","url":"https://example.com/get"})"),
              (UpdateRelease{"1.4.2", "https://example.com/get"}));
    // Each text breaks one rule: a plain http link, a version with a word in it, a version given
    // as a JSON number, no link, an array at the top, and text that isn't JSON. The parser answers
    // each with nullopt instead of throwing.
    for (const char* text : {R"({"version":"1.4","url":"http://example.com/get"})",
                             R"({"version":"1.4 beta","url":"https://example.com/get"})",
                             R"({"version":1.4,"url":"https://example.com/get"})", R"({"version":"1.4"})",
                             R"([])", "not json"}) {
        EXPECT_EQ(parseUpdateFeed(text), std::nullopt) << text;
    }
}

TEST(UpdateFeed, VersionsCompareByTheirNumbers) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 1.10.0 beats 1.9.3 because 10 is more than 9, where comparing
    // text would say the opposite. Missing parts count as zero, which makes 1.2 equal to 1.2.0.
    // When the current version can't be read, as with "x", nothing counts as newer.
    for (const Case& test : {Case{"1.10.0", "1.9.3", true}, Case{"1.2", "1.2.0", false}, Case{"1.2.1", "1.2", true},
                             Case{"0.9", "1.0", false}, Case{"2", "x", false}}) {
        EXPECT_EQ(isNewerVersion(test.candidate, test.current), test.newer) << test.candidate << " " << test.current;
    }
}

// Runs the update check on a canned answer and counts the reads. The counter is atomic, so it
// stays right even if the reader is called from another thread. The reader captures this, so the
// fixture must stay in place while checks can run, and a test that wants another answer sets it
// before start().
struct UpdateFixture {
    Updates updates;
    std::atomic<int> reads{0};
    std::optional<UpdateRelease> answer = UpdateRelease{"1.2.0", "https://example.com/download"};
    // Declared after updates because it connects to that object on construction; being connected
    // before start(), it can't miss the first check.
    QSignalSpy checked{&updates, &Updates::checked};

    // The current version is 1.1.0, so the default answer of 1.2.0 is newer. With a day between
    // scheduled checks, a second read within a test can only come from asking.
    void start() {
        updates.start(
            [this] {
                ++reads;
                return answer;
            },
            "1.1.0", std::chrono::hours(24));
    }
};

TEST(Updates, AScheduledFindIsAnnouncedGentlyAndAnAskedCheckShowsIt) {
    UpdateFixture fixture;
    UpdateAvailableButton button(fixture.updates.notice(), nullptr);
    EXPECT_FALSE(button.isVisibleTo(nullptr));
    EXPECT_EQ(button.button(), nullptr);

    fixture.start();
    ASSERT_TRUE(fixture.checked.wait(10000));
    EXPECT_EQ(fixture.updates.availableVersion(), "1.2.0");
    // A scheduled find only sets the reminder; no box interrupts the user.
    EXPECT_EQ(fixture.updates.answerBox(), nullptr);
    ASSERT_NE(button.button(), nullptr);
    EXPECT_EQ(button.button()->text(), QStringLiteral("Update Available: 1.2.0…"));

    button.button()->click();
    // wait() runs the event loop and accepts only a signal that arrives after it is called, so the
    // asked check must finish later and not inside click().
    ASSERT_TRUE(fixture.checked.wait(10000));
    EXPECT_EQ(fixture.updates.availableVersion(), std::nullopt);
    EXPECT_EQ(button.button(), nullptr);
    ASSERT_NE(fixture.updates.answerBox(), nullptr);
    EXPECT_EQ(fixture.updates.answerBox()->text(), QStringLiteral("Brackenwright 1.2.0 is available"));
    // One scheduled read and one for the click: asking reads the feed again instead of reusing the
    // first answer.
    EXPECT_EQ(fixture.reads, 2);
    fixture.updates.answerBox()->close();
}

TEST(Updates, NothingNewerOrAFailedReadAnnouncesNothing) {
    UpdateFixture fixture;
    // The same version as the running one, so it is not newer and no reminder appears.
    fixture.answer = UpdateRelease{"1.1.0", "https://example.com/download"};
    fixture.start();
    ASSERT_TRUE(fixture.checked.wait(10000));
    EXPECT_EQ(fixture.updates.availableVersion(), std::nullopt);

    // An asked check answers in a box even when there is nothing to offer, unlike the scheduled
    // one.
    fixture.updates.checkForUpdates();
    ASSERT_TRUE(fixture.checked.wait(10000));
    ASSERT_NE(fixture.updates.answerBox(), nullptr);
    EXPECT_EQ(fixture.updates.answerBox()->text(), QStringLiteral("You're up to date"));
    fixture.updates.answerBox()->close();
}

TEST(Updates, TheReminderNotifiesOnlyOnChangeAndAskingWithoutAFeedSaysThereIsNone) {
    Updates updates;
    QSignalSpy changed(&updates, &Updates::availableVersionChanged);
    // Of the three calls only the second changes the value: the first repeats the initial empty
    // state and the third repeats 1.2.0, so one signal is expected.
    updates.setAvailableVersion(std::nullopt);
    updates.setAvailableVersion("1.2.0");
    updates.setAvailableVersion("1.2.0");
    EXPECT_EQ(changed.count(), 1);

    EXPECT_FALSE(updates.hasController());
    // start() was never called, so there is no feed to read and the answer box is there as soon as
    // the call returns. The reminder set earlier is left as it was.
    updates.checkForUpdates();
    ASSERT_NE(updates.answerBox(), nullptr);
    EXPECT_EQ(updates.answerBox()->text(), QStringLiteral("This copy of Brackenwright has no update source"));
    EXPECT_EQ(updates.availableVersion(), "1.2.0");
    updates.answerBox()->close();
}

} // namespace
} // namespace bw::testsupport
