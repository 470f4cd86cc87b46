#pragma once

// The main window: the sidebar beside the screen of the current route, the "New Product" toolbar button,
// the sheet host and the seven prompts (brief, EU market, drafting, notice, deletion, consent, error), shown
// one at a time in that order while the model holds them.

#include "app/model/Route.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QMessageBox;
class QStackedLayout;

namespace bw {

class AppModel;
class SidebarView;
struct PendingBrief;
struct PortfolioEntry;

namespace kit {
class SheetHost;
}

// Title and message of the design-brief confirmation.
std::string briefPromptTitle(const AppModel& model);
std::string briefPromptMessage(const AppModel& model, const PendingBrief& pending);
// Message of the drafting confirmation.
std::string draftPromptMessage(const AppModel& model, const PortfolioEntry& entry);

class MainWindow final : public QMainWindow {
public:
    // The prompts, in the order they are shown when several wait.
    enum class Prompt { none, brief, market, draft, notice, deletion, consent, error };
    // Builds a screen for a route; screens of later areas register theirs.
    using ScreenMaker = std::function<QWidget*(AppModel& model, const Route& route, QWidget* parent)>;

    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    void registerScreen(Route::Kind kind, ScreenMaker maker);
    kit::SheetHost& sheets() const { return *sheets_; }
    SidebarView* sidebar() const { return sidebar_; }
    QWidget* currentScreen() const { return screen_; }
    Prompt currentPrompt() const { return promptKind_; }
    QMessageBox* promptBox() const { return prompt_; }

private:
    void showRoute();
    void updatePrompt();
    Prompt wantedPrompt() const;
    QMessageBox* makePrompt(Prompt prompt);
    void clearPrompt(Prompt prompt);

    AppModel& model_;
    SidebarView* sidebar_;
    QStackedLayout* detail_;
    QWidget* screen_ = nullptr;
    std::optional<Route> shownRoute_;
    std::map<Route::Kind, ScreenMaker> screens_;
    kit::SheetHost* sheets_;
    QPointer<QMessageBox> prompt_;
    Prompt promptKind_ = Prompt::none;
};

} // namespace bw
