#pragma once

#include "capture/ScreenImage.h"
#include "core/ScreenCapture.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace bw {

class Browser;
class BlankPage;

// What page capture keeps of a web page.
struct CapturedPage {
    // The address the page showed at the end; the requested one when the browser reports none.
    std::string finalURL;
    // The document title, trimmed and cut to its first titleLimit characters; empty when there is none.
    std::string title;
    // The rendered body text, cut to 8000 UTF-16 code units, white space collapsed.
    std::string text;
    // The targets of the first 400 anchors with an href, in document order, as absolute addresses; duplicates
    // kept, addresses that do not parse dropped.
    std::vector<std::string> links;
    // The top of the page, one pixel per point: 390 or 1440 pixels wide, at most 1560 tall.
    EncodedScreen screen;

    // The most characters (user-perceived) of a title that are kept.
    static constexpr std::size_t titleLimit = 300;

    bool operator==(const CapturedPage&) const = default;
};

// One capture asked of a batch.
struct CaptureRequest {
    std::string address;
    CaptureViewport viewport;

    bool operator==(const CaptureRequest&) const = default;
};

// What one capture of a batch gave: its page, or what it threw.
class CaptureOutcome {
public:
    explicit CaptureOutcome(CapturedPage page) : value_(std::move(page)) {}
    // `failure` is never empty.
    explicit CaptureOutcome(std::exception_ptr failure);

    bool succeeded() const { return std::holds_alternative<CapturedPage>(value_); }
    // The page; throws what the capture threw when it failed.
    const CapturedPage& page() const;
    CapturedPage takePage();
    // What the capture threw; empty when it succeeded.
    std::exception_ptr failure() const;

private:
    std::variant<CapturedPage, std::exception_ptr> value_;
};

// Captures one web address at a phone or desktop viewport.
class PageCapturing {
public:
    virtual ~PageCapturing() = default;
    // Throws CaptureError, BrowserError (the browser failed), DecodingError (the page's facts did not read)
    // and CaptureCancelled (stop was asked during a wait).
    virtual CapturedPage capture(const std::string& address, CaptureViewport viewport, std::stop_token stop) const = 0;

    // A capturer for one pass of captures, which may keep what it starts (a browser) from one capture to the
    // next until it goes. By default each capture goes to this capturer, which must
    // outlive the pass.
    virtual std::unique_ptr<const PageCapturing> pass() const;

    // Captures every request and gives each one's outcome in the order asked; one capture's failure is its
    // own and the others go on. By default one after the other; a capturer may make several at once.
    virtual std::vector<CaptureOutcome> captureAll(const std::vector<CaptureRequest>& requests,
                                                   std::stop_token stop) const;
};

// The fixed waits and limits of a capture.
struct CaptureTimings {
    // From the start of the load: with no navigation committed the capture times out; with one committed it
    // goes on with the page as it is.
    std::chrono::milliseconds loadLimit{30'000};
    // After the load, before the page is read.
    std::chrono::milliseconds settle{1'500};
    // After each scroll, and after finishing the page's animations.
    std::chrono::milliseconds afterScroll{600};
    std::chrono::milliseconds afterAnimations{200};
    // The longest the browser may take to answer one command.
    std::chrono::milliseconds commandLimit{30'000};
};

// Page capture in headless Chromium. Each capture has a browsing context of its own that keeps nothing after
// it (no cookies, caches or storage). Made with no browser, every capture starts a browser of its own and
// closes it at its end, so no browser process or profile folder outlives it; made with a browser, captures
// share it and may run at once. Safe to call from any thread. JavaScript dialogs (alerts, confirms, prompts) are
// dismissed as they open, and the capture goes on.
class WebPageCapturer final : public PageCapturing {
public:
    WebPageCapturer() = default;
    explicit WebPageCapturer(std::shared_ptr<Browser> browser, CaptureTimings timings = {})
        : browser_(std::move(browser)), timings_(timings) {}
    explicit WebPageCapturer(CaptureTimings timings) : timings_(timings) {}

    CapturedPage capture(const std::string& address, CaptureViewport viewport,
                         std::stop_token stop = {}) const override;
    // Without a browser of its own: a CapturePass with these timings.
    std::unique_ptr<const PageCapturing> pass() const override;

private:
    std::shared_ptr<Browser> browser_;
    CaptureTimings timings_;
};

// Captures that share one browser for as long as the pass lives: the first capture starts it, each capture
// still has a browsing context of its own, and the browser is closed when the pass goes. When a capture fails
// for a reason other than the page's own (the browser failed or stopped answering, the page's facts did not
// read, the capture was cancelled), the browser takes no further captures and is closed once the captures
// running on it have ended; the next capture then starts another. Captures may be asked from several threads
// at once and then run at once, each in its own line of pages: while a capture waits, the next capture's
// browsing context and blank page of its line open and the previous capture's close, so a capture of the pass
// costs little more than its load and its fixed waits. A batch (captureAll) runs parallelCaptures at once.
class CapturePass final : public PageCapturing {
public:
    using Launcher = std::function<std::shared_ptr<Browser>()>;
    // The captures of a batch that run at once.
    static constexpr std::size_t parallelCaptures = 3;

    // Without a launcher: Browser::launch().
    explicit CapturePass(CaptureTimings timings = {}, Launcher launch = {});
    ~CapturePass() override;

    CapturedPage capture(const std::string& address, CaptureViewport viewport,
                         std::stop_token stop = {}) const override;
    std::vector<CaptureOutcome> captureAll(const std::vector<CaptureRequest>& requests,
                                           std::stop_token stop) const override;

    // The browser open now, if any.
    std::shared_ptr<Browser> browser() const;

private:
    // The pages of one line of captures: the next capture's, opened ahead, and the last capture's, still to
    // be closed; both on the pass's browser.
    struct Line;

    // The browser for one more capture (started if there is none, after the one that failed has closed) and
    // a line of pages on it; counts the capture as running.
    std::pair<std::shared_ptr<Browser>, std::unique_ptr<Line>> begin() const;
    // Ends a running capture; `serves` says whether its browser may take further captures.
    void end(const std::shared_ptr<Browser>& browser, std::unique_ptr<Line> line, bool serves) const;
    // Closes the browser, with its lines' pages; none may be running.
    void closeBrowser() const;

    CaptureTimings timings_;
    Launcher launch_;
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    mutable std::shared_ptr<Browser> browser_;
    // Lines of pages on browser_ that no capture uses now.
    mutable std::vector<std::unique_ptr<Line>> lines_;
    // Captures running on browser_, and whether it takes no further ones.
    mutable std::size_t running_ = 0;
    mutable bool retiring_ = false;
};

} // namespace bw
