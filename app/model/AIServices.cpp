/*
 * Runs the file and folder choosers as coroutines and turns what was picked into filesystem paths.
 * Each chooser builds its dialog, sets a filter where one applies, then awaits answer(), which
 * opens the dialog, suspends until it finishes and schedules its deletion. An empty list from
 * answer() means nothing was picked. The other methods pass on to the provider factory and the
 * calendar, or settle which folder a code location means.
 */
#include "app/model/AIServices.h"

#include "agents/ProviderFactory.h"
#include "app/model/Choosers.h"
#include "core/CodeLocation.h"
#include "core/RoutePlanner.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <system_error>

namespace bw {

std::shared_ptr<const AgentProvider> AIServices::provider(const AIConnection& connection,
                                                          const std::optional<std::string>& key) const {
    return providers->provider(connection, key);
}

Date AIServices::monthStart(Date date) const { return RoutePlanner::monthStart(date, calendar); }

// The bookmark's bytes are read as a path, which wins only when it is absolute and names an
// existing directory. The error_code overload turns a failed look-up into false instead of an
// exception. The stored path is returned without checking that it exists.
std::filesystem::path AIServices::resolveFolder(const CodeLocation& location) {
    if (!location.bookmark.empty()) {
        const std::filesystem::path bookmarked(std::string(location.bookmark.begin(), location.bookmark.end()));
        std::error_code error;
        if (bookmarked.is_absolute() && std::filesystem::is_directory(bookmarked, error)) return bookmarked;
    }
    return std::filesystem::path(location.path);
}

namespace {

// The awaited answer arrives after the chooser closed (the signal resumes the task later): the chooser stays until
// its files are read, then goes.
QCoro::Task<QStringList> answer(QFileDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // The dialog can be destroyed during the wait, for example along with its parent; the guard is
    // then null and the result reads like a cancel.
    if (!guard) co_return QStringList();
    const QStringList files = result == QDialog::Accepted ? chosenFiles(*guard) : QStringList();
    guard->deleteLater();
    co_return files;
}

} // namespace

QCoro::Task<std::optional<std::filesystem::path>> AIServices::chooseFile(QWidget* parent,
                                                                         std::vector<std::string> extensions,
                                                                         QString message) {
    QFileDialog* dialog = makeChooser(parent, ChooserKind::file, message);
    if (!extensions.empty()) {
        QStringList patterns;
        for (const std::string& extension : extensions) {
            patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        }
        // One filter covers all the extensions: "json" and "txt" become "*.json *.txt". With none
        // given, no filter is set.
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    // The dialog is already due for deletion when this resumes, so only the returned list may be
    // used from here on.
    const QStringList files = co_await answer(dialog);
    if (files.isEmpty()) co_return std::nullopt;
    co_return std::filesystem::path(files.front().toStdString());
}

QCoro::Task<std::optional<std::filesystem::path>> AIServices::chooseFolder(QWidget* parent, QString message) {
    QFileDialog* dialog = makeChooser(parent, ChooserKind::folder, message);
    const QStringList folders = co_await answer(dialog);
    if (folders.isEmpty()) co_return std::nullopt;
    co_return std::filesystem::path(folders.front().toStdString());
}

QCoro::Task<std::vector<std::filesystem::path>> AIServices::chooseScreenshots(QWidget* parent) {
    QFileDialog* dialog = makeChooser(
        parent, ChooserKind::files,
        QStringLiteral("Choose screenshots of this product. They'll be sent to your AI connection when this product "
                       "is reviewed."));
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.gif *.webp *.bmp *.tif *.tiff)"));
    const QStringList files = co_await answer(dialog);
    std::vector<std::filesystem::path> chosen;
    chosen.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files) chosen.emplace_back(file.toStdString());
    co_return chosen;
}

} // namespace bw
