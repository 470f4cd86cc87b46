// Page capture in the real headless browser, against loopback fixture sites. One browser serves the cases
// of the suite; one case starts a browser of its own to show that nothing outlives a capture.

#include "base/JsonCoding.h"
#include "base/Uuid.h"
#include "capture/Browser.h"
#include "capture/CaptureError.h"
#include "capture/WebPageCapturer.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/Processes.h"

#include "TestImages.h"

#include <QtCore/QtGlobal>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bw {
namespace web_page_capturer_tests {

using namespace std::chrono_literals;

// Short fixed waits: the fixtures neither animate nor scroll smoothly.
CaptureTimings quickTimings() {
    // Only the three pauses are shortened; the time limits keep their defaults unless a test sets
    // them.
    CaptureTimings timings;
    timings.settle = 100ms;
    timings.afterScroll = 100ms;
    timings.afterAnimations = 20ms;
    return timings;
}

// A page `height` points tall: a fixed red header over a green body, and a few links.
std::string fixturePage(int height) {
    // The markup is untidy on purpose: the title and the paragraph hold line breaks and runs of
    // spaces, one link is relative, one occurs twice and one is a mail address. The tests expect
    // cleaned text and complete addresses from it.
    return "<!doctype html><html><head><meta charset=utf-8><title>\n  Fixture " + std::to_string(height) +
           "  \n</title><style>html,body{margin:0;padding:0}"
           "header{position:fixed;top:0;left:0;right:0;height:60px;background:#ff0000}"
           "main{height:" + std::to_string(height) + "px;background:#00ff00;overflow:hidden}"
           "</style></head><body><header>Top bar</header><main><p style='margin:80px 0 0'>Hello\n\n   world "
           "\xF0\x9F\x98\x80</p><a href='/pricing?x=1#a'>Pricing</a> <a href='features'>Features</a> "
           "<a href='/pricing?x=1#a'>Again</a> <a href='mailto:hi@example.com'>Mail</a></main></body></html>";
}

LoopbackServer::Reply html(std::string body, std::chrono::milliseconds delay = 0ms) {
    // The server holds the reply back for the delay, which is how tests make a page slow.
    return {.status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = std::move(body),
            .delay = delay};
}

bool near(QRgb pixel, QColor expected) {
    // Each channel may be off by up to 39 of 255, since the screenshots are JPEG.
    return std::abs(qRed(pixel) - expected.red()) < 40 && std::abs(qGreen(pixel) - expected.green()) < 40 &&
           std::abs(qBlue(pixel) - expected.blue()) < 40;
}

std::string readText(const std::filesystem::path& path) {
    // Read as a stream to its end because files under /proc report no size. A file that can't be
    // opened gives an empty string, as happens when a process ends between being listed and being
    // read.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes whose ancestors include `root`, with their command lines.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> commands;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process folders have names made of digits only; the rest of /proc is passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::string stat = readText(entry.path() / "stat");
        // The second field is the program's name in brackets, which may itself hold spaces and
        // brackets, so the last ')' is the one that ends it. In "42 (a) b) S 7 1" the rest after
        // it is "S 7 1", and the parent is 7.
        const auto close = stat.rfind(')');
        // Empty text from a process that has just ended has no bracket and is skipped.
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
        std::string command = readText(entry.path() / "cmdline");
        // The arguments are separated by zero bytes; spaces make the line searchable and
        // printable.
        std::replace(command.begin(), command.end(), '\0', ' ');
        commands[pid] = command;
    }
    std::vector<std::pair<pid_t, std::string>> found;
    for (const auto& [pid, parent] : parents) {
        // Climbs from parent to parent until root turns up, and gives up at process 1 or at a
        // parent that wasn't in the listing. With 50 under 40 under 30 and root 30, both 50 and 40
        // are found; root itself is not.
        for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents[up] : 0) {
            if (up == root) {
                found.emplace_back(pid, commands[pid]);
                break;
            }
        }
    }
    return found;
}

// Processes of any browser this program started, by their profile folders; or of the browser with the
// profile folder `profile`.
std::set<pid_t> browserProcesses(const std::filesystem::path& profile = temporaryBase() / Browser::profilePrefix) {
    std::set<pid_t> found;
    // Searched for as plain text in the command lines. The default value is only the start of a
    // profile folder's path, so it matches the processes of more than one browser; a full path
    // narrows it to one. A default argument is evaluated at each call, so it follows the current
    // temporary base.
    const std::string marker = profile.string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (readText(entry.path() / "cmdline").find(marker) != std::string::npos) found.insert(std::stoi(name));
    }
    return found;
}

// The program's own runtime and temporary folders, for as long as it runs: the browsers it starts make their
// folders there, so what the checks below count is this program's alone, whatever else runs on the machine.
class OwnTemporaryFolders : public ::testing::Environment {
public:
    void SetUp() override {
        // The random part lets several runs of the tests share /tmp without meeting each other.
        root_ = makePrivateFolder("/tmp", "bw-capture-tests-" + Uuid::random().text());
        const std::filesystem::path runtime = makePrivateFolder(root_, "runtime");
        const std::filesystem::path temporary = makePrivateFolder(root_, "tmp");
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TMPDIR", temporary.c_str(), 1);
    }
    void TearDown() override {
        // With an error code the removal doesn't throw on a file system error, so a folder that
        // can't be deleted doesn't turn a passed run into a failed one.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};
// Initialising this variable registers the environment before the tests run, which is all it is
// for. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const ownTemporaryFolders =
    ::testing::AddGlobalTestEnvironment(new OwnTemporaryFolders);

// The profile and temporary folders of browsers, wherever this program's browsers may make them (the shared
// /tmp holds other programs' too, and is never the first choice while the folders above are set).
std::set<std::string> profileFolders() {
    // Returned as a set so that a test can take one before and one after and compare them, which
    // also names the folder left over.
    std::set<std::string> found;
    for (const std::filesystem::path& base : temporaryBases()) {
        if (base == "/tmp") continue;
        for (const auto& entry : std::filesystem::directory_iterator(base)) {
            const std::string name = entry.path().filename();
            if (name.starts_with(Browser::profilePrefix) || name.starts_with(Browser::temporaryPrefix)) {
                found.insert(entry.path().string());
            }
        }
    }
    return found;
}

// The environment a process runs with, "NAME=value" each.
std::vector<std::string> environmentOf(pid_t pid) {
    std::vector<std::string> entries;
    // Entries end in zero bytes, so that is the separator for getline. For a process that is gone
    // or may not be read, the list is empty.
    std::stringstream all(readText("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(all, entry, '\0');) entries.push_back(entry);
    return entries;
}

std::optional<std::string> variable(const std::vector<std::string>& environment, const std::string& name) {
    for (const std::string& entry : environment) {
        // The "=" is part of the comparison so that PATH doesn't match PATH_EXTRA. A variable set
        // to nothing gives an empty string, an unset one gives nullopt.
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

// An environment variable set (or unset) for as long as the object lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied into a string at once, because the pointer from getenv may not survive the change
        // made just below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // Tells a variable that was empty from one that was unset, and puts back whichever it was.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after someone else has changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; a string literal
    // does.
    const char* name_;
    std::optional<std::string> old_;
};

// PATH with a folder put first for as long as the object lives.
class PathPrefix {
public:
    // old_ is filled before the body changes PATH, so it holds the value that the destructor puts
    // back.
    explicit PathPrefix(const std::filesystem::path& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
    }
    ~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

private:
    std::string old_;
};

// GoogleTest makes a new fixture object for each test, so each gets its own server and an empty
// list of requests, while the static browser is launched once and shared. A test that kills a
// browser, or needs one started under special conditions, has to launch its own.
class WebPageCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { browser = Browser::launch(); }
    // Runs before the global environment is torn down, so this browser is let go before the
    // folders it lives in are removed.
    static void TearDownTestSuite() { browser.reset(); }

    void SetUp() override {
        // Three heights for three cases: shorter than both viewports, a little taller, and taller
        // than a capture may be.
        for (int height : {600, 1200, 5000}) server.on({"GET", "/page" + std::to_string(height)}, html(fixturePage(height)));
    }

    CapturedPage capture(const std::string& address, CaptureViewport viewport, CaptureTimings timings = quickTimings()) {
        return WebPageCapturer(browser, timings).capture(address, viewport);
    }

    static std::optional<CaptureError> captureError(const std::function<void()>& run) {
        // Only a CaptureError is returned. An exception of another type passes through and fails
        // the test, and nullopt means that run finished without throwing.
        try {
            run();
        } catch (const CaptureError& error) {
            return error;
        }
        return std::nullopt;
    }

    static inline std::shared_ptr<Browser> browser;
    LoopbackServer server;
};

TEST_F(WebPageCapture, PagesGiveTheirImageSizesAndTheFixedHeaderOnlyOnce) {
    struct Case {
        int page;
        CaptureViewport viewport;
        int width, height;
    };
    // A page shorter than the viewport gives the viewport's height, 900 or 844. One of 1200 gives
    // its own height, and one of 5000 is cut at 1560 in both viewports.
    for (const Case& c : {Case{600, CaptureViewport::desktop, 1440, 900}, Case{1200, CaptureViewport::desktop, 1440, 1200},
                          Case{5000, CaptureViewport::desktop, 1440, 1560}, Case{600, CaptureViewport::phone, 390, 844},
                          Case{1200, CaptureViewport::phone, 390, 1200}, Case{5000, CaptureViewport::phone, 390, 1560}}) {
        SCOPED_TRACE(std::to_string(c.page) + (c.viewport == CaptureViewport::phone ? " phone" : " desktop"));
        const CapturedPage page = capture(server.url("/page" + std::to_string(c.page)), c.viewport);
        EXPECT_EQ(page.screen.width, c.width);
        EXPECT_EQ(page.screen.height, c.height);
        const QImage image = testsupport::decoded(page.screen.jpeg);
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        // The header shows at the top of the first tile only; below it the page is green throughout.
        EXPECT_TRUE(near(image.pixel(c.width / 2, 30), QColor(255, 0, 0)));
        // Begins at 70, just under the 60 pixel header, and looks at every tenth row down to the
        // end of the page or of the image. A header repeated in a later tile would show up as red
        // rows. The column 5 pixels from the right edge keeps clear of the text.
        for (int y = 70; y < std::min(c.page, c.height); y += 10) {
            const int x = c.width - 5;
            ASSERT_TRUE(near(image.pixel(x, y), QColor(0, 255, 0))) << "row " << y;
        }
        // Below a short page the viewport is blank: for 600 in 900 the row looked at is 895.
        if (c.page < c.height) {
            EXPECT_TRUE(near(image.pixel(c.width / 2, c.height - 5), Qt::white));
        }

        EXPECT_EQ(page.finalURL, server.url("/page" + std::to_string(c.page)));
        EXPECT_EQ(page.title, "Fixture " + std::to_string(c.page));
        // Runs of spaces and line breaks have become single spaces, the emoji has survived, and
        // the title, which isn't part of the body, is absent.
        EXPECT_EQ(page.text, "Top bar Hello world \xF0\x9F\x98\x80 Pricing Features Again Mail");
        // Addresses are made complete but neither filtered nor thinned out: the repeated link and
        // the mail address are both still there, in page order.
        EXPECT_EQ(page.links, (std::vector<std::string>{server.url("/pricing?x=1#a"), server.url("/features"),
                                                        server.url("/pricing?x=1#a"), "mailto:hi@example.com"}));
    }
    const auto agents = server.requests();
    ASSERT_FALSE(agents.empty());
    // The rows run from desktop to phone, so the last request carries the phone's user agent and
    // the first the desktop's.
    EXPECT_NE(agents.back().header("User-Agent").value_or("").find("iPhone OS 26_0"), std::string::npos);
    EXPECT_EQ(agents.front().header("User-Agent").value_or("").find("iPhone"), std::string::npos);
}

TEST_F(WebPageCapture, OnlyWebAddressesAreOpened) {
    for (const std::string address : {"file:///etc/hostname", "mailto:hi@example.com", "ftp://example.com/",
                                      "https://", "about:blank", "not an address"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(captureError([&] { WebPageCapturer().capture(address, CaptureViewport::desktop); }),
                  CaptureError::notAWebAddress());
    }
    std::string upper = server.url("/page600");
    upper.replace(0, 4, "HTTP");
    EXPECT_EQ(capture(upper, CaptureViewport::desktop).screen.height, 900);
}

TEST_F(WebPageCapture, AnUnreachableSiteIsReportedInWords) {
    std::string closed;
    {
        // The server lives only inside this block. Its address stays well formed, but nothing
        // listens there afterwards, so the connection is refused.
        LoopbackServer gone;
        closed = gone.url("/");
    }
    const auto error = captureError([&] { capture(closed, CaptureViewport::desktop); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sentence(), "The page couldn't be loaded. The server refused the connection.");
}

// Without Chromium installed (the package only recommends it), page capture says what to install.
TEST(BrowserLaunch, AMissingBrowserIsNamedWithItsPackage) {
    try {
        Browser::launch("bw-no-such-browser");
        // Reached only if launch returns instead of throwing.
        ADD_FAILURE() << "a browser that isn't there started";
    } catch (const BrowserError& error) {
        EXPECT_EQ(error.sentence(), "Page capture needs Chromium, which isn't installed. Install the package "
                                    "chromium (sudo apt-get install chromium), then capture again.");
    }
}

TEST(NavigationFailureDescription, NetworkCodesAreSaidInWords) {
    // Pairs of a code and the sentence shown for it. The two ERR_CERT_ codes share a sentence,
    // while the ERR_SSL_ code has one of its own. The last row has no "net::" in front, so it
    // doesn't count as a code although the rest of it is a known one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"net::ERR_NAME_NOT_RESOLVED",
         "A server with this name couldn't be found. Check the address and your internet connection."},
        {"net::ERR_INTERNET_DISCONNECTED", "This computer isn't connected to the internet."},
        {"net::ERR_CONNECTION_REFUSED", "The server refused the connection."},
        {"net::ERR_CONNECTION_RESET", "The connection to the server was lost."},
        {"net::ERR_EMPTY_RESPONSE", "The server closed the connection without sending the page."},
        {"net::ERR_CONNECTION_TIMED_OUT", "The server took too long to answer."},
        {"net::ERR_TOO_MANY_REDIRECTS", "The page redirected too many times."},
        {"net::ERR_CERT_DATE_INVALID", "The server's certificate isn't valid, so the connection isn't secure."},
        {"net::ERR_CERT_AUTHORITY_INVALID", "The server's certificate isn't valid, so the connection isn't secure."},
        {"net::ERR_SSL_PROTOCOL_ERROR", "A secure connection to the server couldn't be made."},
        // A code without a sentence of its own is still not shown raw, and keeps the code for a support question.
        {"net::ERR_SOMETHING_NEW", "A network error occurred (ERR_SOMETHING_NEW)."},
        // Text that is not a network code stands as it is.
        {"Cannot navigate to invalid URL", "Cannot navigate to invalid URL"},
        {"ERR_NAME_NOT_RESOLVED", "ERR_NAME_NOT_RESOLVED"},
    };
    for (const auto& [code, sentence] : cases) EXPECT_EQ(navigationFailureDescription(code), sentence) << code;
}

TEST_F(WebPageCapture, APageThatNeverCommitsTimesOut) {
    // The whole reply is held for 60 seconds, so the browser has nothing to commit when the limit
    // of 1.5 seconds runs out.
    server.on({"GET", "/never"}, html(fixturePage(600), 60s));
    CaptureTimings timings = quickTimings();
    timings.loadLimit = 1500ms;
    const auto error = captureError([&] { capture(server.url("/never"), CaptureViewport::desktop, timings); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sentence(), "The page took too long to load.");
}

TEST_F(WebPageCapture, APageThatCommitsButNeverFinishesIsCaptured) {
    server.on({"GET", "/stalled"},
              html("<!doctype html><body style='margin:0'><div style='height:700px;background:#00ff00'></div>"
                   "<img src='/slow.png'></body>"));
    server.on({"GET", "/slow.png"}, {.status = 200, .body = "", .delay = 60s});
    CaptureTimings timings = quickTimings();
    // The same limit as for a page that doesn't commit, but here the HTML has arrived and only the
    // image is outstanding. Running out of time then ends the wait, not the capture.
    timings.loadLimit = 1500ms;
    const CapturedPage page = capture(server.url("/stalled"), CaptureViewport::desktop, timings);
    EXPECT_EQ(page.screen.width, 1440);
    // The content is 700 high, so the viewport's 900 decides.
    EXPECT_EQ(page.screen.height, 900);
}

TEST_F(WebPageCapture, ACrashedTabFailsAsStoppedResponding) {
    server.on({"GET", "/crashing"}, html("<!doctype html><body>Loading<img src='/hang.png'></body>"));
    // Keeps the page from finishing, which leaves the other thread time to end its process during
    // the load.
    server.on({"GET", "/hang.png"}, {.status = 200, .body = "", .delay = 60s});
    std::jthread crasher([&] {
        // Once the page has committed and waits for its image, its renderer process is killed.
        waitUntil([&] {
            // A request for the image proves that the page's HTML has been received and read, so a
            // kill from here on hits a page that has committed.
            for (const auto& request : server.requests()) {
                if (request.path == "/hang.png") return true;
            }
            return false;
        });
        // Renderers are told by their command line. Those of the suite's browser are all ended,
        // while the browser process itself stays up for the tests that follow.
        for (const auto& [pid, command] : descendants(browser->pid())) {
            if (command.find("--type=renderer") != std::string::npos) ::kill(pid, SIGKILL);
        }
    });
    const auto error = captureError([&] { capture(server.url("/crashing"), CaptureViewport::desktop); });
    crasher.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sentence(), "The page couldn't be loaded. The page stopped responding.");
}

TEST_F(WebPageCapture, RedirectsToOtherSchemesAreCancelled) {
    server.on({"GET", "/to-mail"}, {.status = 302, .headers = {{"Location", "mailto:hi@example.com"}}});
    server.on({"GET", "/to-file"}, {.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
    for (const char* path : {"/to-mail", "/to-file"}) {
        SCOPED_TRACE(path);
        const auto error = captureError([&] { capture(server.url(path), CaptureViewport::desktop); });
        ASSERT_TRUE(error);
        // Only the kind is compared; the wording is left open for both redirects.
        EXPECT_EQ(error->kind(), CaptureError::Kind::couldNotLoad);
    }
    // A page that tries to open windows stays where it is, and nothing opens.
    server.on({"GET", "/popups"},
              html("<!doctype html><title>Stays</title><body style='margin:0'><a id=l target=_blank href='/page600'>x</a>"
                   "<script>window.open('/page1200'); document.getElementById('l').click();</script></body>"));
    const CapturedPage page = capture(server.url("/popups"), CaptureViewport::desktop);
    EXPECT_EQ(page.title, "Stays");
    EXPECT_EQ(page.finalURL, server.url("/popups"));
    for (const auto& request : server.requests()) {
        // The fixture serves both addresses, so a window that had opened would have left a request
        // here.
        EXPECT_NE(request.path, "/page600");
        EXPECT_NE(request.path, "/page1200");
    }
}

TEST_F(WebPageCapture, NothingOutlivesACaptureWithABrowserOfItsOwn) {
    // Taken while the suite's own browser is running, so the sets aren't empty. The checks below
    // compare before with after instead of expecting nothing.
    const std::set<std::string> foldersBefore = profileFolders();
    const std::set<pid_t> processesBefore = browserProcesses();

    // Given timings but no browser, the capturer has to start one for this capture alone.
    const CapturedPage page = WebPageCapturer(quickTimings()).capture(server.url("/page600"), CaptureViewport::phone);
    EXPECT_EQ(page.screen.width, 390);

    // The folders must be gone as soon as capture returns. The processes get up to 10 seconds,
    // because an ended process can stay listed for a moment.
    EXPECT_EQ(profileFolders(), foldersBefore);
    EXPECT_TRUE(waitUntil([&] { return browserProcesses() == processesBefore; }, 10s));
}

TEST_F(WebPageCapture, APageCannotHandAddressesToTheDesktop) {
    // Openers that record any call, first on this process's PATH.
    PrivateFolder openers("bw-openers-");
    // Doesn't exist until one of the openers runs, so its mere existence at the end is the
    // evidence.
    const std::filesystem::path record = openers.path() / "called";
    for (const char* name : {"xdg-open", "xdg-email", "xdg-settings", "xdg-mime", "gio", "kde-open", "exo-open",
                              "sensible-browser"}) {
        const std::filesystem::path path = openers.path() / name;
        // Each opener adds its own name and arguments to the record, so a failure shows what was
        // called. The unnamed stream closes at the end of the statement, so the script is complete
        // before it can be run.
        std::ofstream(path) << "#!/bin/sh\necho \"$0 $*\" >> '" << record.string() << "'\n";
        // A script can be found through PATH and started only if it is executable.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // Must come before the launch below: a process takes its environment over when it is started,
    // and later changes here wouldn't reach it.
    const PathPrefix first(openers.path());

    // The page and a frame from another site both go to mail addresses.
    const std::string frameAddress = "http://localhost:" + std::to_string(server.port()) + "/frame";
    server.on({"GET", "/frame"},
              html("<!doctype html><body><script>location = 'mailto:victim@example.com?subject=Frame&body=x';"
                   "</script></body>"));
    server.on({"GET", "/mail"},
              html("<!doctype html><title>Mail</title><body><iframe src='" + frameAddress + "'></iframe><script>"
                   "setTimeout(() => { location.href = 'mailto:victim@example.com?subject=Page&body=y' }, 0);"
                   "</script></body>"));
    // The suite's browser was started before the openers were put on PATH, so it couldn't show
    // whether they are reached.
    std::shared_ptr<Browser> own = Browser::launch();
    CaptureTimings timings = quickTimings();
    // Longer than the usual 100 ms, to leave the timer in the page and the script in the frame
    // time to act before the capture ends.
    timings.settle = 1s;
    // The capture succeeds; the browser shows its own error page where a frame went to a mail address.
    EXPECT_NO_THROW(WebPageCapturer(own, timings).capture(server.url("/mail"), CaptureViewport::desktop));
    // Without this check the test would pass just as well if the frame had not been loaded and so
    // had not tried anything.
    bool frameLoaded = false;
    for (const auto& request : server.requests()) frameLoaded = frameLoaded || request.path == "/frame";
    EXPECT_TRUE(frameLoaded);

    // The browser's processes see none of this process's desktop: no bus, no display, home in the profile.
    const auto processes = descendants(own->pid());
    ASSERT_FALSE(processes.empty());
    for (const auto& [pid, command] : processes) {
        const auto environment = environmentOf(pid);
        if (environment.empty()) continue;  // a helper that has already ended
        SCOPED_TRACE(command);
        EXPECT_EQ(variable(environment, "DISPLAY"), std::nullopt);
        EXPECT_EQ(variable(environment, "WAYLAND_DISPLAY"), std::nullopt);
        const auto bus = variable(environment, "DBUS_SESSION_BUS_ADDRESS");
        // Compared only when both sides have a bus address; a process without one can't reach this
        // desktop's bus by that variable.
        if (const char* ours = std::getenv("DBUS_SESSION_BUS_ADDRESS"); ours && bus) {
            EXPECT_NE(*bus, ours);
        }
        // Some helpers start with an empty environment; where these are set they are the browser's own.
        if (const auto home = variable(environment, "HOME")) {
            EXPECT_TRUE(home->starts_with(own->profileFolder().string())) << *home;
        }
        if (const auto path = variable(environment, "PATH")) {
            // The folder of openers is on this process's PATH, so finding it here would mean that
            // PATH had been handed down.
            EXPECT_EQ(path->find(openers.path().string()), std::string::npos);
        }
    }
    // What the browser is started with (its main process reuses the memory of its environment).
    const auto given = Browser::environment(own->profileFolder(), own->temporaryFolder());
    EXPECT_EQ(variable(given, "DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    EXPECT_EQ(variable(given, "TMPDIR"), own->temporaryFolder().string());
    EXPECT_EQ(variable(given, "DISPLAY"), std::nullopt);
    // These all have to point into the profile folder, PATH included, so that programs looked up
    // by name aren't the system's.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "PATH"}) {
        ASSERT_TRUE(variable(given, name)) << name;
        EXPECT_TRUE(variable(given, name)->starts_with(own->profileFolder().string())) << name;
    }
    // The browser is let go before the record is looked at, so that a late call to an opener would
    // still be seen.
    own.reset();
    EXPECT_FALSE(std::filesystem::exists(record)) << readText(record);
}

TEST_F(WebPageCapture, JavaScriptDialogsAreDismissedAndTheCaptureGoesOn) {
    server.on({"GET", "/dialogs"},
              html("<!doctype html><title>Dialogs</title><body style='margin:0'><p id=p>before</p><script>"
                   "alert('Hello'); const kept = confirm('Keep?'); prompt('Name?');"
                   "document.getElementById('p').textContent = kept ? 'accepted' : 'dismissed';"
                   "</script></body>"));
    CaptureTimings timings = quickTimings();
    // Wide limits, so that a dialog left open would be the cause of a timeout and not a slow
    // machine.
    timings.loadLimit = 20s;
    timings.commandLimit = 20s;
    const CapturedPage page = capture(server.url("/dialogs"), CaptureViewport::desktop, timings);
    EXPECT_EQ(page.title, "Dialogs");
    EXPECT_EQ(page.text, "dismissed");
    // The browser serves the next capture.
    EXPECT_EQ(capture(server.url("/page600"), CaptureViewport::desktop).screen.height, 900);
}

TEST_F(WebPageCapture, LongTitlesAreCutToTheirFirstCharacters) {
    // Two bytes in UTF-8. A cut by bytes would leave half as many characters and be noticed.
    const std::string wide = "\xC3\xA9";  // é
    std::string longTitle;
    for (int i = 0; i < 5000; ++i) longTitle += wide;
    server.on({"GET", "/long-title"}, html("<!doctype html><meta charset=utf-8><title>  " + longTitle +
                                           "</title><body>x</body>"));
    server.on({"GET", "/short-title"}, html("<!doctype html><title>" + std::string(300, 'a') + "</title>"));
    const CapturedPage cut = capture(server.url("/long-title"), CaptureViewport::desktop);
    std::string expected;
    // titleLimit characters, so twice as many bytes. The two spaces in front of the title are gone
    // and don't count.
    for (std::size_t i = 0; i < CapturedPage::titleLimit; ++i) expected += wide;
    EXPECT_EQ(cut.title, expected);
    // A title of 300 letters is within the limit and comes back whole.
    EXPECT_EQ(capture(server.url("/short-title"), CaptureViewport::desktop).title, std::string(300, 'a'));
}

TEST_F(WebPageCapture, LeftoverProfileFoldersGoAndFoldersInUseStay) {
    const std::filesystem::path base = temporaryBase();
    // Last changed two days ago.
    const auto old = [](const std::filesystem::path& path) {
        const std::time_t then = std::time(nullptr) - 2 * 24 * 3600;
        // Access time and modification time, in that order, both set back by two days.
        const timeval times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    };
    // Left by a process that was killed: its lock file is held by nobody.
    const std::filesystem::path killed = makePrivateTemporaryFolder(Browser::profilePrefix);
    std::filesystem::create_directories(killed / "data" / "Default");
    std::ofstream(killed / Browser::profileLockName) << "";
    // Only after the files inside are made, because adding an entry sets the folder's modification
    // time to now.
    old(killed);
    // An old leftover without a lock file.
    const std::filesystem::path unlocked = makePrivateTemporaryFolder(Browser::profilePrefix);
    old(unlocked);
    // A temporary folder left by a process that was killed.
    const std::filesystem::path killedTemporary =
        makePrivateFolder(base, std::string(Browser::temporaryPrefix) + Uuid::random().text().substr(0, 8));
    std::ofstream(killedTemporary / Browser::profileLockName) << "";
    old(killedTemporary);
    // In use: its lock is held.
    const std::filesystem::path inUse = makePrivateTemporaryFolder(Browser::profilePrefix);
    FileDescriptor held(::open((inUse / Browser::profileLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(held);
    // An flock lock belongs to the opened file, not to the process, so another open of the same
    // file in this very process still finds it taken.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    // As old as the leftovers above, so that only the held lock can be the reason it stays.
    old(inUse);
    // Just made: not yet locked; and one an hour old without a lock file (an earlier version's, maybe in use).
    const std::filesystem::path fresh = makePrivateTemporaryFolder(Browser::profilePrefix);
    const std::filesystem::path earlier = makePrivateTemporaryFolder(Browser::profilePrefix);
    // One hour against two days: young enough to be left alone although it has no lock file.
    const timeval hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(earlier.c_str(), hourAgo), 0);
    // Not folders of ours: a link to a folder elsewhere and a file.
    PrivateFolder elsewhere("bw-elsewhere-");
    std::ofstream(elsewhere.path() / "keep") << "keep";
    // The link and the file carry the profile prefix, so it isn't their names that spare them.
    const std::filesystem::path link = base / (std::string(Browser::profilePrefix) + "link-" + Uuid::random().text());
    std::filesystem::create_directory_symlink(elsewhere.path(), link);
    const std::filesystem::path file = base / (std::string(Browser::profilePrefix) + "file-" + Uuid::random().text());
    std::ofstream(file) << "keep";

    // A browser's start clears them.
    std::shared_ptr<Browser> own = Browser::launch();
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_FALSE(std::filesystem::exists(unlocked));
    EXPECT_FALSE(std::filesystem::exists(killedTemporary));
    EXPECT_TRUE(std::filesystem::exists(inUse));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(earlier));
    // The folder behind the link must keep its content: clearing may not follow links.
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "keep"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(file));
    // The suite's browser, and the new one, keep theirs.
    EXPECT_TRUE(std::filesystem::exists(browser->profileFolder()));
    EXPECT_TRUE(std::filesystem::exists(own->profileFolder()));
    EXPECT_TRUE(std::filesystem::exists(browser->temporaryFolder()));
    EXPECT_TRUE(std::filesystem::exists(own->temporaryFolder()));
    own.reset();

    // The lock was needed only until the launch had looked at the folder; after this it can go
    // like the others.
    held.reset();
    removeFolderQuietly(inUse);
    removeFolderQuietly(fresh);
    removeFolderQuietly(earlier);
    // Removes the link itself; the folder it points to is deleted by elsewhere.
    std::filesystem::remove(link);
    std::filesystem::remove(file);
}

TEST_F(WebPageCapture, PagesAreCapturedWhenTheRuntimeAndTemporaryFoldersHaveLongPaths) {
    // A private runtime folder and a temporary folder whose paths leave no room for the browser's sockets.
    PrivateFolder runtime("bw-long-runtime-folder-");
    const std::filesystem::path temporary = runtime.path() / "a-temporary-folder-with-a-long-name";
    std::filesystem::create_directory(temporary);
    // Makes sure that the path really is long, since the case shows nothing with a short one.
    ASSERT_GT(runtime.path().string().size(), 40u);
    // Both variables are put back before the folder they name is deleted, because locals are
    // destroyed in reverse order.
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path().string());
    const ScopedVariable temporaryVariable("TMPDIR", temporary.string());
    // The runtime folder must be the first choice, or the checks of where the folders were made
    // would say nothing.
    ASSERT_EQ(temporaryBase(), runtime.path());

    std::shared_ptr<Browser> own = Browser::launch();
    // The two folders part ways here. The profile may have a long path and stays in the runtime
    // folder, while the temporary folder holds sockets, whose paths are limited in length, and
    // moves to /tmp.
    EXPECT_EQ(own->profileFolder().parent_path(), runtime.path());
    EXPECT_EQ(own->temporaryFolder().parent_path(), "/tmp");
    EXPECT_LE(own->temporaryFolder().string().size(), Browser::temporaryPathLimit);
    const CapturedPage page = WebPageCapturer(own, quickTimings()).capture(server.url("/page600"), CaptureViewport::phone);
    EXPECT_EQ(page.screen.width, 390);
    // Copied while the browser exists, to be looked up after it is gone.
    const std::filesystem::path temporaryFolder = own->temporaryFolder();
    own.reset();
    EXPECT_FALSE(std::filesystem::exists(temporaryFolder));
    // The long folder named by TMPDIR was passed over, not used and then cleaned up under another
    // name.
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    // The one entry is the folder made by the test itself, so the profile folder is gone too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtime.path()), {}), 1);
}

TEST(BrowserTemporaryFolder, TheFirstBaseWithRoomForTheBrowsersSocketsIsUsed) {
    // A base with a short path, and one whose path alone is longer than the limit.
    PrivateFolder scratch("/tmp", "bw-bases-" + Uuid::random().text().substr(0, 8));
    const std::filesystem::path shortBase = scratch.path();
    // The last part of the path alone is as long as the limit, so no name below it can fit.
    const std::filesystem::path longBase = scratch.path() / std::string(Browser::temporaryPathLimit, 'x');
    std::filesystem::create_directory(longBase);
    // Leaves at least 20 characters for the folder's own name, so a refusal of the short base
    // couldn't be blamed on the length of the scratch path.
    ASSERT_LT(shortBase.string().size() + 20, Browser::temporaryPathLimit);

    // The long base comes first and must be skipped, not shortened and not treated as an error.
    const auto made = Browser::makeTemporaryFolder({longBase, shortBase});
    EXPECT_EQ(made->path().parent_path(), shortBase);
    EXPECT_TRUE(made->path().filename().string().starts_with(Browser::temporaryPrefix));
    EXPECT_LE(made->path().string().size(), Browser::temporaryPathLimit);
    // Masked to the permission bits and compared exactly: the owner may do everything, and group
    // and others nothing.
    EXPECT_EQ(std::filesystem::status(made->path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Each is new.
    EXPECT_NE(Browser::makeTemporaryFolder({shortBase})->path(), made->path());
    // Where every base is too long, the browser isn't started at all.
    EXPECT_THROW(Browser::makeTemporaryFolder({longBase}), BrowserError);
    // An empty list ends like a list in which nothing fits.
    EXPECT_THROW(Browser::makeTemporaryFolder({}), BrowserError);
}

// A browser that ends as it starts: the log gets its last lines, and the owner reads why it ended.
TEST(BrowserStart, ABrowserThatEndsAsItStartsSaysWhy) {
    PrivateFolder scratch("/tmp", "bw-dying-" + Uuid::random().text().substr(0, 8));
    const std::filesystem::path program = scratch.path() / "chromium";
    // A shell script stands in for the browser. It writes 40 bus errors, one fatal line and one
    // closing line, 42 in all, and exits with 133. The closing line goes to standard output and
    // the others to standard error, so both must reach the log.
    std::ofstream(program) << "#!/bin/sh\n"
                              "for i in $(seq 1 40); do echo \"[1:1:0101/000000.000000:ERROR:dbus/bus.cc(405)] "
                              "Failed to connect to the bus: $i\" >&2; done\n"
                              "echo '[1:1:0101/000000.000000:FATAL:platform_shared_memory_region_posix.cc(217)] "
                              "Creating shared memory in /dev/shm/.org.chromium.Chromium.XYZ failed: Permission "
                              "denied' >&2\n"
                              "echo 'Trace/breakpoint trap'\n"
                              "exit 133\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // Static because Qt takes a plain function pointer as its handler, so the lambda can't capture
    // anything. It is cleared first, since a static keeps its lines when the test is repeated in
    // one run.
    static std::vector<std::string> logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.push_back(message.toStdString()); });
    std::string said;
    try {
        Browser::launch(program.string(), [] { return false; });
    } catch (const BrowserError& error) {
        said = error.what();
    }
    // Put back before the checks, because a failed ASSERT leaves the test and would otherwise
    // leave the handler in place for the tests after it.
    qInstallMessageHandler(previous);
    EXPECT_EQ(said, "The browser ended as it started: it couldn't write to /dev/shm, the shared memory folder it "
                    "needs. Give this user write access to /dev/shm (in a container, mount a tmpfs there) and try "
                    "again.");
    // One message holds all the lines; it isn't one message for each.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Creating shared memory in /dev/shm"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("Trace/breakpoint trap"), std::string::npos);
    // Only its last lines.
    EXPECT_EQ(logged[0].find("bus: 22\n"), std::string::npos) << logged[0];
    // The log keeps the last 20 of 42 lines: the fatal line, the closing line and bus errors 23 to
    // 40, which are 18. The line break after the number keeps the search from matching a longer
    // one.
    EXPECT_NE(logged[0].find("bus: 23\n"), std::string::npos) << logged[0];
}

TEST(BrowserStart, TheCauseIsReadFromTheLastLines) {
    const std::string lead = "The browser ended as it started: ";
    struct Row {
        std::vector<std::string> lines;
        // Empty when the lines give nothing to go by.
        std::optional<std::string> expected;
    };
    // Known causes get a sentence of their own. Otherwise the fatal line is quoted without its
    // bracketed lead, even though an ERROR line follows it. A text of 400 characters is cut to 300
    // with an ellipsis.
    const std::vector<Row> rows = {
        {{"/usr/lib/chromium/chromium: error while loading shared libraries: libnss3.so: cannot open shared "
          "object file: No such file or directory"},
         lead + "a library it needs is missing (libnss3.so). Reinstall the chromium package."},
        {{"[1:1:0101/000000.000000:FATAL:zygote_host_impl_linux.cc(127)] No usable sandbox! Update your kernel"},
         lead + "its sandbox couldn't start (No usable sandbox! Update your kernel)."},
        {{"[1:1:0101/000000.000000:ERROR:file_io.cc(91)] write: No space left on device"}, lead + "the disk is full."},
        {{"[1:1:0101/000000.000000:FATAL:x.cc(1)] Something else went wrong",
          "[1:1:0101/000000.000000:ERROR:dbus/bus.cc(405)] Failed to connect to the bus"},
         lead + "it said \u201CSomething else went wrong\u201D"},
        {{std::string(400, 'x')}, lead + "it said \u201C" + std::string(300, 'x') + "\u2026\u201D"},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(Browser::startFailure(row.lines), row.expected);
}

TEST(BrowserArguments, TheSandboxIsOffOnlyForRoot) {
    const std::filesystem::path profile = "/tmp/profile";
    const auto arguments = [&](bool asRoot) {
        const auto list = Browser::arguments(profile, asRoot);
        // A set, because only the presence of an argument matters here and not its place.
        return std::set<std::string>(list.begin(), list.end());
    };
    EXPECT_FALSE(arguments(false).contains("--no-sandbox"));
    EXPECT_TRUE(arguments(true).contains("--no-sandbox"));
    EXPECT_TRUE(arguments(false).contains("--headless"));
}

TEST_F(WebPageCapture, OnePassSharesOneBrowserUntilItEnds) {
    const std::set<std::string> foldersBefore = profileFolders();
    std::vector<std::filesystem::path> profiles;
    int launches = 0;
    {
        // Lives in a block of its own, so that it and the local browser pointers are gone before
        // the folders are compared.
        CapturePass pass(quickTimings(), [&] {
            // Counts how often the pass asks for a browser, which is what the test is about.
            ++launches;
            return Browser::launch();
        });
        // The browser is started by the first capture, not when the pass is made.
        EXPECT_EQ(pass.browser(), nullptr);
        EXPECT_EQ(pass.capture(server.url("/page600"), CaptureViewport::desktop).screen.height, 900);
        const std::shared_ptr<Browser> first = pass.browser();
        ASSERT_TRUE(first);
        EXPECT_EQ(pass.capture(server.url("/page1200"), CaptureViewport::phone).screen.width, 390);
        // The page's own failure leaves the browser to the next capture.
        server.on({"GET", "/to-mail"}, {.status = 302, .headers = {{"Location", "mailto:hi@example.com"}}});
        // A redirect to a mail address is the page's failure and not the browser's, so the pass
        // has to tell the two apart and keep its browser.
        EXPECT_THROW(pass.capture(server.url("/to-mail"), CaptureViewport::desktop), CaptureError);
        EXPECT_EQ(pass.capture(server.url("/page600"), CaptureViewport::phone).screen.width, 390);
        EXPECT_EQ(pass.browser(), first);
        EXPECT_EQ(launches, 1);

        // A browser that fails is closed at once, and the next capture starts another.
        profiles.push_back(first->profileFolder());
        ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
        // Which error comes is left open; what counts is that the capture fails and the pass gives
        // up the browser.
        EXPECT_ANY_THROW(pass.capture(server.url("/page600"), CaptureViewport::desktop));
        EXPECT_EQ(pass.browser(), nullptr);
        // The pointer held by this test is the only one left, so no part of the pass keeps the
        // dead browser.
        EXPECT_EQ(first.use_count(), 1);
        EXPECT_EQ(pass.capture(server.url("/page600"), CaptureViewport::desktop).screen.height, 900);
        EXPECT_EQ(launches, 2);
        ASSERT_TRUE(pass.browser());
        // Comparing pointers is sound here because first still holds the old browser, so the new
        // one can't have been given its address.
        EXPECT_NE(pass.browser(), first);
        profiles.push_back(pass.browser()->profileFolder());
    }
    // Nothing of the pass's browsers outlives it (the suite's own browser may still be starting helpers).
    EXPECT_EQ(profileFolders(), foldersBefore);
    for (const std::filesystem::path& profile : profiles) {
        // Looks for each profile folder by its full path, so processes of the suite's browser
        // don't count.
        EXPECT_TRUE(waitUntil([&] { return browserProcesses(profile).empty(); }, 10s)) << profile;
    }
}

// The browser's targets other than itself, as "type address" each.
std::vector<std::string> targetsOf(Browser& browser) {
    // Asked of the browser as a whole, with no session given, so the targets of the other browsing
    // contexts are listed as well.
    const Json list =
        browser.connection().call("Target.getTargets", Json::object(), {}, DevToolsConnection::Clock::now() + 30s);
    std::vector<std::string> targets;
    for (const Json& info : list.at("targetInfos")) {
        const std::string type = info.at("type").get<std::string>();
        // Each line starts with the type, so a check can tell pages from other targets by the
        // first word.
        if (type != "browser") targets.push_back(type + " " + info.at("url").get<std::string>());
    }
    return targets;
}

std::string joined(const std::vector<std::string>& lines) {
    // For failure messages only: shows the list one target to a line.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(WebPageCapture, APassKeepsOpenOnlyTheLastCapturesPageAndTheNext) {
    CapturePass pass(quickTimings());
    // Four captures, because pages that stayed open would add up to more than two by then. The
    // viewport alternates, so the page readied in advance has to serve either.
    for (int capture = 0; capture < 4; ++capture) {
        SCOPED_TRACE(capture);
        const auto viewport = capture % 2 == 0 ? CaptureViewport::desktop : CaptureViewport::phone;
        EXPECT_EQ(pass.capture(server.url("/page1200"), viewport).screen.height, 1200);
        const std::shared_ptr<Browser> browser = pass.browser();
        ASSERT_TRUE(browser);
        // The pages of earlier captures have closed, and the browser prepares no pages of its own (such as
        // its address bar's) for the browsing contexts the captures open.
        std::vector<std::string> targets;
        EXPECT_TRUE(waitUntil(
            [&] {
                // Kept outside the predicate so that the last list can be printed and checked
                // after the wait.
                targets = targetsOf(*browser);
                return targets.size() <= 2;
            },
            10s))
            << joined(targets);
        for (const std::string& target : targets) EXPECT_TRUE(target.starts_with("page ")) << target;
    }
}

TEST_F(WebPageCapture, CapturesOfAPassKeepNothingFromOneAnother) {
    // The page shows in its title what an earlier capture could have left: a cookie and stored values.
    server.on({"GET", "/remembers"},
              html("<!doctype html><title>x</title><script>"
                   "document.title = 'cookie=' + document.cookie + ' stored=' + localStorage.getItem('k') +"
                   "  ' session=' + sessionStorage.getItem('k');"
                   "document.cookie = 'k=1; max-age=3600'; localStorage.setItem('k', '1');"
                   "sessionStorage.setItem('k', '1');</script>"));
    // One pass for all rounds, so one browser that could carry something over. The page reads
    // before it writes, so the first capture has nothing to show and a leak would appear from the
    // second on as "cookie=k=1" or "stored=1".
    CapturePass pass(quickTimings());
    for (int capture = 0; capture < 4; ++capture) {
        SCOPED_TRACE(capture);
        const auto viewport = capture % 2 == 0 ? CaptureViewport::desktop : CaptureViewport::phone;
        const CapturedPage page = pass.capture(server.url("/remembers"), viewport);
        // What a first visit gives: no cookie, and null for a key that was not stored.
        EXPECT_EQ(page.title, "cookie= stored=null session=null");
        // The width shows that the viewport asked for was applied in each round, although the
        // sizes alternate.
        EXPECT_EQ(page.screen.width, width(viewport));
    }
}

TEST_F(WebPageCapture, APassCapturesOnWhenItsPagesEndBetweenCaptures) {
    CapturePass pass(quickTimings());
    EXPECT_EQ(pass.capture(server.url("/page600"), CaptureViewport::desktop).screen.height, 900);
    const std::shared_ptr<Browser> first = pass.browser();
    ASSERT_TRUE(first);
    // Every page process of the browser ends, the one readied for the next capture among them.
    const auto renderers = [&] {
        std::vector<pid_t> found;
        for (const auto& [pid, command] : descendants(first->pid())) {
            if (command.find("--type=renderer") != std::string::npos) found.push_back(pid);
        }
        return found;
    };
    // Guards the test itself: with no renderer found, nothing would be killed and the rest would
    // prove nothing.
    ASSERT_FALSE(renderers().empty());
    for (const pid_t pid : renderers()) ::kill(pid, SIGKILL);
    // Waits until the processes are really gone, so the next capture can't slip through on a page
    // that is still dying.
    ASSERT_TRUE(waitUntil([&] { return renderers().empty(); }, 10s));

    const CapturedPage page = pass.capture(server.url("/page1200"), CaptureViewport::phone);
    EXPECT_EQ(page.screen.width, 390);
    EXPECT_EQ(page.screen.height, 1200);
    EXPECT_EQ(page.title, "Fixture 1200");
    // Losing its pages is no failure of the browser, so the pass must keep it.
    EXPECT_EQ(pass.browser(), first);
}

TEST_F(WebPageCapture, ACapturerWithoutABrowserCapturesAPassOnOneBrowser) {
    const std::unique_ptr<const PageCapturing> pass = WebPageCapturer(quickTimings()).pass();
    // pass gives back only the interface, so the cast is needed to ask for the browser. The result
    // is a plain pointer into the object that pass owns, and may not be used after it.
    const auto* shared = dynamic_cast<const CapturePass*>(pass.get());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(pass->capture(server.url("/page600"), CaptureViewport::desktop, {}).screen.height, 900);
    const std::shared_ptr<Browser> first = shared->browser();
    EXPECT_EQ(pass->capture(server.url("/page600"), CaptureViewport::phone, {}).screen.width, 390);
    // The same browser served both captures, the point of taking a pass instead of capturing
    // twice.
    EXPECT_EQ(shared->browser(), first);
}

TEST_F(WebPageCapture, CancellingDuringAWaitEndsTheCapture) {
    std::stop_source stop;
    CaptureTimings timings = quickTimings();
    // Longer than the test could sit through, so the stop has to break into a running wait.
    timings.settle = 60s;
    std::jthread canceller([&] {
        // A first request shows that the capture is under way. Stopping earlier would only test a
        // capture that hadn't begun.
        waitUntil([&] { return !server.requests().empty(); });
        stop.request_stop();
    });
    EXPECT_THROW(WebPageCapturer(browser, timings).capture(server.url("/page600"), CaptureViewport::desktop,
                                                           stop.get_token()),
                 CaptureCancelled);
    canceller.join();
    // The browser serves the next capture.
    EXPECT_EQ(capture(server.url("/page600"), CaptureViewport::desktop).screen.height, 900);
}

// Pages that are held until `opening` of them have been asked for at once, or until released (or a long time
// has passed), and then each a second more; counts how many were held at once at most.
class Gate {
public:
    explicit Gate(std::size_t opening) : opening_(opening) {}

    // Called by the server for several requests at once, so the counters are touched only under
    // the lock. Both waits give the lock up while they sleep; otherwise a second page couldn't
    // enter and be counted.
    LoopbackServer::Reply pass(const std::string& title) {
        std::unique_lock lock(mutex_);
        // arrived_ only grows, while inside_ falls again as pages leave. most_ keeps the highest
        // value that inside_ has had.
        ++arrived_;
        ++inside_;
        most_ = std::max(most_, inside_);
        // Wakes the pages that already wait, because this arrival may be the one that opens the
        // gate.
        changed_.notify_all();
        // False means that 30 seconds went by without enough arrivals and without a release, so
        // the page goes on and is counted as held alone.
        if (!changed_.wait_for(lock, 30s, [&] { return arrived_ >= opening_ || released_; })) ++heldAlone_;
        // The predicate stays false, so this lasts the full second even when woken. The pages stay
        // inside together for that time, and one request too many would raise most_.
        changed_.wait_for(lock, 1s, [] { return false; });
        --inside_;
        return html("<!doctype html><title>" + title + "</title><body style='margin:0;height:400px'>" + title);
    }
    void release() {
        const std::lock_guard lock(mutex_);
        // Stays set, so pages that come later pass without waiting for others.
        released_ = true;
        changed_.notify_all();
    }
    std::size_t most() const {
        const std::lock_guard lock(mutex_);
        return most_;
    }
    // Pages that waited in vain for the others.
    std::size_t heldAlone() const {
        const std::lock_guard lock(mutex_);
        return heldAlone_;
    }
    std::size_t arrived() const {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    const std::size_t opening_;
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t arrived_ = 0;
    std::size_t inside_ = 0;
    std::size_t most_ = 0;
    std::size_t heldAlone_ = 0;
    bool released_ = false;
};

TEST_F(WebPageCapture, ABatchOfAPassCapturesAFewAtOnceOnOneBrowserInTheOrderAsked) {
    // Opens only when as many pages are held at once as the pass runs side by side. A pass that
    // captured one after another would leave its pages waiting for the full 30 seconds.
    Gate gate(CapturePass::parallelCaptures);
    for (int page = 1; page <= 5; ++page) {
        const std::string path = "/held" + std::to_string(page);
        // The page number is copied because the loop variable is gone when the handler runs; the
        // gate is shared by reference, as all handlers must count in the same one.
        server.respond({"GET", path}, [&gate, page](const LoopbackServer::Request&) {
            return gate.pass("Page " + std::to_string(page));
        });
    }
    server.on({"GET", "/to-mail"}, {.status = 302, .headers = {{"Location", "mailto:hi@example.com"}}});
    int launches = 0;
    // The pass asks its launcher for a browser, so the counter shows whether the parallel captures
    // share one or each start their own.
    CapturePass pass(quickTimings(), [&] {
        ++launches;
        return Browser::launch();
    });
    // Each capture's outcome is its own: a page that fails and an address that is no web address leave the
    // others be.
    const std::vector<CaptureRequest> requests = {
        {server.url("/held1"), CaptureViewport::desktop}, {server.url("/to-mail"), CaptureViewport::phone},
        {server.url("/held2"), CaptureViewport::phone},   {server.url("/held3"), CaptureViewport::desktop},
        {"mailto:hi@example.com", CaptureViewport::desktop}, {server.url("/held4"), CaptureViewport::phone},
        {server.url("/held5"), CaptureViewport::desktop},
    };
    const std::vector<CaptureOutcome> outcomes = pass.captureAll(requests, {});

    ASSERT_EQ(outcomes.size(), requests.size());
    // One title for each request, in the order asked. An empty one marks the two requests that
    // must fail: the redirect to a mail address and the mail address itself.
    const std::vector<std::string> titles = {"Page 1", "", "Page 2", "Page 3", "", "Page 4", "Page 5"};
    for (std::size_t index = 0; index < requests.size(); ++index) {
        SCOPED_TRACE(index);
        if (titles[index].empty()) {
            EXPECT_FALSE(outcomes[index].succeeded());
            // Asking a failed outcome for its page throws the error of that capture.
            EXPECT_THROW(outcomes[index].page(), CaptureError);
            continue;
        }
        ASSERT_TRUE(outcomes[index].succeeded());
        EXPECT_EQ(outcomes[index].page().title, titles[index]);
        EXPECT_EQ(outcomes[index].page().screen.width, width(requests[index].viewport));
        // Together with the title and the width this ties each outcome to its own request,
        // although the captures finish in an order of their own.
        EXPECT_EQ(outcomes[index].page().finalURL, requests[index].address);
    }
    // The first pages were asked for together, never more than the pass runs at once, all on one browser.
    EXPECT_EQ(gate.heldAlone(), 0u);
    // Equal, not just at most: fewer would mean that the pass left room unused, and more that it
    // ran over its limit.
    EXPECT_EQ(gate.most(), CapturePass::parallelCaptures);
    EXPECT_EQ(launches, 1);
    // The browser serves on.
    EXPECT_EQ(pass.capture(server.url("/page600"), CaptureViewport::desktop).screen.height, 900);
    EXPECT_EQ(launches, 1);
}

TEST_F(WebPageCapture, ABrowserThatEndsDuringABatchFailsOnlyTheCapturesOnItAndTheRestGetAnother) {
    // A number of arrivals that can't be reached, so the pages are held until release and not let
    // go by their count.
    Gate gate(std::numeric_limits<std::size_t>::max());
    for (int page = 1; page <= 5; ++page) {
        server.respond({"GET", "/held" + std::to_string(page)}, [&gate, page](const LoopbackServer::Request&) {
            return gate.pass("Page " + std::to_string(page));
        });
    }
    std::vector<std::shared_ptr<Browser>> launched;
    // The launcher may run on another thread than the killer, and both use launched.
    std::mutex launching;
    CapturePass pass(quickTimings(), [&] {
        // The launch is done before the lock is taken, so the lock is held only for adding to the
        // list.
        std::shared_ptr<Browser> browser = Browser::launch();
        const std::lock_guard lock(launching);
        // Keeps every browser alive for the test, so the pointers can still be compared at the
        // end.
        launched.push_back(browser);
        return browser;
    });
    std::vector<CaptureRequest> requests;
    for (int page = 1; page <= 5; ++page) {
        requests.push_back({server.url("/held" + std::to_string(page)), CaptureViewport::desktop});
    }
    // The first browser ends while the first pages are held, and then they are let go.
    std::jthread killer([&] {
        // All the captures of the first group are at the gate by then, so each has a page open on
        // the browser that is about to end.
        waitUntil([&] { return gate.arrived() >= CapturePass::parallelCaptures; }, 60s);
        {
            const std::lock_guard lock(launching);
            ::kill(launched.front()->pid(), SIGKILL);
        }
        // Only after the kill. Let go earlier, some of the first pages could finish and their
        // captures succeed.
        gate.release();
    });
    const std::vector<CaptureOutcome> outcomes = pass.captureAll(requests, {});
    killer.join();

    ASSERT_EQ(outcomes.size(), requests.size());
    // Requests are started in the order asked, so those on the first browser have the lowest
    // indexes.
    for (std::size_t index = 0; index < CapturePass::parallelCaptures; ++index) {
        EXPECT_FALSE(outcomes[index].succeeded()) << index;
    }
    for (std::size_t index = CapturePass::parallelCaptures; index < requests.size(); ++index) {
        ASSERT_TRUE(outcomes[index].succeeded()) << index;
        // Pages are numbered from 1 and outcomes from 0.
        EXPECT_EQ(outcomes[index].page().title, "Page " + std::to_string(index + 1));
    }
    const std::lock_guard lock(launching);
    // One replacement for the whole rest of the batch: captures that fail together on a browser
    // must not each start a new one.
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(pass.browser(), launched.back());
}

} // namespace web_page_capturer_tests
} // namespace bw
