#pragma once

// What the model's periodic work and its run notices take from the desktop: the scheduler that repeats the
// background pass, and the notifier that shows a notice outside the window. Tests put in their own.

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace bw {

// Repeats a piece of work with a pause between two passes. The work is handed a completion function and
// calls it when the pass has ended; the next pass is planned only then, so passes never overlap. Lives on
// the GUI thread.
class PassScheduler {
public:
    using Completion = std::function<void()>;
    using Work = std::function<void(Completion)>;

    virtual ~PassScheduler() = default;
    // Starts the repetition; called once.
    virtual void schedule(Work work) = 0;
};

// The application's scheduler: a coarse single-shot timer of 900 seconds, armed again when a pass reports
// it has ended. Its timer belongs to `owner`.
std::unique_ptr<PassScheduler> makeTimerPassScheduler(QObject* owner);

// Shows a notice outside the window (the desktop's notifications). Called on the GUI thread; never fails.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(const std::string& title, const std::string& body) = 0;
};

// The application's notifier until the tray has its own: notices go to the log.
std::shared_ptr<Notifier> makeLogNotifier();

} // namespace bw
