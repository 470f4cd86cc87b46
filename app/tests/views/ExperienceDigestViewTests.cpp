// The experience tab, its screen images and review card with pins, and the portfolio digest screen, offscreen
// over a model on a temporary store.

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/digest/DigestView.h"
#include "app/views/experience/ExperienceTab.h"
#include "app/views/experience/ReviewCard.h"
#include "app/views/experience/ScreenImageView.h"
#include "app/views/product/ProductPage.h"
#include "app/views/Screens.h"
#include "core/ExperienceReview.h"
#include "core/PortfolioDigest.h"
#include "core/ProductRun.h"
#include "core/ScreenCapture.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// The child with this object name and type; fails the test naming it when there is none.
template <class T>
T* namedChild(QWidget* parent, const char* name) {
    // The search covers the whole widget tree below the parent, not only its direct children.
    // Several widgets may carry the same object name, so the type decides as well, and the first
    // one that fits is taken.
    for (QWidget* child : parent->findChildren<QWidget*>(QString::fromLatin1(name))) {
        if (auto* typed = dynamic_cast<T*>(child)) return typed;
    }
    // This records a failure without ending the test. A caller that uses the result straight away
    // would dereference null here, so a test that has to go on with the pointer asserts it first.
    ADD_FAILURE() << "No child named " << name;
    return nullptr;
}

// Finding nothing is not a failure here, so a test can also use this to show that something is
// absent. Only children not hidden relative to the parent count, which works even while the window
// itself is not on screen. Tests index the result as the order of the rows, so that order matters
// to them.
template <class T>
std::vector<T*> namedChildren(QWidget* parent, const char* name) {
    std::vector<T*> found;
    for (QWidget* child : parent->findChildren<QWidget*>(QString::fromLatin1(name))) {
        // A widget of the right name and type is still left out when it, or something between it
        // and the parent, is hidden. This is how the tests count the lines a person would see.
        if (auto* typed = dynamic_cast<T*>(child); typed && child->isVisibleTo(parent)) found.push_back(typed);
    }
    return found;
}

// Shows the widget and lets its layouts settle, so clicks land where a person would click.
void showSettled(QWidget& widget) {
    widget.show();
    // Handling one batch of events can post further ones, such as a layout request from a child
    // that has just been resized, so a single pass may leave positions unfinished.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

// Only whole names match. The count is cast to int so that it compares with a plain literal
// without a signedness warning.
int callsOf(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Makes the record only. No image file is written, so a test that wants a picture read has to
// store one under the name given here.
ScreenCapture screenOf(const Uuid& productID, const Uuid& surfaceID, std::int64_t width, std::int64_t height,
                       ScreenSource source = ScreenSource::crawl) {
    ScreenCapture screen;
    screen.id = Uuid::random();
    screen.productID = productID;
    screen.surfaceID = surfaceID;
    screen.source = source;
    screen.pageTitle = "Home";
    // The name includes the product's folder, so whoever writes the file must make sure that
    // folder exists.
    screen.fileName = productID.text() + "/" + screen.id.text() + ".png";
    screen.pixelWidth = width;
    screen.pixelHeight = height;
    screen.capturedAt = testNow - 1h;
    return screen;
}

// ---------------------------------------------------------------------------------------------------------
// Screen images

struct ScreenImages : ::testing::Test {
    // Each test gets its own folder, and it is deleted with the fixture.
    QTemporaryDir folder;
    // Writes the bytes unchanged; binary mode keeps line endings inside an image from being
    // translated. The stream is a temporary that closes at the end of its statement, so the file
    // is complete when the path is returned. Parent folders are not created.
    std::filesystem::path file(const std::string& name, const QByteArray& bytes) {
        const std::filesystem::path path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    }
    // The format argument alone decides the encoding, so a test can put JPEG bytes into a file
    // with another ending. One flat colour is enough, because the tests compare sizes and not
    // pixels.
    QByteArray encoded(QSize size, const char* format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format));
        return bytes;
    }
};

// Only the bitmap formats screens come in are decoded, whatever the file is called; a large capture is
// decoded at no more than the size asked for.
TEST_F(ScreenImages, DecodesOnlyScreenFormatsAtTheSizeShown) {
    // This is a well-formed drawing, so a null result for it shows that the format was refused and
    // not that the data was damaged.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";
    // The rows separate the name from the content. JPEG bytes in named.png are decoded and SVG
    // bytes in drawing.png are not, so the ending has no say. The 600 by 300 photo is smaller than
    // its bound of 1000 by 1000 and keeps its size, so the bound shrinks an image but doesn't
    // enlarge it.
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize bound;
        QSize expected; // empty: nothing decoded
    } cases[] = {
        {"phone.png", encoded({1290, 2796}, "PNG"), {102, 220}, {102, 220}},
        {"photo.jpg", encoded({600, 300}, "JPEG"), {1000, 1000}, {600, 300}},
        {"named.png", encoded({40, 80}, "JPEG"), {40, 80}, {40, 80}},
        {"drawing.svg", svg, {100, 100}, {}},
        {"drawing.png", svg, {100, 100}, {}},
        {"text.png", "not an image", {100, 100}, {}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const QImage image = decodeScreenImage(file(item.name, item.bytes), item.bound);
        // An empty QSize in the table stands for a refusal, so the two kinds of row need different
        // checks.
        if (item.expected.isEmpty()) {
            EXPECT_TRUE(image.isNull());
        } else {
            ASSERT_FALSE(image.isNull());
            // Fitting 1290 by 2796 into a height of 220 gives a width of about 101.5, so one pixel
            // either way is allowed for rounding.
            EXPECT_LE(std::abs(image.width() - item.expected.width()), 1);
            EXPECT_LE(std::abs(image.height() - item.expected.height()), 1);
        }
    }
    // A missing file gives the same null image as an unreadable one, so a caller has one result to
    // check for.
    EXPECT_TRUE(decodeScreenImage(folder.filePath(QStringLiteral("missing.png")).toStdString(), {10, 10}).isNull());
}

// An image read for a screen the view no longer shows is dropped; the one for the shown screen is kept.
TEST_F(ScreenImages, ALateImageForAnotherScreenIsDropped) {
    const Uuid product = Uuid::random();
    const ScreenCapture first = screenOf(product, Uuid::random(), 390, 844);
    const ScreenCapture second = screenOf(product, Uuid::random(), 390, 844);
    // No file exists for either screen. The only picture the view can get is the one handed to it
    // below.
    ScreenImageView view(ScreenLibrary(folder.path().toStdString()), first, {100, 216});
    view.setScreen(second);
    QImage late(10, 20, QImage::Format_RGB32);
    late.fill(Qt::red);
    // The view has moved on to the second screen, so this stands for a read that was started for
    // the first and ended late.
    view.deliverImage(first.id, late);
    EXPECT_TRUE(view.image().isNull());
    // The dropped image isn't counted as a finished load either. A wait on this count therefore
    // can't end because of another screen's picture.
    EXPECT_EQ(view.finishedLoads(), 0);
    // The same picture is accepted under the shown screen's id, so the id alone made the
    // difference.
    view.deliverImage(second.id, late);
    EXPECT_FALSE(view.image().isNull());
}

// The view reads the stored file on its own once shown; a capture with no pixel height keeps a ratio.
TEST_F(ScreenImages, TheShownViewReadsItsFile) {
    const Uuid product = Uuid::random();
    ScreenCapture screen = screenOf(product, Uuid::random(), 40, 80);
    // The stored name starts with the product's folder, and the helper that writes the file
    // doesn't create folders.
    std::filesystem::create_directories(std::filesystem::path(folder.path().toStdString()) / product.text());
    file(screen.fileName, encoded({40, 80}, "PNG"));
    ScreenImageView view(ScreenLibrary(folder.path().toStdString()), screen, {20, 40});
    showSettled(view);
    // The read finishes some time after the view is shown, so the event loop is kept running until
    // the load is counted.
    QTRY_COMPARE(view.finishedLoads(), 1);
    // The 40 by 80 file is exactly halved to fill the 20 by 40 view.
    EXPECT_EQ(view.image().size(), QSize(20, 40));
    // With the height at zero the ratio is expected to be 40.0, the same as 40 to 1, so a capture
    // without a height still gives a finite number to lay out with.
    screen.pixelHeight = 0;
    EXPECT_DOUBLE_EQ(screenAspectRatio(screen), 40.0);
}

// ---------------------------------------------------------------------------------------------------------
// Experience tab

TEST(ExperienceNotes, SurfaceNotesFollowKindStateAndCount) {
    // Only the id and the kind are set. The other fields keep their defaults, so a note can differ
    // here only by kind, count, newest screen and capture state.
    const auto surface = [](SurfaceKind kind) {
        Surface made;
        made.id = Uuid::random();
        made.kind = kind;
        return made;
    };
    // Three states matter to a note: no attempt (no state at all), an attempt without an error,
    // and an attempt that ended in one. The failed state copies the time of the tried one, so the
    // two differ by the error alone.
    SurfaceCaptureState tried;
    tried.lastAttemptAt = testNow - 5min;
    SurfaceCaptureState failed = tried;
    failed.lastError = "The page didn't load.";
    const QString apple = QStringLiteral("Apple's listing had no public screenshots for this app. Add your own.");
    const QString play = QStringLiteral("Google Play doesn't offer public screenshots to apps. Add your own.");
    // An attempt that brought nothing changes the note of an iPhone or Mac app, but not that of an
    // Android app, which has the same sentence before and after, nor that of a web app, which
    // still reads as not captured. Two screens without any capture state give a bare count, with
    // no time of update.
    struct Case {
        SurfaceKind kind;
        std::int64_t count;
        std::optional<SurfaceCaptureState> state;
        QString expected;
    } cases[] = {
        {SurfaceKind::iPhone, 0, std::nullopt, QStringLiteral("Not captured yet")},
        {SurfaceKind::iPhone, 0, tried, apple},
        {SurfaceKind::mac, 0, std::nullopt,
         QStringLiteral("Add screenshots of this app, or a bundle ID if it's on the Mac App Store.")},
        {SurfaceKind::mac, 0, tried, apple},
        {SurfaceKind::android, 0, std::nullopt, play},
        {SurfaceKind::android, 0, tried, play},
        {SurfaceKind::webApp, 0, tried, QStringLiteral("Not captured yet")},
        {SurfaceKind::website, 0, std::nullopt, QStringLiteral("Not captured yet")},
        {SurfaceKind::website, 2, std::nullopt, QStringLiteral("2 screens")},
        {SurfaceKind::website, 3, failed, QStringLiteral("The page didn't load.")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.expected.toStdString());
        // Screens from before the last attempt, as a capture leaves them.
        const std::optional<Date> newest = item.count > 0 ? std::optional<Date>(testNow - 1h) : std::nullopt;
        // In the last row the screens are an hour old and the failed attempt five minutes old. The
        // error is therefore the more recent news, and it is shown in place of the three screens.
        const SurfaceNote note = surfaceNote(surface(item.kind), item.count, newest, item.state, testNow);
        EXPECT_EQ(note.text, item.expected);
        EXPECT_EQ(note.isError, item.state && item.state->lastError.has_value());
    }
    // One screen takes the singular, and with a capture state present the time of update follows
    // the count. Only the start is compared, which leaves the wording of the relative time open.
    const QString one = surfaceNote(surface(SurfaceKind::iPhone), 1, testNow - 1h, tried, testNow).text;
    EXPECT_TRUE(one.startsWith(QStringLiteral("1 screen · updated "))) << one.toStdString();
}

// Screenshots the owner added after a capture failed are what the row is about now: it counts them, updated
// when they were added, and no longer shows the error. Screens of the failed pass itself, or older ones, leave
// the error standing.
TEST(ExperienceNotes, ScreensAddedAfterAFailedCaptureReplaceItsError) {
    Surface iPhone;
    iPhone.id = Uuid::random();
    iPhone.kind = SurfaceKind::iPhone;
    SurfaceCaptureState failed;
    failed.lastAttemptAt = testNow - 24h * 3;
    failed.lastError = "Could not connect to itunes.apple.com";
    const QString error = QStringLiteral("Could not connect to itunes.apple.com");
    // Only a screen strictly newer than the last attempt replaces the error. One minute old
    // against three days old shows the count, while a screen with exactly the time of the attempt
    // belongs to the failed pass and leaves the error in place.
    const struct {
        const char* name;
        std::int64_t count;
        std::optional<Date> newest;
        QString text;
        bool isError;
    } cases[] = {
        {"added a minute ago", 3, testNow - 1min, QStringLiteral("3 screens · updated ") + kit::relativeTime(testNow - 1min, testNow), false},
        {"captured in the failed pass", 2, failed.lastAttemptAt, error, true},
        {"older than the failure", 2, failed.lastAttemptAt - 1h, error, true},
        {"none at all", 0, std::nullopt, error, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const SurfaceNote note = surfaceNote(iPhone, item.count, item.newest, failed, testNow);
        EXPECT_EQ(note.text, item.text);
        EXPECT_EQ(note.isError, item.isError);
    }
}

struct ExperienceViews : ::testing::Test {
    // The tests write to the harness's store directly, and the model learns of it only through a
    // reload. A test that stores something therefore reloads before it builds a view.
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid alpha;

    // The product goes into the store before the reload, because the helpers below read it back
    // from the model.
    void SetUp() override {
        acknowledge(harness);
        alpha = addProduct(*harness.store, "Alpha");
        model = &harness.makeModel();
        await(model->reload());
    }
    // Work the test started is finished first, so that no job still uses the store or the model
    // while the harness is taken down.
    void TearDown() override { drain(*model); }

    // Returns a copy of what the model holds at this moment. The product must be loaded, since the
    // optional is dereferenced unchecked; after a reload, call this again to see the change.
    PortfolioEntry entry() { return *model->entry(alpha); }
    // Takes the first surface, so the product must have at least one.
    Surface surface() { return entry().surfaces.front(); }
    // Draws a simple page with a header band and a content block, so that snapshots show where
    // pins lie. The picture is stored in the model's library and the record in the store, but the
    // model is not reloaded; that is left to the caller, who can then store several screens and
    // reload once.
    ScreenCapture storeScreen(std::int64_t width, std::int64_t height, ScreenSource source = ScreenSource::crawl) {
        ScreenCapture screen = screenOf(alpha, surface().id, width, height, source);
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        image.fill(QColor(236, 240, 244));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, image.width(), image.height() / 8), QColor(40, 90, 160));
        painter.fillRect(QRect(image.width() / 10, image.height() / 4, image.width() * 8 / 10, image.height() / 10),
                         QColor(200, 210, 225));
        // The painter must let go of the image before it is saved.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The name from the library replaces the one made with the record, so the stored record
        // points to the file that was really written.
        screen.fileName = model->library().save({bytes.begin(), bytes.end()}, alpha, "png", screen.id);
        harness.store->insertScreenCaptures({screen});
        return screen;
    }
};

// The tab lists the current screens, newest first, with "Remove" only on screens the owner added, and a
// product with screens but no review names the journey reviewed next.
TEST_F(ExperienceViews, TheTabListsScreensAndTheNextJourney) {
    storeScreen(1170, 2532);
    storeScreen(1440, 900, ScreenSource::owner);
    await(model->reload());
    ExperienceTab tab(*model, entry());
    tab.resize(1100, 900);
    showSettled(tab);
    // The assertion on the count comes first, because the checks after it make sense only with
    // both screens loaded.
    ASSERT_EQ(tab.thumbnails().size(), 2u);
    EXPECT_EQ(namedChildren<QWidget>(&tab, "removeScreenButton").size(), 1u);
    auto* status = namedChild<QLabel>(&tab, "experienceStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("Next up: First impression: understanding what this is and why to use it on iPhone"));
    EXPECT_FALSE(tab.reviewCard());
    EXPECT_TRUE(namedChildren<QWidget>(&tab, "experienceEmptyState").empty());
    EXPECT_TRUE(namedChild<QPushButton>(&tab, "reviewNextJourneyButton")->isEnabled());
}

// Without screens or reviews the empty state says how to get screens; a product that can't be captured
// is told to add its own.
TEST_F(ExperienceViews, EmptyStatesFollowWhetherTheProductCanBeCaptured) {
    // Its only surface is an Android app, which is what makes it a product that can't be captured.
    const Uuid android = addProduct(*harness.store, "Bravo", {.surfaces = {{SurfaceKind::android, "com.example.bravo"}}});
    await(model->reload());
    // The rows differ in whether the product can be captured. Neither product has any screens, so
    // the review button is expected to be disabled in both.
    struct Case {
        Uuid product;
        QString message;
        bool capture;
    } cases[] = {
        {alpha, QStringLiteral("Click Capture Screens, or wait for this product's next run. You can also add your own screenshots."), true},
        {android, QStringLiteral("Add screenshots of this app to have its key journeys reviewed."), false},
    };
    for (const Case& item : cases) {
        ExperienceTab tab(*model, *model->entry(item.product));
        tab.show();
        auto* empty = namedChild<QWidget>(&tab, "experienceEmptyState");
        ASSERT_TRUE(empty);
        // The message is read from the widget's property, so the check doesn't depend on how the
        // empty state arranges its labels.
        EXPECT_EQ(empty->property("message").toString(), item.message);
        EXPECT_EQ(namedChild<QWidget>(&tab, "captureScreensButton")->isVisibleTo(&tab), item.capture);
        EXPECT_FALSE(namedChild<QPushButton>(&tab, "reviewNextJourneyButton")->isEnabled());
    }
}

// While the product's screens are captured the tab says so and its header controls are disabled.
TEST_F(ExperienceViews, CapturingShowsItsLineAndDisablesTheControls) {
    storeScreen(1170, 2532);
    await(model->reload());
    ExperienceTab tab(*model, entry());
    showSettled(tab);
    // Marking the product busy by hand stands for a running capture. No events are processed
    // before the next check, so the tab has to follow the model within this very call.
    model->insertBusyID(AppModel::BusySet::capturingProducts, alpha);
    EXPECT_EQ(namedChild<QLabel>(&tab, "experienceStatus")->text(),
              QStringLiteral("Capturing screens. This takes about a minute."));
    for (const char* name : {"captureScreensButton", "addScreenshotsButton", "reviewNextJourneyButton"}) {
        EXPECT_FALSE(namedChild<QPushButton>(&tab, name)->isEnabled()) << name;
    }
    // Clearing the mark must bring the controls back without the tab being rebuilt.
    model->clearBusyID(AppModel::BusySet::capturingProducts, alpha);
    EXPECT_TRUE(namedChild<QPushButton>(&tab, "captureScreensButton")->isEnabled());
}

// Findings 1 and 2 on screen A, 3 on screen B: the card shows A with pins 1 and 2 where the findings lie;
// choosing finding 3 by its row shows B with pin 3 alone; choosing 2 by its pin keeps A.
TEST_F(ExperienceViews, TheReviewCardPinsFindingsOnTheirScreen) {
    const ScreenCapture a = storeScreen(600, 1300);
    const ScreenCapture b = storeScreen(1440, 900);
    // The last two numbers are fractions of the screen's width and height, not pixels, so a pin
    // keeps its place at whatever size the screen is shown.
    const auto finding = [](const char* title, ExperienceSeverity severity, const Uuid& screen, double x, double y,
                            const char* detail = "Detail", const char* suggestion = "Suggest") {
        return ExperienceFinding::make(Uuid::random(), title, detail, suggestion, severity, screen, x, y);
    };
    // Findings are numbered in the order given here, not by severity: the severe one is second and
    // stays number 2. The third has an empty detail and a blank suggestion, for the checks on
    // missing lines further down.
    ExperienceReview review{.id = Uuid::random(),
                            .productID = alpha,
                            .surfaceID = surface().id,
                            .runID = std::nullopt,
                            .journey = "Plan a hike",
                            .summary = "Mostly clear.",
                            .coverageNote = "Checkout",
                            .screenIDs = {a.id, b.id},
                            .findings = {finding("Small label", ExperienceSeverity::minor, a.id, 0.5, 0.25),
                                         finding("Hidden button", ExperienceSeverity::severe, a.id, 0, 0),
                                         finding("Wide table", ExperienceSeverity::moderate, b.id, 0.1, 0.9, "", "  ")},
                            .createdAt = testNow};
    harness.store->insertExperienceReview(review);
    await(model->reload());
    ExperienceTab tab(*model, entry());
    tab.resize(1100, 1200);
    showSettled(tab);
    ReviewCard* card = tab.reviewCard();
    ASSERT_TRUE(card);
    // The first finding is selected from the start, and its screen is the one shown.
    EXPECT_EQ(card->selectedFindingID(), review.findings[0].id);
    EXPECT_EQ(card->shownScreenID(), a.id);
    // The 600 by 1300 capture is shown at half size, 300 by 650, and the pin positions below are
    // worked out from that.
    EXPECT_EQ(card->screenView()->size(), QSize(300, 650));
    auto pins = card->pins();
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0]->number(), 1);
    EXPECT_TRUE(pins[0]->isSelected());
    // The centre is built from the top left corner because QRect::center() rounds down on even
    // sides: a side of 20 gives an offset of 9, not 10. The finding at 0.5 and 0.25 lies at 150
    // and 162.5 on a view of 300 by 650, hence the tolerance of one pixel.
    const QPoint centre = pins[0]->geometry().topLeft() + QPoint(FindingPin::pinSide / 2, FindingPin::pinSide / 2);
    EXPECT_LE((centre - QPoint(150, 163)).manhattanLength(), 1);
    // A finding at 0, 0 is centred exactly on the corner. The pin hangs over the edge and is not
    // pushed inside, which would make it point at the wrong spot.
    EXPECT_EQ(pins[1]->geometry().topLeft() + QPoint(FindingPin::pinSide / 2, FindingPin::pinSide / 2), QPoint(0, 0));
    EXPECT_EQ(pins[1]->accessibleName(), QStringLiteral("Finding 2: Hidden button"));
    // The labels of the unselected rows exist but are hidden, and this helper counts visible ones
    // only. One detail therefore means that one row is open.
    EXPECT_EQ(namedChildren<QLabel>(card, "findingDetail").size(), 1u);
    // Waiting for the picture keeps the snapshot from being taken while the screen is still blank.
    QTRY_COMPARE(card->screenView()->finishedLoads(), 1);
    snapshot(QStringLiteral("experience-tab"));

    auto rows = namedChildren<QWidget>(card, "findingRow");
    ASSERT_EQ(rows.size(), 3u);
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(card->shownScreenID(), b.id);
    // The wide capture is shown 500 wide, where the tall one was 300, so the view's size follows
    // the screen it holds.
    EXPECT_EQ(card->screenView()->width(), 500);
    ASSERT_EQ(card->pins().size(), 1u);
    EXPECT_EQ(card->pins()[0]->number(), 3);
    EXPECT_EQ(rows[2]->accessibleDescription(), QStringLiteral("Moderate"));
    // A finding without a detail or a suggestion shows neither line, and no bare "Suggestion:".
    EXPECT_FALSE(rows[2]->findChild<QLabel*>(QStringLiteral("findingDetail"))->isVisibleTo(rows[2]));
    // The stored suggestion is two spaces, so blank text has to count as none.
    EXPECT_FALSE(rows[2]->findChild<QLabel*>(QStringLiteral("findingSuggestion"))->isVisibleTo(rows[2]));

    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(60, 10));
    auto* suggestion = rows[0]->findChild<QLabel*>(QStringLiteral("findingSuggestion"));
    EXPECT_TRUE(suggestion->isVisibleTo(rows[0]));
    EXPECT_EQ(suggestion->text(), QStringLiteral("Suggestion: Suggest"));
    // Pins belong to the screen on show. The earlier list dates from before the switch to screen B
    // and back, so it must be fetched again before one is clicked.
    pins = card->pins();
    pins[1]->click();
    EXPECT_EQ(card->selectedFindingID(), review.findings[1].id);
    EXPECT_EQ(card->shownScreenID(), a.id);
    // The pins are read afresh after the click, since choosing a finding might have replaced them.
    EXPECT_FALSE(card->pins()[0]->isSelected());
    EXPECT_TRUE(card->pins()[1]->isSelected());
}

// The product page's Experience tab and the digest route are these screens.
TEST_F(ExperienceViews, TheTabAndTheDigestRouteAreRegistered) {
    ScreenRegistry screens;
    registerApplicationScreens(screens);
    // The maker returns a bare pointer and is given no parent, so the test has to own the widget.
    std::unique_ptr<QWidget> tab(productTabContent(ProductTab::experience, *model, entry(), nullptr));
    EXPECT_TRUE(dynamic_cast<ExperienceTab*>(tab.get()));
    // The lookup gives null for a kind of route without a screen, so it is checked before it is
    // called.
    const ScreenRegistry::ScreenMaker* digest = screens.screen(Route::Kind::digest);
    ASSERT_TRUE(digest);
    std::unique_ptr<QWidget> view((*digest)(*model, Route::digest(), nullptr));
    EXPECT_TRUE(dynamic_cast<DigestView*>(view.get()));
}

// ---------------------------------------------------------------------------------------------------------
// Digest screen

struct DigestViews : ::testing::Test {
    // Unlike the experience fixture, this one starts without a product, so a test adds as many as
    // its case needs.
    ModelHarness harness;
    AppModel* model = nullptr;

    void SetUp() override {
        acknowledge(harness);
        model = &harness.makeModel();
        await(model->reload());
    }
    void TearDown() override { drain(*model); }

    // Writes to the store only, so the model shows the digest after its next reload. The time is a
    // parameter because the order of digests depends on it.
    PortfolioDigest storeDigest(const std::string& headline, Date at, std::vector<DigestFocus> focus = {}) {
        PortfolioDigest digest{.id = Uuid::random(), .headline = headline, .focus = std::move(focus), .sharedIdeas = {},
                               .createdAt = at};
        harness.store->insertDigest(digest);
        return digest;
    }
};

TEST_F(DigestViews, TheEmptyStateCountsResearchedProducts) {
    struct Case {
        int researched;
        QString message;
        bool canWrite;
    } cases[] = {
        {0, QStringLiteral("The digest compares products, so at least two need a finished research run. 0 have one so far."), false},
        {1, QStringLiteral("The digest compares products, so at least two need a finished research run. 1 has one so far."), false},
        {2, QStringLiteral("Click Write Digest for your first look across the portfolio."), true},
    };
    // The store and this counter are shared by the rows of the table. Products are only ever
    // added, so the rows must stay in ascending order of their count.
    int added = 0;
    for (const Case& item : cases) {
        // Going from one researched product to two adds a single product, since the first is still
        // in the store.
        while (added < item.researched) {
            addProduct(*harness.store, "Product " + std::to_string(++added), {.succeededRunAt = testNow - 48h});
        }
        await(model->reload());
        EXPECT_EQ(digestEmptyMessage(model->researchedProductCount()), item.message);
        DigestView view(*model);
        view.show();
        EXPECT_TRUE(namedChild<QWidget>(&view, "digestEmptyState")->isVisible());
        EXPECT_EQ(namedChild<QPushButton>(&view, "writeDigestButton")->isEnabled(), item.canWrite);
    }
}

// The newest digest is shown; an earlier one is shown once picked; "Write Digest" writes through the model
// once at a time and the new digest shows when the owner had picked none.
TEST_F(DigestViews, ShowsTheLatestDigestAndWritesOneAtATime) {
    addProduct(*harness.store, "Alpha", {.succeededRunAt = testNow - 48h});
    addProduct(*harness.store, "Beta", {.succeededRunAt = testNow - 48h});
    const PortfolioDigest older = storeDigest("Older look.", testNow - 24h * 14);
    const PortfolioDigest newer = storeDigest("Newer look.", testNow - 24h * 7);
    await(model->reload());
    DigestView view(*model);
    view.resize(1100, 900);
    showSettled(view);
    EXPECT_EQ(view.shownDigestID(), newer.id);
    EXPECT_EQ(namedChild<QLabel>(&view, "digestHeadline")->text(), QStringLiteral("Newer look."));
    auto rows = namedChildren<QWidget>(&view, "earlierDigestRow");
    // Both digests have a row, the newest first, so the second row is the older one.
    ASSERT_EQ(rows.size(), 2u);
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(view.shownDigestID(), older.id);
    EXPECT_EQ(namedChild<QLabel>(&view, "digestHeadline")->text(), QStringLiteral("Older look."));
    // This counts as a choice by the owner and holds from here on. It is why the view still shows
    // "Newer look." at the end, although a fresher digest has been written by then.
    view.pick(newer.id);
    snapshot(QStringLiteral("digest"));

    // The scripted engine stores the digest itself as well as returning it, so that it is in the
    // store when the model lists its digests.
    harness.engines->digest = [this] {
        PortfolioDigest digest{.id = Uuid::random(), .headline = "Fresh look.", .focus = {}, .sharedIdeas = {}, .createdAt = testNow};
        harness.store->insertDigest(digest);
        return digest;
    };
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // The job waits here until the test lets it go, which keeps the writing state open long enough
    // to be checked. This must run off the test's thread: if it blocked that thread, the release
    // further down would not be reached.
    harness.engines->hold = [released](const std::string& call) {
        if (call == "writeDigest") released.wait();
    };
    auto* write = namedChild<QPushButton>(&view, "writeDigestButton");
    write->click();
    EXPECT_TRUE(model->isWritingDigest());
    EXPECT_FALSE(write->isVisible());
    EXPECT_TRUE(namedChild<QWidget>(&view, "digestSpinner")->isVisible());
    // A click from code also reaches a hidden button, so this tries to start a second job while
    // the first is held. The count of calls below shows that it didn't.
    write->click();
    // The job has to be released before the model is drained, or draining would wait for a job
    // that can't end.
    release.set_value();
    drain(*model);
    EXPECT_EQ(callsOf(harness.engines->noted(), "writeDigest"), 1);
    EXPECT_TRUE(write->isVisible());
    EXPECT_EQ(namedChild<QLabel>(&view, "digestHeadline")->text(), QStringLiteral("Newer look."));
    EXPECT_EQ(model->digests().front().headline, "Fresh look.");
}

// Switching on stores the time of confirmation, switching off clears it; the weekday changes it only while on.
TEST_F(DigestViews, TheScheduleToggleStoresItsConfirmation) {
    DigestView view(*model);
    showSettled(view);
    auto* toggle = namedChild<QAbstractButton>(&view, "digestAutoToggle");
    auto* weekday = namedChild<QComboBox>(&view, "digestWeekday");
    EXPECT_FALSE(namedChild<QLabel>(&view, "digestNext")->isVisible());

    toggle->click();
    // The change is stored by a job, so the schedule is read only after the work has finished.
    drain(*model);
    EXPECT_TRUE(model->digestSchedule().isEnabled);
    // The harness's clock stands at the fixed test time, so the confirmation can be compared
    // exactly.
    EXPECT_EQ(model->digestSchedule().confirmedAt, testNow);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(namedChild<QLabel>(&view, "digestNext")->text().endsWith(QStringLiteral(", if anything has changed")));

    toggle->click();
    drain(*model);
    EXPECT_FALSE(model->digestSchedule().isEnabled);
    EXPECT_FALSE(model->digestSchedule().confirmedAt);

    // The switch is off in the view by now, so the rule for a schedule that is on is checked on
    // the plain functions: one confirmed yesterday and moved to another weekday counts as
    // confirmed now.
    const DigestSchedule turnedOn = scheduleTurned(DigestSchedule::standard(), true, testNow - 24h);
    EXPECT_EQ(scheduleOnWeekday(turnedOn, 5, testNow).confirmedAt, testNow);
    // The signal is sent by hand because setting the index in code doesn't emit it. Rows count
    // from 0 and stored weekdays from 1, so row 4 is stored as weekday 5.
    emit weekday->activated(4); // Thursday
    drain(*model);
    EXPECT_EQ(model->digestSchedule().weekday, 5);
    // With the schedule off, the new weekday is stored but must not count as a confirmation.
    EXPECT_FALSE(model->digestSchedule().confirmedAt);
    EXPECT_EQ(model->digestSchedule().hour, 8);
}

// A focus row opens its product's page; one whose product left the portfolio shows no icon and does nothing.
TEST_F(DigestViews, AFocusRowRoutesToItsProduct) {
    const Uuid alpha = addProduct(*harness.store, "Alpha");
    const Uuid gone = Uuid::random();
    // The digest carries each product's name itself, so the row of a product that isn't in the
    // store can still be listed.
    storeDigest("Look.", testNow - 24h,
                {DigestFocus{alpha, "Alpha", "Reviews slipped.", "Answer them."},
                 DigestFocus{gone, "Gone", "Nothing.", "Nothing."}});
    await(model->reload());
    // The route is set first, so that finding it unchanged after the click on the missing product
    // means something.
    model->setRoute(Route::digest());
    DigestView view(*model);
    view.resize(1100, 900);
    showSettled(view);
    auto rows = namedChildren<QWidget>(&view, "focusRow");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(namedChildren<QWidget>(rows[1], "focusIcon").size(), 0u);
    snapshot(QStringLiteral("digest-focus"));
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(model->route(), Route::digest());
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(model->route(), Route::product(alpha));
}

} // namespace
} // namespace bw::testsupport
