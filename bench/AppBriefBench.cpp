// The brief page over a lineage of three versions of a long brief (about 200 KB of Markdown each: headings,
// lists, hundreds of evidence markers, sixty quoted excerpts), on the offscreen platform at a window's size:
// opening the page until the brief is shown and drawn, switching to another version until that one is shown,
// and a reload of the briefs that changes nothing.
//
// Then briefs an AI wrote while quoting hostile outside text: the Problem section holds one shape (runs of code
// spans, of emphasis, plain words, one giant line, deeply nested lists or quotes, many tiny paragraphs) at 1 KB to
// 10 MB, opened once until the whole text is shown (shownMs), then the window made narrower than the sections
// card until every text is laid out at its new width (resizedMs); and quitting while such a brief is still being
// prepared (the page destroyed, then the global thread pool waited for, as the application's exit does).
//
// And how long the preparation of a brief's texts takes until it hands its first batch, the first text the page can
// show (firstBatchMs), and until it has handed them all (allMs): for the long brief and for each hostile shape at
// 10 MB, on the thread that runs the benchmark.
//
// CPU time is the GUI thread's. Real time runs until the brief is fully shown (it includes waiting for work
// the page hands to other threads). The counter stallMs is the longest the GUI thread went without returning
// to its event loop during one iteration: the longest one piece of work (the page's constructor, one event or
// one timer) held the window, which is what a person feels as the window hanging; stallCpuMs is the same
// in the GUI thread's CPU time, which other work on a busy machine does not stretch. markdownKB is the size of
// the shown brief's Markdown; shown is 0 when a hostile brief was not shown within the deadline. For the hostile
// briefs, resizeStallMs and resizeStallCpuMs are the same as stallMs and stallCpuMs for the resize, closeMs is
// the longest that closing the page that shows the whole brief held the GUI thread (destroying the page, or one
// step of deleting its texts after it), and closedMs how long until every text was deleted. BW_BENCH_VERBOSE lists every
// piece of work that held the GUI thread 30 ms or more, with the class of the object its event went to.
#include "AppBenchSupport.h"
#include "app/kit/Screen.h"
#include "app/model/BackgroundPools.h"
#include "app/tests/LongBrief.h"
#include "app/views/brief/BriefView.h"
#include "app/views/brief/EvidenceViews.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace bw {
namespace {

// Times every event the GUI thread handles from its event loop (not the events sent from inside them), in real
// time and in the GUI thread's CPU time (which a busy machine does not stretch).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        // Events of objects on other threads (documents built on a worker) hold no window, and the count of
        // nested events is the GUI thread's alone.
        if (depth_ > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        bool handled = false;
        const int type = event->type();
        timed([&] { handled = QApplication::notify(receiver, event); });
        if (verbose_ && last_ >= verboseFrom)
            report(("event " + std::to_string(type) + " to " + receiver->metaObject()->className()).c_str());
        return handled;
    }
    // Some other piece of work run from the event loop's level, timed as one.
    template <class Work>
    void timed(Work&& work) {
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = threadCpuNs();
        work();
        last_ = clock.nsecsElapsed();
        lastCpu_ = threadCpuNs() - cpu;
        longest_ = std::max(longest_, last_);
        longestCpu_ = std::max(longestCpu_, lastCpu_);
        --depth_;
    }
    // Some other piece of work, named when it held the GUI thread long.
    template <class Work>
    void timed(const char* what, Work&& work) {
        timed(std::forward<Work>(work));
        if (verbose_ && last_ >= verboseFrom) report(what);
    }
    void resetLongest() { longest_ = longestCpu_ = 0; }
    double longestMs() const { return double(longest_) / 1e6; }
    double longestCpuMs() const { return double(longestCpu_) / 1e6; }

private:
    void report(const char* what) const {
        std::fprintf(stderr, "%.1f ms (%.1f ms CPU): %s\n", double(last_) / 1e6, double(lastCpu_) / 1e6, what);
    }
    static qint64 threadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    // BW_BENCH_VERBOSE lists every event that held the GUI thread this long, with its receiver's class.
    static constexpr qint64 verboseFrom = 30'000'000;
    const bool verbose_ = !qEnvironmentVariableIsEmpty("BW_BENCH_VERBOSE");
    int depth_ = 0;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

TimedApplication& application() { return benchsupport::application<TimedApplication>("bench_AppBriefBench"); }

struct Fixture : benchsupport::TemporaryPortfolio {
    Uuid lineage = Uuid::random();
    double markdownKB = 0;

    Fixture() {
        application();
        openStore();
        const Date now = systemClock()();
        const Uuid product = testsupport::addProductWithRecords(*store, "Tidewater", now);
        for (std::int64_t version = 1; version <= 3; ++version) {
            const DesignBrief brief =
                testsupport::longBrief(lineage, version, product, now - std::chrono::minutes(10 - version));
            markdownKB = double(brief.markdown().size()) / 1024.0;
            store->saveBrief(brief);
        }
        loadModel(benchsupport::environmentIn(folder.path()));
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// True once every section of the shown version is on the page: its goal text and its first excerpt.
bool showsBrief(const BriefView& view) {
    const std::optional<DesignBrief> brief = view.shownBrief();
    if (!brief || !brief->excerpts) return false;
    const QWidget* goal = view.findChild<QWidget*>(QStringLiteral("Goal"));
    const MarkdownText* text = goal ? goal->findChild<MarkdownText*>() : nullptr;
    const EvidenceBox* box = view.excerptList()->boxFor(QStringLiteral("E1"));
    return text && text->markdown() == QString::fromStdString(brief->content.goal) &&
           !text->document()->isEmpty() && box && box->excerpt() == brief->excerpts->front();
}

// Runs the event loop until the shown version is on the page and laid out, then draws the visible part once
// as the window system would.
void untilShown(BriefView& view, QImage& frame) {
    TimedApplication& app = application();
    for (int round = 0; round < 100000 && !showsBrief(view); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!showsBrief(view)) std::this_thread::yield();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app.timed([&] { view.render(&frame); });
}

void BM_BriefOpen(benchmark::State& state) {
    Fixture& f = fixture();
    TimedApplication& app = application();
    QImage frame(QSize(1180, 900), QImage::Format_ARGB32_Premultiplied);
    double longest = 0;
    for (auto _ : state) {
        app.resetLongest();
        std::unique_ptr<BriefView> view;
        app.timed([&] {
            view = std::make_unique<BriefView>(*f.model, f.lineage);
            view->resize(frame.size());
            view->show();
        });
        untilShown(*view, frame);
        longest = std::max(longest, app.longestMs());
        if (!showsBrief(*view) || view->shownBrief()->version != 3) state.SkipWithError("the brief was not shown");
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["stallMs"] = longest;
    state.counters["markdownKB"] = f.markdownKB;
}
BENCHMARK(BM_BriefOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picker goes from version 3 to 2, 1, 3, ...
void BM_BriefSwitchVersion(benchmark::State& state) {
    Fixture& f = fixture();
    TimedApplication& app = application();
    QImage frame(QSize(1180, 900), QImage::Format_ARGB32_Premultiplied);
    BriefView view(*f.model, f.lineage);
    view.resize(frame.size());
    view.show();
    untilShown(view, frame);
    double longest = 0;
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % 3;
        app.resetLongest();
        app.timed([&] {
            view.versionPicker()->setCurrentIndex(index);
            emit view.versionPicker()->activated(index);
        });
        untilShown(view, frame);
        longest = std::max(longest, app.longestMs());
        if (!showsBrief(view) || view.shownBrief()->version != 3 - index) state.SkipWithError("the version was not shown");
    }
    state.counters["stallMs"] = longest;
    state.counters["markdownKB"] = f.markdownKB;
}
BENCHMARK(BM_BriefSwitchVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model says its briefs changed, and none did.
void BM_BriefReloadUnchanged(benchmark::State& state) {
    Fixture& f = fixture();
    TimedApplication& app = application();
    QImage frame(QSize(1180, 900), QImage::Format_ARGB32_Premultiplied);
    BriefView view(*f.model, f.lineage);
    view.resize(frame.size());
    view.show();
    untilShown(view, frame);
    double longest = 0;
    for (auto _ : state) {
        app.resetLongest();
        app.timed([&] { emit f.model->briefsChanged(); });
        untilShown(view, frame);
        longest = std::max(longest, app.longestMs());
    }
    state.counters["stallMs"] = longest;
    state.counters["markdownKB"] = f.markdownKB;
}
BENCHMARK(BM_BriefReloadUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class Hostile { backticks, stars, underscores, words, giantLine, nestedLists, nestedQuotes, tinyParagraphs };

// `size` bytes of one hostile shape.
std::string hostileText(Hostile shape, std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    testsupport::long_brief_detail::Words words(7);
    int line = 0;
    while (text.size() < size) {
        switch (shape) {
        case Hostile::backticks: text += "`a "; break;
        case Hostile::stars: text += "*a"; break;
        case Hostile::underscores: text += "_a"; break;
        case Hostile::words: text += words.sentence(12) + (++line % 8 == 0 ? "\n\n" : " "); break;
        case Hostile::giantLine: text += words.sentence(12) + " "; break;
        case Hostile::nestedLists: text += std::string(std::size_t(2 * (line++ % 40)), ' ') + "- " + words.sentence(4) + "\n"; break;
        case Hostile::nestedQuotes: text += std::string(std::size_t(1 + line++ % 40), '>') + " " + words.sentence(4) + "\n"; break;
        case Hostile::tinyParagraphs: text += "a\n\n"; break;
        }
    }
    return text;
}

struct HostileFixture : benchsupport::TemporaryPortfolio {
    Uuid lineage = Uuid::random();

    HostileFixture(Hostile shape, std::size_t size) {
        application();
        openStore();
        const Date now = systemClock()();
        const Uuid product = testsupport::addProductWithRecords(*store, "Tidewater", now);
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = lineage;
        brief.version = 1;
        brief.productID = product;
        brief.productName = "Tidewater";
        brief.recommendationTitles = {"Dependable offline sync"};
        brief.content.title = "A brief that quotes hostile text";
        brief.content.problem = hostileText(shape, size);
        brief.content.goal = "Keep the window responsive.";
        brief.content.requirements = {"Show the brief.", "Quit promptly."};
        brief.labelling = EvidenceLabelling::on;
        brief.createdAt = now;
        store->saveBrief(brief);
        loadModel(benchsupport::environmentIn(folder.path()));
    }
};

// True once the page has prepared the brief and shows its Problem text.
bool showsProblem(const BriefView& view) {
    if (view.isPreparing()) return false;
    const QWidget* problem = view.findChild<QWidget*>(QStringLiteral("Problem or opportunity"));
    const MarkdownText* text = problem ? problem->findChild<MarkdownText*>() : nullptr;
    return text && !text->document()->isEmpty();
}

// The page gets this long to show a hostile brief.
constexpr std::chrono::seconds hostileDeadline{300};

// Runs the event loop until the page has shown all of its texts, or the deadline passed; true when shown.
bool untilProblemShown(BriefView& view) {
    QElapsedTimer clock;
    clock.start();
    while (!showsProblem(view) && clock.elapsed() < std::chrono::milliseconds(hostileDeadline).count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!showsProblem(view)) std::this_thread::yield();
    }
    return showsProblem(view);
}

void BM_BriefHostileOpen(benchmark::State& state) {
    const auto shape = Hostile(state.range(0));
    const std::size_t size = std::size_t(state.range(1)) * 1024;
    HostileFixture f(shape, size);
    TimedApplication& app = application();
    QImage frame(QSize(1180, 900), QImage::Format_ARGB32_Premultiplied);
    double longest = 0;
    double longestCpu = 0;
    double shownMs = 0;
    double resizeLongest = 0;
    double resizeLongestCpu = 0;
    double resizedMs = 0;
    double closeMs = 0;
    double closedMs = 0;
    bool shown = false;
    for (auto _ : state) {
        app.resetLongest();
        std::unique_ptr<BriefView> view;
        QElapsedTimer clock;
        clock.start();
        app.timed("opening the page", [&] {
            view = std::make_unique<BriefView>(*f.model, f.lineage);
            view->resize(frame.size());
            view->show();
        });
        shown = untilProblemShown(*view);
        if (shown) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            app.timed("drawing the page", [&] { view->render(&frame); });
        }
        shownMs = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, app.longestMs());
        longestCpu = std::max(longestCpu, app.longestCpuMs());
        // The window made narrower than the card: every text gets another width.
        if (shown) {
            app.resetLongest();
            clock.restart();
            app.timed("resizing the window", [&] { view->resize(QSize(700, frame.height())); });
            shown = untilProblemShown(*view);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            app.timed("drawing the page", [&] { view->render(&frame); });
            resizedMs = double(clock.nsecsElapsed()) / 1e6;
            resizeLongest = std::max(resizeLongest, app.longestMs());
            resizeLongestCpu = std::max(resizeLongestCpu, app.longestCpuMs());
        }
        state.PauseTiming();
        // Closing holds the GUI thread while the page is destroyed, and for each step of deleting its texts after.
        app.resetLongest();
        clock.restart();
        app.timed("closing the page", [&] { view.reset(); });
        while (pendingBriefTextDisposals() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
        closedMs = double(clock.nsecsElapsed()) / 1e6;
        closeMs = app.longestMs();
        preparationPool().waitForDone(int(std::chrono::milliseconds(hostileDeadline).count()));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["closeMs"] = closeMs;
    state.counters["closedMs"] = closedMs;
    state.counters["stallMs"] = longest;
    state.counters["stallCpuMs"] = longestCpu;
    state.counters["shownMs"] = shownMs;
    state.counters["resizeStallMs"] = resizeLongest;
    state.counters["resizeStallCpuMs"] = resizeLongestCpu;
    state.counters["resizedMs"] = resizedMs;
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["markdownKB"] = double(size) / 1024.0;
}
void hostileShapes(benchmark::internal::Benchmark* bench) {
    for (int shape = 0; shape <= int(Hostile::tinyParagraphs); ++shape) {
        for (int kb : {1, 16, 200, 1024, 4096, 10240}) bench->Args({shape, kb});
    }
}
BENCHMARK(BM_BriefHostileOpen)->Apply(hostileShapes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The texts of the page's brief prepared as the page prepares them: the time until the first batch, and until the
// last. range(0): a hostile shape, or -1 for the long brief.
void BM_BriefFirstBatch(benchmark::State& state) {
    std::unique_ptr<HostileFixture> hostile;
    if (state.range(0) >= 0) hostile = std::make_unique<HostileFixture>(Hostile(state.range(0)), std::size_t(10240) * 1024);
    AppModel& model = hostile ? *hostile->model : *fixture().model;
    const Uuid lineage = hostile ? hostile->lineage : fixture().lineage;
    // The texts the page asks for, prepared here as its worker prepares them, with nothing else at work.
    auto view = std::make_unique<BriefView>(model, lineage);
    const std::vector<BriefSectionText> texts = view->wantedTexts();
    const Uuid briefID = view->shownBrief()->id;
    view.reset();
    preparationPool().waitForDone(int(std::chrono::milliseconds(hostileDeadline).count()));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    double first = 0;
    double all = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bool handed = false;
        prepareBriefTexts(briefID, 1, texts, kit::kitFont(14), {}, [&](std::shared_ptr<PreparedBriefTexts> batch) {
            if (!std::exchange(handed, true)) first = double(clock.nsecsElapsed()) / 1e6;
            state.PauseTiming();
            batch.reset();
            state.ResumeTiming();
        });
        all = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["firstBatchMs"] = first;
    state.counters["allMs"] = all;
}
BENCHMARK(BM_BriefFirstBatch)->Arg(-1)->DenseRange(0, int(Hostile::tinyParagraphs))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page is destroyed while a 10 MB brief of code-span runs is still being prepared; quitMs is how long the
// destruction and the wait for the global thread pool (what the application's exit waits for) took.
void BM_BriefQuitWhilePreparing(benchmark::State& state) {
    HostileFixture f(Hostile::backticks, std::size_t(state.range(0)) * 1024);
    TimedApplication& app = application();
    double quit = 0;
    for (auto _ : state) {
        auto view = std::make_unique<BriefView>(*f.model, f.lineage);
        view->resize(1180, 900);
        view->show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QElapsedTimer clock;
        clock.start();
        app.timed([&] { view.reset(); });
        preparationPool().waitForDone(int(std::chrono::milliseconds(hostileDeadline).count()));
        quit = std::max(quit, double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["quitMs"] = quit;
}
BENCHMARK(BM_BriefQuitWhilePreparing)->Arg(200)->Arg(10240)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace bw

