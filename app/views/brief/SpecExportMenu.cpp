/*
 * Takes one brief version from a picked layout to files on disk, in steps linked by dialog
 * signals. exportAs builds the files and suggests a folder, the folder chooser answers into
 * chosen, and write puts the files in place and reports the outcome. The dialogs are opened
 * without waiting for an answer, so what a later step needs is copied into its signal handler.
 * Only the remembered layout outlasts an export: it sits in the model's defaults under a key per
 * product, and the menu's checkmarks are worked out from it.
 */
#include "app/views/brief/SpecExportMenu.h"

#include "app/model/Choosers.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/UserDefaults.h"
#include "context/SpecExportWriter.h"
#include "core/BuildStandard.h"
#include "core/PortfolioEntry.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace bw {

namespace spec_export_detail {

// The key holds the product and not the brief version, so a layout picked for one version is the
// one checked for the product's other versions too.
std::string specExportKey(const Uuid& productID) {
    return std::string(DefaultsKey::specExportPrefix) + productID.text();
}

// These texts are stored, and lastFormat compares against the same spellings. If one changes here
// alone, layouts already remembered under it read as none.
std::string storedFormatName(SpecFormat format) { return format == SpecFormat::kiro ? "kiro" : "specKit"; }

} // namespace spec_export_detail

using namespace spec_export_detail;

SpecExportMenu::SpecExportMenu(AppModel& model, std::function<std::shared_ptr<const DesignBrief>()> brief,
                               QWidget* parent)
    : kit::KitButton(QStringLiteral("Export as…"), kit::KitButton::Style::quiet, parent), model_(model),
      brief_(std::move(brief)) {
    setObjectName(QStringLiteral("specExport"));
    menu_ = new QMenu(this);
    // formatAction finds the actions by position, so this order is fixed: Spec Kit at 0, Kiro at
    // 1.
    for (SpecFormat format : {SpecFormat::specKit, SpecFormat::kiro}) {
        QAction* action = menu_->addAction(kit::qs(title(format)));
        connect(action, &QAction::triggered, this, [this, format] { exportAs(format); });
        actions_.push_back(action);
    }
    setMenu(menu_);
    // The checkmark follows the product's remembered layout each time the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, &SpecExportMenu::refreshState);
    // Writing can start or end while the menu stays closed, so the button's enabled state and
    // tooltip can't wait for the menu to open.
    connect(&model_, &AppModel::isWritingBriefChanged, this, &SpecExportMenu::refreshState);
    // Comes after the loop above: refreshState reaches both actions through at(), which throws
    // while the list is short.
    refreshState();
}

SpecExportMenu::~SpecExportMenu() = default;

// Null before the first export and again once the dialog is destroyed, as the QPointer clears
// itself.
QFileDialog* SpecExportMenu::chooser() const { return chooser_; }

QMessageBox* SpecExportMenu::alert() const { return alert_; }

std::optional<SpecFormat> SpecExportMenu::lastFormat() const {
    // Asks for the brief afresh on each call, so the answer follows whichever version is on show
    // now.
    const auto brief = brief_();
    if (!brief) return std::nullopt;
    const auto stored = model_.defaults().stringValue(specExportKey(brief->productID).c_str());
    if (stored == "specKit") return SpecFormat::specKit;
    if (stored == "kiro") return SpecFormat::kiro;
    return std::nullopt;
}

QAction* SpecExportMenu::formatAction(SpecFormat format) const {
    return actions_.at(format == SpecFormat::specKit ? 0 : 1);
}

// Sets the enabled state, the tooltip and the checkmarks together from the model, so it can run at
// any time and as often as needed.
void SpecExportMenu::refreshState() {
    const bool writing = model_.isWritingBrief();
    setEnabled(!writing);
    setToolTip(writing ? QStringLiteral("Available once the brief has finished writing.")
                       : QStringLiteral("Save this version as spec files for your coding agent."));
    const std::optional<SpecFormat> last = lastFormat();
    for (SpecFormat format : {SpecFormat::specKit, SpecFormat::kiro}) {
        // An empty optional equals neither layout, so with nothing remembered both actions get the
        // empty icon, which also clears an earlier checkmark.
        formatAction(format)->setIcon(last == format ? kit::symbolIcon(QStringLiteral("checkmark"), kit::Palette::textPrimary())
                                                     : QIcon());
    }
}

// Although const, this can create folders on disk. The caller has to pass `created` on to chosen,
// which removes those left empty. Without a usable location both members stay empty and the
// chooser starts wherever it does by default.
SpecExportMenu::Suggestion SpecExportMenu::suggest(const DesignBrief& brief, SpecFormat format) const {
    Suggestion suggestion;
    std::vector<CodeLocation> locations;
    if (const auto entry = model_.entry(brief.productID)) locations = entry->locations;
    std::vector<std::string> platforms;
    for (const BriefExperience& experience : brief.content.experience) platforms.push_back(experience.platform);
    const std::optional<CodeLocation> location = SpecExportWriter::chooseLocation(locations, platforms);
    if (!location) return suggestion;
    const std::filesystem::path project = AIServices::resolveFolder(*location);
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep a missing or unreadable specs folder from throwing: the loop then
    // ends with the names read so far, often none. Files and folders are both listed.
    for (std::filesystem::directory_iterator entries(project / "specs", error), end; !error && entries != end;
         entries.increment(error)) {
        names.push_back(entries->path().filename().string());
    }
    const std::filesystem::path target = project / SpecExporter::folderPath(format, brief.content.title, names);
    try {
        suggestion.created = SpecExportWriter::prepareFolder(target);
        suggestion.start = target;
    } catch (const SpecExportError&) {
        // The project folder itself is the fallback when the target can't be prepared; `created`
        // stays empty, so there is nothing to remove later.
        suggestion.start = project;
    }
    return suggestion;
}

void SpecExportMenu::exportAs(SpecFormat format) {
    const auto brief = brief_();
    if (!brief) return;
    // Remembered before the chooser opens, so a cancelled export still moves the checkmark.
    model_.defaults().setString(specExportKey(brief->productID).c_str(), storedFormatName(format));
    refreshState();
    // Built now from the version on show. If another version is shown while the chooser is open,
    // these files are still the ones written.
    const std::vector<SpecFile> files = SpecExporter::specFiles(*brief, format, model_.now(), Calendar::local(),
                                                                BuildStandards::isBuiltInOn(model_.buildStandards()));
    const Suggestion suggestion = suggest(*brief, format);

    QFileDialog* dialog = makeChooser(window(), ChooserKind::folder,
                                           QStringLiteral("Choose a folder for version ") +
                                               QString::number(brief->version) + QStringLiteral(" of this brief."));
    dialog->setObjectName(QStringLiteral("specExportChooser"));
    // Kiro's folder starts with a dot; the chooser shows hidden folders for it.
    if (format == SpecFormat::kiro) dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (suggestion.start) dialog->setDirectory(QString::fromStdString(suggestion.start->string()));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export Here"));
    chooser_ = dialog;
    // Runs for a cancelled chooser too, because the created folders must be cleared away either
    // way. An accepted dialog with nothing selected counts as cancelled.
    connect(dialog, &QDialog::finished, this, [this, dialog, files, created = suggestion.created](int result) {
        std::optional<std::filesystem::path> folder;
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            folder = std::filesystem::path(dialog->selectedFiles().front().toStdString());
        }
        chosen(files, created, folder);
    });
    dialog->open();
}

void SpecExportMenu::chosen(const std::vector<SpecFile>& files, const std::vector<std::filesystem::path>& created,
                            const std::optional<std::filesystem::path>& folder) {
    // A suggested folder still empty goes again; one the owner chose is made again by the write.
    SpecExportWriter::removeCreatedFolders(created);
    if (!folder) return;
    // Looks only for the names about to be written; other files in the folder raise no question.
    const std::vector<std::string> existing = SpecExportWriter::existingFileNames(files, *folder);
    if (existing.empty()) {
        write(files, *folder);
        return;
    }
    QStringList names;
    for (const std::string& name : existing) names << kit::qs(name);
    // Cancel has no handler of its own, so closing the box that way writes nothing.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("These files already exist"),
                                names.join(QStringLiteral(", ")) + QStringLiteral(" in ") +
                                    QString::fromStdString(folder->string()),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("specExportConflict"));
    QPushButton* replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("replace"));
    QPushButton* beside = box->addButton(QStringLiteral("Save as New Folder"), QMessageBox::AcceptRole);
    beside->setObjectName(QStringLiteral("saveAsNewFolder"));
    box->addButton(QMessageBox::Cancel);
    // The files and folder are copied, since this call has returned and its references may be gone
    // by the time a button is clicked.
    connect(replace, &QPushButton::clicked, this, [this, files, folder = *folder] { write(files, folder); });
    // The free folder name is looked up at the click, not when the question opens, so folders made
    // in between are taken into account.
    connect(beside, &QPushButton::clicked, this,
            [this, files, folder = *folder] { write(files, SpecExportWriter::nextFreeFolder(folder)); });
    showAlert(box);
}

void SpecExportMenu::write(const std::vector<SpecFile>& files, const std::filesystem::path& folder) {
    // Success and failure each build their own box, and both leave through showAlert at the end.
    QMessageBox* box = nullptr;
    try {
        SpecExportWriter::writeSpecExport(files, folder);
        const QString path = QString::fromStdString(folder.string());
        // The plural follows the count: 1 gives "Exported 1 file to …", 3 gives "Exported 3 files
        // to …".
        box = new QMessageBox(QMessageBox::Information,
                              QStringLiteral("Exported ") + QString::number(files.size()) + QStringLiteral(" file") +
                                  (files.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" to ") + path,
                              QString(), QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("specExportDone"));
        box->setText(box->windowTitle());
        QPushButton* show = box->addButton(QStringLiteral("Show in Files"), QMessageBox::ActionRole);
        QPushButton* copy = box->addButton(QStringLiteral("Copy Path"), QMessageBox::ActionRole);
        box->addButton(QMessageBox::Ok);
        connect(show, &QPushButton::clicked, this, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        connect(copy, &QPushButton::clicked, this, [path] {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(path);
            }
        });
    } catch (const std::exception& failure) {
        box = new QMessageBox(QMessageBox::Warning, QStringLiteral("The files couldn't be exported"),
                              QString::fromStdString(failure.what()) +
                                  QStringLiteral(" Nothing was saved. You can try another folder."),
                              QMessageBox::Ok, window());
        box->setObjectName(QStringLiteral("specExportFailed"));
    }
    showAlert(box);
}

void SpecExportMenu::showAlert(QMessageBox* box) {
    // The box deletes itself on closing, which turns alert_ null, so callers must not keep the
    // pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The text can hold file names, paths and error messages. With Qt's automatic detection, a
    // name that looks like markup would be rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    kit::widenMessageText(*box);
    alert_ = box;
    box->open();
}

} // namespace bw
