// The brief page's "Export as…" menu on the offscreen platform over a project folder on disk: the remembered
// layout, the suggested folder that a cancelled export leaves behind as it was, the question before replacing
// files, a new folder beside the chosen one, and a failure that changes nothing.

#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/brief/SpecExportMenu.h"
#include "base/testing/TemporaryFolder.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

namespace bw::testsupport {
namespace {

// Drives a SpecExportMenu over a real temporary project folder and checks both what lands on disk
// and what the user is told. SpecExportFixture puts one product, one location and one brief
// together in memory. A test then either triggers a layout's action, which brings up the folder
// chooser, or hands files and a folder straight to chosen(), which skips it. The outcome is read
// from alert(), whose object name tells conflict, done and failed apart, and from treeOf(), whose
// sorted relative paths make two listings comparable. A listing holds names, not contents.
std::vector<std::string> treeOf(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Declaration order carries the teardown. Members go in reverse, so the window and the menu it
// parents are destroyed before the harness that made the model, and the project folder goes last.
struct SpecExportFixture {
    TemporaryFolder project;
    ModelHarness harness;
    AppModel* model = nullptr;
    DesignBrief brief;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SpecExportMenu* menu = nullptr;

    SpecExportFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        PortfolioEntry entry;
        entry.product.id = Uuid::random();
        entry.product.name = "Trailmark";
        CodeLocation location;
        location.id = Uuid::random();
        location.productID = entry.product.id;
        // The product's location is the temporary folder itself, so a folder suggested for an
        // export falls inside the tree that treeOf() lists.
        location.path = project.path().string();
        location.surfaces = {SurfaceKind::iPhone};
        entry.locations = {location};
        model->setEntries({entry});
        brief.id = Uuid::random();
        brief.lineageID = Uuid::random();
        brief.version = 3;
        brief.productID = entry.product.id;
        brief.productName = "Trailmark";
        brief.content.title = "Offline maps";
        brief.content.experience = {{"iPhone", "Maps that work without signal."}};
        brief.createdAt = testNow;
        // The callback copies the fixture's brief each time it is asked, so a later change to the
        // member reaches the next export. It captures this, so the fixture must stay where it was
        // built.
        menu = new SpecExportMenu(*model, [this] { return std::make_shared<const DesignBrief>(brief); }, window.get());
        window->show();
    }
    // Runs before the members are destroyed, so work still under way ends while the model, window
    // and menu exist.
    ~SpecExportFixture() { drain(*model); }

    // The time and the calendar are fixed, so the result depends on the brief and the layout
    // alone.
    std::vector<SpecFile> files(SpecFormat format) const {
        return SpecExporter::specFiles(brief, format, testNow, Calendar::utc(), false);
    }
};

TEST(SpecExport, TheLayoutIsRememberedPerProductAndACancelledExportLeavesNothing) {
    SpecExportFixture fixture;
    EXPECT_EQ(fixture.menu->lastFormat(), std::nullopt);
    EXPECT_TRUE(fixture.menu->formatAction(SpecFormat::kiro)->icon().isNull());
    // Taken before the trigger, because choosing a layout already makes the suggested folder.
    const auto before = treeOf(fixture.project.path());

    fixture.menu->formatAction(SpecFormat::kiro)->trigger();
    EXPECT_EQ(fixture.menu->lastFormat(), SpecFormat::kiro);
    // Runs only when pictures are wanted. The chooser makes room for the open menu and is shown
    // again, since the checks below still read it.
    if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty()) {
        fixture.menu->chooser()->hide();
        fixture.menu->menu()->popup(fixture.menu->mapToGlobal(QPoint(0, fixture.menu->height())));
        snapshot(QStringLiteral("spec-export-menu"));
        fixture.menu->menu()->hide();
        fixture.menu->chooser()->show();
    }
    EXPECT_FALSE(fixture.menu->formatAction(SpecFormat::kiro)->icon().isNull());
    ASSERT_NE(fixture.menu->chooser(), nullptr);
    // The instruction names the chooser's window; its folder field keeps its own label.
    EXPECT_TRUE(fixture.menu->chooser()->windowTitle().startsWith(QStringLiteral("Choose a folder for version ")));
    EXPECT_TRUE(fixture.menu->chooser()->windowTitle().endsWith(QStringLiteral(" of this brief")));
    EXPECT_FALSE(fixture.menu->chooser()->labelText(QFileDialog::LookIn).startsWith(QStringLiteral("Choose")));
    // The chooser starts in the suggested folder, made for it.
    EXPECT_TRUE(std::filesystem::is_directory(fixture.project.path() / ".kiro" / "specs" / "offline-maps"));
    fixture.menu->chooser()->reject();
    QCoreApplication::processEvents();
    // Equality means that .kiro and specs are gone as well as offline-maps, for none of the three
    // was there before.
    EXPECT_EQ(treeOf(fixture.project.path()), before);
    EXPECT_EQ(fixture.menu->alert(), nullptr);
    EXPECT_EQ(fixture.menu->lastFormat(), SpecFormat::kiro); // the choice stays
}

TEST(SpecExport, AConflictAnsweredWithANewFolderWritesBesideIt) {
    SpecExportFixture fixture;
    const std::filesystem::path folder = fixture.project.path() / "specs" / "001-offline-maps";
    const std::vector<SpecFile> files = fixture.files(SpecFormat::specKit);
    // The first export finds no folder and therefore asks nothing; it has to make specs and
    // 001-offline-maps itself.
    fixture.menu->chosen(files, {}, folder);
    ASSERT_NE(fixture.menu->alert(), nullptr);
    EXPECT_EQ(fixture.menu->alert()->text(),
              QStringLiteral("Exported 1 file to ") + QString::fromStdString(folder.string()));
    fixture.menu->alert()->close();
    ASSERT_TRUE(std::filesystem::exists(folder / "spec.md"));

    // The same files into the same folder: spec.md now exists, so the question comes up instead of
    // a second export.
    fixture.menu->chosen(files, {}, folder);
    QMessageBox* conflict = fixture.menu->alert();
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->objectName(), QStringLiteral("specExportConflict"));
    EXPECT_EQ(conflict->text(), QStringLiteral("spec.md in ") + QString::fromStdString(folder.string()));
    conflict->findChild<QPushButton*>(QStringLiteral("saveAsNewFolder"))->click();
    QCoreApplication::processEvents();
    // The new folder takes the chosen name with a number added: 001-offline-maps gives
    // 001-offline-maps-2, next to it and not inside it.
    const std::filesystem::path beside = fixture.project.path() / "specs" / "001-offline-maps-2";
    EXPECT_TRUE(std::filesystem::exists(beside / "spec.md"));
    ASSERT_NE(fixture.menu->alert(), nullptr);
    EXPECT_EQ(fixture.menu->alert()->objectName(), QStringLiteral("specExportDone"));
}

TEST(SpecExport, AFailureLeavesTheTreeUnchanged) {
    SpecExportFixture fixture;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the listing is taken.
    std::ofstream(fixture.project.path() / "README.md") << "A project";
    const auto before = treeOf(fixture.project.path());
    // A folder under a file cannot be made.
    fixture.menu->chosen(fixture.files(SpecFormat::kiro), {}, fixture.project.path() / "README.md" / "specs");
    ASSERT_NE(fixture.menu->alert(), nullptr);
    EXPECT_EQ(fixture.menu->alert()->objectName(), QStringLiteral("specExportFailed"));
    EXPECT_EQ(fixture.menu->alert()->windowTitle(), QStringLiteral("The files couldn't be exported"));
    EXPECT_TRUE(fixture.menu->alert()->text().endsWith(QStringLiteral(" Nothing was saved. You can try another folder.")));
    EXPECT_EQ(treeOf(fixture.project.path()), before);
}

TEST(SpecExport, TheMenuWaitsWhileABriefIsWritten) {
    SpecExportFixture fixture;
    EXPECT_TRUE(fixture.menu->isEnabled());
    // No events are processed before the next check, so the menu has to follow the model's flag at
    // once.
    fixture.model->setIsWritingBrief(true);
    EXPECT_FALSE(fixture.menu->isEnabled());
    EXPECT_EQ(fixture.menu->toolTip(), QStringLiteral("Available once the brief has finished writing."));
}

} // namespace
} // namespace bw::testsupport
