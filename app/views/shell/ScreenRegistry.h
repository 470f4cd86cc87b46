#pragma once

// What the shell can show, filled in by the screen families: a screen for each kind of route and a sheet
// for each kind of editor. A screen family includes this header, never the main window, and registers what
// it shows from one function that registerApplicationScreens lists:
//
//     void registerConnectionScreens(ScreenRegistry& screens) {
//         screens.addScreen(Route::Kind::ai, [](AppModel& m, const Route&, QWidget* p) { return new AIUsageView(m, p); });
//         screens.addSheet(Editor::Kind::provider, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
//             const auto* group = editor.payloadAs<ProviderConnections>();
//             return group ? new ProviderEditorSheet(m, *group, window) : nullptr;
//         });
//     }
//
// The product page's tabs register with registerProductTab (views/product/ProductPage.h) from the same kind
// of function.
//
// A screen is built each time its route is shown, unless it registers with a reopener: the window then keeps
// its screen while the owner goes elsewhere (the last few of a route kind with a payload), and coming back
// shows the kept screen after the reopener has set back what the screen would start with (a selected tab, a
// picker), so going back is a show rather than a build. Such a screen follows the model while it is kept
// (see kit/ShownRefresh.h for deferring that work until it shows).

#include "app/model/Editor.h"
#include "app/model/Route.h"

#include <functional>
#include <map>

class QDialog;
class QWidget;

namespace bw {

class AppModel;
struct EvidenceCheck;
struct Recommendation;

class ScreenRegistry {
public:
    // Builds the screen of a route (nullptr: the route has nothing to show, the window shows the portfolio).
    using ScreenMaker = std::function<QWidget*(AppModel& model, const Route& route, QWidget* parent)>;
    // Builds the sheet of an editor, parented to the window (nullptr: the editor's payload is not the
    // sheet's; the editor is then cleared).
    using SheetMaker = std::function<QDialog*(AppModel& model, const Editor& editor, QWidget* window)>;

    // Builds the sheet of a flagged-evidence check the model holds for the main window.
    using EvidenceCheckMaker = std::function<QDialog*(AppModel& model, const EvidenceCheck& check, QWidget* window)>;

    // Builds the content of the recommendation inspector over the main window.
    using InspectorMaker = std::function<QWidget*(AppModel& model, const Recommendation& item, QWidget* parent)>;

    // Sets a kept screen back to how a newly built one would start, for the route it shows again.
    using ScreenReopener = std::function<void(QWidget& screen, AppModel& model, const Route& route)>;

    void addScreen(Route::Kind kind, ScreenMaker maker) {
        screens_[kind] = std::move(maker);
        reopeners_.erase(kind);
    }
    // A screen the window keeps (see above).
    void addScreen(Route::Kind kind, ScreenMaker maker, ScreenReopener reopen) {
        screens_[kind] = std::move(maker);
        reopeners_[kind] = std::move(reopen);
    }
    // The reopener of a kept screen's kind, or nullptr for a screen built each time.
    const ScreenReopener* reopener(Route::Kind kind) const {
        const auto found = reopeners_.find(kind);
        return found == reopeners_.end() ? nullptr : &found->second;
    }
    void setInspector(InspectorMaker maker) { inspector_ = std::move(maker); }
    // The registered inspector maker; empty while none is registered.
    const InspectorMaker& inspector() const { return inspector_; }
    void setEvidenceCheckSheet(EvidenceCheckMaker maker) { evidenceCheck_ = std::move(maker); }
    const EvidenceCheckMaker& evidenceCheckSheet() const { return evidenceCheck_; }
    void addSheet(Editor::Kind kind, SheetMaker maker) { sheets_[kind] = std::move(maker); }
    // The maker registered for the kind, or nullptr.
    const ScreenMaker* screen(Route::Kind kind) const {
        const auto found = screens_.find(kind);
        return found == screens_.end() ? nullptr : &found->second;
    }
    const SheetMaker* sheet(Editor::Kind kind) const {
        const auto found = sheets_.find(kind);
        return found == sheets_.end() ? nullptr : &found->second;
    }

private:
    std::map<Route::Kind, ScreenMaker> screens_;
    std::map<Route::Kind, ScreenReopener> reopeners_;
    std::map<Editor::Kind, SheetMaker> sheets_;
    EvidenceCheckMaker evidenceCheck_;
    InspectorMaker inspector_;
};

// Every screen family's screens, sheets and product tabs.
void registerApplicationScreens(ScreenRegistry& screens);

} // namespace bw
