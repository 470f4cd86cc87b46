#pragma once

// The application itself: the only place that opens the database and makes the model. Made once per process
// after the QApplication: it starts the update check, opens the database and, when that works, builds the model,
// shows the main window and starts the model. When the database can't be opened the window shows only the
// database error screen and nothing else runs.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QApplication;
class QMainWindow;
class QMenu;
class QMessageBox;

namespace bw {

class AppModel;
class MainWindow;
class PortfolioStore;

// The screen of a window whose database can't be opened: the symbol, "Brackenwright can't open its database"
// and the error's description (none: "Quit and open the app again."), filling the window on the background
// colour.
class DatabaseErrorScreen final : public QWidget {
public:
    explicit DatabaseErrorScreen(const std::optional<std::string>& error, QWidget* parent = nullptr);
};

// The Help menu: "Get Started…", "Send Feedback or Request a Feature…" and "Send Report to Support…" (enabled only
// with a model), then "Check for Updates…" and "About Brackenwright". Each item brings the main window forward.
QMenu* addHelpMenu(QMainWindow& window, AppModel* model);

// "Version 0.1.0 (build 12)", without the build when the binary has none; "Development version" without a version.
QString aboutVersionLine(const std::optional<std::string>& version, const std::optional<std::string>& build);
// The about box, window-modal over `window`: the icon, the name, the version line and what the application does.
QMessageBox* showAbout(QWidget& window);

// The whole start of the process after the QApplication: the single-instance guard (a later copy ends here), the
// application, the tray icon with its menu when the desktop has a tray, the Settings window and the rules of
// the application delegate; then the event loop. Answers the process's exit status.
int runBrackenwright(QApplication& application);

// The size the main window opens at: 1280×820 where the screen's free area has room for it, else as much of that
// area as there is, and never below the window's own minimum.
QSize openingWindowSize(QSize available, QSize minimum);

class BrackenwrightApp {
public:
    using StoreOpener = std::function<std::shared_ptr<PortfolioStore>()>;
    using ModelMaker = std::function<std::unique_ptr<AppModel>(std::shared_ptr<PortfolioStore>)>;

    // Over the default database ($BRACKENWRIGHT_DATABASE, else the data folder's portfolio.sqlite) and the
    // application's own environment.
    BrackenwrightApp();
    // Over another store and model (for tests and benchmarks). `startModel` false leaves the model unstarted.
    BrackenwrightApp(const StoreOpener& open, const ModelMaker& make, bool startModel = true);
    ~BrackenwrightApp();

    BrackenwrightApp(const BrackenwrightApp&) = delete;
    BrackenwrightApp& operator=(const BrackenwrightApp&) = delete;

    // None when the database couldn't be opened.
    AppModel* model() const { return model_.get(); }
    // The description of the error that opening the database raised; none when it opened (or the error had
    // no description).
    const std::optional<std::string>& startupError() const { return startupError_; }
    // The main window: the model's window, or the window of the database error screen.
    QMainWindow& window() const { return *window_; }

private:
    std::shared_ptr<PortfolioStore> store_;
    std::unique_ptr<AppModel> model_;
    std::optional<std::string> startupError_;
    std::unique_ptr<QMainWindow> window_;
};

} // namespace bw
