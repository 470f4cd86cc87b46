#pragma once

// Whether a newer release waits to be announced, and the way to ask for a check. The desktop layer's update
// check sets the version and answers the requests; the sidebar's button shows the version and asks.

#include <QObject>

#ifndef Q_MOC_RUN
#include <optional>
#include <string>
#endif

namespace bw {

class UpdateNotice final : public QObject {
    Q_OBJECT

public:
    // The application's one notice, made on first use on the GUI thread.
    static UpdateNotice& shared();

    explicit UpdateNotice(QObject* parent = nullptr);

    // The version of a newer release waiting to be announced; none when there is none.
    const std::optional<std::string>& availableVersion() const { return availableVersion_; }
    // Notifies only on a change.
    void setAvailableVersion(std::optional<std::string> version);
    // Asks whoever answers for the update check to check now and show the answer.
    void requestCheck();

signals:
    void availableVersionChanged();
    void checkRequested();

private:
    std::optional<std::string> availableVersion_;
};

} // namespace bw
