#pragma once

// What the window can show, below every screen family: a screen for each kind of route, a sheet for each kind
// of editor, the inspector, and the product page's tabs. Each screen family declares one registration function
// in its own folder, includes this header (never the window's shell), and registers what it shows there:
//
//     void registerConnectionScreens(ScreenRegistry& screens) {
//         screens.addScreen(Route::Kind::ai, [](AppModel& m, const Route&, QWidget* p) { return new AIUsageView(m, p); });
//         screens.addSheet(Editor::Kind::provider, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
//             const auto* group = editor.payloadAs<ProviderConnections>();
//             return group ? new ProviderEditorSheet(m, *group, window) : nullptr;
//         });
//     }
//
// A product tab registers with registerProductTab from the same kind of function. app/ApplicationScreens.cpp,
// at the top of the application, calls every family's registration; the shell only reads the registry.
//
// A screen is built each time its route is shown, unless it registers with a reopener: the window then keeps
// its screen while the owner goes elsewhere (the last few of a route kind with a payload), and coming back
// shows the kept screen after the reopener has set back what the screen would start with (a selected tab, a
// picker), so going back is a show rather than a build. Such a screen follows the model while it is kept
// (see kit/ShownRefresh.h for deferring that work until it shows). A kept kind whose route has a payload may also
// register a renewer: the window then makes one screen of the kind ahead, for one route, and shows it for the
// first visit of the kind that has no kept screen, renewed for that visit's route.

#include "app/model/Editor.h"
#include "app/model/Route.h"

#include "core/PortfolioEntry.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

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
        renewers_.erase(kind);
    }
    // A screen the window keeps (see above).
    void addScreen(Route::Kind kind, ScreenMaker maker, ScreenReopener reopen) {
        screens_[kind] = std::move(maker);
        reopeners_[kind] = std::move(reopen);
        renewers_.erase(kind);
    }
    // A kept screen whose route has a payload, which a screen made for one route can show for another (see above).
    // `renew` sets it to show the route as a screen made for that route would start.
    void addScreen(Route::Kind kind, ScreenMaker maker, ScreenReopener reopen, ScreenReopener renew) {
        addScreen(kind, std::move(maker), std::move(reopen));
        renewers_[kind] = std::move(renew);
    }
    // The renewer of the kind, or nullptr.
    const ScreenReopener* renewer(Route::Kind kind) const {
        const auto found = renewers_.find(kind);
        return found == renewers_.end() ? nullptr : &found->second;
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
    std::map<Route::Kind, ScreenReopener> renewers_;
    std::map<Editor::Kind, SheetMaker> sheets_;
    EvidenceCheckMaker evidenceCheck_;
    InspectorMaker inspector_;
};

// Every screen family's screens, sheets and product tabs (app/ApplicationScreens.cpp).
void registerApplicationScreens(ScreenRegistry& screens);

// The product page's tabs, in the bar's order.
enum class ProductTab { profile, recommendations, research, competitors, users, experience, storefront, growth, schedule };
inline constexpr std::array allProductTabs = {ProductTab::profile,     ProductTab::recommendations, ProductTab::research,
                                              ProductTab::competitors, ProductTab::users,           ProductTab::experience,
                                              ProductTab::storefront,  ProductTab::growth,          ProductTab::schedule};
// "Profile", "Recommendations", ... ; also the tab's raw value.
std::string_view rawValue(ProductTab tab);
std::optional<ProductTab> parseProductTab(std::string_view text);

// Builds the content of a tab that a screen family provides (recommendations, research, schedule...). The
// profile tab is the product page's own.
using ProductTabMaker = std::function<QWidget*(AppModel& model, const PortfolioEntry& entry, QWidget* parent)>;
void registerProductTab(ProductTab tab, ProductTabMaker maker);
bool hasProductTab(ProductTab tab);
// The registered content of the tab for the product, or nullptr when no screen family registered it.
QWidget* productTabContent(ProductTab tab, AppModel& model, const PortfolioEntry& entry, QWidget* parent);

} // namespace bw
