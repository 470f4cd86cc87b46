#pragma once

// The preview of the selected slide and the text-fit warnings of every slide, drawn by the slide renderer
// (the same drawing the export writes) on a worker thread. A newer job stops the one under way between two
// drawings and its results are dropped, so typing never waits for a stale rendering.

#include "app/views/screenshots/WorkspaceValues.h"
#include "evolution/ScreenshotStory.h"
#include "store/ScreenLibrary.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace bw::screenshot_workspace {

// "Shorten text for <rule name>" for each rule with text on which the slide's text overflows; rules for
// plain screens and slides or rules that cannot be drawn give none. Then, when some rule shows text, what
// the slide's words break of the wording rules, as the export check finds it. Ends early, with what it
// has, when `stop` is requested.
SlideWarnings slideWarnings(const ScreenshotSet& set, const std::vector<ScreenshotRule>& rules,
                            const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                            const SlideWording& wording, std::stop_token stop = {});
// The slide at `index` drawn for the rule at its output size; a null image when it cannot be drawn.
QImage renderSlide(const ScreenshotSet& set, std::size_t index, const ScreenshotRule& rule,
                   const std::vector<ScreenCapture>& screens, const ScreenLibrary& library);

// What one refresh draws, on copies.
struct PreviewJob {
    ScreenshotSet set;
    std::size_t index = 0;
    ScreenshotRule rule;
    std::vector<ScreenshotRule> rules;
    std::vector<ScreenCapture> screens;
    ScreenLibrary library{std::filesystem::path()};
    SlideWording wording{std::set<std::string>{}};
};

class PreviewRenderer final : public QObject {
public:
    explicit PreviewRenderer(QObject* parent = nullptr);
    ~PreviewRenderer() override;

    // Stops the job under way and starts this one: the preview is drawn first and handed to `preview`, then
    // the warnings to `warnings`; both run on this object's thread, and never for a job that was stopped.
    void start(PreviewJob job, std::function<void(QImage)> preview, std::function<void(SlideWarnings)> warnings);
    // Stops the job under way; nothing more of it is delivered.
    void stop();
    // A job is being drawn or its results are still on their way.
    bool isBusy() const { return pending_ > 0; }
    // Waits until the workers are idle (results may still be queued to this thread).
    void waitForWorkers() { pool_.waitForDone(); }

private:
    QThreadPool pool_;
    std::shared_ptr<std::stop_source> current_;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
};

// A single-shot timer the workspace waits with; restarting it moves its end. Tests give their own.
class DelayTimer {
public:
    virtual ~DelayTimer() = default;
    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Called when the delay ends.
    std::function<void()> onTimeout;
};

using DelayTimerMaker = std::function<std::unique_ptr<DelayTimer>()>;
// Timers on the event loop's clock.
std::unique_ptr<DelayTimer> makeEventLoopTimer();

} // namespace bw::screenshot_workspace
