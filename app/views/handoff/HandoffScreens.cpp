// The sheets of the handoff screens, for the shell.

#include "app/model/Editor.h"
#include "app/views/handoff/BriefEditorSheet.h"
#include "app/views/handoff/CodeLocationViews.h"
#include "app/views/handoff/HandoffKit.h"
#include "app/views/handoff/SendToProjectSheet.h"
#include "app/views/Screens.h"

namespace bw {

// Registers one sheet factory per editor kind, so that the shell can turn an Editor value into its
// dialog. Each factory reads the payload type that belongs to its kind, builds the dialog on the
// model with the window as its parent, and returns nullptr when payloadAs finds no such payload.
void registerHandoffScreens(ScreenRegistry& screens) {
    screens.addSheet(Editor::Kind::detectCode, [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* detect = editor.payloadAs<Editor::DetectCode>();
        return detect ? new DetectCodeSheet(model, detect->entry, detect->rootPath, detect->replacing, window) : nullptr;
    });
    screens.addSheet(Editor::Kind::editCodeLocation,
                     [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
                         const auto* edit = editor.payloadAs<Editor::EditCodeLocation>();
                         return edit ? new EditCodeLocationSheet(model, edit->entry, edit->location, window) : nullptr;
                     });
    screens.addSheet(Editor::Kind::sendToProject, [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
        // Sending and editing a brief share the DesignBrief payload, so only the kind tells these
        // two factories apart.
        const auto* brief = editor.payloadAs<DesignBrief>();
        return brief ? new SendToProjectSheet(model, *brief, window) : nullptr;
    });
    screens.addSheet(Editor::Kind::editBrief, [](AppModel& model, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* brief = editor.payloadAs<DesignBrief>();
        return brief ? new BriefEditorSheet(model, *brief, window) : nullptr;
    });
}

} // namespace bw
