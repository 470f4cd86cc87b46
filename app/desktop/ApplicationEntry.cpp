#include "app/desktop/ApplicationEntry.h"

#include "app/desktop/AppDelegate.h"
#include "app/desktop/AppInfo.h"
#include "app/desktop/Autostart.h"
#include "app/desktop/DesktopNotifications.h"
#include "app/desktop/MenuBarExtra.h"
#include "app/desktop/SettingsWindow.h"
#include "app/desktop/SingleInstance.h"
#include "app/desktop/Updates.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Palette.h"
#include "app/model/AppEnvironment.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/ServiceAddresses.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/support/SupportViews.h"
#include "platform/PrivateFolder.h"
#include "store/PortfolioStore.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <exception>

// The resource initialiser must be called from outside any namespace.
static void initApplicationIcon() { Q_INIT_RESOURCE(application); }

namespace bw {

namespace {

constexpr int defaultWidth = 1280;
constexpr int defaultHeight = 820;

// Sizes the window to open on the screen it opens on.
void openAtItsSize(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(defaultWidth, defaultHeight);
    window.resize(openingWindowSize(available, window.minimumSize()));
}

void bringForward(QMainWindow& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

// "Settings…" before the File menu's last item (Quit), or in a File menu of its own.
void addSettingsItem(QMainWindow& window, QWidget& settings) {
    QMenu* file = nullptr;
    for (QAction* item : window.menuBar()->actions()) {
        if (item->menu() && item->text() == QStringLiteral("&File")) file = item->menu();
    }
    QAction* before = nullptr;
    if (!file) {
        file = new QMenu(QStringLiteral("&File"), &window);
        window.menuBar()->insertMenu(window.menuBar()->actions().value(0), file);
        QAction* quit = file->addAction(QStringLiteral("Quit"));
        quit->setShortcut(QKeySequence::Quit);
        QObject::connect(quit, &QAction::triggered, qApp, &QApplication::quit);
    }
    before = file->actions().value(file->actions().size() - 1);
    auto* item = new QAction(QStringLiteral("Settings…"), file);
    item->setObjectName(QStringLiteral("openSettings"));
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(item, &QAction::triggered, &settings, [&settings] {
        settings.show();
        settings.raise();
        settings.activateWindow();
    });
    file->insertAction(before, item);
}

} // namespace

int runBrackenwright(QApplication& application) {
    // A later copy asks the first to show its window and ends here, before the database is opened.
    const std::unique_ptr<SingleInstance> guard = ensureSingleInstance();
    // The support reports an earlier run wrote for its mail drafts have served their purpose.
    removeSupportReportFolders(temporaryBases());
    BrackenwrightApp app;
    QMainWindow& window = app.window();
    const AppDelegate delegate(QApplication::arguments(), QSystemTrayIcon::isSystemTrayAvailable());

    SettingsWindow settings(Autostart(Autostart::defaultFile()), currentExecutable(), &window);
    addSettingsItem(window, settings);
    const auto openMainWindow = [&window] { bringForward(window); };
    const auto openSettings = [&settings] {
        settings.show();
        settings.raise();
        settings.activateWindow();
    };
    std::unique_ptr<MenuBarExtra> tray;
    if (delegate.hasTray()) {
        tray = std::make_unique<MenuBarExtra>(app.model(), Updates::shared(), openMainWindow, openSettings);
        tray->trayIcon().show();
    }
    if (guard) QObject::connect(guard.get(), &SingleInstance::activationRequested, &window, openMainWindow);
    delegate.launch(application, window);
    const int status = QApplication::exec();
    tray.reset();
    return status;
}

DatabaseErrorScreen::DatabaseErrorScreen(const std::optional<std::string>& error, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("databaseError"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kit::Palette::background());
    setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new kit::EmptyStateView(QStringLiteral("externaldrive.badge.exclamationmark"),
                                              QStringLiteral("Brackenwright can't open its database"),
                                              error ? QString::fromStdString(*error)
                                                    : QStringLiteral("Quit and open the app again."),
                                              this));
    layout->addStretch(1);
}

QMenu* addHelpMenu(QMainWindow& window, AppModel* model) {
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* getStarted = help->addAction(QStringLiteral("Get Started…"));
    getStarted->setObjectName(QStringLiteral("getStarted"));
    help->addSeparator();
    QAction* feedback = help->addAction(QStringLiteral("Send Feedback or Request a Feature…"));
    feedback->setObjectName(QStringLiteral("sendFeedback"));
    QAction* support = help->addAction(QStringLiteral("Send Report to Support…"));
    support->setObjectName(QStringLiteral("sendSupportReport"));
    for (QAction* item : {getStarted, feedback, support}) item->setEnabled(model != nullptr);
    if (model) {
        QObject::connect(getStarted, &QAction::triggered, &window, [&window, model] {
            model->hideSetupGuide(false);
            model->setRoute(Route::setup());
            bringForward(window);
        });
        QObject::connect(feedback, &QAction::triggered, &window, [&window, model] {
            model->setEditor(Editor::feedback());
            bringForward(window);
        });
        QObject::connect(support, &QAction::triggered, &window, [&window, model] {
            model->setEditor(Editor::supportReport());
            bringForward(window);
        });
    }
    help->addSeparator();
    QAction* updates = help->addAction(QStringLiteral("Check for Updates…"));
    updates->setObjectName(QStringLiteral("checkForUpdates"));
    QObject::connect(updates, &QAction::triggered, &Updates::shared(), &Updates::checkForUpdates);
    QAction* about = help->addAction(QStringLiteral("About Brackenwright"));
    about->setObjectName(QStringLiteral("about"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, &window, [&window] {
        bringForward(window);
        showAbout(window);
    });
    return help;
}

QSize openingWindowSize(QSize available, QSize minimum) {
    return QSize(defaultWidth, defaultHeight).boundedTo(available).expandedTo(minimum);
}

QString aboutVersionLine(const std::optional<std::string>& version, const std::optional<std::string>& build) {
    if (!version) return QStringLiteral("Development version");
    QString line = QStringLiteral("Version ") + QString::fromStdString(*version);
    if (build) line += QStringLiteral(" (build ") + QString::fromStdString(*build) + QStringLiteral(")");
    return line;
}

QMessageBox* showAbout(QWidget& window) {
    auto* box = new QMessageBox(&window);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(QStringLiteral("About Brackenwright"));
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setText(QStringLiteral("Brackenwright"));
    box->setInformativeText(aboutVersionLine(applicationVersion(), applicationBuild()) +
                            QStringLiteral("\n\nListens to what stores, reviews, competitors and the web say about "
                                           "your apps, and turns it into decisions and design briefs."));
    box->addButton(QMessageBox::Ok);
    kit::widenMessageText(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

BrackenwrightApp::BrackenwrightApp()
    : BrackenwrightApp([] { return PortfolioStore::openDefault(); },
                       [](std::shared_ptr<PortfolioStore> store) {
                           AppEnvironment environment;
                           environment.addresses = configuredBaseAddresses(environment.defaults);
                           environment.notifier = makeDesktopNotifier();
                           environment.facts = applicationFacts();
                           return std::make_unique<AppModel>(std::move(store), std::move(environment));
                       }) {}

BrackenwrightApp::BrackenwrightApp(const StoreOpener& open, const ModelMaker& make, bool startModel) {
    initApplicationIcon();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/application/brackenwright.svg")));
    // The update check starts whether or not the database opens.
    Updates::shared().start();
    try {
        store_ = open();
    } catch (const std::exception& error) {
        startupError_ = error.what();
    } catch (...) {
        // An error without a description: the screen asks the owner to start again.
    }
    if (!store_) {
        window_ = std::make_unique<QMainWindow>();
        window_->setObjectName(QStringLiteral("main"));
        window_->setWindowTitle(QStringLiteral("Brackenwright"));
        window_->setCentralWidget(new DatabaseErrorScreen(startupError_));
        addHelpMenu(*window_, nullptr);
        openAtItsSize(*window_);
        return;
    }
    model_ = make(store_);
    auto main = std::make_unique<MainWindow>(*model_);
    addHelpMenu(*main, model_.get());
    openAtItsSize(*main);
    window_ = std::move(main);
    // The task runs on by itself; the model's start handles its own errors.
    if (startModel) model_->start();
}

BrackenwrightApp::~BrackenwrightApp() {
    // The window refers to the model: it goes first.
    window_.reset();
    model_.reset();
}

} // namespace bw
