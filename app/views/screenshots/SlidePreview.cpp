/*
 * Draws slides on worker threads and brings the results back to the thread that owns the renderer.
 * start() moves the job's copies into a pool task, which calls renderSlide, then slideWarnings,
 * and posts each result with a queued call. Two guards deal with replaced jobs: the stop source
 * ends the work between drawings, and generation_ rejects results that were already queued. An
 * event-loop timer for the workspace's delays closes the file.
 */
#include "app/views/screenshots/SlidePreview.h"

#include "evolution/ScreenshotExport.h"
#include "evolution/ScreenshotRenderer.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace bw::screenshot_workspace {

SlideWarnings slideWarnings(const ScreenshotSet& set, const std::vector<ScreenshotRule>& rules,
                            const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                            const SlideWording& wording, std::stop_token stop) {
    SlideWarnings warnings;
    // The first rule that shows text stands for all of them in the wording check, so a slide going
    // to three such rules lists a wording problem once, not three times.
    const auto withText = std::find_if(rules.begin(), rules.end(), [](const ScreenshotRule& rule) { return !rule.plainScreen; });
    for (std::size_t index = 0; index < set.slides.size(); ++index) {
        const ScreenshotSlide& slide = set.slides[index];
        for (const ScreenshotRule& rule : rules) {
            if (rule.plainScreen) continue;
            // Asked before each drawing, as a drawing under way is not interrupted. The partial
            // map returned here is not delivered by start(), which looks at the same stop token
            // afterwards.
            if (stop.stop_requested()) return warnings;
            try {
                const PreparedOutput output = ScreenshotSetExporter::prepareOutput(slide, set, index, rule, screens, library);
                const RenderedSlide rendered = ScreenshotRenderer::render(output.artwork, output.size.width, output.size.height);
                if (rendered.textOverflows) warnings[slide.id].push_back("Shorten text for " + rule.name);
            } catch (const std::exception&) {
                // A slide that cannot be drawn for the rule gives no warning.
            }
        }
        if (withText == rules.end()) continue;
        // The same words break the same rules on every size that shows them.
        for (std::string& problem : ScreenshotSetExporter::wordingProblems(slide, *withText, wording))
            warnings[slide.id].push_back(std::move(problem));
    }
    return warnings;
}

QImage renderSlide(const ScreenshotSet& set, std::size_t index, const ScreenshotRule& rule,
                   const std::vector<ScreenCapture>& screens, const ScreenLibrary& library) {
    if (index >= set.slides.size()) return {};
    try {
        const PreparedOutput output = ScreenshotSetExporter::prepareOutput(set.slides[index], set, index, rule, screens, library);
        return ScreenshotRenderer::render(output.artwork, output.size.width, output.size.height).image;
    } catch (const std::exception&) {
        return {};
    }
}

PreviewRenderer::PreviewRenderer(QObject* parent) : QObject(parent) {
    // Two workers: a new job can start while a stopped one finishes the drawing it is in.
    pool_.setMaxThreadCount(2);
}

PreviewRenderer::~PreviewRenderer() {
    // The stop request comes first so that the wait is short. The wait is needed because the tasks
    // post to this object through a captured pointer.
    stop();
    pool_.waitForDone();
}

void PreviewRenderer::stop() {
    if (current_) current_->request_stop();
    current_.reset();
    // A result may already sit in the event queue when the stop request comes; the new number
    // makes its check against generation_ fail.
    ++generation_;
}

void PreviewRenderer::start(PreviewJob job, std::function<void(QImage)> preview,
                            std::function<void(SlideWarnings)> warnings) {
    stop();
    auto source = std::make_shared<std::stop_source>();
    current_ = source;
    const std::uint64_t generation = generation_;
    // Taken back in the queued warnings call, which is posted for stopped jobs too, so isBusy()
    // also covers stopped jobs that have not reported yet.
    ++pending_;
    pool_.start([this, job = std::move(job), source, generation, preview = std::move(preview),
                 warnings = std::move(warnings)]() mutable {
        const std::stop_token stop = source->get_token();
        QImage image;
        if (!stop.stop_requested()) image = renderSlide(job.set, job.index, job.rule, job.screens, job.library);
        QMetaObject::invokeMethod(this, [this, generation, image = std::move(image), preview] {
            if (generation == generation_ && preview) preview(image);
        }, Qt::QueuedConnection);
        SlideWarnings found;
        if (!stop.stop_requested()) found = slideWarnings(job.set, job.rules, job.screens, job.library, job.wording, stop);
        // Read after slideWarnings, since a stop in the middle of it leaves warnings for only some
        // of the slides.
        const bool complete = !stop.stop_requested();
        QMetaObject::invokeMethod(this, [this, generation, complete, found = std::move(found), warnings] {
            --pending_;
            if (complete && generation == generation_ && warnings) warnings(found);
        }, Qt::QueuedConnection);
    });
}

namespace {

class EventLoopTimer final : public DelayTimer {
public:
    EventLoopTimer() {
        timer_.setSingleShot(true);
        // onTimeout is looked up when the delay ends, so it can be set after the timer is made.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<DelayTimer> makeEventLoopTimer() { return std::make_unique<EventLoopTimer>(); }

} // namespace bw::screenshot_workspace
