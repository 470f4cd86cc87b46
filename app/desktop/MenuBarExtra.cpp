/*
 * Keeps a tray icon and its menu in step with the model and the update state. Model signals redraw
 * the label and rebuild the whole menu, while a minute timer and the menu's opening rebuild it
 * only if the status lines have changed. Menu items act through the two callbacks given at
 * construction, through show(), which sets a route first, or directly on Updates and the
 * application. The model may be null, and each use of it is guarded for that; the callbacks are
 * called unchecked, so both must be set.
 */
#include "app/desktop/MenuBarExtra.h"

#include "app/desktop/Updates.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "core/Recommendation.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace bw {

namespace {

constexpr int trayIconSize = 64;

// The symbol, with the count drawn in a badge when there is one.
QIcon trayIconImage(const QString& symbol, std::optional<qsizetype> count) {
    // The badge is painted over the finished symbol. With a side of 64 it starts at 21 and is 42
    // wide and high, which puts it in the lower right.
    QPixmap pixmap = kit::symbolPixmap(symbol, trayIconSize, kit::Palette::textPrimary());
    if (count) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // 99 is written out and 100 becomes "99+"; the three characters take the smaller font so
        // that they fit the same circle.
        const QString text = *count > 99 ? QStringLiteral("99+") : QString::number(*count);
        QFont font = kit::kitFont(text.size() > 2 ? 20 : 26, QFont::DemiBold);
        painter.setFont(font);
        const QRect badge(trayIconSize / 3, trayIconSize / 3, trayIconSize * 2 / 3, trayIconSize * 2 / 3);
        // No pen while the circle is filled, or it would get an outline; the text then needs a pen
        // again.
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::Palette::accentLight());
        painter.drawEllipse(badge);
        painter.setPen(kit::Palette::background());
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    return QIcon(pixmap);
}

} // namespace

QString reviewItemText(qsizetype waiting) {
    // Chaining arg() works because the first text put in is a number, which can't contain a "%2"
    // marker.
    return QStringLiteral("Review %1 Recommendation%2…").arg(waiting).arg(waiting == 1 ? QString() : QStringLiteral("s"));
}

MenuBarExtra::MenuBarExtra(AppModel* model, Updates& updates, std::function<void()> openMainWindow,
                           std::function<void()> openSettings, QObject* parent)
    : QObject(parent), model_(model), updates_(updates), openMainWindow_(std::move(openMainWindow)),
      openSettings_(std::move(openSettings)), tray_(new QSystemTrayIcon(this)), menu_(new QMenu) {
    menu_->setObjectName(QStringLiteral("trayMenu"));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens the window; other reasons, such as the request for the context
        // menu, pass through here without effect.
        if (reason == QSystemTrayIcon::Trigger) openMainWindow_();
    });
    if (model_) {
        for (auto signal : {&AppModel::entriesChanged, &AppModel::queuedRunsChanged, &AppModel::isWritingDigestChanged,
                            &AppModel::recommendationsChanged, &AppModel::connectionsChanged, &AppModel::usageChanged,
                            &AppModel::limitsChanged}) {
            connect(model_, signal, this, [this] {
                refreshLabel();
                rebuildMenu();
            });
        }
        // The status lines name times ("Next: …", "back around …"): written again as time passes, and as the
        // menu opens.
        auto* clock = new QTimer(this);
        clock->setObjectName(QStringLiteral("trayClock"));
        // One minute, in milliseconds.
        clock->setInterval(60'000);
        connect(clock, &QTimer::timeout, this, &MenuBarExtra::refreshStatus);
        clock->start();
        connect(menu_, &QMenu::aboutToShow, this, &MenuBarExtra::refreshStatus);
    }
    // Connected with or without a model, since the update item doesn't depend on one.
    connect(&updates_, &Updates::availableVersionChanged, this, &MenuBarExtra::rebuildMenu);
    refreshLabel();
    rebuildMenu();
}

MenuBarExtra::~MenuBarExtra() {
    // The menu was made without a parent, so it is deleted by hand. The tray icon is a child of
    // this object and is destroyed only after this body has run, so it lets go of the menu first.
    tray_->setContextMenu(nullptr);
    delete menu_;
}

void MenuBarExtra::show(const Route& route) {
    // The route is set first, so that it is already in place when the window is shown.
    if (model_) model_->setRoute(route);
    openMainWindow_();
}

// Work under way takes precedence over waiting recommendations: with three waiting during a run,
// the icon shows the working symbol and no badge. The count is cleared first so that an earlier
// one can't stay behind.
void MenuBarExtra::refreshLabel() {
    count_.reset();
    symbol_ = QStringLiteral("square.stack.3d.up");
    QString tip = QStringLiteral("Brackenwright");
    if (model_ && model_->isWorking()) {
        symbol_ = QStringLiteral("arrow.triangle.2.circlepath");
        tip += QStringLiteral(": working");
    } else if (model_) {
        const qsizetype waiting = static_cast<qsizetype>(model_->proposedRecommendationCount());
        if (waiting > 0) {
            symbol_ = QStringLiteral("square.stack.3d.up.fill");
            count_ = waiting;
            tip += QStringLiteral(": %1 waiting").arg(waiting);
        }
    }
    tray_->setIcon(trayIconImage(symbol_, count_));
    tray_->setToolTip(tip);
}

void MenuBarExtra::refreshStatus() {
    // Comparing with the lines last written spares a rebuild on each tick when nothing would read
    // differently.
    if (model_ && model_->workStatus() != statusLines_) rebuildMenu();
}

void MenuBarExtra::rebuildMenu() {
    // Clearing deletes the actions the menu owns, and their connections go with them, so no
    // pointer to an item may be kept across a rebuild.
    menu_->clear();
    if (model_) {
        // Kept as the text that refreshStatus() compares against.
        statusLines_ = model_->workStatus();
        for (const std::string& line : statusLines_) {
            QAction* status = menu_->addAction(QString::fromStdString(line));
            // Disabled because the line only informs; it has no action behind it.
            status->setEnabled(false);
        }
        menu_->addSeparator();
        const qsizetype waiting = static_cast<qsizetype>(model_->proposedRecommendationCount());
        if (waiting > 0) {
            QAction* review = menu_->addAction(reviewItemText(waiting));
            review->setObjectName(QStringLiteral("trayReview"));
            connect(review, &QAction::triggered, this, [this] { show(Route::decisions()); });
        }
        QAction* open = menu_->addAction(QStringLiteral("Open Brackenwright"));
        open->setObjectName(QStringLiteral("trayOpen"));
        open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        connect(open, &QAction::triggered, this, [this] { openMainWindow_(); });
        QAction* digest = menu_->addAction(QStringLiteral("Portfolio Digest"));
        digest->setObjectName(QStringLiteral("trayDigest"));
        connect(digest, &QAction::triggered, this, [this] { show(Route::digest()); });
        menu_->addSeparator();
    }
    if (const std::optional<std::string>& version = updates_.availableVersion()) {
        QAction* update =
            menu_->addAction(QStringLiteral("Update Available: %1…").arg(QString::fromStdString(*version)));
        update->setObjectName(QStringLiteral("trayUpdate"));
        connect(update, &QAction::triggered, &updates_, &Updates::checkForUpdates);
    }
    // From here on the items stand outside the model check, so Settings and Quit are present in
    // any state.
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("traySettings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { openSettings_(); });
    QAction* quit = menu_->addAction(QStringLiteral("Quit Brackenwright"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);
}

} // namespace bw
