#include "app/views/shell/SheetHost.h"

#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/Screens.h"

#include <QDebug>

namespace bw {

SheetHost::SheetHost(AppModel& model, const ScreenRegistry& screens, QWidget* window)
    : QObject(window), model_(model), screens_(screens), window_(window) {
    connect(&model_, &AppModel::editorChanged, this, &SheetHost::present);
    connect(&model_, &AppModel::pendingEvidenceCheckChanged, this, &SheetHost::presentEvidenceCheck);
}

void SheetHost::presentEvidenceCheck() {
    const auto& check = model_.pendingEvidenceCheck();
    const bool ours = check && check->placement == EvidencePlacement::window;
    if (ours && evidenceSheet_ && evidenceCheckID_ == check->id) return; // the same check stays
    if (evidenceSheet_) {
        QDialog* old = evidenceSheet_;
        evidenceSheet_ = nullptr;
        evidenceCheckID_.reset();
        old->disconnect(this);
        old->close();
        if (closed) closed();
    }
    if (!ours || !screens_.evidenceCheckSheet()) return;
    QDialog* dialog = screens_.evidenceCheckSheet()(model_, *check, window_);
    if (!dialog) return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    evidenceSheet_ = dialog;
    evidenceCheckID_ = check->id;
    const Uuid id = check->id;
    connect(dialog, &QDialog::finished, this, [this, id] {
        evidenceSheet_ = nullptr;
        evidenceCheckID_.reset();
        // Closed by the window manager or Escape: the check is dropped, its work not resumed.
        if (model_.pendingEvidenceCheck() && model_.pendingEvidenceCheck()->id == id)
            model_.setPendingEvidenceCheck(std::nullopt);
        if (closed) closed();
    });
    dialog->open();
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
        if (closed) closed();
    });
    dialog->open();
}

} // namespace bw
