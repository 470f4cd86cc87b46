// The setup guide and the consent to AI work: the owner's acknowledgement, hiding the guide, which product
// the guide follows, whether an AI connection is ready, and the setup guide file for a project folder.

#include "agents/AgentProvider.h"
#include "app/model/AppModel.h"
#include "app/model/UserDefaults.h"
#include "context/ProjectDocs.h"
#include "core/AIConnection.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "core/SetupProgress.h"

#include <qcoro/qcorotask.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The library's resources are registered by hand (outside any namespace, as the macro requires): the linker
// would otherwise leave them out of the program.
static void registerSetupResource() { Q_INIT_RESOURCE(setup); }

namespace bw {

namespace {

// The setup guide the application ships, as a resource.
const QString setupResource = QStringLiteral(":/setup/BRACKENWRIGHT_SETUP.md");

// Writes the content into a new file at the path. Never replaces anything and never follows a link: when
// something already exists there it is left alone, and that is fine as long as it leads to something (a
// file, or a link to one); a link that leads nowhere is in the way. Throws std::system_error.
void placeSetupFile(const std::string& path, const QByteArray& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        struct stat existing {};
        if (error == EEXIST && ::stat(path.c_str(), &existing) == 0) return;
        throw std::system_error(error, std::generic_category());
    }
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            throw std::system_error(error, std::generic_category());
        }
        data += written;
        left -= written;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw std::system_error(error, std::generic_category());
    }
}

} // namespace

void AppModel::acknowledgeSetup() {
    setSetupAcknowledged(true);
    // From now on the consent gate, which reads the stored setting before every AI job, lets jobs through.
    defaults().setBool(DefaultsKey::setupAcknowledged, true);
    // Schedules that fell due while AI work waited for the consent are queued now.
    runDueSchedules(); // runs on by itself
}

void AppModel::hideSetupGuide(bool hidden) {
    setSetupHidden(hidden);
    defaults().setBool(DefaultsKey::setupHidden, hidden);
    if (hidden && route() == Route::setup()) setRoute(Route::overview());
}

std::optional<PortfolioEntry> AppModel::setupProduct() const {
    std::optional<PortfolioEntry> earliest;
    for (const PortfolioEntry& candidate : entries()) {
        if (candidate.product.isSample) continue;
        if (!earliest || candidate.product.createdAt < earliest->product.createdAt) earliest = candidate;
    }
    return earliest;
}

bool AppModel::hasReadyAI() const {
    for (const AIConnection& connection : connections()) {
        if (!connection.isEnabled) continue;
        const auto found = availability().find(connection.id);
        if (found != availability().end() && found->second.isReady()) return true;
    }
    return false;
}

bool AppModel::showsSetupGuide() const {
    if (route() == Route::setup()) return true;
    if (!hasLoaded() || setupHidden()) return false;
    // Until the connections have answered, the guide is offered only when a step is left even with AI ready:
    // that answer never takes it away again.
    const bool readyAI = knowsAIReadiness() ? hasReadyAI() : true;
    return SetupProgress::make(setupAcknowledged(), readyAI, setupProduct()).nextStep().has_value();
}

std::optional<std::string> AppModel::addSetupFile(const CodeLocation& location) {
    static const bool registered = (registerSetupResource(), true);
    (void)registered;
    QFile resource(setupResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        setErrorMessage(std::string("The setup file is missing from this copy of the app."));
        return std::nullopt;
    }
    const QByteArray content = resource.readAll();
    const std::string fileName(ProjectDocs::setupFileName);
    try {
        placeSetupFile(location.directoryPath() + fileName, content);
    } catch (const std::system_error& failure) {
        setErrorMessage("The setup file couldn't be added. " + failure.code().message());
        return std::nullopt;
    }
    std::string prompt = "Follow " + fileName + " in this folder.";
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(prompt));
    return prompt;
}

} // namespace bw
