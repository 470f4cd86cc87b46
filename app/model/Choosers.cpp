/*
 * Builds a file dialog for one kind of choice and works out what was picked in it. makeChooser
 * ties the parts together: it titles the dialog with chooserTitle, opens it at chooserStartFolder,
 * and attaches a ChooserMessage when the message says more than the title. An accepted choice is
 * written to the string behind chosenFolder(), which the next chooser reads as its start. That
 * string is shared by the whole process and has no lock, so everything here belongs on the GUI
 * thread.
 */
#include "app/model/Choosers.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace bw {

namespace {

QString& chosenFolder() {
    static QString folder;
    return folder;
}

// A message that says more than the title takes the top row of the widget dialog's grid, across its width; the
// rest of the grid moves down a row.
void showMessageAbove(QFileDialog& dialog, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    // The label's object name marks a dialog that already has its message, so a second Show event
    // does not push the grid down again.
    if (!grid || dialog.findChild<QLabel*>(QStringLiteral("chooserMessage"))) return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    // Every cell is read before any item is taken out, because the grid forgets an item's place
    // once it is removed.
    std::vector<Placed> placed;
    for (int index = 0; index < grid->count(); ++index) {
        Placed at{grid->itemAt(index), 0, 0, 0, 0};
        grid->getItemPosition(index, &at.row, &at.column, &at.rowSpan, &at.columnSpan);
        placed.push_back(at);
    }
    while (grid->count() > 0) grid->takeAt(0);
    for (const Placed& at : placed) grid->addItem(at.item, at.row + 1, at.column, at.rowSpan, at.columnSpan);
    auto* label = new QLabel(message, &dialog);
    // Plain text keeps Qt from reading markup into the message.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("chooserMessage"));
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, grid->columnCount());
}

// Qt settles between the desktop's chooser and its widget dialog only as the chooser opens; the widget dialog
// alone is shown on screen, and it gets the message then.
class ChooserMessage final : public QObject {
public:
    // The dialog is the parent, so the filter is deleted together with it.
    ChooserMessage(QFileDialog* dialog, QString message)
        : QObject(dialog), dialog_(dialog), message_(std::move(message)) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show && !dialog_->testAttribute(Qt::WA_DontShowOnScreen))
            showMessageAbove(*dialog_, message_);
        // The event is only observed; returning true would keep the dialog from handling its own
        // Show.
        return false;
    }

private:
    QFileDialog* dialog_;
    QString message_;
};

} // namespace

bool usesWidgetChooser(QStringView platformName) { return platformName == u"offscreen" || platformName == u"minimal"; }

QString chooserStartFolder() {
    const QString& last = chosenFolder();
    // A remembered folder that has gone is passed over but not cleared, so it is used again if it
    // comes back.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

void forgetChosenFolder() { chosenFolder().clear(); }

QString chooserTitle(const QString& message) {
    const QString text = message.trimmed();
    // A full stop counts only with a space after it: "Pick a logo. PNG only." is cut at 11 to
    // "Pick a logo", while "Pick a logo." has no cut and loses its stop below.
    const qsizetype stop = text.indexOf(QStringLiteral(". "));
    QString first = stop < 0 ? text : text.left(stop);
    if (first.endsWith(u'.')) first.chop(1);
    return first;
}

QStringList chosenFiles(const QFileDialog& dialog) {
    QStringList files = dialog.selectedFiles();
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field || dialog.fileMode() != QFileDialog::ExistingFiles) return files;
    // The typed names as the widget dialog reads them: each between a pair of quotes, or the whole text.
    const QString typed = field->text();
    QStringList names;
    if (typed.contains(u'"')) {
        // Splitting "a.png" "notes.txt" at the quotes gives an empty token, a.png, a space,
        // notes.txt and an empty token, so the names stand at the odd indices.
        const QStringList tokens = typed.split(u'"');
        for (qsizetype index = 1; index < tokens.size(); index += 2) {
            if (!tokens[index].isEmpty()) names << tokens[index];
        }
    } else if (!typed.trimmed().isEmpty()) {
        names << typed;
    }
    const QDir folder = dialog.directory();
    for (const QString& name : names) {
        // A relative name is looked up in the folder the dialog shows; an absolute one stands as
        // typed.
        const QFileInfo file(folder, name);
        if (!file.isFile()) continue;
        const QString path = file.absoluteFilePath();
        // Compared by absolute path against the growing list, so a name that is already selected,
        // or typed twice, is added once.
        const bool listed = std::any_of(files.begin(), files.end(),
                                        [&](const QString& chosen) { return QFileInfo(chosen).absoluteFilePath() == path; });
        if (!listed) files << path;
    }
    return files;
}

QFileDialog* makeChooser(QWidget* parent, ChooserKind kind, const QString& message) {
    auto* dialog = new QFileDialog(parent, chooserTitle(message));
    dialog->setObjectName(QStringLiteral("chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Set ahead of the modes and the directory, since Qt wants this option settled before other
    // properties change.
    dialog->setOption(QFileDialog::DontUseNativeDialog, usesWidgetChooser(QGuiApplication::platformName()));
    switch (kind) {
    case ChooserKind::file: dialog->setFileMode(QFileDialog::ExistingFile); break;
    case ChooserKind::files: dialog->setFileMode(QFileDialog::ExistingFiles); break;
    case ChooserKind::folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose Folder"));
        break;
    case ChooserKind::save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    }
    dialog->setDirectory(chooserStartFolder());
    // The 1 allows for the full stop the title drops: "Pick a logo." gives 11 + 1 against 12 and
    // needs no label, while a second sentence makes the message longer.
    if (chooserTitle(message).size() + 1 < message.trimmed().size()) new ChooserMessage(dialog, message);
    QObject::connect(dialog, &QFileDialog::filesSelected, [kind](const QStringList& files) {
        if (files.isEmpty()) return;
        const QFileInfo first(files.front());
        // A chosen folder is remembered itself, a file by the folder holding it, so
        // /home/a/logo.png leaves /home/a.
        chosenFolder() = kind == ChooserKind::folder ? first.absoluteFilePath() : first.absolutePath();
    });
    return dialog;
}

} // namespace bw
