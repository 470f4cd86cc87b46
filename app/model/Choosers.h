#pragma once

// The one way the application asks the owner for a file or a folder. The chooser is the desktop's own (the XDG
// desktop portal's, or the toolkit's) wherever the platform offers one; Qt's widget dialog stands in where none
// is offered and on the offscreen platform, where nothing native can be driven. It is window-modal over the
// window it belongs to, deleted when closed, and starts in the folder last chosen, else the home folder.

#include <QString>
#include <QStringList>
#include <QStringView>

class QFileDialog;
class QWidget;

namespace bw {

enum class ChooserKind {
    file,   // one existing file
    files,  // one or more existing files
    folder, // one folder
    save,   // the name of a file to write
};

// `message` says what is chosen and why. Its first sentence, short enough for a title bar, names the chooser's
// window (all a desktop chooser shows); Qt's widget dialog shows the whole message above its file list.
QFileDialog* makeChooser(QWidget* parent, ChooserKind kind, const QString& message);

// What the owner chose in a chooser they accepted: its selected files and, in Qt's widget dialog, every other
// existing file whose name they typed into its name field. The widget dialog takes a list of typed names
// ("a.png" "notes.txt") from the files its list shows, so a name its filter hides would go missing without a
// word; such names follow the selected files, in the order typed, for the caller to accept or refuse with its
// reason.
QStringList chosenFiles(const QFileDialog& dialog);

// The first sentence of a message, without its full stop: "Choose this product’s project folder" for "Choose this
// product’s project folder. Secrets and build files are never read."
QString chooserTitle(const QString& message);

// Whether choosers on the platform named ("xcb", "wayland", "offscreen", ...) are Qt's widget dialog whatever
// the desktop offers.
bool usesWidgetChooser(QStringView platformName);

// The folder a chooser starts in when its caller names none: the one chosen last in this session while it
// exists, else the home folder.
QString chooserStartFolder();
// Forgets the folder chosen last (for tests that look at where a chooser starts).
void forgetChosenFolder();

} // namespace bw
