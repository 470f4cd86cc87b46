#pragma once

// Presents the model's editor as a window-modal dialog: one sheet at a time, opened with open(), replaced
// when the editor names another record, and clearing the editor when it closes only if the editor still
// names that sheet. The sheets are those the screen families registered. An editor no sheet takes is cleared
// at once and logged, so it never stays set with nothing shown (the inspector waits while an editor is set).

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <string>

namespace bw {

class AppModel;
class ScreenRegistry;

class SheetHost final : public QObject {
public:
    SheetHost(AppModel& model, const ScreenRegistry& screens, QWidget* window);
    QDialog* currentSheet() const { return sheet_; }

private:
    void present();

    AppModel& model_;
    const ScreenRegistry& screens_;
    QWidget* window_;
    QPointer<QDialog> sheet_;
    std::string sheetID_;
    unsigned generation_ = 0;
};

} // namespace bw
