#pragma once

// What the handoff screens share: the row of platform pills a sheet chooses platforms with, showing a file
// in the file manager, the start button that opens a coding agent in a terminal, the status tag of a handoff,
// the small link-look buttons of the panels and the label that shortens a path in its middle.

#include "core/SurfaceKind.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace bw {

class AppModel;
class ScreenRegistry;
enum class CodingTool;
struct BriefHandoff;

namespace kit {
class PillButton;
struct TagSpec;
} // namespace kit

// The handoff screens' sheets (code detection, code location editor, send to project, brief editor).
void registerHandoffScreens(ScreenRegistry& screens);

// One pill per offered platform; tapping one adds or removes it. Kinds chosen but not offered are kept.
class PlatformToggles final : public QWidget {
public:
    PlatformToggles(std::vector<SurfaceKind> kinds, QWidget* parent = nullptr);
    void setSelected(std::set<SurfaceKind> selected);
    const std::set<SurfaceKind>& selected() const { return selected_; }
    // The pill of a kind, or nullptr when it is not offered.
    kit::PillButton* pill(SurfaceKind kind) const;
    // Hears every change the owner makes.
    std::function<void(const std::set<SurfaceKind>&)> changed;

protected:
    void changeEvent(QEvent* event) override;

private:
    void toggle(SurfaceKind kind);
    std::vector<SurfaceKind> kinds_;
    std::vector<kit::PillButton*> pills_;
    std::set<SurfaceKind> selected_;
};

// Shows the file or folder selected in a window of the desktop's file manager (a path ending in "/" is a
// folder). Checks nothing and reports nothing.
void revealInFinder(const std::string& path);
// Tests see the paths instead of a file manager; an empty function restores the desktop's.
void setRevealer(std::function<void(const QString&)> revealer);

// Puts the text on the clipboard as plain text, replacing what was there.
void copyPlainText(const std::string& text);

// "Not pasted yet", "With your agent" or "Finished" with the status colour.
kit::TagSpec handoffTagSpec(const BriefHandoff& handoff);
kit::TagSpec startedTagSpec(bool started);

// The small text button of the panels: plain, 12 px medium, never shrinking, in the given colour.
QPushButton* linkButton(const QString& title, const QColor& colour, QWidget* parent = nullptr);

// One line of plain text shortened in its middle when it does not fit.
class MiddleCutLabel final : public QLabel {
public:
    MiddleCutLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Claude Code" or "Codex".
QString codingToolName(CodingTool tool);
// The last component of a folder path, a final "/" ignored.
QString handoffFolderName(const std::string& path);

// Starts Claude Code or Codex in a terminal in the folder with the prompt. Offers the tools installed on this
// computer (nothing at all when none is), names the one the owner started last and remembers each start for
// every start button of the application.
class StartAgentButton final : public QWidget {
public:
    // Replaces the plain start for a tool (the handoff launch marks its handoff pasted).
    using Launch = std::function<QCoro::Task<void>(CodingTool tool)>;

    StartAgentButton(AppModel& model, std::string folder, std::string prompt, bool isProminent,
                     Launch launch = {}, QWidget* parent = nullptr);
    ~StartAgentButton() override;
    // The launch for a handoff: starts the agent in its folder with its prompt and, when that succeeds,
    // marks the handoff pasted.
    static Launch handoffLaunch(AppModel& model, const BriefHandoff& handoff);

    void setTarget(std::string folder, std::string prompt, Launch launch);
    // Reads the installed tools and the remembered choice again.
    void refresh();
    // The tools offered, the one the main button starts.
    const std::vector<CodingTool>& tools() const { return tools_; }
    std::optional<CodingTool> chosenTool() const;
    QPushButton* mainButton() const { return main_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    // The start of the main button or of a menu item.
    void start(CodingTool tool);

private:
    AppModel& model_;
    std::string folder_;
    std::string prompt_;
    Launch launch_;
    std::vector<CodingTool> tools_;
    QPushButton* main_;
    QToolButton* menuButton_;
    QMenu* menu_;
};

} // namespace bw
