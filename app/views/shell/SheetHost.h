#pragma once

// Presents the model's editor as a window-modal dialog: one sheet at a time, opened with open(), replaced
// when the editor names another record, and clearing the editor when it closes only if the editor still
// names that sheet. The sheets are those the screen families registered. An editor no sheet takes is cleared
// at once and logged, so it never stays set with nothing shown (the inspector waits while an editor is set).
// The flagged-evidence check the model holds for the main window is presented the same way, as its own sheet;
// closing it other than through its buttons drops the check. Every sheet has a window title of its own: the
// sheet's, or else the one its kind of editor gives.

#include <QDialog>
#include <QRect>
#include <QObject>
#include <QPointer>

#include "app/model/Editor.h"
#include "base/Uuid.h"

#include <functional>
#include <optional>
#include <string>

namespace bw {

class AppModel;
class ScreenRegistry;

// The window title of the sheet of an editor of this kind, where the sheet sets none of its own.
QString sheetTitle(Editor::Kind kind);

// Where a sheet of the size `sheet` goes: its own area, framed as its window is (the window's own area
// `windowArea` inside its frame `windowFrame`, title bar and borders), with that frame centred across the
// window's and moved back inside the screen's free area `room` where it would reach past an edge.
QRect sheetGeometry(const QRect& room, const QRect& windowFrame, const QRect& windowArea, const QSize& sheet);

class SheetHost final : public QObject {
public:
    SheetHost(AppModel& model, const ScreenRegistry& screens, QWidget* window);
    // The editor's sheet, or else the evidence check's.
    QDialog* currentSheet() const { return sheet_ ? sheet_.data() : evidenceSheet_.data(); }
    QDialog* evidenceSheet() const { return evidenceSheet_; }
    // Hears every sheet that closed, after the host has let go of it.
    std::function<void()> closed;

private:
    void present();
    void presentEvidenceCheck();

    AppModel& model_;
    const ScreenRegistry& screens_;
    QWidget* window_;
    QPointer<QDialog> sheet_;
    std::string sheetID_;
    unsigned generation_ = 0;
    QPointer<QDialog> evidenceSheet_;
    std::optional<Uuid> evidenceCheckID_;
};

} // namespace bw
