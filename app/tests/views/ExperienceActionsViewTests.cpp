// The experience tab's actions on screens, offscreen over a model on a temporary store: removing a screen the
// owner added, and adding screenshots through the chooser, to the one surface or to the surface picked from
// the menu of a product with several.

#include "app/tests/BackgroundFixture.h"
#include "app/tests/PictureSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/experience/ExperienceTab.h"
#include "app/views/experience/ReviewCard.h"
#include "app/views/experience/ScreenImageView.h"
#include "core/ExperienceReview.h"
#include "core/ScreenCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace bw::testsupport {
namespace experience_actions_tests {

using namespace std::chrono_literals;

template <class T>
T* visibleChild(QWidget* parent, const char* name) {
    for (T* child : parent->findChildren<T*>(QString::fromLatin1(name))) {
        if (child->isVisibleTo(parent)) return child;
    }
    ADD_FAILURE() << "No visible child named " << name;
    return nullptr;
}

// The screenshot chooser that is open now, if any.
QFileDialog* openScreenshotChooser() {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

struct ExperienceActions : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid alpha;
    // What the import was handed: the surface and how many images.
    std::vector<std::pair<Uuid, std::size_t>> imported;

    void SetUp() override {
        acknowledge(harness);
        alpha = addProduct(*harness.store, "Alpha");
        model = &harness.makeModel();
        await(model->reload());
        harness.engines->screenImport = [this](const std::vector<std::vector<std::uint8_t>>& images,
                                               const Surface& surface) {
            imported.emplace_back(surface.id, images.size());
            return ScreenImport{.added = images.size(), .skipped = {}};
        };
    }
    void TearDown() override {
        if (QFileDialog* left = openScreenshotChooser()) left->reject();
        drain(*model);
    }

    PortfolioEntry entry(const Uuid& product) { return *model->entry(product); }

    ScreenCapture storeScreen(const Uuid& product, ScreenSource source, const char* title) {
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = product;
        screen.surfaceID = entry(product).surfaces.front().id;
        screen.source = source;
        screen.pageTitle = title;
        screen.pixelWidth = 390;
        screen.pixelHeight = 844;
        screen.capturedAt = testNow - 1h;
        const QByteArray png = pngOf({390, 844}, QColor(200, 210, 225));
        screen.fileName = model->library().save({png.begin(), png.end()}, product, "png", screen.id);
        harness.store->insertScreenCaptures({screen});
        return screen;
    }

    bool fileExists(const ScreenCapture& screen) {
        const auto file = model->library().fileURL(screen.fileName);
        return file && std::filesystem::exists(*file);
    }

    std::filesystem::path writeImage(const std::string& name) {
        const std::filesystem::path path = harness.path(name);
        const QByteArray png = pngOf({60, 120}, Qt::darkCyan);
        std::ofstream(path, std::ios::binary).write(png.constData(), png.size());
        return path;
    }

    // Chooses the files in the open chooser, as the owner would by typing their names, and confirms.
    void choose(const std::vector<std::filesystem::path>& files) {
        QFileDialog* chooser = openScreenshotChooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
        // The title bar holds the first sentence; the widget chooser shows all of it above the files.
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose screenshots of this product"));
        auto* message = chooser->findChild<QLabel*>(QStringLiteral("chooserMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), QStringLiteral("Choose screenshots of this product. They'll be sent to your AI "
                                                  "connection when this product is reviewed."));
        chooser->setDirectory(QString::fromStdString(files.front().parent_path().string()));
        QStringList names;
        for (const auto& file : files) names << QLatin1Char('"') + QString::fromStdString(file.filename().string()) + QLatin1Char('"');
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(names.join(QLatin1Char(' ')));
        QMetaObject::invokeMethod(chooser, "accept");
        drain(*model);
    }
};

// "Remove" takes a screen the owner added out of the current screens at once: its record and image go when
// no review lists it; a screen a review lists stays stored, and the review's card still shows it. It stays
// usable while the product is busy.
TEST_F(ExperienceActions, RemoveTakesTheOwnersScreenOut) {
    const ScreenCapture crawled = storeScreen(alpha, ScreenSource::crawl, "Home");
    const ScreenCapture added = storeScreen(alpha, ScreenSource::owner, "Settings");
    const ScreenCapture reviewed = storeScreen(alpha, ScreenSource::owner, "Checkout");
    ExperienceReview review{.id = Uuid::random(),
                            .productID = alpha,
                            .surfaceID = entry(alpha).surfaces.front().id,
                            .runID = std::nullopt,
                            .journey = "Pay for a trip",
                            .summary = "Clear enough.",
                            .coverageNote = "",
                            .screenIDs = {reviewed.id},
                            .findings = {ExperienceFinding::make(Uuid::random(), "Tiny total", "Detail", "Bigger",
                                                                 ExperienceSeverity::moderate, reviewed.id, 0.5, 0.5)},
                            .createdAt = testNow - 30min};
    harness.store->insertExperienceReview(review);
    await(model->reload());
    ExperienceTab tab(*model, entry(alpha));
    tab.resize(1100, 1200);
    tab.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(tab.thumbnails().size(), 3u);

    const auto removeButtonOf = [&tab](const Uuid& screenID) -> QAbstractButton* {
        for (QWidget* widget : tab.findChildren<QWidget*>(QStringLiteral("screenThumbnail"))) {
            auto* image = dynamic_cast<ScreenImageView*>(widget->findChild<QWidget*>(QStringLiteral("screenImage")));
            if (!image || image->screenID() != screenID) continue;
            for (auto* button : widget->findChildren<QAbstractButton*>(QStringLiteral("removeScreenButton"))) {
                if (button->isVisibleTo(widget)) return button;
            }
        }
        return nullptr;
    };
    EXPECT_EQ(removeButtonOf(crawled.id), nullptr);

    model->insertBusyID(AppModel::BusySet::capturingProducts, alpha);
    QAbstractButton* remove = removeButtonOf(added.id);
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    drain(*model);
    model->clearBusyID(AppModel::BusySet::capturingProducts, alpha);

    struct Case {
        const ScreenCapture* screen;
        bool current;
        bool stored;
    } afterFirst[] = {{&crawled, true, true}, {&added, false, false}, {&reviewed, true, true}};
    const auto check = [&](const Case& item) {
        SCOPED_TRACE(item.screen->pageTitle);
        const auto current = model->screensForProduct(alpha);
        EXPECT_EQ(std::any_of(current.begin(), current.end(), [&](const auto& s) { return s.id == item.screen->id; }),
                  item.current);
        EXPECT_EQ(model->screenWithID(item.screen->id).has_value(), item.stored);
        EXPECT_EQ(fileExists(*item.screen), item.stored);
    };
    for (const Case& item : afterFirst) check(item);
    EXPECT_EQ(tab.thumbnails().size(), 2u);

    remove = removeButtonOf(reviewed.id);
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    drain(*model);
    check({&reviewed, false, true});
    ASSERT_EQ(tab.thumbnails().size(), 1u);
    ASSERT_NE(tab.reviewCard(), nullptr);
    EXPECT_EQ(tab.reviewCard()->shownScreenID(), reviewed.id);
    EXPECT_EQ(tab.reviewCard()->pins().size(), 1u);
}

// With one surface, "Add Screenshots" opens the chooser; the chosen files go to that surface, also those its
// filter hides, and a cancelled chooser adds nothing.
TEST_F(ExperienceActions, AddScreenshotsChoosesFilesForTheOneSurface) {
    ExperienceTab tab(*model, entry(alpha));
    tab.resize(1100, 900);
    tab.show();
    QCoreApplication::processEvents();
    auto* add = visibleChild<QPushButton>(&tab, "addScreenshotsButton");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Add Screenshots"));
    EXPECT_EQ(add->menu(), nullptr);

    QTest::mouseClick(add, Qt::LeftButton);
    QFileDialog* chooser = openScreenshotChooser();
    ASSERT_NE(chooser, nullptr);
    chooser->reject();
    drain(*model);
    EXPECT_TRUE(imported.empty());

    const auto first = writeImage("first.png");
    const auto second = writeImage("second.png");
    QTest::mouseClick(add, Qt::LeftButton);
    choose({first, second});
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].first, entry(alpha).surfaces.front().id);
    EXPECT_EQ(imported[0].second, 2u);

    // A file that is no picture, typed among pictures (the chooser's filter shows pictures only), reaches the
    // import with them, which refuses it with its reason, as it does when the file is chosen alone.
    const std::filesystem::path notes = harness.path("notes.txt");
    std::ofstream(notes) << "Not a picture.\n";
    for (const std::vector<std::filesystem::path>& files :
         {std::vector<std::filesystem::path>{first, notes}, std::vector<std::filesystem::path>{notes, first},
          std::vector<std::filesystem::path>{notes}}) {
        SCOPED_TRACE(files.front().filename().string() + " first of " + std::to_string(files.size()));
        imported.clear();
        QTest::mouseClick(add, Qt::LeftButton);
        choose(files);
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(imported[0].second, files.size());
    }
}

// With several surfaces, "Add Screenshots" pulls down one item per surface in the product's order, titled by
// kind (two of one kind give two items of one title), and the files go to the surface of the item chosen.
TEST_F(ExperienceActions, TheMenuOfSeveralSurfacesAddsToTheChosenOne) {
    const Uuid bravo = addProduct(*harness.store, "Bravo",
                                  {.surfaces = {{SurfaceKind::iPhone, "com.example.bravo"},
                                                {SurfaceKind::android, "com.example.bravo"},
                                                {SurfaceKind::website, "https://bravo.example.com"}}});
    await(model->reload());
    PortfolioEntry shown = entry(bravo);
    ASSERT_EQ(shown.surfaces.size(), 3u);
    Surface second = shown.surfaces.back();
    second.id = Uuid::random();
    second.identifier = "https://shop.bravo.example.com";
    shown.surfaces.push_back(second);

    ExperienceTab tab(*model, shown);
    tab.resize(1100, 900);
    tab.show();
    QCoreApplication::processEvents();
    auto* add = visibleChild<QPushButton>(&tab, "addScreenshotsButton");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->menu(), nullptr);
    QStringList titles;
    for (QAction* action : add->menu()->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("iPhone"), QStringLiteral("Android"), QStringLiteral("Website"),
                                   QStringLiteral("Website")}));

    const auto file = writeImage("shop.png");
    struct Case {
        int item;
        Uuid surface;
    } cases[] = {{3, second.id}, {1, shown.surfaces[1].id}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.item);
        imported.clear();
        add->menu()->actions().at(item.item)->trigger();
        choose({file});
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(imported[0].first, item.surface);
    }

    // While busy the menu's button is disabled; a product left with one surface gets the plain button back,
    // and a second surface brings the menu again.
    model->insertBusyID(AppModel::BusySet::reviewingProducts, bravo);
    EXPECT_FALSE(add->isEnabled());
    model->clearBusyID(AppModel::BusySet::reviewingProducts, bravo);
    PortfolioEntry single = shown;
    single.surfaces.resize(1);
    tab.setEntry(single);
    EXPECT_EQ(add->menu(), nullptr);
    imported.clear();
    QTest::mouseClick(add, Qt::LeftButton);
    choose({file});
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].first, single.surfaces.front().id);
    tab.setEntry(shown);
    ASSERT_NE(add->menu(), nullptr);
    EXPECT_EQ(add->menu()->actions().size(), 4);
}

// Without a status line (no screens, nothing under way) the header's buttons still sit together at its end.
TEST_F(ExperienceActions, TheHeaderButtonsSitTogetherAtTheEnd) {
    ExperienceTab tab(*model, entry(alpha));
    tab.resize(1100, 900);
    tab.show();
    QCoreApplication::processEvents();
    auto* capture = visibleChild<QPushButton>(&tab, "captureScreensButton");
    auto* add = visibleChild<QPushButton>(&tab, "addScreenshotsButton");
    auto* review = visibleChild<QPushButton>(&tab, "reviewNextJourneyButton");
    ASSERT_TRUE(capture && add && review);
    auto* status = tab.findChild<QWidget*>(QStringLiteral("experienceStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisibleTo(&tab));
    EXPECT_EQ(add->geometry().left() - capture->geometry().right() - 1, 8);
    EXPECT_EQ(review->geometry().left() - add->geometry().right() - 1, 8);
    EXPECT_EQ(review->geometry().right() + 1, tab.width());
}

// A header button that turns disabled as its work starts keeps the page where it is: the focus it held does not
// travel down to the screens at the bottom, and the page does not scroll after it.
TEST_F(ExperienceActions, StartingWorkKeepsThePageWhereItIs) {
    storeScreen(alpha, ScreenSource::crawl, "Home");
    storeScreen(alpha, ScreenSource::owner, "Settings");
    await(model->reload());
    QScrollArea page;
    page.setWidgetResizable(true);
    auto* tab = new ExperienceTab(*model, entry(alpha));
    page.setWidget(tab);
    page.resize(1000, 260);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QCoreApplication::processEvents();
    ASSERT_GT(page.verticalScrollBar()->maximum(), 0);

    for (AppModel::BusySet busy : {AppModel::BusySet::capturingProducts, AppModel::BusySet::reviewingProducts}) {
        auto* capture = visibleChild<QPushButton>(tab, "captureScreensButton");
        ASSERT_NE(capture, nullptr);
        capture->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(capture->hasFocus());
        page.verticalScrollBar()->setValue(0);
        model->insertBusyID(busy, alpha);
        QCoreApplication::processEvents();
        EXPECT_FALSE(capture->isEnabled());
        EXPECT_EQ(page.verticalScrollBar()->value(), 0);
        model->clearBusyID(busy, alpha);
        QCoreApplication::processEvents();
    }
}

} // namespace experience_actions_tests
} // namespace bw::testsupport
