#pragma once

// What the owner waits for when the window changes screens, timed the same way by every benchmark that
// switches them: from the click (the route set) through the event loop's one pass before the next frame (the
// posted events, deferred deletions among them, and the timers due by then, with the layouts they ask for) to
// the window painted once, whole, into its backing store and flushed; then the screens' deferred batches, run
// pass by pass, each pass timed (wall time) as one hold of the GUI thread. And the walk through one screen every
// benchmark makes: a first visit, the way back, a second visit, and a visit to the screen kept from earlier after
// a reload that changed one recommendation; each walk in a process of its own, its window just shown, so the
// first visit meets the caches as cold as the owner's first visit does, and the worst of the walks reported.
//
// One paint per frame, as a shown window has it: the window's own repaint of what changed, which the backing
// store does in the pass, waits until the pass is done and is then made for the whole window. The frame used to
// be the pass with that repaint in it followed by `QWidget::grab`, which paints the whole window a second time
// into a new pixmap (and first walks every widget of the window, those of hidden kept screens too, for pending
// move and resize events, which a window's repaint never does): work no window does before its frame is on
// screen. The whole window is still painted however little changed, so the figure never leaves out a part the
// window really repaints.

#include "AppBenchSupport.h"
#include "app/kit/Children.h"
#include "app/model/AppModel.h"
#include "app/model/Route.h"
#include "app/views/board/DecisionsView.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/sidebar/SidebarView.h"
#include "core/Recommendation.h"
#include "store/PortfolioStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace bw::benchsupport {

// The window's size in every switching benchmark.
inline constexpr int windowWidth = 1280;
inline constexpr int windowHeight = 820;

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// One pass of the event loop as a shown window has it before its next frame: the posted events and the timers
// due, the deletions asked for, and the layouts all that asks for.
inline void eventLoopPass() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Holds back the repaints the backing store asks a window for while it is installed on it; how many it held.
class HeldRepaints final : public QObject {
public:
    explicit HeldRepaints(QWidget& window) : window_(window) { window_.installEventFilter(this); }
    ~HeldRepaints() override { window_.removeEventFilter(this); }
    HeldRepaints(const HeldRepaints&) = delete;
    HeldRepaints& operator=(const HeldRepaints&) = delete;
    int held() const { return held_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || event->type() != QEvent::UpdateRequest) return false;
        ++held_;
        return true;
    }

private:
    QWidget& window_;
    int held_ = 0;
};

// Marks all of the window for its next repaint: the window itself, and every widget shown in it that paints all
// its pixels itself (whose earlier pixels the backing store would otherwise keep, as it does under a repaint of
// the window alone).
inline void markWholeWindow(QWidget& window) {
    window.update();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisible()) continue;
        if (widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->autoFillBackground()) widget->update();
    }
}

// `click`, the event loop's pass after it, and the window's frame painted: the ms the owner waits. The pass
// runs with the window's repaints held back; the frame is then one paint of the whole window into its backing
// store, flushed as a shown window's is. Marking the window for that paint is the measure's own work and is
// not timed.
template <class Click>
double frameMs(QWidget& window, Click&& click) {
    const Clock::time_point began = Clock::now();
    {
        const HeldRepaints held(window);
        click();
        eventLoopPass();
        benchmark::DoNotOptimize(held.held());
    }
    const double passMs = msSince(began);
    markWholeWindow(window);
    const Clock::time_point painting = Clock::now();
    window.repaint();
    return passMs + msSince(painting);
}

// Whether a screen of the window still makes its widgets in batches, or the window its screens ahead of their
// first visit or deletes those it let go.
inline bool screensBuilding(const QWidget& window) {
    if (const auto* main = dynamic_cast<const MainWindow*>(&window);
        main && (main->isPreparingScreens() || main->isRetiringScreens()))
        return true;
    const auto building = [&window]<class View>(const View*) {
        const auto views = kit::childrenOfClass<View>(window);
        return std::any_of(views.begin(), views.end(), [](const View* view) { return view->isBuilding(); });
    };
    return building(static_cast<const DecisionsView*>(nullptr)) || building(static_cast<const PortfolioView*>(nullptr)) ||
           building(static_cast<const RoadmapView*>(nullptr)) ||
           building(static_cast<const BoardLane*>(nullptr)) ||
           building(static_cast<const RecommendationsTab*>(nullptr)) ||
           building(static_cast<const SidebarView*>(nullptr));
}

// The GUI thread's processor time so far, in ms.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The passes of the event loop until the screens settled: the longest hold of the GUI thread by one of them
// (its wall time: the owner waits for the thread whatever keeps it, its own work, a lock, a read or a core
// taken by another program), and the thread's processor time in all of them, in ms.
struct Settled {
    double longestMs = 0;
    double cpuMs = 0;
};

// Runs the event loop pass by pass until no screen makes batches and a few passes in a row found nothing to
// do. Only the passes are timed, not the looks at whether the screens still build.
inline Settled settle(const QWidget& window) {
    Settled settled;
    int quiet = 0;
    const Clock::time_point began = Clock::now();
    while (quiet < 3 && msSince(began) < 20000) {
        const double cpu = threadCpuMs();
        const Clock::time_point pass = Clock::now();
        eventLoopPass();
        const double wallMs = msSince(pass);
        settled.cpuMs += threadCpuMs() - cpu;
        settled.longestMs = std::max(settled.longestMs, wallMs);
        quiet = wallMs < 0.2 && !screensBuilding(window) ? quiet + 1 : 0;
    }
    return settled;
}

// The longest pass of the event loop until the screens settled, in ms (one hold of the GUI thread between two
// frames).
inline double settleMs(const QWidget& window) { return settle(window).longestMs; }

// The recommendations the model holds that await a decision.
inline std::vector<Uuid> proposedIDs(const AppModel& model) {
    std::vector<Uuid> proposed;
    for (const Recommendation& recommendation : model.recommendations()) {
        if (recommendation.status == RecommendationStatus::proposed) proposed.push_back(recommendation.id);
    }
    return proposed;
}

// What the owner waits for on the way through one screen, in ms: its first visit, the way back to where the
// owner came from, a second visit, a visit to it kept from earlier (another screen shown meanwhile, and a
// reload brought in one accepted recommendation), and the longest pass of the event loop while any screen
// made its deferred batches after those frames or caught up with the reload.
struct VisitFigures {
    double first = 0, back = 0, second = 0, kept = 0, longestBatch = 0;
};

// One walk: a new window over `model` at `from`, settled; then `to`, back to `from`, `to` again, `from`, one
// recommendation accepted through `store` and reloaded, and `to` kept; the recommendation is put back after.
inline VisitFigures walkThrough(AppModel& model, PortfolioStore& store, const Route& from, const Route& to,
                                const Uuid& accepted) {
    VisitFigures figures;
    model.setRoute(from);
    auto window = std::make_unique<MainWindow>(model);
    window->resize(windowWidth, windowHeight);
    window->show();
    frameMs(*window, [] {});
    settleMs(*window);
    const auto visit = [&](const Route& route) {
        const double ms = frameMs(*window, [&] { model.setRoute(route); });
        figures.longestBatch = std::max(figures.longestBatch, settleMs(*window));
        return ms;
    };
    figures.first = visit(to);
    figures.back = visit(from);
    figures.second = visit(to);
    visit(from);
    store.acceptRecommendations({accepted});
    QCoro::waitFor(model.reload());
    // The kept screens that fell behind with the reload are caught up in these passes.
    figures.longestBatch = std::max(figures.longestBatch, settleMs(*window));
    figures.kept = visit(to);
    store.restoreRecommendation(accepted);
    QCoro::waitFor(model.reload());
    settleMs(*window);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return figures;
}

// The environment variables of a walk run in a process of its own: the database to open, and the walk's number.
inline constexpr const char* freshDatabaseVariable = "BW_BENCH_FRESH_DATABASE";
inline constexpr const char* freshWalkVariable = "BW_BENCH_FRESH_WALK";

// Whether this process is one started to run one walk.
inline bool runsOneWalk() { return !qEnvironmentVariableIsEmpty(freshWalkVariable); }

// The figures a walk's process prints, and the line they are read back from.
inline constexpr const char* walkLineTag = "bw-walk";

// One walk in a process of its own, as the owner meets the screen: the program starts again with only this
// benchmark (`filter`), over `database`, where it opens the store, makes the model and the window, runs walk
// number `walk` and prints its figures. Nothing is warm from an earlier walk: not the fonts and their glyphs,
// not the style's caches, not the screens' classes.
inline std::optional<VisitFigures> walkInFreshProcess(const QString& filter, const std::string& database, int walk) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(freshDatabaseVariable), QString::fromStdString(database));
    environment.insert(QString::fromLatin1(freshWalkVariable), QString::number(walk));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_filter=") + filter});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) return std::nullopt;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        VisitFigures figures;
        if (std::sscanf(line.constData(), "bw-walk %lf %lf %lf %lf %lf", &figures.first, &figures.back,
                        &figures.second, &figures.kept, &figures.longestBatch) == 5) {
            return figures;
        }
    }
    return std::nullopt;
}

// The benchmark's exact filter: its name and arguments, as the library names it (`names` the arguments'
// names, in order).
inline QString exactFilter(const benchmark::State& state, const char* function, std::initializer_list<const char*> names) {
    QString filter = QStringLiteral("^") + QString::fromLatin1(function);
    std::size_t index = 0;
    for (const char* name : names) {
        filter += QStringLiteral("/%1:%2").arg(QString::fromLatin1(name)).arg(state.range(index++));
    }
    return filter + QStringLiteral("/");
}

// Runs walks for the benchmark, each in a fresh process (walkInFreshProcess) over the fixture's `database`:
// the time of each iteration is its slowest frame; the counters give the worst of the walks for each frame and
// for the longest batch. In the process started for one walk, runs that walk, prints its figures and ends.
template <class Walk>
void reportWalks(benchmark::State& state, const QString& filter, const std::string& database, Walk&& walk) {
    if (runsOneWalk()) {
        const VisitFigures figures = walk(qEnvironmentVariableIntValue(freshWalkVariable));
        std::printf("%s %.3f %.3f %.3f %.3f %.3f\n", walkLineTag, figures.first, figures.back, figures.second,
                    figures.kept, figures.longestBatch);
        std::fflush(stdout);
        std::_Exit(0);
    }
    VisitFigures worst;
    int walks = 0;
    for (auto _ : state) {
        const std::optional<VisitFigures> figures = walkInFreshProcess(filter, database, walks);
        if (!figures) {
            state.SkipWithError("a walk's process failed");
            return;
        }
        state.SetIterationTime(std::max({figures->first, figures->back, figures->second, figures->kept}) / 1000.0);
        worst.first = std::max(worst.first, figures->first);
        worst.back = std::max(worst.back, figures->back);
        worst.second = std::max(worst.second, figures->second);
        worst.kept = std::max(worst.kept, figures->kept);
        worst.longestBatch = std::max(worst.longestBatch, figures->longestBatch);
        ++walks;
    }
    if (walks == 0) return;
    state.counters["first_ms"] = worst.first;
    state.counters["back_ms"] = worst.back;
    state.counters["second_ms"] = worst.second;
    state.counters["kept_ms"] = worst.kept;
    state.counters["batch_max_ms"] = worst.longestBatch;
    state.counters["frame_max_ms"] = std::max({worst.first, worst.back, worst.second, worst.kept});
}

// The arguments of a walking benchmark: 50, 200 and 800 products, all awaiting a decision (0) or a year of
// decisions (1).
inline void walkedPortfolios(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"products", "decided"});
    for (int decided : {0, 1}) {
        for (int products : {50, 200, 800}) benchmark->Args({products, decided});
    }
}

// A year of history over `products` products, all awaiting a decision or decided, loaded into a model. In a
// process started for one walk, the store is the one the benchmark's own process wrote.
struct YearPortfolio : TemporaryPortfolio {
    std::vector<Uuid> proposed;

    YearPortfolio(int products, bool decided) {
        application("bench_App");
        if (runsOneWalk()) {
            store = PortfolioStore::open(qEnvironmentVariable(freshDatabaseVariable).toStdString());
        } else {
            openStore();
            testsupport::addProductsWithRecords(*store, products, systemClock()(),
                                                decided ? testsupport::yearOfDecisions
                                                        : testsupport::yearAwaitingDecisions);
        }
        loadModel(environmentIn(folder.path()));
        proposed = proposedIDs(*model);
    }
    // The store's file.
    std::string database() const { return path(QStringLiteral("portfolio.sqlite")); }
};

inline YearPortfolio& yearPortfolio(const benchmark::State& state) {
    return sharedFixture<YearPortfolio>(static_cast<int>(state.range(0)), state.range(1) != 0);
}

} // namespace bw::benchsupport
