#include "capture/WebPageCapturer.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "capture/Browser.h"
#include "capture/CaptureError.h"
#include "core/HTMLText.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace bw {

namespace {

using Clock = DevToolsConnection::Clock;
using namespace std::chrono_literals;

constexpr int maxTargetHeight = static_cast<int>(CaptureViewportLimits::maxHeight);
// Closing a page and its context is best effort and quick.
constexpr auto tabCloseLimit = 5s;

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

// One capture: a browsing context of its own with one page in it, from the load to the stitched screen.
class PageSession {
public:
    PageSession(Browser& browser, CaptureViewport viewport, const CaptureTimings& timings, std::stop_token stop)
        : connection_(browser.connection()), viewport_(viewport), timings_(timings), stop_(std::move(stop)) {}

    CapturedPage run(const std::string& address) {
        struct Closer {
            PageSession& session;
            ~Closer() { session.close(); }
        } closer{*this};
        open();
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

    // A fixed wait, during which the page's requests and events are still served.
    void wait(std::chrono::milliseconds duration) {
        connection_.pumpUntil([] { return false; }, Clock::now() + duration, stop_);
    }

    void open() {
        connection_.setEventHandler([this](const std::string& method, const Json& params, const std::string& session) {
            onEvent(method, params, session);
        });
        call("Target.setDiscoverTargets", {{"discover", true}}, false);
        contextID_ = stringMember(call("Target.createBrowserContext", {{"disposeOnDetach", true}}, false),
                                  "browserContextId");
        call("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", contextID_}}, false);
        const int pageWidth = static_cast<int>(width(viewport_));
        const int pageHeight = static_cast<int>(height(viewport_));
        targetID_ = stringMember(call("Target.createTarget",
                                      {{"url", "about:blank"},
                                       {"browserContextId", contextID_},
                                       {"width", pageWidth},
                                       {"height", pageHeight}},
                                      false),
                                 "targetId");
        for (const std::string& id : unknownPages_) {
            if (id != targetID_) closeTarget(id);
        }
        unknownPages_.clear();
        sessionID_ = stringMember(call("Target.attachToTarget", {{"targetId", targetID_}, {"flatten", true}}, false),
                                  "sessionId");
        if (contextID_.empty() || targetID_.empty() || sessionID_.empty()) {
            throw BrowserError("The browser couldn't open a page.");
        }
        call("Page.enable", Json::object());
        call("Inspector.enable", Json::object());
        call("Emulation.setDeviceMetricsOverride",
             {{"width", pageWidth}, {"height", pageHeight}, {"deviceScaleFactor", 1}, {"mobile", false}});
        if (viewport_ == CaptureViewport::phone) call("Emulation.setUserAgentOverride", {{"userAgent", phoneUserAgent}});
        const Json patterns = Json::array({
            {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
            {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}},
        });
        call("Fetch.enable", {{"patterns", patterns}});
    }

    void close() noexcept {
        connection_.setEventHandler(nullptr);
        if (navigateID_) connection_.abandon(*navigateID_);
        const auto deadline = Clock::now() + tabCloseLimit;
        try {
            if (!targetID_.empty()) connection_.call("Target.closeTarget", {{"targetId", targetID_}}, {}, deadline);
        } catch (const std::exception&) {
        }
        try {
            if (!contextID_.empty()) {
                connection_.call("Target.disposeBrowserContext", {{"browserContextId", contextID_}}, {}, deadline);
            }
        } catch (const std::exception&) {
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
        if (!errorText.empty()) finish(CaptureError::couldNotLoad(errorText));
    }

    // Resumes the awaited load once; later calls change nothing.
    void finish(std::optional<CaptureError> error) {
        if (!awaiting_) return;
        awaiting_ = false;
        loadError_ = std::move(error);
    }

    void onEvent(const std::string& method, const Json& params, const std::string& session) {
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
            // Until the page's own target is known, the context's pages wait to be told apart from it.
            if (targetID_.empty()) {
                unknownPages_.push_back(id);
            } else {
                closeTarget(id);
            }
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
            result = call("Page.captureScreenshot", {{"format", "png"}, {"clip", clip}, {"fromSurface", true}});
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

    DevToolsConnection& connection_;
    CaptureViewport viewport_;
    CaptureTimings timings_;
    std::stop_token stop_;
    std::string contextID_;
    std::string targetID_;
    std::string sessionID_;
    std::vector<std::string> unknownPages_;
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
    const std::lock_guard lock(browser->captureLock());
    PageSession session(*browser, viewport, timings_, std::move(stop));
    return session.run(address);
}

namespace {

// Hands every capture to a capturer that outlives it.
class Forwarding final : public PageCapturing {
public:
    explicit Forwarding(const PageCapturing& capturer) : capturer_(capturer) {}
    CapturedPage capture(const std::string& address, CaptureViewport viewport, std::stop_token stop) const override {
        return capturer_.capture(address, viewport, std::move(stop));
    }

private:
    const PageCapturing& capturer_;
};

} // namespace

std::unique_ptr<const PageCapturing> PageCapturing::pass() const { return std::make_unique<Forwarding>(*this); }

std::unique_ptr<const PageCapturing> WebPageCapturer::pass() const {
    if (browser_) return std::make_unique<Forwarding>(*this);
    return std::make_unique<CapturePass>(timings_);
}

CapturePass::CapturePass(CaptureTimings timings, Launcher launch)
    : timings_(timings), launch_(launch ? std::move(launch) : Launcher([] { return Browser::launch(); })) {}

CapturePass::~CapturePass() {
    const std::lock_guard lock(mutex_);
    browser_.reset();
}

CapturedPage CapturePass::capture(const std::string& address, CaptureViewport viewport, std::stop_token stop) const {
    const auto url = Url::parse(address);
    if (!url || !url->isHttp() || !url->hasHost()) throw CaptureError::notAWebAddress();

    const std::lock_guard lock(mutex_);
    if (!browser_) browser_ = launch_();
    try {
        return WebPageCapturer(browser_, timings_).capture(address, viewport, std::move(stop));
    } catch (const CaptureError&) {
        // The page's own failure: the browser serves the next capture, unless it went meanwhile.
        if (browser_->connection().closed()) browser_.reset();
        throw;
    } catch (...) {
        browser_.reset();
        throw;
    }
}

std::shared_ptr<Browser> CapturePass::browser() const {
    const std::lock_guard lock(mutex_);
    return browser_;
}

} // namespace bw
