/*
 * Builds the shared handoff widgets and helpers, and starts coding agents from them. A start
 * button takes its tools and remembered choice from the AppModel; a start stores the chosen tool,
 * refreshes the buttons in one process-wide list, then hands a coroutine to startOperation. That
 * coroutine is either the button's own launch, such as the handoff one that also marks the handoff
 * pasted, or the model's plain start. Platform pills keep their choice in one set that is redrawn
 * before listeners hear of a change. Showing a file goes to an installed hook first, then to the
 * file manager over D-Bus, and falls back to opening the enclosing folder.
 */
#include "app/views/handoff/HandoffKit.h"

#include "agents-cli/CodingTool.h"
#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/UserDefaults.h"
#include "core/HandoffBuilder.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace bw {

using namespace kit;

namespace handoff_kit_detail {

// Returned by reference so that setRevealer can replace the hook in place; the static is built on
// first use and starts out empty.
std::function<void(const QString&)>& revealer() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// The folder that holds the item (a path ending in "/" names a folder), opened by the desktop's opener.
void openEnclosingFolder(const QString& path) {
    // The final "/" has to go first, because QFileInfo takes what precedes the last slash as the
    // folder: "/home/me/app/" would give "/home/me/app", while "/home/me/app" gives the wanted
    // "/home/me". A lone "/" is kept.
    QString item = path;
    while (item.size() > 1 && item.endsWith(QLatin1Char('/'))) item.chop(1);
    const QString folder = QFileInfo(item).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Every start button alive, so that a start on one renames the others.
std::vector<StartAgentButton*>& liveStartButtons() {
    // The list does not own its buttons: each constructor adds itself and each destructor takes
    // itself out, so the pointers stay valid between those two.
    static std::vector<StartAgentButton*> buttons;
    return buttons;
}

// The handoff launch: the agent in the handoff's folder with its prompt; a successful start counts as pasted.
QCoro::Task<void> launchHandoffAgent(QPointer<AppModel> model, BriefHandoff handoff, CodingTool tool) {
    // The parameters are taken by value because the coroutine may outlive the button that made
    // them. The model is held weakly and tested again after the wait, since it can be gone by the
    // time the start reports back.
    if (!model) co_return;
    const bool started = co_await model->startCodingAgent(handoff.locationPath, handoff.prompt, tool);
    if (started && model) co_await model->markHandoffPasted(handoff);
}

} // namespace handoff_kit_detail

// ---------------------------------------------------------------------------------------------------------
// Platform pills

PlatformToggles::PlatformToggles(std::vector<SurfaceKind> kinds, QWidget* parent)
    : QWidget(parent), kinds_(std::move(kinds)) {
    setObjectName(QStringLiteral("platformToggles"));
    auto* flow = new FlowLayout(6, 6, this);
    flow->setContentsMargins(0, 0, 0, 0);
    // pills_ grows in the same order as kinds_, so an index into one is valid for the other;
    // setSelected and pill() rely on this.
    for (SurfaceKind kind : kinds_) {
        auto* pill = new PillButton(platformTitle(kind), this);
        pill->setObjectName(QStringLiteral("pill-") + QString::fromUtf8(storedValue(kind).data(),
                                                                         qsizetype(storedValue(kind).size())));
        // The kind is captured by value, since the loop variable is gone when the click comes.
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { toggle(kind); });
        flow->addWidget(pill);
        pills_.push_back(pill);
    }
    if (kinds_.empty()) hide();
}

// Stores the set as given, including kinds without a pill, and only then redraws. It does not call
// changed, so a sheet can fill in the choice without hearing its own update.
void PlatformToggles::setSelected(std::set<SurfaceKind> selected) {
    selected_ = std::move(selected);
    for (std::size_t i = 0; i < kinds_.size(); ++i) pills_[i]->setSelected(selected_.contains(kinds_[i]));
}

PillButton* PlatformToggles::pill(SurfaceKind kind) const {
    const auto found = std::find(kinds_.begin(), kinds_.end(), kind);
    // The position found in kinds_ is the index of the matching pill.
    return found == kinds_.end() ? nullptr : pills_[std::size_t(found - kinds_.begin())];
}

void PlatformToggles::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) return;
    // The pills keep their choice while they can't be changed, dimmed.
    if (isEnabled()) {
        // Qt deletes the installed effect when another, or nullptr, is set, so the dimming needs
        // no pointer kept for it.
        setGraphicsEffect(nullptr);
    } else {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.4);
        setGraphicsEffect(dim);
    }
}

// Works on a copy and passes it through setSelected, so the set and the pills agree before anyone
// is told. With iPhone and Mac selected, toggling Mac leaves iPhone; toggling it again brings Mac
// back.
void PlatformToggles::toggle(SurfaceKind kind) {
    std::set<SurfaceKind> next = selected_;
    if (next.contains(kind)) next.erase(kind);
    else next.insert(kind);
    setSelected(std::move(next));
    // The callback is optional, and calling an empty std::function would throw.
    if (changed) changed(selected_);
}

// ---------------------------------------------------------------------------------------------------------
// The file manager and the clipboard

void setRevealer(std::function<void(const QString&)> revealer) {
    handoff_kit_detail::revealer() = std::move(revealer);
}

void revealInFinder(const std::string& path) {
    const QString item = QString::fromStdString(path);
    if (handoff_kit_detail::revealer()) {
        handoff_kit_detail::revealer()(item);
        return;
    }
    // The desktop's file manager shows the item selected; without one, its folder opens.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no file manager to ask, so the folder is opened straight
    // away.
    if (!bus.isConnected()) {
        handoff_kit_detail::openEnclosingFolder(item);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous so that a slow file manager does not block the interface. The
    // watcher belongs to the application because no widget is at hand here, and it deletes itself
    // once the reply is in.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [item](QDBusPendingCallWatcher* done) {
        // An error reply also comes when no program on the bus offers this service, which is how a
        // desktop without such a file manager reaches the fallback.
        if (done->isError()) handoff_kit_detail::openEnclosingFolder(item);
        done->deleteLater();
    });
}

void copyPlainText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

// ---------------------------------------------------------------------------------------------------------
// Small pieces

TagSpec startedTagSpec(bool started) {
    const QColor colour = started ? Palette::building() : Palette::attention();
    return {started ? QStringLiteral("With your agent") : QStringLiteral("Not pasted yet"), colour,
            Palette::withOpacity(colour, 0.16)};
}

// Finished is tested first, so a handoff that is both started and done shows as finished.
TagSpec handoffTagSpec(const BriefHandoff& handoff) {
    if (handoff.isDone) {
        return {QStringLiteral("Finished"), Palette::positive(), Palette::withOpacity(Palette::positive(), 0.16)};
    }
    return startedTagSpec(handoff.isStarted());
}

QPushButton* linkButton(const QString& title, const QColor& colour, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    // In a dialog an auto-default button can be pressed by Enter, which a link among the fields
    // must not be.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(kitFont(12, QFont::Medium));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // QColor::name() gives "#rrggbb" without the alpha, so a translucent colour is drawn opaque
    // here.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }"
                                         "QPushButton:pressed { color: %2; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(colour.name(), Palette::textPrimary().name(), Palette::textTertiary().name()));
    return button;
}

MiddleCutLabel::MiddleCutLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
    // With QLabel's automatic format, a path that looks like markup would be measured as rich text
    // and give a wrong size hint.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setLabelColour(this, colour);
    // The ignored width lets a layout make the label narrower than its text; paintEvent then
    // shortens what is drawn.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MiddleCutLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    // Only the drawn text is cut, anew for the current width on each paint; text() keeps the full
    // string, so widening the label brings the middle back.
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

QString codingToolName(CodingTool tool) { return QString::fromStdString(title(tool)); }

// "/home/me/app/" and "/home/me/app" both give "app". A name without a slash comes back unchanged,
// and so does "/", which would otherwise end up as an empty name.
QString handoffFolderName(const std::string& path) {
    QString folder = QString::fromStdString(path);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || folder.size() == 1 ? folder : folder.mid(slash + 1);
}

// ---------------------------------------------------------------------------------------------------------
// The start button

StartAgentButton::StartAgentButton(AppModel& model, std::string folder, std::string prompt, bool isProminent,
                                   Launch launch, QWidget* parent)
    : QWidget(parent), model_(model), folder_(std::move(folder)), prompt_(std::move(prompt)),
      launch_(std::move(launch)) {
    setObjectName(QStringLiteral("startAgent"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Both kinds of button start without a title; refresh() at the end of the constructor fills it
    // in.
    if (isProminent) main_ = new KitButton(QString(), KitButton::Style::accent, this);
    else main_ = linkButton(QString(), Palette::accentLight(), this);
    main_->setObjectName(QStringLiteral("startAgentMain"));
    main_->setAutoDefault(false);
    // The tool is looked up at the click rather than captured, so the button follows a choice made
    // on another start button in the meantime.
    connect(main_, &QPushButton::clicked, this, [this] {
        if (const auto tool = chosenTool()) start(*tool);
    });
    row->addWidget(main_);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("startAgentMenu"));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"
                                              "QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->setIcon(symbolIcon(QStringLiteral("chevron.down"), Palette::accentLight()));
    menuButton_->setIconSize(QSize(11, 11));
    menuButton_->setToolTip(QStringLiteral("Choose Claude Code or Codex"));
    menuButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    row->addWidget(menuButton_);

    // From here on a start on any button also refreshes this one.
    handoff_kit_detail::liveStartButtons().push_back(this);
    // A tool's path may come from an AI connection.
    connect(&model_, &AppModel::connectionsChanged, this, &StartAgentButton::refresh);
    refresh();
}

// Without this removal the next start elsewhere would call refresh() on a destroyed button.
StartAgentButton::~StartAgentButton() {
    auto& live = handoff_kit_detail::liveStartButtons();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// The launch holds its own copy of the handoff and a weak pointer to the model, so it depends on
// neither the caller's handoff nor the button staying alive.
StartAgentButton::Launch StartAgentButton::handoffLaunch(AppModel& model, const BriefHandoff& handoff) {
    return [model = QPointer<AppModel>(&model), handoff](CodingTool tool) {
        return handoff_kit_detail::launchHandoffAgent(model, handoff, tool);
    };
}

// Replaces all three together, so an old launch cannot run with a new folder; an empty launch goes
// back to the plain start. The refresh is needed for the folder name in the tooltip.
void StartAgentButton::setTarget(std::string folder, std::string prompt, Launch launch) {
    folder_ = std::move(folder);
    prompt_ = std::move(prompt);
    launch_ = std::move(launch);
    refresh();
}

// Falls back without touching the stored choice: if "claudeCode" is remembered but only Codex is
// installed, this gives Codex, and Claude Code is chosen again once it is back in the list. With
// nothing stored, Claude Code is preferred.
std::optional<CodingTool> StartAgentButton::chosenTool() const {
    if (tools_.empty()) return std::nullopt;
    const std::optional<std::string> preferred = model_.defaults().stringValue(DefaultsKey::codingTool);
    const std::string wanted = preferred.value_or("claudeCode");
    for (CodingTool tool : tools_) {
        if (storedValue(tool) == wanted) return tool;
    }
    return tools_.front();
}

// Runs at construction, on a new target, when connections change and after a start on any button.
// The button is shown only when it has a parent, since showing a parentless widget would open it
// as a window of its own.
void StartAgentButton::refresh() {
    std::vector<CodingTool> tools = model_.availableCodingTools();
    // clear() deletes the actions the menu owns, so the menu is rebuilt only when the list of
    // tools really differs.
    if (tools != tools_) {
        tools_ = std::move(tools);
        menu_->clear();
        for (CodingTool tool : tools_) {
            QAction* item = menu_->addAction(QStringLiteral("Start in ") + codingToolName(tool));
            item->setObjectName(QStringLiteral("start-") + QString::fromUtf8(storedValue(tool).data(),
                                                                            qsizetype(storedValue(tool).size())));
            connect(item, &QAction::triggered, this, [this, tool] { start(tool); });
        }
    }
    // Nothing at all while no tool is installed.
    if (tools_.empty()) hide();
    else if (parentWidget()) show();
    // With a single tool the main button already offers everything, so the menu appears from two
    // tools on.
    menuButton_->setVisible(tools_.size() >= 2);
    const std::optional<CodingTool> tool = chosenTool();
    if (!tool) return;
    const QString title = QStringLiteral("Start in ") + codingToolName(*tool);
    // A new title changes the width the button needs, so the layout is told, but only when the
    // text is really different.
    if (main_->text() != title) {
        main_->setText(title);
        main_->updateGeometry();
    }
    // The folder's name is the owner's: shown as written, never as markup.
    main_->setToolTip(plainToolTip(QStringLiteral("Opens a terminal in ") + handoffFolderName(folder_) +
                                   QStringLiteral(" and starts ") + codingToolName(*tool) +
                                   QStringLiteral(" with this prompt.")));
}

// Shared by the main button and the menu items. Storing the choice comes before the refresh
// because chosenTool() reads it back from the defaults; in the other order the buttons would keep
// the previous name.
void StartAgentButton::start(CodingTool tool) {
    // The choice is remembered first, whatever becomes of the start.
    model_.defaults().setString(DefaultsKey::codingTool, std::string(storedValue(tool)));
    for (StartAgentButton* button : handoff_kit_detail::liveStartButtons()) button->refresh();
    // The start runs to its end whatever becomes of this button (a reload may replace it).
    if (launch_) {
        // The model, not this button, is passed as the context of the operation. The launch is
        // called here, and the task it returns is what runs.
        startOperation(&model_, launch_(tool));
    } else {
        // The plain start has no follow-up step, so its success flag is dropped; only a launch
        // such as the handoff one acts on it.
        startOperation(&model_, model_.startCodingAgent(folder_, prompt_, tool), [](bool) {});
    }
}

} // namespace bw
