#pragma once

// The tray icon and its menu, the Linux form of the menu-bar extra. The icon tells whether work is under way or
// how many recommendations wait for a decision; the menu lists the work under way and leads to the Decisions
// list, the main window, the Portfolio Digest, Settings and Quit. Without a model (the database did not open)
// it offers only the update item, Settings and Quit.

#include "app/model/Route.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace bw {

class AppModel;
class Updates;

class MenuBarExtra final : public QObject {
public:
    // `openMainWindow` shows the main window (made again if closed) and brings it forward; `openSettings` shows
    // the Settings window.
    MenuBarExtra(AppModel* model, Updates& updates, std::function<void()> openMainWindow,
                 std::function<void()> openSettings, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon& trayIcon() const { return *tray_; }
    QMenu& menu() const { return *menu_; }
    // What the icon shows: its symbol, and the count of waiting recommendations when one is drawn on it.
    const QString& symbol() const { return symbol_; }
    std::optional<qsizetype> count() const { return count_; }

    // Sets the route (with a model), then opens the main window.
    void show(const Route& route);

private:
    void refreshLabel();
    void rebuildMenu();
    // Rebuilds the menu when its status lines would read otherwise now.
    void refreshStatus();

    AppModel* model_;
    Updates& updates_;
    std::function<void()> openMainWindow_;
    std::function<void()> openSettings_;
    QSystemTrayIcon* tray_;
    QMenu* menu_;
    QString symbol_;
    std::optional<qsizetype> count_;
    std::vector<std::string> statusLines_;
};

// "Review 3 Recommendations…"; "Review 1 Recommendation…".
QString reviewItemText(qsizetype waiting);

} // namespace bw
