// The brief page over a lineage of three versions of a long brief (about 200 KB of Markdown each: headings,
// lists, hundreds of evidence markers, sixty quoted excerpts), on the offscreen platform at a window's size:
// opening the page until the brief is shown and drawn, switching to another version until that one is shown,
// and a reload of the briefs that changes nothing.
//
// CPU time is the GUI thread's. Real time runs until the brief is fully shown (it includes waiting for work
// the page hands to other threads). The counter stallMs is the longest the GUI thread went without returning
// to its event loop during one iteration: the longest one piece of work (the page's constructor, one event or
// one timer) held the window, which is what a person feels as the window hanging. markdownKB is the size of
// the shown brief's Markdown.
#include "AppBenchSupport.h"
#include "app/kit/Screen.h"
#include "app/tests/LongBrief.h"
#include "app/views/brief/BriefView.h"
#include "app/views/brief/EvidenceViews.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace bw {
namespace {

// Times every event the GUI thread handles from its event loop (not the events sent from inside them).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        longest_ = std::max(longest_, clock.nsecsElapsed());
        --depth_;
        return handled;
    }
    // Some other piece of work run from the event loop's level, timed as one.
    template <class Work>
    void timed(Work&& work) {
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        work();
        longest_ = std::max(longest_, clock.nsecsElapsed());
        --depth_;
    }
    void resetLongest() { longest_ = 0; }
    double longestMs() const { return double(longest_) / 1e6; }

private:
    int depth_ = 0;
    qint64 longest_ = 0;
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

} // namespace
} // namespace bw
