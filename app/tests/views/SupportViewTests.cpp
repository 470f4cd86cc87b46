// Feedback to a feedback endpoint on this computer (the token and post answers it may give), the feedback
// sheet's sends, failures and thank-you, and the mail drafts of feedback and of the support report as a fake
// xdg-email receives them.

#include "app/model/AppEnvironment.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/model/UserDefaults.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/tests/ViewTestSupport.h"
#include "app/views/support/FeedbackSender.h"
#include "app/views/support/SupportViews.h"
#include "base/testing/TemporaryFolder.h"
#include "platform/HttpSession.h"
#include "platform/testing/LoopbackServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

// Longest wait, in milliseconds, for an answer from the local server or for the fake mail script
// to write its file. The waits using it end as soon as their condition holds, so a passing test
// spends little of it and only a failing one waits out the full 30 seconds.
constexpr int feedbackWaitMs = 30000;

// The version and system strings given here come back word for word in the posted JSON, the fine
// print, the mail body and the copied text, so a change here has to be made in those expectations
// too. Tests of a build without an endpoint or without a support address start from this setup and
// clear the field in question.
FeedbackSetup loopbackSetup(const LoopbackServer& server) {
    FeedbackSetup setup;
    setup.endpoint = server.url("/api/feedback.php");
    setup.supportAddress = "support@brackenwright.test";
    setup.version = "1.2 (34)";
    setup.system = "Debian GNU/Linux 12 (bookworm)";
    return setup;
}

// The body is passed on unchecked, which lets the tests also use this for HTML pages and plain
// text where the sender expects JSON.
LoopbackServer::Reply json(const std::string& body, int status = 200) { return {.status = status, .body = body}; }

// ---------------------------------------------------------------------------------------------------------
// The sender

TEST(FeedbackSender, Kinds) {
    // The match is exact: another case or an empty string gives no kind at all instead of falling
    // back to a default one.
    EXPECT_EQ(parseFeedbackKind("problem"), FeedbackKind::problem);
    EXPECT_EQ(parseFeedbackKind("Problem"), std::nullopt);
    EXPECT_EQ(parseFeedbackKind(""), std::nullopt);
    EXPECT_EQ(feedbackKindTitle(FeedbackKind::problem), QStringLiteral("Something's wrong"));
}

// Three outcomes are told apart: a string token is returned, JSON without a usable string token
// becomes a FeedbackFailure with a sentence for the user, and a body that isn't JSON lets the
// parser's own exception through. The body decides and not the status: status 500 with a token
// still yields "t-2".
TEST(FeedbackSender, TokenAnswers) {
    struct Case {
        const char* name;
        LoopbackServer::Reply reply;
        std::optional<std::string> token;
        // Read only when no token is expected; it chooses between a FeedbackFailure (true) and the
        // JSON parser's exception (false).
        bool senderFailure;
    };
    const Case cases[] = {
        {"a token", json(R"({"token":"t-1"})"), "t-1", false},
        {"a token with status 500", json(R"({"token":"t-2"})", 500), "t-2", false},
        {"a number", json(R"({"token":42})"), std::nullopt, true},
        {"not an object", json(R"(["t-3"])"), std::nullopt, true},
        {"an HTML page", json("<html>Bad gateway</html>", 502), std::nullopt, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new server for each case keeps its request log to that case, which is what the count
        // of one request below relies on.
        LoopbackServer server;
        server.on({"GET", "/api/feedback.php"}, test.reply);
        const FeedbackSetup setup = loopbackSetup(server);
        if (test.token) {
            EXPECT_EQ(FeedbackSender::fetchToken(setup), *test.token);
        } else if (test.senderFailure) {
            // Caught by hand because the wording is checked as well as the type; ADD_FAILURE
            // covers the case where fetchToken returns normally.
            try {
                FeedbackSender::fetchToken(setup);
                ADD_FAILURE() << "no failure";
            } catch (const FeedbackFailure& failure) {
                EXPECT_STREQ(failure.what(), "Brackenwright couldn't reach its website.");
            }
        } else {
            EXPECT_THROW(FeedbackSender::fetchToken(setup), nlohmann::json::parse_error);
        }
        const auto requests = server.requests();
        // Stops the test here on a wrong count, since the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("X-Brackenwright-App"), "1");
        EXPECT_EQ(requests[0].query, "");
    }
}

// Both a setup that has no endpoint and an endpoint where nobody listens end in an HttpError, so a
// caller of fetchToken has to handle that type as well as FeedbackFailure.
TEST(FeedbackSender, NoEndpointOrNoServerIsNoSenderFailure) {
    FeedbackSetup setup;
    EXPECT_THROW(FeedbackSender::fetchToken(setup), HttpError);
    std::string address;
    {
        // The server is destroyed at the end of this block while its address is kept, so the
        // second fetch goes to a well-formed URL that no longer answers.
        LoopbackServer gone;
        address = gone.url("/api/feedback.php");
    }
    setup.endpoint = address;
    EXPECT_THROW(FeedbackSender::fetchToken(setup), HttpError);
}

// A send counts as accepted only if "ok" is the JSON value true; the text "yes" is a failure. A
// reference that is missing or not a string doesn't undo an accepted send, it comes back as an
// empty string. On failure the endpoint's own sentence is passed on if there is one, otherwise a
// general one is used, also for a body that isn't JSON.
TEST(FeedbackSender, PostAnswers) {
    struct Case {
        const char* name;
        std::string body;
        // No value means send is expected to throw with the text in failure; an empty string means
        // it succeeds but has no reference to report.
        std::optional<std::string> reference;
        std::string failure;
    };
    const Case cases[] = {
        {"ok with a reference", R"({"ok":true,"reference":"BW-77"})", "BW-77", ""},
        {"ok without a reference", R"({"ok":true})", "", ""},
        {"ok with a numeric reference", R"({"ok":true,"reference":77})", "", ""},
        {"the endpoint's sentence", R"({"ok":false,"error":"That token has expired."})", std::nullopt,
         "That token has expired."},
        {"ok false without a sentence", R"({"ok":false})", std::nullopt, "That didn't send. Please try again later."},
        {"ok as text", R"({"ok":"yes"})", std::nullopt, "That didn't send. Please try again later."},
        {"not JSON", "Internal error", std::nullopt, "That didn't send. Please try again later."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackServer server;
        server.on({"POST", "/api/feedback.php"}, json(test.body));
        const FeedbackSetup setup = loopbackSetup(server);
        const std::string message = "\n\nThe export stalls.  \n";
        if (test.reference) {
            EXPECT_EQ(FeedbackSender::send(setup, "t-1", FeedbackKind::problem, message, "  me@example.org\n"),
                      *test.reference);
        } else {
            try {
                FeedbackSender::send(setup, "t-1", FeedbackKind::problem, message, "");
                ADD_FAILURE() << "no failure";
            } catch (const FeedbackFailure& failure) {
                EXPECT_EQ(failure.what(), test.failure);
            }
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].header("X-Brackenwright-App"), "1");
        const nlohmann::json sent = nlohmann::json::parse(requests[0].body);
        // The six keys are all checked below, so this count makes the test fail as soon as
        // anything further is sent along with a message.
        EXPECT_EQ(sent.size(), 6u);
        EXPECT_EQ(sent.at("token"), "t-1");
        EXPECT_EQ(sent.at("kind"), "problem");
        EXPECT_EQ(sent.at("message"), message); // as typed
        // The failing cases pass an empty address, which shows that the key is still sent, with an
        // empty value, when the user gave none.
        EXPECT_EQ(sent.at("email"), test.reference ? "me@example.org" : "");
        EXPECT_EQ(sent.at("version"), "1.2 (34)");
        EXPECT_EQ(sent.at("system"), "Debian GNU/Linux 12 (bookworm)");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Mail drafts through a fake xdg-email

// Puts a fake xdg-email first on PATH for the test's life; it writes its arguments, one per line, to a file.
// Beside it a fake xdg-mime names the desktop's mail program (none when the name is empty).
struct FakeMail {
    // The order of the members matters: record is built from folder, and oldPath has to be read
    // before the constructor's body replaces PATH.
    TemporaryFolder folder;
    QByteArray oldPath = qgetenv("PATH");
    // Exists only after the fake xdg-email has run to its end, so its presence is the sign that a
    // draft was handed over.
    std::filesystem::path record = folder.path() / "arguments.txt";

    // Gives three desktops: by default both programs answer; with present false the folder stays
    // empty and neither is found; with an empty mailProgram xdg-email is there and would record a
    // start, but xdg-mime prints nothing.
    explicit FakeMail(bool present = true, const std::string& mailProgram = "mail.desktop") {
        const std::filesystem::path bin = folder.path() / "bin";
        std::filesystem::create_directories(bin);
        if (present) {
            const std::filesystem::path query = bin / "xdg-mime";
            // The script ignores its arguments and gives the same answer to any query. With the
            // default it is the two lines "#!/bin/sh" and "echo mail.desktop". The temporary
            // stream closes at the end of the statement, so the file is complete before it is made
            // executable.
            std::ofstream(query) << "#!/bin/sh\n"
                                 << (mailProgram.empty() ? std::string() : "echo " + mailProgram + "\n");
            ::chmod(query.c_str(), 0700);
            const std::filesystem::path script = bin / "xdg-email";
            // The arguments go to a ".part" file which is then renamed, so a test polling for the
            // record can't read a half-written list. The full path of mv is needed because PATH
            // holds nothing but the fake's folder by the time this runs; printf is built into the
            // shell. An argument that contains line breaks takes up several lines of the record.
            std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string()
                                  << ".part\"\n/bin/mv \"" << record.string() << ".part\" \"" << record.string()
                                  << "\"\n";
            ::chmod(script.c_str(), 0700);
        }
        // Only the fake (or nothing) answers to xdg-email, never the desktop's own.
        qputenv("PATH", QByteArray::fromStdString(bin.string()));
    }
    // Runs before the members are destroyed, so PATH is back in place before the folder it pointed
    // to is given up. PATH belongs to the whole process, and without this later tests would look
    // for programs in that folder.
    ~FakeMail() { qputenv("PATH", oldPath); }

    // The arguments the fake was started with, once it has written them.
    std::vector<std::string> arguments() const {
        // qWait keeps the event loop running between looks. If the file doesn't turn up in time,
        // opening it fails and the list comes back empty, so a caller sees a missing draft as
        // missing arguments and not as an error from here.
        for (int waited = 0; waited < feedbackWaitMs && !std::filesystem::exists(record); waited += 20) QTest::qWait(20);
        std::ifstream input(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);) lines.push_back(line);
        return lines;
    }
    // Whether the fake was started: a draft is started by the click itself, so one that was would have written
    // its arguments within a moment; waiting out the whole time limit would prove nothing more.
    bool started() const {
        for (int waited = 0; waited < 500 && !std::filesystem::exists(record); waited += 20) QTest::qWait(20);
        return std::filesystem::exists(record);
    }
};

// Gives the entry after the first match, or an empty string if the option is absent or comes last.
// As the record has one entry per line, a value of several lines is cut to its first: the body "It
// froze on export\n\n" comes back as "It froze on export".
std::string argumentAfter(const std::vector<std::string>& arguments, const std::string& option) {
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    return found == arguments.end() || found + 1 == arguments.end() ? std::string() : *(found + 1);
}

TEST(MailDrafts, FeedbackByMailCarriesSubjectBodyAndAddress) {
    FakeMail mail;
    LoopbackServer server;
    ASSERT_TRUE(FeedbackSender::composeEmail(loopbackSetup(server), FeedbackKind::problem, "It stalls"));
    const std::vector<std::string> arguments = mail.arguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(argumentAfter(arguments, "--subject"), "Brackenwright something's wrong");
    // The body's lines come out one per line: the message, an empty line, the version line.
    const std::vector<std::string> expected = {"--utf8", "--subject", "Brackenwright something's wrong", "--body",
                                               "It stalls", "", "Brackenwright 1.2 (34), Debian GNU/Linux 12 (bookworm)",
                                               "support@brackenwright.test"};
    // Comparing the whole list also fixes the order, with the address last and without an option
    // before it, and shows that feedback carries no attachment. The body is a single argument that
    // spans three entries here.
    EXPECT_EQ(arguments, expected);
}

// The false result is what the sheets go by when they stay open and show the address instead.
TEST(MailDrafts, WithoutAMailProgramNothingOpens) {
    FakeMail mail(false);
    LoopbackServer server;
    EXPECT_FALSE(FeedbackSender::composeEmail(loopbackSetup(server), FeedbackKind::idea, "An idea"));
    EXPECT_FALSE(openMailDraft(MailDraft{"a@b.test", "Subject", "Body", {}}));
}

// Here xdg-email can be found and would run, yet both calls report failure: a draft also needs
// xdg-mime to name a program that can open it.
TEST(MailDrafts, WithoutAMailProgramOnTheDesktopNothingIsHandedOver) {
    FakeMail mail(true, "");
    LoopbackServer server;
    EXPECT_FALSE(FeedbackSender::composeEmail(loopbackSetup(server), FeedbackKind::idea, "An idea"));
    EXPECT_FALSE(openMailDraft(MailDraft{"a@b.test", "Subject", "Body", {}}));
    EXPECT_FALSE(std::filesystem::exists(mail.record)) << "xdg-email was started with nowhere to open the draft";
}

TEST(MailDrafts, SupportMailBodies) {
    // supportMail only composes the draft, so the path can be made up; nothing has to exist there.
    const std::filesystem::path report = "/tmp/x/Brackenwright-Report.txt";
    // An empty note is replaced by a heading for the owner to write under. A note of three spaces
    // isn't empty and is kept as it is, so the test is for emptiness and not for blank text. Two
    // line breaks follow in either case.
    EXPECT_EQ(supportMail("s@x.test", "report", "", report, {}).body, "What happened:\n\n");
    EXPECT_EQ(supportMail("s@x.test", "report", "   ", report, {}).body, "   \n\n");
    const MailDraft draft = supportMail("s@x.test", "report", "It froze", report, {"/c/Brackenwright-2.txt"});
    EXPECT_EQ(draft.body, "It froze\n\n");
    EXPECT_EQ(draft.subject, "Brackenwright support report");
    // The report comes first and the crash reports after it; the sheet's test below relies on that
    // order when it opens the first attachment as the report.
    EXPECT_EQ(draft.attachments, (std::vector<std::filesystem::path>{report, "/c/Brackenwright-2.txt"}));
    // A report file that could not be written is not attached.
    EXPECT_TRUE(supportMail("s@x.test", "report", "", std::nullopt, {}).attachments.empty());
}

TEST(MailDrafts, TheReportFileIsPrivate) {
    const auto file = writeSupportReportFile("Brackenwright 1.2 (34)\nProducts: 1, samples: 0");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "Brackenwright-Report.txt");
    struct stat folder{};
    ASSERT_EQ(::stat(file->parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions. The folder is what is checked:
    // with 0700 other ordinary users can't get through it to the file, whatever mode the file
    // itself has.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    std::ifstream input(*file);
    std::stringstream text;
    text << input.rdbuf();
    EXPECT_EQ(text.str(), "Brackenwright 1.2 (34)\nProducts: 1, samples: 0");
    // writeSupportReportFile leaves the file and its folder on disk, so the test has to remove
    // them.
    std::filesystem::remove_all(file->parent_path());
}

TEST(MailDrafts, ReportFoldersOfEarlierRunsAreRemovedButNothingElse) {
    TemporaryFolder base;
    TemporaryFolder elsewhere;
    const std::filesystem::path earlier = base.path() / "brackenwright-report-1";
    std::filesystem::create_directory(earlier);
    std::ofstream(earlier / "Brackenwright-Report.txt") << "old report";
    std::ofstream(elsewhere.path() / "keep.txt") << "not a report";
    // The link's name looks like a report folder but it leads to a folder with a file worth
    // keeping. Removal that followed it would delete keep.txt; the expectations below want both
    // the link and the file left alone.
    std::filesystem::create_directory_symlink(elsewhere.path(), base.path() / "brackenwright-report-link");
    std::filesystem::create_directory(base.path() / "other-folder");
    removeSupportReportFolders({base.path()});
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_TRUE(std::filesystem::is_symlink(base.path() / "brackenwright-report-link"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(base.path() / "other-folder"));
}

// ---------------------------------------------------------------------------------------------------------
// The feedback sheet

struct FeedbackFixture {
    // Declared first and so destroyed last, after the harness and its model. The sheets are locals
    // made after the fixture, so they go before any of this.
    LoopbackServer server;
    ModelHarness harness;
    // Refers to the model that the harness made; the fixture doesn't delete it.
    AppModel* model = nullptr;
    FeedbackFixture() {
        // The cast holds only because the test program runs with a QApplication; instance() is
        // declared to return the base class.
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
    }
    // The tokens of the posts the endpoint received, in order.
    std::vector<std::string> postedTokens() const {
        std::vector<std::string> tokens;
        for (const auto& request : server.requests()) {
            // Token requests are GETs and are passed over. A post without a token makes at()
            // throw, so it can't slip by as a shorter list.
            if (request.method == "POST") tokens.push_back(nlohmann::json::parse(request.body).at("token"));
        }
        return tokens;
    }
};

// Checks first and waits after, so a condition that already holds costs nothing. The event loop
// runs during each wait, which lets results from background work reach the sheet; a plain sleep
// would hold them up. One last check after the limit gives the result.
bool waitUntil(const std::function<bool()>& done) {
    for (int waited = 0; waited < feedbackWaitMs; waited += 10) {
        if (done()) return true;
        QTest::qWait(10);
    }
    return done();
}

TEST(FeedbackSheetView, ATokenFetchedAheadIsUsedOnceAndTheThanksNamesTheReference) {
    FeedbackFixture fixture;
    // Two different tokens make it visible which one was posted: "ahead" is for the fetch made
    // when the sheet opens, and "next" would show up in the post if sending fetched another.
    fixture.server.onSequence({"GET", "/api/feedback.php"}, {json(R"({"token":"ahead"})"), json(R"({"token":"next"})")});
    fixture.server.on({"POST", "/api/feedback.php"}, json(R"({"ok":true,"reference":"BW-1042"})"));
    // Set before the sheet is made, because the address field is expected to be filled in from it
    // at the start.
    fixture.harness.defaults().setString(DefaultsKey::feedbackEmail, "maker@example.org");
    FeedbackSheet sheet(fixture.model->defaults(), loopbackSetup(fixture.server));
    sheet.show();
    EXPECT_EQ(sheet.emailField()->text(), QStringLiteral("maker@example.org"));
    EXPECT_EQ(sheet.finePrint()->text(),
              QStringLiteral("Sent with your message: Brackenwright 1.2 (34) and Debian GNU/Linux 12 (bookworm). Nothing "
                             "else from the app is included."));
    ASSERT_TRUE(waitUntil([&] { return sheet.token().has_value(); }));
    EXPECT_EQ(sheet.token(), "ahead");

    // Only blank text: nothing to send.
    QTest::keyClicks(sheet.messageField(), QStringLiteral("   "));
    // Spaces alone don't enable sending, but they aren't removed either: they are still at the
    // front of the message posted below.
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    sheet.kindButton(FeedbackKind::problem)->click();
    EXPECT_EQ(sheet.messageField()->placeholderText(), QStringLiteral("What were you doing, and what went wrong?"));
    QTest::keyClicks(sheet.messageField(), QStringLiteral("Export stalls"));
    ASSERT_TRUE(sheet.sendButton()->isEnabled());
    sheet.sendButton()->click();
    // These checks run straight after the click, before the event loop turns again, so they see
    // the state between sending and the answer. The token is already gone at that point, which
    // keeps a second attempt from posting it again.
    EXPECT_EQ(sheet.sendButton()->text(), QStringLiteral("Sending…"));
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    EXPECT_FALSE(sheet.token()); // spent at once
    ASSERT_TRUE(waitUntil([&] { return sheet.showsThanks(); }));

    EXPECT_EQ(sheet.thanksLabel()->text(), QStringLiteral("Your message reached the Brackenwright team (reference "
                                                          "BW-1042). Any reply will go to maker@example.org."));
    EXPECT_EQ(fixture.postedTokens(), std::vector<std::string>{"ahead"});
    const auto posts = fixture.server.requests();
    // The last request is the post as long as a successful send fetches no further token.
    EXPECT_EQ(nlohmann::json::parse(posts.back().body).at("kind"), "problem");
    EXPECT_EQ(nlohmann::json::parse(posts.back().body).at("message"), "   Export stalls");
    snapshot(QStringLiteral("feedback-thanks"));
}

TEST(FeedbackSheetView, AFailedSendFetchesAFreshTokenForTheNextTry) {
    FeedbackFixture fixture;
    fixture.server.onSequence({"GET", "/api/feedback.php"},
                              {json(R"({"token":"first"})"), json(R"({"token":"second"})"), json(R"({"token":"third"})")});
    // The first post is refused and the second accepted. Only the tokens "first" and "second" are
    // expected in the posts; the third answer to GET is there should another fetch be made.
    fixture.server.onSequence({"POST", "/api/feedback.php"},
                              {json(R"({"ok":false,"error":"That token has expired."})"), json(R"({"ok":true})")});
    FeedbackSheet sheet(fixture.model->defaults(), loopbackSetup(fixture.server));
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.token().has_value(); }));
    QTest::keyClicks(sheet.messageField(), QStringLiteral("Please add folders"));
    sheet.submit();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSending(); }));
    EXPECT_EQ(sheet.error(), "That token has expired.");
    // isVisibleTo asks whether the block would show if the sheet did, so the answer doesn't depend
    // on the state of the window itself.
    EXPECT_TRUE(sheet.errorBlock()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.emailInsteadButton()->isVisibleTo(&sheet));
    // There is no further wait here, so the replacement token has to be in place by the time
    // isSending turns false. Otherwise an immediate second try would have none.
    EXPECT_EQ(sheet.token(), "second");
    EXPECT_EQ(sheet.messageField()->toPlainText(), QStringLiteral("Please add folders"));
    snapshot(QStringLiteral("feedback-failed"));

    sheet.submit();
    // A new try takes the old error away at once, before its own outcome is known.
    EXPECT_FALSE(sheet.error());
    ASSERT_TRUE(waitUntil([&] { return sheet.showsThanks(); }));
    EXPECT_EQ(fixture.postedTokens(), (std::vector<std::string>{"first", "second"}));
    // With neither a reference nor a reply address, the sentence loses both of the parts that the
    // earlier thank-you had.
    EXPECT_EQ(sheet.thanksLabel()->text(), QStringLiteral("Your message reached the Brackenwright team."));
}

TEST(FeedbackSheetView, ASendUnderWayFinishesAfterTheSheetCloses) {
    // A slow endpoint: the token ahead fails at once, the token at send time waits until the test lets it go.
    FeedbackFixture fixture;
    // The mutex guards the counter and the flag, which the server's handler and the test both use.
    // The handler has to run on another thread than the test, as it waits for something that the
    // test does later.
    std::mutex mutex;
    std::condition_variable changed;
    int tokenRequests = 0;
    bool released = false;
    fixture.server.respond({"GET", "/api/feedback.php"}, [&](const LoopbackServer::Request&) {
        std::unique_lock lock(mutex);
        // The first request gets a page that isn't JSON, which leaves the sheet without a token,
        // so the click on Send has to ask for one itself. That second request is the one held
        // back.
        if (++tokenRequests == 1) return json("<html>busy</html>", 503);
        changed.notify_all();
        // Waiting gives up the mutex, so the test can take it to read the counter and set the
        // flag. The condition covers early wakeups and a release that came first, and the time
        // limit lets the handler end even if the test has stopped before releasing it.
        changed.wait_for(lock, std::chrono::milliseconds(feedbackWaitMs), [&] { return released; });
        return json(R"({"token":"late"})");
    });
    fixture.server.on({"POST", "/api/feedback.php"}, json(R"({"ok":true,"reference":"BW-7"})"));
    // Made on the heap because the test destroys it midway. The guard turns null if closing has
    // already deleted the sheet, and deleting null does nothing.
    auto* sheet = new FeedbackSheet(fixture.model->defaults(), loopbackSetup(fixture.server));
    const QPointer<FeedbackSheet> guard(sheet);
    sheet->show();
    // Makes sure that the early fetch has reached the server before the click, so that the click's
    // own fetch is the second one counted.
    ASSERT_TRUE(waitUntil([&] { return fixture.server.requests().size() == 1; }));
    QTest::keyClicks(sheet->messageField(), QStringLiteral("Keep my filters"));
    sheet->sendButton()->click();
    ASSERT_EQ(sheet->sendButton()->text(), QStringLiteral("Sending…"));
    {
        std::unique_lock lock(mutex);
        // Unlike waitUntil this blocks without running events, so the second request has to leave
        // without help from the test's event loop.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(feedbackWaitMs), [&] { return tokenRequests == 2; }));
    }

    sheet->cancelButton()->click();
    delete guard.data(); // as the sheet host does once it has closed
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    // The post goes out after the sheet is gone, so the send must work from its own copies of the
    // message and the setup and can't go back to the sheet for them.
    ASSERT_TRUE(waitUntil([&] { return !fixture.postedTokens().empty(); }));
    EXPECT_EQ(fixture.postedTokens(), std::vector<std::string>{"late"});
}

TEST(FeedbackSheetView, AnUnreachableWebsiteOffersTheMailDraft) {
    FeedbackFixture fixture;
    FakeMail mail;
    FeedbackSetup setup = loopbackSetup(fixture.server);
    // This answer holds for every GET, so both the early fetch and the one at send time fail.
    // Without a token nothing is posted, which the empty list of posts confirms.
    fixture.server.on({"GET", "/api/feedback.php"}, json("<html>down</html>", 503));
    FeedbackSheet sheet(fixture.model->defaults(), setup);
    sheet.show();
    QTest::keyClicks(sheet.messageField(), QStringLiteral("Hello"));
    sheet.submit();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSending(); }));
    EXPECT_EQ(sheet.error(), "That didn't send, because Brackenwright couldn't reach its website. Check your connection "
                             "and try again, or email it instead.");
    EXPECT_TRUE(fixture.postedTokens().empty());

    const QPointer<FeedbackSheet> guard(&sheet);
    sheet.emailInsteadButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // No kind was clicked, so this subject shows that a new sheet starts out on the feature
    // request.
    EXPECT_EQ(argumentAfter(mail.arguments(), "--subject"), "Brackenwright feature request");
}

TEST(FeedbackSheetView, NoMailProgramLeavesTheSheetOpenWithTheAddress) {
    FeedbackFixture fixture;
    FakeMail mail(false);
    FeedbackSetup setup = loopbackSetup(fixture.server);
    setup.endpoint.reset(); // a build without an endpoint offers the mail draft only
    FeedbackSheet sheet(fixture.model->defaults(), setup);
    sheet.show();
    EXPECT_EQ(sheet.sendButton()->text(), QStringLiteral("Email It"));
    QTest::keyClicks(sheet.messageField(), QStringLiteral("Hello"));
    sheet.sendButton()->click();
    // The sheet stays open so that the typed message isn't lost when no draft could be opened.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.error(), "No mail app is set up. Email support@brackenwright.test instead.");
    EXPECT_TRUE(fixture.server.requests().empty());
}

// Every text the widget shows, joined.
QString shownText(const QWidget& widget) {
    // Hidden labels and buttons are included, as findChildren doesn't look at visibility, while
    // text typed into fields is not. A check that some words are absent therefore covers texts
    // that aren't on view either.
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* button : widget.findChildren<QAbstractButton*>()) texts << button->text();
    return texts.join(QLatin1Char('\n'));
}

TEST(FeedbackSheetView, WithNowhereToSendTheMessageIsOfferedToCopy) {
    FeedbackFixture fixture;
    FeedbackSetup setup = loopbackSetup(fixture.server);
    // The two settings decide what the main button does: with an endpoint it sends, with only an
    // address it opens a mail draft, and with neither it copies the message to the clipboard.
    setup.endpoint.reset();
    setup.supportAddress.clear();
    FeedbackSheet sheet(fixture.model->defaults(), setup);
    sheet.show();
    EXPECT_EQ(sheet.sendButton()->text(), QStringLiteral("Copy Message"));
    EXPECT_TRUE(shownText(sheet).contains(QStringLiteral("This copy of Brackenwright has nowhere to send feedback.")));
    EXPECT_FALSE(shownText(sheet).contains(QStringLiteral("Brackenwright support")));
    EXPECT_TRUE(sheet.finePrint()->text().startsWith(QStringLiteral("Copied with your message: Brackenwright 1.2 (34)")));
    // Return is a new line in the message; Ctrl+Return does what the button does.
    QTest::keyClicks(sheet.messageField(), QStringLiteral("Dark icons"));
    QTest::keyClick(sheet.messageField(), Qt::Key_Return);
    QTest::keyClicks(sheet.messageField(), QStringLiteral("please"));
    EXPECT_TRUE(sheet.noteLabel()->isHidden());
    QTest::keyClick(sheet.messageField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sheet.messageField()->toPlainText(), QStringLiteral("Dark icons\nplease"));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Brackenwright feature request\n\nDark icons\nplease\n\nBrackenwright 1.2 (34), Debian "
                             "GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(sheet.noteLabel()->text(), QStringLiteral("Copied."));
    EXPECT_FALSE(sheet.error());
    snapshot(QStringLiteral("feedback-nowhere"));

    // The reply address shown with the message is copied with it, trimmed; a blank one adds nothing.
    const struct {
        const char* typed;
        const char* copied;
    } addresses[] = {
        {"  me@example.org ", "Brackenwright feature request\n\nDark icons\nplease\n\nReply to: me@example.org\n\n"
                              "Brackenwright 1.2 (34), Debian GNU/Linux 12 (bookworm)"},
        {"   ", "Brackenwright feature request\n\nDark icons\nplease\n\nBrackenwright 1.2 (34), Debian GNU/Linux 12 "
               "(bookworm)"},
    };
    for (const auto& address : addresses) {
        sheet.emailField()->clear();
        QTest::keyClicks(sheet.emailField(), QString::fromUtf8(address.typed));
        // Each expected text differs from what the clipboard held before, so a click that copied
        // nothing would fail and not pass on the last text.
        sheet.sendButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(address.copied)) << address.typed;
    }
    // The kind chosen heads the message, as the subject of a mail would.
    sheet.kindButton(FeedbackKind::problem)->click();
    sheet.sendButton()->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Brackenwright something's wrong\n\n")))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST(FeedbackSheetView, EachKindIsNamedByItsOwnTitle) {
    FeedbackFixture fixture;
    FeedbackSheet sheet(fixture.model->defaults(), loopbackSetup(fixture.server));
    sheet.show();
    // Going through the full list of kinds means that a kind added later is checked here as well.
    for (FeedbackKind kind : allFeedbackKinds) {
        EXPECT_EQ(spokenName(sheet.kindButton(kind)), feedbackKindTitle(kind));
    }
    EXPECT_TRUE(silentControls(&sheet).isEmpty()) << silentControls(&sheet).join(u'\n').toStdString();
}

TEST(FeedbackSheetView, AnUnreachableWebsiteWithoutAnAddressOffersTheMessageToCopy) {
    FeedbackFixture fixture;
    // The fake is present although no draft is expected: one opened by mistake is then recorded,
    // and doesn't reach the desktop's real mail program.
    FakeMail mail;
    FeedbackSetup setup = loopbackSetup(fixture.server);
    setup.supportAddress.clear();
    fixture.server.on({"GET", "/api/feedback.php"}, json("<html>down</html>", 503));
    FeedbackSheet sheet(fixture.model->defaults(), setup);
    sheet.show();
    QTest::keyClicks(sheet.messageField(), QStringLiteral("Hello"));
    sheet.submit();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSending(); }));
    EXPECT_EQ(sheet.error(), "That didn't send, because Brackenwright couldn't reach its website. Check your connection "
                             "and try again, or copy your message to keep it.");
    // The same button offers the mail draft when there is an address and copying when there is
    // none; after copying, the sheet stays open.
    EXPECT_EQ(sheet.emailInsteadButton()->text(), QStringLiteral("Copy Message"));
    sheet.emailInsteadButton()->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(mail.started()) << "a draft to no one was opened";
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("Brackenwright feature request\n\nHello\n\nBrackenwright 1.2 (34)")));
    EXPECT_FALSE(shownText(sheet).contains(QStringLiteral("Brackenwright support")));
}

TEST(FeedbackSheetView, TheReplyAddressIsRemembered) {
    FeedbackFixture fixture;
    FeedbackSetup setup = loopbackSetup(fixture.server);
    setup.endpoint.reset();
    {
        // The sheet is neither shown nor sent, only typed into and destroyed, so the address has
        // to be stored without a successful send.
        FeedbackSheet sheet(fixture.model->defaults(), setup);
        QTest::keyClicks(sheet.emailField(), QStringLiteral("me@example.org"));
    }
    EXPECT_EQ(fixture.harness.defaults().stringValue(DefaultsKey::feedbackEmail), "me@example.org");
    FeedbackSheet again(fixture.model->defaults(), setup);
    EXPECT_EQ(again.emailField()->text(), QStringLiteral("me@example.org"));
}

// ---------------------------------------------------------------------------------------------------------
// The support report sheet

struct SupportFixture {
    TemporaryFolder crashes;
    ModelHarness harness;
    AppModel* model = nullptr;
    SupportFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        AppEnvironment environment = harness.environment();
        const std::filesystem::path folder = crashes.path();
        // Points the model's search for crash reports at the fixture's folder, so real ones on the
        // computer can't get in. It has to be replaced before the environment is moved into the
        // model. The lambda keeps its own copy of the path.
        environment.facts.recentCrashReports = [folder](std::size_t count) { return recentCrashReports(folder, count); };
        model = &harness.makeModel(std::move(environment));
    }
    // Lets the model's work finish while the harness and the crash folder still exist; the members
    // are destroyed after this body.
    ~SupportFixture() { drain(*model); }
    // Sets the file's age explicitly, because files written moments apart would hardly differ in
    // time and the reports are picked newest first.
    void crash(const std::string& name, int minutesAgo) {
        const std::filesystem::path file = crashes.path() / name;
        std::ofstream(file) << "Brackenwright crashed\n";
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(minutesAgo));
    }
};

TEST(SupportReportSheetView, TheReportLoadsAndTheMailCarriesTheNoteReportAndNewestCrashes) {
    SupportFixture fixture;
    fixture.crash("Brackenwright-1.txt", 50);
    fixture.crash("Brackenwright-2.txt", 40);
    fixture.crash("Brackenwright-3.txt", 30);
    fixture.crash("Brackenwright-4.txt", 20);
    fixture.crash("Brackenwright-5.txt", 10);
    // Both of these are newer than the five reports, so they would head the list if they were
    // matched. A lower-case name and another program's name must both be left out.
    fixture.crash("brackenwright-lower.txt", 1);
    fixture.crash("Other-1.txt", 1);
    FakeMail mail;
    SupportReportSheet sheet(*fixture.model, SupportSetup{"support@brackenwright.test", fixture.crashes.path()});
    sheet.show();
    // The report is put together in the background; before this the sheet may not have its text
    // yet.
    drain(*fixture.model);
    ASSERT_FALSE(sheet.report().isEmpty());
    EXPECT_EQ(sheet.reportBox()->toPlainText(), sheet.report());
    EXPECT_EQ(sheet.reportBox()->accessibleName(), QStringLiteral("What's included"));
    // Of five matching files only the newest three are listed: those from 10, 20 and 30 minutes
    // ago.
    EXPECT_TRUE(sheet.report().endsWith(
        QStringLiteral("Recent crash reports\n- Brackenwright-5.txt\n- Brackenwright-4.txt\n- Brackenwright-3.txt")));
    ASSERT_TRUE(sheet.attachToggle()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.attachToggle()->isChecked());
    snapshot(QStringLiteral("support-report"));

    sheet.copyReport();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet.report());
    EXPECT_EQ(sheet.messageLabel()->text(), QStringLiteral("Copied."));

    QTest::keyClicks(sheet.noteField(), QStringLiteral("It froze on export"));
    sheet.openEmail();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    const std::vector<std::string> arguments = mail.arguments();
    EXPECT_EQ(argumentAfter(arguments, "--subject"), "Brackenwright support report");
    EXPECT_EQ(argumentAfter(arguments, "--body"), "It froze on export");
    std::vector<std::string> attached;
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == "--attach") attached.push_back(arguments[index + 1]);
    }
    // The report and three crash reports. The count is asserted because the lines below index up
    // to the fourth.
    ASSERT_EQ(attached.size(), 4u);
    EXPECT_EQ(std::filesystem::path(attached[0]).filename(), "Brackenwright-Report.txt");
    std::ifstream written(attached[0]);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), sheet.report().toStdString());
    EXPECT_EQ(attached[1], (fixture.crashes.path() / "Brackenwright-5.txt").string());
    EXPECT_EQ(attached[3], (fixture.crashes.path() / "Brackenwright-3.txt").string());
    EXPECT_EQ(arguments.back(), "support@brackenwright.test");
    // The report's folder is outside the fixture's own temporary folders, so it is removed here,
    // after its text has been read.
    std::filesystem::remove_all(std::filesystem::path(attached[0]).parent_path());
}

TEST(SupportReportSheetView, WithoutCrashesOrMailProgram) {
    SupportFixture fixture;
    FakeMail mail(false);
    SupportReportSheet sheet(*fixture.model, SupportSetup{"support@brackenwright.test", fixture.crashes.path()});
    sheet.show();
    drain(*fixture.model);
    EXPECT_FALSE(sheet.attachToggle()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.report().endsWith(QStringLiteral("Recent crash reports\n- none")));
    // Return in the note is a new line; Ctrl+Return opens the email as the default button does.
    QTest::keyClicks(sheet.noteField(), QStringLiteral("It froze"));
    QTest::keyClick(sheet.noteField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.message());
    QTest::keyClick(sheet.noteField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sheet.noteField()->toPlainText(), QStringLiteral("It froze\n"));
    // Opening the mail fails without a mail program, and the message that this leaves is the
    // evidence that Ctrl+Return got as far as trying.
    ASSERT_TRUE(sheet.message());
    sheet.openEmail();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.messageLabel()->text(),
              QStringLiteral("No mail app is set up. Copy the report and email it to support@brackenwright.test."));
}

TEST(SupportReportSheetView, WithoutASupportAddressTheReportIsSavedOrCopied) {
    SupportFixture fixture;
    fixture.crash("Brackenwright-1.txt", 5);
    TemporaryFolder saved;
    SupportReportSheet sheet(*fixture.model, SupportSetup{"", fixture.crashes.path()});
    sheet.show();
    drain(*fixture.model);
    EXPECT_EQ(sheet.emailButton()->text(), QStringLiteral("Save Report…"));
    EXPECT_TRUE(shownText(sheet).contains(QStringLiteral("This copy of Brackenwright has no support address.")));
    EXPECT_FALSE(shownText(sheet).contains(QStringLiteral("Brackenwright support")));
    EXPECT_FALSE(shownText(sheet).contains(QStringLiteral("email")));
    // There is a crash report this time, but without an address there is no mail to attach it to,
    // so the choice stays hidden.
    EXPECT_FALSE(sheet.attachToggle()->isVisibleTo(&sheet));
    snapshot(QStringLiteral("support-report-no-address"));

    const std::filesystem::path file = saved.path() / "Brackenwright-Report.txt";
    // Takes the path directly, so the test needs no file dialog.
    ASSERT_TRUE(sheet.saveReport(file));
    EXPECT_EQ(sheet.messageLabel()->text(), QStringLiteral("Saved as ") + QString::fromStdString(file.string()) +
                                                QStringLiteral("."));
    std::ifstream input(file);
    std::stringstream text;
    text << input.rdbuf();
    EXPECT_EQ(text.str(), sheet.report().toStdString());
    // A second save to the same name leaves the first file as it is.
    std::ofstream(file) << "mine";
    EXPECT_FALSE(sheet.saveReport(file));
    EXPECT_EQ(sheet.messageLabel()->text(),
              QStringLiteral("There is already a file called Brackenwright-Report.txt there. Choose another name."));
    std::ifstream again(file);
    std::stringstream kept;
    kept << again.rdbuf();
    EXPECT_EQ(kept.str(), "mine");
}

// Without a support address, copying and saving are the only ways the report leaves: what the owner wrote in
// "What happened?" goes with it, above the report; without a note they carry the report alone.
TEST(SupportReportSheetView, TheOwnersNoteGoesWithTheCopiedAndTheSavedReport) {
    for (const QString& note : {QString(), QStringLiteral("It froze on export.\nTwice, with the big brief.")}) {
        SCOPED_TRACE(note.toStdString());
        SupportFixture fixture;
        TemporaryFolder saved;
        SupportReportSheet sheet(*fixture.model, SupportSetup{"", fixture.crashes.path()});
        sheet.show();
        drain(*fixture.model);
        ASSERT_FALSE(sheet.report().isEmpty());
        sheet.noteField()->setFocus();
        // insertPlainText puts in both lines at once. For the first, empty note it inserts
        // nothing, and the report is expected alone without a heading.
        sheet.noteField()->insertPlainText(note); // as typed (and pasted), line break included
        const QString expected =
            note.isEmpty() ? sheet.report() : QStringLiteral("What happened:\n") + note + QStringLiteral("\n\n") + sheet.report();

        sheet.copyButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
        EXPECT_EQ(sheet.messageLabel()->text(), QStringLiteral("Copied."));

        const std::filesystem::path file = saved.path() / "Brackenwright-Report.txt";
        ASSERT_TRUE(sheet.saveReport(file));
        std::ifstream input(file);
        std::stringstream text;
        text << input.rdbuf();
        EXPECT_EQ(QString::fromStdString(text.str()), expected);
    }
    EXPECT_EQ(reportWithNote("Report", " "), "What happened:\n \n\nReport"); // spaces count, as in the mail
}

} // namespace
} // namespace bw::testsupport
