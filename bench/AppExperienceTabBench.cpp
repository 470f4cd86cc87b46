// Opening a product's Experience tab with 8 phone screens of 1290 × 2796 pixels (real PNG files of a few
// hundred kilobytes each) and a review with pins on them, on the offscreen platform.
// - OpenUntilShown: building the tab, showing it and drawing it once, with the images not yet read. CPU time is
//   the GUI thread's.
// - OpenUntilImagesShown: the same until all 8 thumbnails and the review's screen have their images drawn (real
//   time; CPU time is the GUI thread's). The counters are the longest the GUI thread kept a posted event waiting
//   over all iterations: while the tab was built and first drawn (longestStallOpening_ms), and afterwards while
//   the images were read and drawn (longestStallLoading_ms).
#include "AppBenchSupport.h"
#include "app/kit/Screen.h"
#include "app/views/experience/ExperienceTab.h"
#include "app/views/experience/ReviewCard.h"
#include "app/views/experience/ScreenImageView.h"
#include "core/ExperienceReview.h"
#include "core/ProductDraft.h"
#include "core/ScreenCapture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace bw {
namespace {

// A phone screen as a page capture looks: a bar, cards of text lines and a photo-like block of noise.
QByteArray phoneScreen(int seed) {
    QImage image(1290, 2796, QImage::Format_RGB32);
    image.fill(QColor(246, 247, 250));
    QRandomGenerator random(static_cast<quint32>(seed));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 1290, 260), QColor(40, 90, 160));
    QFont font;
    font.setPixelSize(44);
    painter.setFont(font);
    for (int card = 0; card < 6; ++card) {
        const QRect box(60, 320 + card * 400, 1170, 360);
        painter.fillRect(box, Qt::white);
        painter.setPen(QColor(30, 30, 40));
        for (int line = 0; line < 5; ++line) {
            painter.drawText(box.adjusted(40, 40 + line * 62, -40, 0), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral("Trail %1 · %2 km · elevation %3 m, open until dusk")
                                 .arg(card * 5 + line + seed)
                                 .arg(random.bounded(2, 40))
                                 .arg(random.bounded(100, 2400)));
        }
    }
    for (int y = 0; y < 300; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(2400 + y));
        for (int x = 0; x < 1290; ++x) row[x] = qRgb(random.bounded(60, 120), random.bounded(100, 160), 90);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Fixture : benchsupport::TemporaryPortfolio {
    Uuid product;
    qint64 fileBytes = 0;

    Fixture() {
        benchsupport::application("bench_AppExperienceTabBench");
        openStore();
        const Date now = systemClock()();
        product = store->saveProduct(ProductDraft{"Trailmark", "Trail maps", {{SurfaceKind::iPhone, "com.example.trail"}}},
                                     std::nullopt, now);
        loadModel(benchsupport::environmentIn(folder.path()));
        const Uuid surface = model->entry(product)->surfaces.front().id;

        std::vector<ScreenCapture> screens;
        for (int index = 0; index < 8; ++index) {
            ScreenCapture screen;
            screen.id = Uuid::random();
            screen.productID = product;
            screen.surfaceID = surface;
            screen.source = ScreenSource::owner;
            screen.pageTitle = "Screen " + std::to_string(index + 1);
            screen.pixelWidth = 1290;
            screen.pixelHeight = 2796;
            screen.capturedAt = now - std::chrono::minutes(index);
            const QByteArray png = phoneScreen(index);
            fileBytes += png.size();
            screen.fileName = model->library().save({png.begin(), png.end()}, product, "png", screen.id);
            screens.push_back(screen);
        }
        store->insertScreenCaptures(screens);
        std::vector<ExperienceFinding> findings;
        for (int index = 0; index < 5; ++index) {
            findings.push_back(ExperienceFinding::make(Uuid::random(), "Finding " + std::to_string(index + 1),
                                                       "What the reviewer saw.", "What to change.",
                                                       ExperienceSeverity::moderate, screens[index % 2].id,
                                                       0.2 + 0.12 * index, 0.15 + 0.15 * index));
        }
        store->insertExperienceReview(ExperienceReview{.id = Uuid::random(),
                                                       .productID = product,
                                                       .surfaceID = surface,
                                                       .runID = std::nullopt,
                                                       .journey = "Find a trail near me",
                                                       .summary = "Mostly clear.",
                                                       .coverageNote = "",
                                                       .screenIDs = {screens[0].id, screens[1].id},
                                                       .findings = findings,
                                                       .createdAt = now});
        QCoro::waitFor(model->reload());
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// The screen images in the tab (the view has no meta-object of its own, so it is found by name and type).
std::vector<ScreenImageView*> imageViews(ExperienceTab& tab) {
    std::vector<ScreenImageView*> views;
    for (QWidget* widget : tab.findChildren<QWidget*>(QStringLiteral("screenImage"))) {
        if (auto* view = dynamic_cast<ScreenImageView*>(widget)) views.push_back(view);
    }
    return views;
}

bool allImagesShown(ExperienceTab& tab) {
    const auto views = imageViews(tab);
    return std::all_of(views.begin(), views.end(), [](ScreenImageView* view) { return view->finishedLoads() > 0; });
}

// Until every read has come back, so the next iteration starts with an idle pool.
void waitForImages(ExperienceTab& tab) {
    while (!allImagesShown(tab)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

std::unique_ptr<ExperienceTab> openTab(Fixture& made) {
    auto tab = std::make_unique<ExperienceTab>(*made.model, *made.model->entry(made.product));
    tab->resize(1200, 1400);
    tab->show();
    QCoreApplication::processEvents();
    return tab;
}

void BM_ExperienceTab_OpenUntilShown(benchmark::State& state) {
    Fixture& made = fixture();
    for (auto _ : state) {
        auto tab = openTab(made);
        benchmark::DoNotOptimize(tab.get());
        state.PauseTiming();
        if (imageViews(*tab).size() != 9) state.SkipWithError("expected 8 thumbnails and the review's screen");
        waitForImages(*tab);
        tab.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["screenFiles_MB"] = static_cast<double>(made.fileBytes) / 1e6;
}
BENCHMARK(BM_ExperienceTab_OpenUntilShown)->Unit(benchmark::kMillisecond);

void BM_ExperienceTab_OpenUntilImagesShown(benchmark::State& state) {
    Fixture& made = fixture();
    // A probe thread posts a stamped call to the GUI thread every millisecond; the longest wait of one of them
    // is the longest the GUI thread was busy without handling its events.
    // Waits while the tab is built and first drawn, and while its images arrive.
    std::chrono::steady_clock::duration longestOpening{}, longestLoading{};
    std::chrono::steady_clock::duration* longest = &longestOpening;
    bool measuring = true;
    std::atomic<bool> probing = true;
    std::thread probe([&] {
        while (probing) {
            const auto sent = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                qApp, [&, sent] {
                    if (measuring) *longest = std::max(*longest, std::chrono::steady_clock::now() - sent);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (auto _ : state) {
        auto tab = std::make_unique<ExperienceTab>(*made.model, *made.model->entry(made.product));
        tab->resize(1200, 1400);
        tab->show();
        longest = &longestOpening;
        QCoreApplication::processEvents(); // laid out and drawn
        longest = &longestLoading;
        while (!allImagesShown(*tab)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // the last image drawn
        state.PauseTiming();
        tab.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    probing = false;
    probe.join();
    measuring = false;
    QCoreApplication::processEvents();
    state.counters["longestStallOpening_ms"] = std::chrono::duration<double, std::milli>(longestOpening).count();
    state.counters["longestStallLoading_ms"] = std::chrono::duration<double, std::milli>(longestLoading).count();
}
BENCHMARK(BM_ExperienceTab_OpenUntilImagesShown)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace bw
