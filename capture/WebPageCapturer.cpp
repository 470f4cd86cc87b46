#include "capture/WebPageCapturer.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "capture/Browser.h"
#include "capture/CaptureError.h"
#include "core/HTMLText.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace bw {

namespace {

using Clock = DevToolsConnection::Clock;
using namespace std::chrono_literals;

constexpr int maxTargetHeight = static_cast<int>(CaptureViewportLimits::maxHeight);
// Closing a page and its context is best effort and quick.
constexpr auto tabCloseLimit = 5s;
// How long a page opened ahead may take to show it still runs before another is opened in its place.
constexpr auto blankPageAnswerLimit = 3s;

constexpr const char* phoneUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Mobile/15E148 Safari/604.1";

constexpr const char* factsScript =
    "JSON.stringify({\n"
    "  height: Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0),\n"
    "  title: document.title || \"\",\n"
    "  text: (document.body ? document.body.innerText : \"\").slice(0, 8000),\n"
    "  links: Array.from(document.querySelectorAll(\"a[href]\")).map(a => a.href).filter(h => typeof h === "
    "\"string\").slice(0, 400)\n"
    "})";

constexpr const char* hideFixedScript =
    "document.querySelectorAll(\"body *\").forEach(e => {\n"
    "  const p = getComputedStyle(e).position;\n"
    "  if (p === \"fixed\" || p === \"sticky\") e.style.setProperty(\"visibility\", \"hidden\", \"important\");\n"
    "}); true";

constexpr const char* finishAnimationsScript =
    "document.getAnimations().forEach(a => { try { a.finish() } catch (e) {} }); true";

struct PageFacts {
    double height = 0;
    std::string title;
    std::string text;
    std::vector<std::string> links;
};

std::string schemeOf(std::string_view address) {
    const auto url = Url::parse(address);
    return url ? url->scheme : std::string();
}

// Navigations the page may make, in any frame; any other scheme (an app-store, mail or file address) is
// cancelled.
bool navigationAllowed(std::string_view address) {
    const std::string scheme = schemeOf(address);
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob";
}

std::string stringMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string exceptionText(const Json& details) {
    const auto exception = details.find("exception");
    if (exception != details.end()) {
        const std::string description = stringMember(*exception, "description");
        if (!description.empty()) return description;
    }
    const std::string text = stringMember(details, "text");
    return text.empty() ? std::string("unknown error") : text;
}

} // namespace

// A browsing context of its own with one blank page in it, attached, with its page events on and every
// document request of the page passing through the capture. It opens a step at a time (the commands of one
// step go together), so that a pass can open the next capture's page while the current one waits; a page
// that failed, or whose target ended before it was used, is never used. The blank page a browser starts
// with, alone in its default browsing context (which nothing else uses), may serve the browser's first
// capture instead: taking it spares that capture the start of a page process, which begins with the browser.
class BlankPage {
public:
    // The size of the page's window; each capture sets its own viewport in it.
    static constexpr int windowWidth = 1440;
    static constexpr int windowHeight = 900;

    enum class Origin { opened, initial };

    explicit BlankPage(Browser& browser, Origin origin = Origin::opened)
        : browser_(browser), connection_(browser.connection()), origin_(origin) {}
    BlankPage(const BlankPage&) = delete;
    BlankPage& operator=(const BlankPage&) = delete;

    // Takes the answers that have come and sends the next step's commands; never waits.
    void advance() {
        if (step_ == Step::open || step_ == Step::failed) return;
        if (step_ == Step::none) {
            // Discovery shows the browser's new targets, so windows the page opens can be closed.
            if (origin_ == Origin::initial) {
                send(Step::initial, {{"Target.setDiscoverTargets", {{"discover", true}}, false},
                                     {"Target.getTargets", Json::object(), false}});
            } else {
                send(Step::context, {{"Target.setDiscoverTargets", {{"discover", true}}, false},
                                     {"Target.createBrowserContext", {{"disposeOnDetach", true}}, false}});
            }
            return;
        }
        for (const int id : waiting_) {
            if (!connection_.answered(id)) return;
        }
        Json last;
        try {
            for (const int id : waiting_) last = *connection_.reply(id);
        } catch (const BrowserError& refused) {
            return fail(refused.sentence());
        }
        switch (step_) {
        case Step::initial:
            if (takeInitialTarget(last)) {
                send(Step::session, {{"Browser.setDownloadBehavior", {{"behavior", "deny"}}, false},
                                     {"Target.attachToTarget", {{"targetId", targetID_}, {"flatten", true}}, false}});
            } else {
                // None to take: a context of its own, as for any other page.
                send(Step::context, {{"Target.createBrowserContext", {{"disposeOnDetach", true}}, false}});
            }
            break;
        case Step::context:
            contextID_ = stringMember(last, "browserContextId");
            if (contextID_.empty()) return fail("The browser couldn't open a page.");
            // Noted before its page opens, so that no capture takes that page for the starting one.
            browser_.noteContext(contextID_);
            send(Step::target, {{"Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", contextID_}}, false},
                                {"Target.createTarget",
                                 {{"url", "about:blank"},
                                  {"browserContextId", contextID_},
                                  {"width", windowWidth},
                                  {"height", windowHeight}},
                                 false}});
            break;
        case Step::target:
            targetID_ = stringMember(last, "targetId");
            if (targetID_.empty()) return fail("The browser couldn't open a page.");
            send(Step::session, {{"Target.attachToTarget", {{"targetId", targetID_}, {"flatten", true}}, false}});
            break;
        case Step::session: {
            sessionID_ = stringMember(last, "sessionId");
            if (sessionID_.empty()) return fail("The browser couldn't open a page.");
            const Json patterns = Json::array({
                {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
                {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}},
            });
            send(Step::domains, {{"Page.enable", Json::object(), true},
                                 {"Inspector.enable", Json::object(), true},
                                 {"Fetch.enable", {{"patterns", patterns}}, true}});
            break;
        }
        case Step::domains:
            waiting_.clear();
            step_ = Step::open;
            break;
        case Step::none:
        case Step::open:
        case Step::failed:
            break;
        }
    }

    // The browser's blank starting page, unattached, from its list of targets.
    bool takeInitialTarget(const Json& list) {
        const auto infos = list.is_object() ? list.find("targetInfos") : list.end();
        if (infos == list.end() || !infos->is_array()) return false;
        for (const Json& info : *infos) {
            const auto attached = info.find("attached");
            if (stringMember(info, "type") != "page" || stringMember(info, "url") != "about:blank" ||
                (attached != info.end() && attached->is_boolean() && attached->get<bool>())) {
                continue;
            }
            const std::string target = stringMember(info, "targetId");
            const std::string context = stringMember(info, "browserContextId");
            if (target.empty() || context.empty() || browser_.madeContext(context)) continue;
            targetID_ = target;
            contextID_ = context;
            ownsContext_ = false;
            return true;
        }
        return false;
    }

    // Advances until the page is open or has failed, and then asks its process for an answer, since a page
    // opened ahead may have ended meanwhile. Throws BrowserError when the browser fails or stops answering,
    // and CaptureCancelled when `stop` is asked.
    void open(DevToolsConnection::Clock::time_point deadline, std::stop_token stop) {
        const bool settled = connection_.pumpUntil(
            [this] {
                advance();
                return step_ == Step::open || step_ == Step::failed;
            },
            deadline, stop);
        if (!settled) {
            fail("The browser stopped responding.");
            throw BrowserError(failure_);
        }
        if (!usable()) return;
        // A blank page answers at once; one whose process has gone may never answer (the question waits for
        // a process that is not coming), and another page is opened in its place soon rather than at the
        // deadline.
        try {
            connection_.call("Runtime.evaluate", {{"expression", "0"}}, sessionID_,
                             std::min(deadline, DevToolsConnection::Clock::now() + blankPageAnswerLimit),
                             std::move(stop));
        } catch (const BrowserError&) {
            if (connection_.closed()) throw;
            fail("The page stopped responding.");
        }
    }

    bool usable() const { return step_ == Step::open && !ended_; }
    // Why the page is not usable.
    std::string failure() const { return failure_.empty() ? "The browser couldn't open a page." : failure_; }

    // Marks the page failed when its target ends before it is used; events of other targets change nothing.
    void note(const std::string& method, const Json& params, const std::string& session) {
        if (targetID_.empty()) return;
        if ((method == "Target.targetCrashed" || method == "Target.targetDestroyed") &&
            stringMember(params, "targetId") == targetID_) {
            ended_ = true;
        } else if (method == "Target.detachedFromTarget" && !sessionID_.empty() &&
                   stringMember(params, "sessionId") == sessionID_) {
            ended_ = true;
        } else if (method == "Inspector.targetCrashed" && !sessionID_.empty() && session == sessionID_) {
            ended_ = true;
        }
    }

    // Asks the browser to close the page and dispose of its context, waiting for both until `deadline`, or
    // not at all without one. Best effort.
    void close(std::optional<DevToolsConnection::Clock::time_point> deadline = std::nullopt) noexcept {
        for (const int id : waiting_) connection_.abandon(id);
        waiting_.clear();
        std::vector<int> closing;
        try {
            if (!targetID_.empty()) closing.push_back(connection_.send("Target.closeTarget", {{"targetId", targetID_}}));
            if (!contextID_.empty() && ownsContext_) {
                closing.push_back(
                    connection_.send("Target.disposeBrowserContext", {{"browserContextId", contextID_}}));
            }
        } catch (const std::exception&) {
            // The browser has gone, and its pages with it.
        }
        for (const int id : closing) {
            try {
                if (deadline) connection_.awaitReply(id, *deadline);
            } catch (const std::exception&) {
            }
            connection_.abandon(id);
        }
        targetID_.clear();
        contextID_.clear();
        step_ = Step::failed;
    }

    const std::string& contextID() const { return contextID_; }
    const std::string& targetID() const { return targetID_; }
    const std::string& sessionID() const { return sessionID_; }

private:
    enum class Step { none, initial, context, target, session, domains, open, failed };
    struct Request {
        const char* method;
        Json params;
        bool inPage;
    };

    void send(Step step, const std::vector<Request>& requests) {
        waiting_.clear();
        step_ = step;
        for (const Request& request : requests) {
            waiting_.push_back(
                connection_.send(request.method, request.params, request.inPage ? sessionID_ : std::string()));
        }
    }

    void fail(std::string failure) {
        for (const int id : waiting_) connection_.abandon(id);
        waiting_.clear();
        step_ = Step::failed;
        failure_ = std::move(failure);
    }

    Browser& browser_;
    DevToolsConnection& connection_;
    Origin origin_;
    // Whether the context is this page's own, disposed of with it (not the browser's default one).
    bool ownsContext_ = true;
    Step step_ = Step::none;
    // The commands of the current step.
    std::vector<int> waiting_;
    std::string failure_;
    std::string contextID_;
    std::string targetID_;
    std::string sessionID_;
    bool ended_ = false;
};

namespace {

// One capture: a browsing context of its own with one page in it, from the load to the stitched screen.
class PageSession {
public:
    // In a pass: `upcoming` is the next capture's page, which opens during this capture's fixed waits, and
    // `finished` holds the page of the capture before, which closes during this capture's first fixed wait and
    // is where this capture's page is left at its end.
    PageSession(Browser& browser, CaptureViewport viewport, const CaptureTimings& timings, std::stop_token stop,
                BlankPage* upcoming = nullptr, std::unique_ptr<BlankPage>* finished = nullptr)
        : browser_(browser), connection_(browser.connection()), viewport_(viewport), timings_(timings),
          stop_(std::move(stop)),
          upcoming_(upcoming), finished_(finished) {}

    // Captures in `page` when it is given and still usable, else in a page opened now.
    CapturedPage run(const std::string& address, std::unique_ptr<BlankPage> blank = nullptr) {
        struct Closer {
            PageSession& session;
            ~Closer() { session.close(); }
        } closer{*this};
        open(std::move(blank));
        load(address);
        wait(timings_.settle);
        const PageFacts facts = readFacts();

        const int viewportHeight = static_cast<int>(height(viewport_));
        const double measured = std::isfinite(facts.height) ? facts.height : 0;
        const int target = std::min(std::max(static_cast<int>(std::clamp(measured, -1e9, 1e9)), viewportHeight),
                                    maxTargetHeight);
        const std::vector<ScreenImage::Tile> tiles = captureTiles(target);

        int total = 0;
        for (const auto& tile : tiles) total = std::max(total, tile.top + tile.heightInPoints);
        if (tiles.empty() || total < 1) throw CaptureError::noImage();
        auto screen = ScreenImage::stitch(tiles, static_cast<int>(width(viewport_)), total);
        if (!screen) throw CaptureError::noImage();

        CapturedPage page;
        page.finalURL = currentAddress();
        if (page.finalURL.empty()) page.finalURL = address;
        page.title = text::truncateGraphemes(text::trimWhitespaceAndNewlines(facts.title), CapturedPage::titleLimit);
        page.text = HTMLText::collapseWhitespace(facts.text);
        for (const std::string& link : facts.links) {
            if (Url::parse(link)) page.links.push_back(link);
        }
        page.screen = std::move(*screen);
        return page;
    }

private:
    Clock::time_point commandDeadline() const { return Clock::now() + timings_.commandLimit; }

    Json call(std::string_view method, const Json& params, bool inPage = true) {
        return connection_.call(method, params, inPage ? sessionID_ : std::string(), commandDeadline(), stop_);
    }

    // A fixed wait, during which the page's requests and events are still served, the previous capture's
    // page closes and the next capture's page opens.
    void wait(std::chrono::milliseconds duration) {
        if (finished_ && *finished_) {
            (*finished_)->close();
            finished_->reset();
        }
        connection_.pumpUntil(
            [this] {
                if (upcoming_) upcoming_->advance();
                return false;
            },
            Clock::now() + duration, stop_);
    }

    void open(std::unique_ptr<BlankPage> page) {
        listening_.emplace(connection_, [this](const std::string& method, const Json& params, const std::string& session) {
            onEvent(method, params, session);
        });
        // A page opened ahead that failed or ended is closed, and one is opened now.
        page_ = std::move(page);
        if (page_) {
            page_->open(commandDeadline(), stop_);
            if (!page_->usable()) {
                page_->close();
                page_.reset();
            }
        }
        if (!page_) {
            page_ = std::make_unique<BlankPage>(browser_);
            page_->open(commandDeadline(), stop_);
            if (!page_->usable()) throw BrowserError(page_->failure());
        }
        contextID_ = page_->contextID();
        targetID_ = page_->targetID();
        sessionID_ = page_->sessionID();
        // The viewport goes ahead of the navigation, which the browser takes after it; the answers are
        // taken once the page has loaded.
        const int pageWidth = static_cast<int>(width(viewport_));
        const int pageHeight = static_cast<int>(height(viewport_));
        setup_.push_back(connection_.send(
            "Emulation.setDeviceMetricsOverride",
            {{"width", pageWidth}, {"height", pageHeight}, {"deviceScaleFactor", 1}, {"mobile", false}}, sessionID_));
        if (viewport_ == CaptureViewport::phone) {
            setup_.push_back(
                connection_.send("Emulation.setUserAgentOverride", {{"userAgent", phoneUserAgent}}, sessionID_));
        }
    }

    // Throws BrowserError when a command sent ahead was refused or is not answered in time.
    void takeSetupAnswers() {
        while (!setup_.empty()) {
            connection_.awaitReply(setup_.front(), commandDeadline(), stop_);
            setup_.erase(setup_.begin());
        }
    }

    // In a pass, the page and its context close during the next capture's first fixed wait (closing them
    // holds the browser up for a moment, which would otherwise delay the next capture's page); otherwise the
    // capture waits for them.
    void close() noexcept {
        listening_.reset();
        if (navigateID_) connection_.abandon(*navigateID_);
        for (const int id : setup_) connection_.abandon(id);
        if (!page_) return;
        if (finished_) {
            if (*finished_) (*finished_)->close();
            *finished_ = std::move(page_);
        } else {
            page_->close(Clock::now() + tabCloseLimit);
        }
    }

    void load(const std::string& address) {
        const auto start = Clock::now();
        awaiting_ = true;
        navigateID_ = connection_.send("Page.navigate", {{"url", address}}, sessionID_);
        const bool finished = connection_.pumpUntil(
            [this] {
                checkNavigateAnswer();
                return !awaiting_;
            },
            start + timings_.loadLimit, stop_);
        if (!finished) finish(didCommit_ ? std::nullopt : std::optional<CaptureError>(CaptureError::timedOut()));
        takeSetupAnswers();
        if (loadError_) throw *loadError_;
    }

    // Page.navigate answers when the navigation commits, or with the reason it failed.
    void checkNavigateAnswer() {
        if (!navigateID_) return;
        const auto answer = connection_.answer(*navigateID_);
        if (!answer) return;
        navigateID_.reset();
        if (const auto error = answer->find("error"); error != answer->end()) {
            const std::string message = stringMember(*error, "message");
            finish(CaptureError::couldNotLoad(message.empty() ? "The navigation failed." : message));
            return;
        }
        const auto result = answer->find("result");
        const std::string errorText = result != answer->end() ? stringMember(*result, "errorText") : std::string();
        if (!errorText.empty()) finish(CaptureError::couldNotLoad(navigationFailureDescription(errorText)));
    }

    // Resumes the awaited load once; later calls change nothing.
    void finish(std::optional<CaptureError> error) {
        if (!awaiting_) return;
        awaiting_ = false;
        loadError_ = std::move(error);
    }

    void onEvent(const std::string& method, const Json& params, const std::string& session) {
        if (page_) page_->note(method, params, session);
        if (upcoming_) upcoming_->note(method, params, session);
        if (session.empty()) {
            onBrowserEvent(method, params);
            return;
        }
        if (session != sessionID_) return;
        if (method == "Fetch.requestPaused") {
            decideNavigation(params);
        } else if (method == "Page.frameNavigated") {
            const auto frame = params.find("frame");
            if (frame != params.end() && frame->is_object() && !frame->contains("parentId")) didCommit_ = true;
        } else if (method == "Page.loadEventFired") {
            if (didCommit_) finish(std::nullopt);
        } else if (method == "Page.javascriptDialogOpening") {
            // A dialog would hold the page (its load, its scripts) until answered: dismiss it and go on.
            try {
                ignoreAnswer(connection_.send("Page.handleJavaScriptDialog", {{"accept", false}}, sessionID_));
            } catch (const std::exception&) {
                // The browser has gone; the next wait reports it.
            }
        } else if (method == "Inspector.targetCrashed") {
            finish(CaptureError::couldNotLoad(CaptureError::pageStoppedResponding));
        }
    }

    void onBrowserEvent(const std::string& method, const Json& params) {
        const auto info = params.find("targetInfo");
        if (method == "Target.targetCreated" && info != params.end()) {
            // A window the page opened: closed at once, nothing opens.
            const std::string id = stringMember(*info, "targetId");
            if (stringMember(*info, "browserContextId") != contextID_ || contextID_.empty() || id == targetID_ ||
                stringMember(*info, "type") != "page") {
                return;
            }
            closeTarget(id);
        } else if (method == "Target.targetCrashed" && stringMember(params, "targetId") == targetID_) {
            finish(CaptureError::couldNotLoad(CaptureError::pageStoppedResponding));
        } else if (method == "Target.detachedFromTarget" && stringMember(params, "sessionId") == sessionID_) {
            finish(CaptureError::couldNotLoad(CaptureError::pageStoppedResponding));
        }
    }

    // Every document request of every frame, and every redirect answer to one, passes here.
    void decideNavigation(const Json& params) {
        const std::string requestID = stringMember(params, "requestId");
        const auto request = params.find("request");
        const std::string url = request != params.end() ? stringMember(*request, "url") : std::string();
        bool allowed = navigationAllowed(url);
        const auto status = params.find("responseStatusCode");
        if (allowed && status != params.end() && status->is_number_integer()) {
            const int code = status->get<int>();
            if (code >= 300 && code <= 399) {
                const auto headers = params.find("responseHeaders");
                if (headers != params.end() && headers->is_array()) {
                    for (const Json& header : *headers) {
                        std::string name = stringMember(header, "name");
                        std::transform(name.begin(), name.end(), name.begin(),
                                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                        if (name != "location") continue;
                        const auto target = resolveReference(url, stringMember(header, "value"));
                        allowed = target && navigationAllowed(*target);
                    }
                }
            }
        }
        try {
            if (allowed) {
                ignoreAnswer(connection_.send("Fetch.continueRequest", {{"requestId", requestID}}, sessionID_));
            } else {
                ignoreAnswer(connection_.send("Fetch.failRequest", {{"requestId", requestID}, {"errorReason", "Aborted"}},
                                              sessionID_));
            }
        } catch (const std::exception&) {
            // The browser has gone; the next wait reports it.
        }
    }

    void ignoreAnswer(int id) { connection_.abandon(id); }

    void closeTarget(const std::string& id) {
        try {
            ignoreAnswer(connection_.send("Target.closeTarget", {{"targetId", id}}));
        } catch (const std::exception&) {
            // The browser has gone; the next wait reports it.
        }
    }

    PageFacts readFacts() {
        const Json result = call("Runtime.evaluate", {{"expression", factsScript}, {"returnByValue", true}});
        if (const auto details = result.find("exceptionDetails"); details != result.end()) {
            throw BrowserError("The page's script failed: " + exceptionText(*details));
        }
        const auto value = result.find("result");
        if (value == result.end() || stringMember(*value, "type") != "string") throw CaptureError::noImage();
        const Json document = json::parse(replaceLoneSurrogateEscapes(stringMember(*value, "value")));
        json::requireObject(document, "facts");
        return PageFacts{json::required<double>(document, "height"), json::required<std::string>(document, "title"),
                         json::required<std::string>(document, "text"),
                         json::required<std::vector<std::string>>(document, "links")};
    }

    // The number a script gives, or nothing for any other value.
    std::optional<double> evaluate(const char* script) {
        const Json result = call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}});
        if (const auto details = result.find("exceptionDetails"); details != result.end()) {
            throw BrowserError("The page's script failed: " + exceptionText(*details));
        }
        const auto value = result.find("result");
        if (value == result.end() || !value->is_object()) return std::nullopt;
        const auto number = value->find("value");
        if (stringMember(*value, "type") != "number" || number == value->end() || !number->is_number()) {
            return std::nullopt;
        }
        return number->get<double>();
    }

    std::vector<ScreenImage::Tile> captureTiles(int target) {
        std::vector<ScreenImage::Tile> tiles;
        if (target < 1) return tiles;
        const int viewportHeight = static_cast<int>(height(viewport_));
        int y = 0;
        while (y < target) {
            if (y >= 1) evaluate(hideFixedScript);
            const std::string scroll =
                "window.scrollTo({ top: " + std::to_string(y) + ", behavior: \"instant\" }); true";
            evaluate(scroll.c_str());
            wait(timings_.afterScroll);
            const double scrolled = evaluate("window.scrollY").value_or(0);
            evaluate(finishAnimationsScript);
            wait(timings_.afterAnimations);
            const int offset = y - static_cast<int>(std::clamp(scrolled, -1e9, 1e9));
            const int h = std::min(target - y, viewportHeight - offset);
            if (h <= 0) break;
            tiles.push_back({snapshot(scrolled + offset, h), h, y});
            y += h;
        }
        return tiles;
    }

    // The visible part of the page from `offset` points below the top of the view, `h` points tall, at one
    // pixel per point; the clip is in document coordinates.
    QImage snapshot(double top, int h) {
        Json result;
        try {
            const Json clip = {{"x", 0}, {"y", top}, {"width", width(viewport_)}, {"height", h}, {"scale", 1}};
            result = call("Page.captureScreenshot",
                          {{"format", "png"}, {"clip", clip}, {"fromSurface", true}, {"optimizeForSpeed", true}});
        } catch (const BrowserError&) {
            if (connection_.closed()) throw;
            throw CaptureError::noImage();
        }
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(stringMember(result, "data")));
        QImage image = QImage::fromData(png, "PNG");
        if (image.isNull()) throw CaptureError::noImage();
        return image;
    }

    std::string currentAddress() {
        try {
            const Json result = call("Target.getTargetInfo", {{"targetId", targetID_}}, false);
            const auto info = result.find("targetInfo");
            return info != result.end() ? stringMember(*info, "url") : std::string();
        } catch (const BrowserError&) {
            return {};
        }
    }

    Browser& browser_;
    DevToolsConnection& connection_;
    CaptureViewport viewport_;
    CaptureTimings timings_;
    std::stop_token stop_;
    std::string contextID_;
    std::string targetID_;
    std::string sessionID_;
    BlankPage* upcoming_;
    std::unique_ptr<BlankPage>* finished_;
    // The page's events, and the browser's, while the capture runs.
    std::optional<DevToolsConnection::Listening> listening_;
    // Commands sent ahead of the navigation, not yet answered.
    std::vector<int> setup_;
    std::unique_ptr<BlankPage> page_;
    std::optional<int> navigateID_;
    bool awaiting_ = false;
    bool didCommit_ = false;
    std::optional<CaptureError> loadError_;
};

} // namespace

CapturedPage WebPageCapturer::capture(const std::string& address, CaptureViewport viewport,
                                      std::stop_token stop) const {
    const auto url = Url::parse(address);
    if (!url || !url->isHttp() || !url->hasHost()) throw CaptureError::notAWebAddress();

    const std::shared_ptr<Browser> browser = browser_ ? browser_ : Browser::launch();
    std::unique_ptr<BlankPage> initial;
    if (browser->claimInitialPage()) {
        initial = std::make_unique<BlankPage>(*browser, BlankPage::Origin::initial);
    }
    // A browser of the capture's own ends with it, and its page with it: nobody waits for the page to close.
    std::unique_ptr<BlankPage> left;
    PageSession session(*browser, viewport, timings_, std::move(stop), nullptr, browser_ ? nullptr : &left);
    return session.run(address, std::move(initial));
}

CaptureOutcome::CaptureOutcome(std::exception_ptr failure) : value_(std::move(failure)) {
    if (!std::get<std::exception_ptr>(value_)) throw std::invalid_argument("a failed capture needs its failure");
}

const CapturedPage& CaptureOutcome::page() const {
    if (const auto* failure = std::get_if<std::exception_ptr>(&value_)) std::rethrow_exception(*failure);
    return std::get<CapturedPage>(value_);
}

CapturedPage CaptureOutcome::takePage() {
    if (const auto* failure = std::get_if<std::exception_ptr>(&value_)) std::rethrow_exception(*failure);
    return std::move(std::get<CapturedPage>(value_));
}

std::exception_ptr CaptureOutcome::failure() const {
    const auto* failure = std::get_if<std::exception_ptr>(&value_);
    return failure ? *failure : std::exception_ptr();
}

namespace {

CaptureOutcome attempt(const PageCapturing& capturer, const CaptureRequest& request, std::stop_token stop) {
    try {
        return CaptureOutcome(capturer.capture(request.address, request.viewport, std::move(stop)));
    } catch (...) {
        return CaptureOutcome(std::current_exception());
    }
}

// Hands every capture to a capturer that outlives it.
class Forwarding final : public PageCapturing {
public:
    explicit Forwarding(const PageCapturing& capturer) : capturer_(capturer) {}
    CapturedPage capture(const std::string& address, CaptureViewport viewport, std::stop_token stop) const override {
        return capturer_.capture(address, viewport, std::move(stop));
    }
    std::vector<CaptureOutcome> captureAll(const std::vector<CaptureRequest>& requests,
                                           std::stop_token stop) const override {
        return capturer_.captureAll(requests, std::move(stop));
    }

private:
    const PageCapturing& capturer_;
};

} // namespace

std::unique_ptr<const PageCapturing> PageCapturing::pass() const { return std::make_unique<Forwarding>(*this); }

std::vector<CaptureOutcome> PageCapturing::captureAll(const std::vector<CaptureRequest>& requests,
                                                      std::stop_token stop) const {
    std::vector<CaptureOutcome> outcomes;
    outcomes.reserve(requests.size());
    for (const CaptureRequest& request : requests) outcomes.push_back(attempt(*this, request, stop));
    return outcomes;
}

std::unique_ptr<const PageCapturing> WebPageCapturer::pass() const {
    if (browser_) return std::make_unique<Forwarding>(*this);
    return std::make_unique<CapturePass>(timings_);
}

struct CapturePass::Line {
    std::unique_ptr<BlankPage> upcoming;
    std::unique_ptr<BlankPage> finished;
};

CapturePass::CapturePass(CaptureTimings timings, Launcher launch)
    : timings_(timings), launch_(launch ? std::move(launch) : Launcher([] { return Browser::launch(); })) {}

CapturePass::~CapturePass() {
    const std::lock_guard lock(mutex_);
    closeBrowser();
}

void CapturePass::closeBrowser() const {
    // The pages go first: they refer to the browser's connection.
    lines_.clear();
    browser_.reset();
    retiring_ = false;
}

std::pair<std::shared_ptr<Browser>, std::unique_ptr<CapturePass::Line>> CapturePass::begin() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !retiring_ || running_ == 0; });
    if (retiring_) closeBrowser();
    if (!browser_) browser_ = launch_();
    std::unique_ptr<Line> line;
    if (lines_.empty()) {
        line = std::make_unique<Line>();
    } else {
        line = std::move(lines_.back());
        lines_.pop_back();
    }
    ++running_;
    return {browser_, std::move(line)};
}

void CapturePass::end(const std::shared_ptr<Browser>& browser, std::unique_ptr<Line> line, bool serves) const {
    {
        const std::lock_guard lock(mutex_);
        --running_;
        if (!serves) retiring_ = true;
        if (retiring_) {
            line.reset();
            // The last capture on a browser that failed closes it at once.
            if (running_ == 0 && browser_ == browser) closeBrowser();
        } else {
            lines_.push_back(std::move(line));
        }
    }
    idle_.notify_all();
}

CapturedPage CapturePass::capture(const std::string& address, CaptureViewport viewport, std::stop_token stop) const {
    const auto url = Url::parse(address);
    if (!url || !url->isHttp() || !url->hasHost()) throw CaptureError::notAWebAddress();

    auto [browser, line] = begin();
    std::optional<CapturedPage> captured;
    try {
        // This capture takes the page its line opened while the line's previous capture waited (the
        // browser's starting page for the browser's first), and the line's next page opens while this one
        // waits.
        std::unique_ptr<BlankPage> page = std::move(line->upcoming);
        if (!page && browser->claimInitialPage()) {
            page = std::make_unique<BlankPage>(*browser, BlankPage::Origin::initial);
        }
        line->upcoming = std::make_unique<BlankPage>(*browser);
        PageSession session(*browser, viewport, timings_, std::move(stop), line->upcoming.get(), &line->finished);
        captured = session.run(address, std::move(page));
    } catch (const CaptureError&) {
        // The page's own failure: the browser serves the next capture, unless it went meanwhile.
        end(browser, std::move(line), !browser->connection().closed());
        throw;
    } catch (...) {
        end(browser, std::move(line), false);
        throw;
    }
    end(browser, std::move(line), true);
    return std::move(*captured);
}

std::vector<CaptureOutcome> CapturePass::captureAll(const std::vector<CaptureRequest>& requests,
                                                    std::stop_token stop) const {
    std::vector<std::optional<CaptureOutcome>> outcomes(requests.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < requests.size(); index = next++) {
            outcomes[index] = attempt(*this, requests[index], stop);
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t count = std::min(parallelCaptures, requests.size());
        for (std::size_t helper = 1; helper < count; ++helper) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer at once: this thread takes the rest
            }
        }
        work();
    }
    std::vector<CaptureOutcome> ordered;
    ordered.reserve(outcomes.size());
    for (std::optional<CaptureOutcome>& outcome : outcomes) ordered.push_back(std::move(*outcome));
    return ordered;
}

std::shared_ptr<Browser> CapturePass::browser() const {
    const std::lock_guard lock(mutex_);
    return browser_;
}

} // namespace bw
