#include "app/kit/SheetHost.h"

#include "app/model/AppModel.h"
#include "app/model/Editor.h"

namespace bw::kit {

SheetHost::SheetHost(AppModel& model, QWidget* window) : QObject(window), model_(model), window_(window) {
    connect(&model_, &AppModel::editorChanged, this, &SheetHost::present);
}

void SheetHost::registerMaker(int editorKind, Maker maker) { makers_[editorKind] = std::move(maker); }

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
    const auto maker = makers_.find(static_cast<int>(editor->kind()));
    if (maker == makers_.end()) return; // no screen presents this editor yet
    QDialog* dialog = maker->second(model_, *editor, window_);
    if (!dialog) return;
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

} // namespace bw::kit
