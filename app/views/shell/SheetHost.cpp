#include "app/views/shell/SheetHost.h"

#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/shell/ScreenRegistry.h"

#include <QDebug>

namespace bw {

SheetHost::SheetHost(AppModel& model, const ScreenRegistry& screens, QWidget* window)
    : QObject(window), model_(model), screens_(screens), window_(window) {
    connect(&model_, &AppModel::editorChanged, this, &SheetHost::present);
}

void SheetHost::present() {
    const std::optional<Editor>& editor = model_.editor();
    if (editor && sheet_ && editor->id() == sheetID_) return; // the same sheet stays
    ++generation_;
    if (sheet_) {
        QDialog* old = sheet_;
        sheet_ = nullptr;
        sheetID_.clear();
        old->close();
    }
    if (!editor) return;
    const ScreenRegistry::SheetMaker* maker = screens_.sheet(editor->kind());
    QDialog* dialog = maker ? (*maker)(model_, *editor, window_) : nullptr;
    if (!dialog) {
        // Nothing presents this editor: it is cleared rather than left set behind nothing.
        qWarning().noquote() << QStringLiteral("No sheet shows the editor %1; it was closed.")
                                    .arg(QString::fromStdString(editor->id()));
        model_.setEditor(std::nullopt);
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    sheet_ = dialog;
    sheetID_ = editor->id();
    const unsigned generation = generation_;
    const std::string id = sheetID_;
    connect(dialog, &QDialog::finished, this, [this, generation, id] {
        if (generation != generation_) return; // a newer sheet took its place
        sheet_ = nullptr;
        sheetID_.clear();
        if (model_.editor() && model_.editor()->id() == id) model_.setEditor(std::nullopt);
    });
    dialog->open();
}

} // namespace bw
