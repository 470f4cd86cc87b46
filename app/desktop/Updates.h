#pragma once

// The update check. On this platform it only tells: it reads a small feed document naming the newest version
// and the page to get it from, and when that version is newer than this one it says so. It never downloads or
// runs anything; the owner follows the page link in the browser.
//
// A check the owner did not ask for (at start and once a day) is announced gently: `availableVersion` is set
// and the sidebar shows "Update Available: <version>…". A check the owner asked for ("Check for Updates…", or
// that button) shows its answer at once and clears the reminder.

#include <QObject>

#ifndef Q_MOC_RUN
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#endif

class QMessageBox;
class QTimer;
class QWidget;

namespace bw {

class UpdateNotice;

// What the feed names: {"version": "1.4.0", "url": "https://…"}.
struct UpdateRelease {
    std::string version;
    std::string page;
    bool operator==(const UpdateRelease&) const = default;
};

// The release the feed's JSON text names; none unless it holds a text "version" of dot-separated numbers and an
// https "url".
std::optional<UpdateRelease> parseUpdateFeed(std::string_view text);
// True when `candidate` is a later version than `current`, comparing dot-separated numbers (missing parts count
// as 0); false when either is not such a version.
bool isNewerVersion(std::string_view candidate, std::string_view current);

class Updates final : public QObject {
    Q_OBJECT

public:
    // Reads the feed and answers its release; throws when the feed can't be read. Runs on a worker thread.
    using Feed = std::function<std::optional<UpdateRelease>()>;

    // The one object of the application, made on first use on the GUI thread.
    static Updates& shared();

    // With a notice of its own (for tests).
    explicit Updates(QObject* parent = nullptr);
    // Announcing through `notice` and answering its requests for a check.
    Updates(UpdateNotice& notice, QObject* parent);
    ~Updates() override;

    // Where the version waiting to be announced is shown.
    UpdateNotice& notice() const { return *notice_; }
    // The version of a newer release waiting to be announced; none when there is none.
    const std::optional<std::string>& availableVersion() const;
    // Notifies only on a change.
    void setAvailableVersion(std::optional<std::string> version);

    // Makes the checker once: over the build's feed address (none: no checker), checking now and every day.
    void start();
    // Makes the checker once over the feed, against the running version, checking now and at every interval.
    void start(Feed feed, std::string currentVersion, std::chrono::milliseconds interval);
    bool hasController() const { return static_cast<bool>(feed_); }

    // Brings the application's window to the front; then, with a checker, checks now and shows the answer, and
    // without one says that this build has no update source.
    void checkForUpdates();

    // The last answer shown for a check the owner asked for (its box), if it is still open.
    QMessageBox* answerBox() const;

signals:
    void availableVersionChanged();
    // A check ended (in either kind); `release` is set when a newer one was found.
    void checked();

private:
    void check(bool asked);
    void finishCheck(bool asked, std::optional<UpdateRelease> release, bool failed);
    // What a check the owner asked for found: a newer release, a failed read, nothing newer, or (in a build
    // without a feed) nowhere to look.
    enum class Answer { newer, failed, upToDate, noSource };
    void showAnswer(Answer answer, const std::optional<UpdateRelease>& release = std::nullopt);

    UpdateNotice* notice_;
    Feed feed_;
    std::string currentVersion_;
    QTimer* timer_ = nullptr;
    bool checking_ = false;
    bool askedWhileChecking_ = false;
    QMessageBox* answer_ = nullptr;
};

} // namespace bw
