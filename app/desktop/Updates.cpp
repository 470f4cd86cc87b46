/*
 * Reads a release feed on a worker thread and brings the result back to the GUI thread, where it
 * becomes a quiet notice or a message box. Timer ticks and the owner's requests both go through
 * check, which lets one read run at a time; finishCheck then clears the flags, drops a release
 * that is not newer than the running version and chooses how to tell. The announced version lives
 * in the notice object, whose signals are wired to this one. Until start has set a feed, a request
 * is answered with the no-source box.
 */
#include "app/desktop/Updates.h"

#include "app/desktop/AppInfo.h"
#include "app/kit/Forms.h"
#include "app/model/BackgroundPools.h"
#include "app/model/UpdateNotice.h"
#include "base/JsonCoding.h"
#include "platform/Fetch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace bw {

namespace {

// Becomes 86,400,000 milliseconds on the way into start, well inside the int range QTimer counts
// in.
constexpr std::chrono::hours checkInterval{24};

// Splits at the dots and reads each part as a whole decimal number: "1.4.0" gives 1, 4, 0, while
// "1..2", "v1.2" and an empty text give nothing.
std::optional<std::vector<unsigned long>> versionNumbers(std::string_view text) {
    std::vector<unsigned long> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                       : dot - start);
        unsigned long number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // from_chars stops without an error at the first character that is no digit, so the test
        // of `end` is what refuses "4-beta". A number too large for unsigned long comes back as an
        // error.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        numbers.push_back(number);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return numbers;
}

// The feed at the address, read with the standard fetcher (https only, bounded, with a time-out).
std::optional<UpdateRelease> readFeed(const std::string& address) {
    static const FetchFunction fetch = standardFetcher();
    return parseUpdateFeed(fetch(address));
}

// Null when no window is named "main" and none is active: checkForUpdates tests for that, and
// QMessageBox accepts a null parent.
QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("main")) return widget;
    }
    return QApplication::activeWindow();
}

} // namespace

std::optional<UpdateRelease> parseUpdateFeed(std::string_view text) {
    const std::optional<Json> document = json::tryParse(text);
    if (!document || !document->is_object()) return std::nullopt;
    const auto version = document->find("version");
    const auto page = document->find("url");
    if (version == document->end() || page == document->end() || !version->is_string() || !page->is_string()) {
        return std::nullopt;
    }
    UpdateRelease release{version->get<std::string>(), page->get<std::string>()};
    if (!versionNumbers(release.version) || !release.page.starts_with("https://")) return std::nullopt;
    return release;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
    auto newer = versionNumbers(candidate);
    auto running = versionNumbers(current);
    if (!newer || !running) return false;
    // Padding with zeros makes "1.4" and "1.4.0" equal; unpadded, the longer vector would compare
    // as greater. Numbers are compared, not text, so 1.10 is later than 1.9.
    const std::size_t length = std::max(newer->size(), running->size());
    newer->resize(length, 0);
    running->resize(length, 0);
    return *newer > *running;
}

Updates& Updates::shared() {
    // Owned by qApp, which deletes it with its other children, so the application object must
    // exist before the first call.
    static Updates* const instance = new Updates(UpdateNotice::shared(), qApp);
    return *instance;
}

// The notice is made first because the other constructor connects to it; becoming its parent then
// ties its lifetime to this object. A notice passed in from outside keeps its owner.
Updates::Updates(QObject* parent) : Updates(*new UpdateNotice, parent) { notice_->setParent(this); }

Updates::Updates(UpdateNotice& notice, QObject* parent) : QObject(parent), notice_(&notice) {
    connect(notice_, &UpdateNotice::availableVersionChanged, this, &Updates::availableVersionChanged);
    connect(notice_, &UpdateNotice::checkRequested, this, &Updates::checkForUpdates);
}

Updates::~Updates() = default;

const std::optional<std::string>& Updates::availableVersion() const { return notice_->availableVersion(); }

void Updates::setAvailableVersion(std::optional<std::string> version) {
    notice_->setAvailableVersion(std::move(version));
}

void Updates::start() {
    if (feed_) return;
    const std::optional<std::string> address = updateFeedAddress();
    const std::optional<std::string> version = applicationVersion();
    if (!address || !version) return;
    start([feed = *address] { return readFeed(feed); }, *version, checkInterval);
}

void Updates::start(Feed feed, std::string currentVersion, std::chrono::milliseconds interval) {
    if (feed_) return;
    feed_ = std::move(feed);
    currentVersion_ = std::move(currentVersion);
    timer_ = new QTimer(this);
    timer_->setInterval(interval);
    connect(timer_, &QTimer::timeout, this, [this] { check(false); });
    timer_->start();
    // The timer first fires after a full interval, so the check at start is made by hand.
    check(false);
}

void Updates::checkForUpdates() {
    if (QWidget* window = mainWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    if (feed_) {
        check(true);
    } else {
        showAnswer(Answer::noSource);
    }
}

QMessageBox* Updates::answerBox() const { return answer_; }

// Starts a read or, while one runs, only records that the owner asked. A click during a timer's
// check therefore starts no second read: the running one ends with a box instead of a notice.
void Updates::check(bool asked) {
    if (checking_) {
        askedWhileChecking_ = askedWhileChecking_ || asked;
        return;
    }
    checking_ = true;
    askedWhileChecking_ = asked;
    struct Outcome {
        std::optional<UpdateRelease> release;
        bool failed = false;
    };
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        finishCheck(askedWhileChecking_, outcome.release, outcome.failed);
    });
    // Set after the connection above, so that a read which ends at once is still reported. The
    // task works on its own copy of the feed and touches no member of this object.
    watcher->setFuture(runOn(waitingPool(), [feed = feed_] {
        Outcome outcome;
        try {
            outcome.release = feed();
        } catch (...) {
            // A failure travels as a flag, so finishCheck runs after it too and clears checking_;
            // otherwise later checks would be held back.
            outcome.failed = true;
        }
        return outcome;
    }));
}

void Updates::finishCheck(bool asked, std::optional<UpdateRelease> release, bool failed) {
    // Cleared before anything is told, so that a slot run by the signals below can start another
    // check.
    checking_ = false;
    askedWhileChecking_ = false;
    if (release && !isNewerVersion(release->version, currentVersion_)) release.reset();
    if (asked) {
        // The owner attends to the answer now: the reminder has done its work.
        setAvailableVersion(std::nullopt);
        showAnswer(release ? Answer::newer : failed ? Answer::failed : Answer::upToDate, release);
    } else if (release) {
        // An unasked check that failed or found nothing newer doesn't get here, and leaves an
        // earlier announcement standing.
        setAvailableVersion(release->version);
    }
    emit checked();
}

void Updates::showAnswer(Answer answer, const std::optional<UpdateRelease>& release) {
    if (answer_) answer_->close();
    auto* box = new QMessageBox(mainWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updateAnswer"));
    // The version comes from the feed, so the text is shown as written and not read as markup.
    box->setTextFormat(Qt::PlainText);
    switch (answer) {
    case Answer::newer: {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("Brackenwright %1 is available").arg(QString::fromStdString(release->version)));
        box->setInformativeText(QStringLiteral("You have version %1. Download the new version from its page.")
                                    .arg(QString::fromStdString(currentVersion_)));
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        const QUrl page(QString::fromStdString(release->page));
        connect(open, &QPushButton::clicked, box, [page] {
            if (page.scheme() == QStringLiteral("https")) QDesktopServices::openUrl(page);
        });
        break;
    }
    case Answer::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Brackenwright couldn't check for updates"));
        box->setInformativeText(QStringLiteral("Check your internet connection and try again."));
        box->addButton(QMessageBox::Ok);
        break;
    case Answer::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("You're up to date"));
        box->setInformativeText(QStringLiteral("Brackenwright %1 is the newest version.")
                                    .arg(QString::fromStdString(currentVersion_)));
        box->addButton(QMessageBox::Ok);
        break;
    case Answer::noSource:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("This copy of Brackenwright has no update source"));
        box->setInformativeText(QStringLiteral("It was built without an address to check for new versions. New "
                                               "versions come from wherever you got this one."));
        box->addButton(QMessageBox::Ok);
        break;
    }
    kit::widenMessageText(*box);
    answer_ = box;
    connect(box, &QObject::destroyed, this, [this, box] {
        // A closed box is deleted later, when answer_ may already point to its successor; the
        // comparison keeps the old box from clearing the new one.
        if (answer_ == box) answer_ = nullptr;
    });
    // Returns at once, so `checked` is emitted while the box is still open.
    box->open();
}

} // namespace bw
