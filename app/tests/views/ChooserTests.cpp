// The file and folder choosers: the desktop's own except on the offscreen platform, titled by their message's
// first sentence, window-modal over their window, and starting where the owner chose last (else at home).

#include "app/desktop/PlatformTheme.h"
#include "app/model/Choosers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bw::chooser_tests {

TEST(Choosers, OnlyTheOffscreenPlatformsKeepQtsWidgetDialog) {
    struct Case {
        const char* platform;
        bool widget;
    };
    for (const Case& test : {Case{"offscreen", true}, Case{"minimal", true}, Case{"xcb", false}, Case{"wayland", false},
                             Case{"wayland-egl", false}}) {
        SCOPED_TRACE(test.platform);
        EXPECT_EQ(usesWidgetChooser(QString::fromLatin1(test.platform)), test.widget);
    }
    // The tests run offscreen: the chooser made here is the widget dialog.
    QWidget window;
    QFileDialog* chooser = makeChooser(&window, ChooserKind::file, QStringLiteral("Choose a file"));
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(chooser->testAttribute(Qt::WA_DeleteOnClose));
}

TEST(Choosers, ThePortalThemeIsAskedForOnlyWhereItsChooserCanChooseFolders) {
    struct Case {
        const char* named;
        const char* platform;
        std::optional<unsigned> version;
        bool wanted;
    };
    for (const Case& test : {
             Case{"", "xcb", 3u, true},
             Case{"", "wayland", 4u, true},
             Case{"", "xcb", 2u, false},           // files only: folders would fall to the widget dialog
             Case{"", "xcb", std::nullopt, false}, // no portal running
             Case{"gtk3", "xcb", 4u, false},       // the owner's own theme stays
             Case{"", "offscreen", 4u, false},
         }) {
        SCOPED_TRACE(std::string(test.named) + " " + test.platform);
        EXPECT_EQ(wantsPortalTheme(QByteArray(test.named), QString::fromLatin1(test.platform), test.version),
                  test.wanted);
    }
}

TEST(Choosers, TheCommandLineNamesThePlatformBeforeTheEnvironment) {
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen:fontengine=freetype");
    const char* plain[] = {"brackenwright"};
    EXPECT_EQ(requestedPlatform(1, plain), QStringLiteral("offscreen"));
    const char* named[] = {"brackenwright", "-platform", "wayland"};
    EXPECT_EQ(requestedPlatform(3, named), QStringLiteral("wayland"));
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(requestedPlatform(1, plain), QStringLiteral("xcb"));
    qputenv("QT_QPA_PLATFORM", saved);
}

TEST(Choosers, TheTitleIsTheFirstSentenceAndTheWidgetDialogShowsTheRest) {
    struct Case {
        const char* message;
        const char* title;
        bool showsMessage;
    };
    for (const Case& test : {
             Case{"Choose this product’s project folder. Secrets and build files are never read.",
                  "Choose this product’s project folder", true},
             Case{"Choose a folder for version 3 of this brief.", "Choose a folder for version 3 of this brief", false},
             Case{"Export", "Export", false},
         }) {
        SCOPED_TRACE(test.message);
        QWidget window;
        const QString message = QString::fromUtf8(test.message);
        QFileDialog* chooser = makeChooser(&window, ChooserKind::folder, message);
        EXPECT_EQ(chooser->windowTitle(), QString::fromUtf8(test.title));
        EXPECT_NE(chooser->windowTitle(), QStringLiteral("Find Directory"));
        chooser->open();
        QCoreApplication::processEvents();
        auto* shown = chooser->findChild<QLabel*>(QStringLiteral("chooserMessage"));
        EXPECT_EQ(shown != nullptr, test.showsMessage);
        if (shown) {
            EXPECT_EQ(shown->text(), message);
            // Above everything else of the dialog.
            for (QWidget* child : chooser->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child == shown || !child->isVisible()) continue;
                EXPECT_GE(child->y(), shown->geometry().bottom()) << child->objectName().toStdString();
            }
        }
        chooser->reject();
    }
}

TEST(Choosers, AChooserStartsAtHomeThenWhereTheOwnerChoseLast) {
    forgetChosenFolder();
    QTemporaryDir folder;
    QWidget window;
    QFileDialog* first = makeChooser(&window, ChooserKind::folder, QStringLiteral("Choose a folder"));
    EXPECT_EQ(QDir(first->directory()).absolutePath(), QDir::homePath());
    first->open();
    first->setDirectory(folder.path());
    first->selectFile(folder.path());
    QMetaObject::invokeMethod(first, "accept");

    QFileDialog* next = makeChooser(&window, ChooserKind::file, QStringLiteral("Choose a file"));
    EXPECT_EQ(QDir(next->directory()).absolutePath(), QDir(folder.path()).absolutePath());
    next->reject();

    // A folder chosen last that is gone: home again.
    const QString gone = folder.path();
    folder.remove();
    QFileDialog* after = makeChooser(&window, ChooserKind::file, QStringLiteral("Choose a file"));
    EXPECT_EQ(QDir(after->directory()).absolutePath(), QDir::homePath());
    after->reject();
    forgetChosenFolder();
}

} // namespace bw::chooser_tests
