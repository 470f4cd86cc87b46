#pragma once

// The main window: the sidebar beside the screen of the current route, the "New Product" toolbar button,
// the sheet host and the seven prompts (brief, EU market, drafting, notice, deletion, consent, error), shown
// one at a time in that order while the model holds them. The recommendation inspector opens over the window
// while the model has a selected recommendation and nothing else is presented.

#include "app/model/Route.h"
#include "app/views/Screens.h"
#include "base/Uuid.h"

#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSizeF>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;

namespace bw {

class AppModel;
class InspectorOverlay;
class SheetHost;
class SidebarView;

namespace kit {
class FrameBatches;
class ScreenStack;
} // namespace kit
struct Recommendation;
struct PendingBrief;
struct PortfolioEntry;

// Title and message of the design-brief confirmation.
std::string briefPromptTitle(const AppModel& model);
std::string briefPromptMessage(const AppModel& model, const PendingBrief& pending);
// Message of the drafting confirmation.
std::string draftPromptMessage(const AppModel& model, const PortfolioEntry& entry);

class MainWindow final : public QMainWindow {
public:
    // The prompts, in the order they are shown when several wait.
    enum class Prompt { none, brief, market, draft, notice, deletion, consent, error };
    // Builds the inspector's content for a recommendation.
    using InspectorMaker = ScreenRegistry::InspectorMaker;

    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The screens and sheets the window shows, as the screen families registered them.
    const ScreenRegistry& screens() const { return screens_; }
    void setInspectorMaker(InspectorMaker maker);
    InspectorOverlay* inspector() const { return inspector_; }
    // True while a sheet, the evidence check or a prompt is up: the inspector then waits behind it.
    bool isShowingOtherPresentation() const;
    SheetHost& sheets() const { return *sheets_; }
    SidebarView* sidebar() const { return sidebar_; }
    QWidget* currentScreen() const { return screen_; }
    // The screens kept for going back (see ScreenRegistry::addScreen with a reopener), most recent first; the
    // current screen among them.
    std::vector<QWidget*> keptScreens() const;
    // The product's page made ahead, hidden, for the first product page visited that is not kept (whichever
    // product that is); null once a visit took it (see ScreenRegistry's renewers).
    QWidget* spareScreen() const { return spare_; }
    Prompt currentPrompt() const { return promptKind_; }
    // True while the screens the sidebar leads to are still being made ahead of their first visit, or kept
    // screens that fell behind the model while away are caught up ahead of their next visit (see prepareAhead).
    bool isPreparingScreens() const { return nextAhead_ < ahead_.size() || catchingUp_; }
    // True while screens let go wait, hidden, to be deleted after the frame of the screen shown in their place.
    bool isRetiringScreens() const { return retiring_.isActive(); }
    QMessageBox* promptBox() const { return prompt_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void showRoute();
    // One step of making the Roadmap, Decisions and the overview ahead of their first visit, and a product's
    // page ahead of the first (made, drawn and let go again: what any page pays once in a process, its fonts'
    // glyphs, its symbols, its style's polish, is then paid), in idle turns after the warm-up: each screen made
    // in one step, then drawn off screen a band a step, so no step holds the window for long. The screens made
    // are kept as a visited one is, behind those the owner has seen. Then, the same way, each kept screen (not
    // the one on show) that fell behind the model while away: caught up, laid out and drawn beneath the screen
    // on show, so that its next visit shows it as it is, rather than catching it up in that visit's frame.
    void prepareAhead();
    // Starts those steps once the warm-up is done and the window shows.
    void startPreparing();
    // Shows the screen of the route, or the portfolio when what the route names is gone.
    void showScreenFor(Route route);
    // Lets go of kept product pages whose product is gone and of kept screens beyond the limits.
    void dropKeptScreens();
    // Takes a screen out of the stack and hides it; it is deleted a frame's wait later (a page with its cards
    // takes milliseconds to tear down, which the frame of the screen shown in its place should not wait for).
    void retire(QWidget* screen);
    bool isKept(const QWidget* screen) const;
    void updateInspector();
    void placeInspector();
    void updatePrompt();
    Prompt wantedPrompt() const;
    QMessageBox* makePrompt(Prompt prompt);
    void clearPrompt(Prompt prompt);

    AppModel& model_;
    SidebarView* sidebar_;
    kit::ScreenStack* detail_;
    QWidget* screen_ = nullptr;
    std::optional<Route> shownRoute_;
    struct KeptScreen {
        Route route;
        QPointer<QWidget> screen;
    };
    std::vector<KeptScreen> kept_; // most recently shown first
    std::vector<Route> ahead_;     // the screens made ahead of their first visit, in order
    std::size_t nextAhead_ = 0;
    QPointer<QWidget> aheadScreen_; // the one being drawn
    bool aheadKept_ = false;
    // A screen of a kind with a renewer (a product's page), made ahead for one route of the kind: the next visit
    // of the kind that has no kept screen of its own shows it, renewed for its route.
    QPointer<QWidget> spare_;
    std::optional<Route> spareRoute_; // the route it shows; while it is drawn ahead, the one it is made for
    bool aheadSpare_ = false;
    bool aheadCatchUp_ = false; // the screen being drawn is a kept one caught up
    bool catchingUp_ = false;   // a kept screen may wait to be caught up
    int aheadDrawn_ = 0; // the height drawn so far
    int aheadRounds_ = 0;
    QImage aheadImage_;
    kit::FrameBatches* preparing_ = nullptr;
    std::vector<QPointer<QWidget>> retired_; // let go, deleted when retiring_ times out
    QTimer retiring_;
    bool warmedUp_ = false;
    ScreenRegistry screens_;
    SheetHost* sheets_;
    QPointer<QMessageBox> prompt_;
    Prompt promptKind_ = Prompt::none;
    InspectorMaker inspectorMaker_;
    InspectorOverlay* inspector_;
    std::optional<Uuid> inspected_;   // the recommendation whose content is built
    std::optional<QSizeF> sheetSize_;      // the size the owner last dragged the inspector to
};

} // namespace bw
