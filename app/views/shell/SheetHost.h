#pragma once

// Presents the model's editor as a window-modal dialog: one sheet at a time, opened with open(), replaced
// when the editor names another record, and clearing the editor when it closes only if the editor still
// names that sheet. Screens register a maker per kind of editor.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

namespace bw {
class AppModel;
class Editor;
} // namespace bw

namespace bw::kit {

class SheetHost final : public QObject {
public:
    // Builds the dialog of one editor, parented to the window.
    using Maker = std::function<QDialog*(AppModel& model, const Editor& editor, QWidget* window)>;

    SheetHost(AppModel& model, QWidget* window);
    // Every editor of these kinds is presented by the maker.
    void registerMaker(int editorKind, Maker maker);
    QDialog* currentSheet() const { return sheet_; }

private:
    void present();

    AppModel& model_;
    QWidget* window_;
    std::map<int, Maker> makers_;
    QPointer<QDialog> sheet_;
    std::string sheetID_;
    unsigned generation_ = 0;
};

} // namespace bw::kit
