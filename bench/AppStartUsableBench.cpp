// Start to a usable window over a database of 50, 200 and 800 products with a year of history each (250
// recommendations and 25 user-voice items per product: 50,000 and 5,000 at 200 products), on the platform
// QT_QPA_PLATFORM names (run it under `xvfb-run -a` with QT_QPA_PLATFORM=xcb; offscreen when unset).
//
// Each iteration starts the application as the process does (opens the database file, builds the model and
// its window, starts the model, shows the window) and takes the moment the window first paints as the moment
// it shows. From then on a helper thread clicks the sidebar every 50 ms, in turn Overview, Decisions and the
// first product (BW_BENCH_CLICKS names others), for `probeSeconds`: each click is posted to the GUI thread from outside it, as the window
// system's input would be, and is answered when the screen it asked for has painted. The timed figure is the
// time from the window showing to the moment after which every click was answered within 100 ms; counters
// give the first click's answer (clicked the moment the window showed), the slowest answer after the first
// half second, when the products were listed, when the first reload ended and when the start's work ended (all
// in ms after the window showed; the figures are the last iteration's).
// Memory: the process's resident memory once the start's work ended (it gives freed memory back at its end;
// the probe waits for that end when it comes later) and its peak from the start on, in MB. Each figure has its
// floor beside it (…Floor): usable within 500 ms of the window showing, no click after the first half second
// answered later than 100 ms, resident memory after the start under 200 MB up to 200 products and under
// 300 MB at 800, and a peak under 300 MB.
// The store services' addresses point at a closed port, so the start's store refreshes fail at once.
//
// BW_BENCH_HISTORY_DIR names a folder to keep the databases in (portfolio-<products>.sqlite): an existing
// file is used as it is, a missing one is written there and kept, so the same history can be opened by the
// application itself (BRACKENWRIGHT_DATABASE) for other measurements. BW_BENCH_VERBOSE lists every click, and
// every time the GUI thread held on longer than 100 ms.
#include "AppBenchSupport.h"
#include "app/desktop/ApplicationEntry.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/sidebar/SidebarView.h"
#include "core/PortfolioEntry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bw {
namespace {

constexpr double probeSeconds = 8.0;
constexpr std::chrono::milliseconds clickEvery{50};
constexpr double answeredWithinMs = 100.0;
constexpr double usableWithinMs = 500.0;
constexpr double peakFloorMB = 300.0;
// How long the probe waits after its clicks for the start's work to end, before it reads the memory anyway.
constexpr int startEndWaitMs = 60000;

double residentFloorMB(std::size_t products) { return products <= 200 ? 200.0 : 300.0; }

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

struct Fixture {
    QTemporaryDir scratch;
    QString folder;
    std::string database;
    std::size_t productCount;

    explicit Fixture(int products) : productCount(static_cast<std::size_t>(products)) {
        benchsupport::application("bench_AppStartUsableBench", benchsupport::Platform::fromEnvironment);
        const QString kept = qEnvironmentVariable("BW_BENCH_HISTORY_DIR");
        folder = kept.isEmpty() ? scratch.path() : kept;
        QDir().mkpath(folder);
        database = QDir(folder).filePath(QStringLiteral("portfolio-%1.sqlite").arg(products)).toStdString();
        if (QFileInfo::exists(QString::fromStdString(database))) return;
        const auto store = PortfolioStore::open(database);
        const Date now = systemClock()();
        testsupport::addProductsWithRecords(*store, products, now, benchsupport::yearOfHistory);
    }

    // A fresh settings file and screen folder per start: nothing of an earlier start carries over.
    std::unique_ptr<AppModel> makeModel(std::shared_ptr<PortfolioStore> store, const QString& run) {
        return std::make_unique<AppModel>(std::move(store), benchsupport::offlineEnvironmentIn(run));
    }
};

Fixture& fixture(const benchmark::State& state) {
    return benchsupport::sharedFixture<Fixture>(static_cast<int>(state.range(0)));
}

// The sidebar rows clicked in turn: object names of the sidebar's rows, "product" for the first product's row.
// BW_BENCH_CLICKS overrides them (comma-separated).
QStringList clickTargets() {
    const QString named = qEnvironmentVariable("BW_BENCH_CLICKS");
    if (!named.isEmpty()) return named.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return {QStringLiteral("route-Overview"), QStringLiteral("route-Decisions"), QStringLiteral("product")};
}

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Watches the window: its first paint, and the first paint of the screen a click asked for.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(MainWindow& window) : window_(window) {}

    std::optional<Clock::time_point> shownAt;
    // The click being answered: when it was posted, and the screen it made once it was handled.
    struct Click {
        Clock::time_point posted;
        QPointer<QWidget> screen;
        bool handled = false;
        QString target;
    };
    std::optional<Click> pending;
    struct Answer {
        Clock::time_point posted;
        double after; // ms
        QString target;
    };
    std::vector<Answer> answers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        if (!shownAt && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &window_)
            shownAt = Clock::now();
        if (pending && pending->handled && pending->screen && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == pending->screen || pending->screen->isAncestorOf(widget)) {
                answers.push_back({pending->posted, msBetween(pending->posted, Clock::now()), pending->target});
                pending.reset();
            }
        }
        return false;
    }

private:
    MainWindow& window_;
};

void BM_StartToUsableWindow(benchmark::State& state) {
    Fixture& f = fixture(state);
    std::unique_ptr<BrackenwrightApp> previous;
    double firstClick = 0, worstLate = 0, loadedAt = 0, startedAt = 0, listedAt = 0, clicks = 0;
    double residentAfterStart = -1, residentPeak = 0;
    for (auto _ : state) {
        previous.reset();
        // The memory the application before freed goes back first, so that the figures are this start's.
        QCoreApplication::processEvents();
        ::malloc_trim(0);
        benchsupport::restartResidentPeak();
        QTemporaryDir run;
        auto app = std::make_unique<BrackenwrightApp>(
            [&] { return PortfolioStore::open(f.database); },
            [&](std::shared_ptr<PortfolioStore> store) { return f.makeModel(std::move(store), run.path()); });
        AppModel* model = app->model();
        auto* window = dynamic_cast<MainWindow*>(&app->window());
        if (!model || !window) {
            state.SkipWithError("the database did not open");
            break;
        }
        PaintWatch watch(*window);
        qApp->installEventFilter(&watch);
        std::optional<Clock::time_point> loaded, started, listed;
        QObject::connect(model, &AppModel::hasLoadedChanged, model, [&] { loaded = Clock::now(); });
        window->show();
        while (!watch.shownAt) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const Clock::time_point shown = *watch.shownAt;

        // The clicks, posted from a thread of their own so that they wait for the GUI thread as input does.
        // A click is posted only when the one before was answered: a stalled window sees one waiting click.
        const QStringList targets = clickTargets();
        const int targetCount = static_cast<int>(targets.size());
        std::atomic<bool> stop{false};
        std::atomic<bool> waiting{false};
        std::atomic<int> turn{0};
        QPointer<MainWindow> target(window);
        std::thread clicker([&] {
            while (!stop.load()) {
                if (!waiting.exchange(true)) {
                    const Clock::time_point posted = Clock::now();
                    const int index = turn.fetch_add(1) % targetCount;
                    QMetaObject::invokeMethod(
                        qApp,
                        [&, posted, index] {
                            if (!target) return;
                            SidebarView* sidebar = target->sidebar();
                            QWidget* row = nullptr;
                            if (targets[index] == QStringLiteral("product")) {
                                const auto& entries = model->entries();
                                if (!entries.empty()) {
                                    row = sidebar->findChild<QWidget*>(QStringLiteral("product-") +
                                                                       QString::fromStdString(entries.front().id().text()));
                                }
                            } else {
                                row = sidebar->findChild<QWidget*>(targets[index]);
                            }
                            if (!row) {
                                // Nothing to click yet (no product row before the portfolio is read): not a click.
                                waiting = false;
                                return;
                            }
                            watch.pending = PaintWatch::Click{posted, nullptr, false, targets[index]};
                            QTest::mouseClick(row, Qt::LeftButton);
                            watch.pending->screen = target->currentScreen();
                            watch.pending->handled = true;
                            target->currentScreen()->update();
                        },
                        Qt::QueuedConnection);
                }
                std::this_thread::sleep_for(clickEvery);
            }
        });
        // Answered clicks free the clicker for the next one.
        QTimer poll;
        poll.setInterval(1);
        std::size_t seen = 0;
        // The poll also finds the GUI thread's holds: a gap between two of its turns. Listed with the clicks, with
        // the moment it ended on the monotonic clock, to be matched with a profile taken on that clock
        // (perf record -k CLOCK_MONOTONIC).
        const bool verbose = !qEnvironmentVariableIsEmpty("BW_BENCH_VERBOSE");
        Clock::time_point lastTurn = Clock::now();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            if (verbose && msBetween(lastTurn, now) > answeredWithinMs) {
                std::fprintf(stderr, "hold of %.0f ms ended %.0f ms after the window showed (monotonic %.6f s)\n",
                             msBetween(lastTurn, now), msBetween(shown, now),
                             std::chrono::duration<double>(now.time_since_epoch()).count());
            }
            lastTurn = now;
            if (watch.answers.size() != seen) {
                seen = watch.answers.size();
                waiting = false;
            }
            if (!started && model->passScheduler()) started = Clock::now();
            if (!listed && !model->entries().empty()) listed = Clock::now();
        });
        poll.start();
        QEventLoop probing;
        QTimer::singleShot(static_cast<int>(probeSeconds * 1000), &probing, &QEventLoop::quit);
        probing.exec();
        const Clock::time_point ended = Clock::now();
        stop = true;
        clicker.join();
        // The memory after the start: once its work ended (its last step gives freed memory back).
        if (!started) {
            QEventLoop ending;
            QTimer::singleShot(startEndWaitMs, &ending, &QEventLoop::quit);
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &ending, [&] {
                if (started) ending.quit();
            });
            check.start(10);
            ending.exec();
        }
        residentAfterStart = started ? megabytes(benchsupport::residentBytes()) : -1;
        residentPeak = megabytes(benchsupport::residentPeak());
        poll.stop();
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&watch);

        // Usable from the end of the last click answered late.
        double usable = 0;
        bool first = true;
        worstLate = 0;
        for (const auto& [posted, after, name] : watch.answers) {
            const double at = msBetween(shown, posted);
            if (verbose) std::fprintf(stderr, "click %s at %.0f ms answered after %.0f ms\n", qPrintable(name), at, after);
            if (first) firstClick = at + after;
            first = false;
            if (after > answeredWithinMs) usable = std::max(usable, at + after);
            if (at > 500.0) worstLate = std::max(worstLate, after);
        }
        // A click still waiting at the end was never answered.
        if (watch.pending) usable = std::max(usable, msBetween(shown, ended));
        clicks = static_cast<double>(watch.answers.size());
        listedAt = listed ? msBetween(shown, *listed) : -1;
        loadedAt = loaded ? msBetween(shown, *loaded) : -1;
        startedAt = started ? msBetween(shown, *started) : -1;
        state.SetIterationTime(usable / 1000.0);
        if (model->entries().size() != f.productCount) state.SkipWithError("the portfolio did not load");
        previous = std::move(app);
    }
    previous.reset();
    state.counters["firstClickAnswered_ms"] = firstClick;
    state.counters["slowestAnswerAfter500ms_ms"] = worstLate;
    state.counters["productsListed_ms"] = listedAt;
    state.counters["firstReloadEnded_ms"] = loadedAt;
    state.counters["startWorkEnded_ms"] = startedAt;
    state.counters["clicks"] = clicks;
    state.counters["usableFloor_ms"] = usableWithinMs;
    state.counters["slowestAnswerFloor_ms"] = answeredWithinMs;
    state.counters["residentAfterStart_MB"] = residentAfterStart;
    state.counters["residentAfterStartFloor_MB"] = residentFloorMB(f.productCount);
    state.counters["residentPeak_MB"] = residentPeak;
    state.counters["residentPeakFloor_MB"] = peakFloorMB;
}
BENCHMARK(BM_StartToUsableWindow)->Arg(50)->Arg(200)->Arg(800)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace bw
