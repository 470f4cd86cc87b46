#include "app/views/shell/MainWindow.h"

#include "app/kit/Controls.h"
#include "app/kit/FocusReturn.h"
#include "app/kit/Forms.h"
#include "app/kit/FrameBatches.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/kit/StartOperation.h"
#include "app/kit/WarmUp.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "app/views/connections/AIUsageView.h"
#include "app/views/connections/ProviderEditorSheet.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/board/SelectionBar.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/research/ScheduleTab.h"
#include "app/views/setup/SetupViews.h"
#include "app/views/shell/InspectorGeometry.h"
#include "app/views/shell/InspectorOverlay.h"
#include "app/views/shell/SheetHost.h"
#include "app/views/sidebar/SidebarView.h"
#include "core/EUMarket.h"
#include "core/JobPreview.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

std::string briefPromptTitle(const AppModel& model) {
    const auto& pending = model.pendingBrief();
    if (pending && pending->lineageID) return "Write a new version of this brief?";
    const std::size_t n = pending ? pending->recommendationIDs.size() : 1;
    const bool allAccepted =
        !pending || std::all_of(pending->recommendationIDs.begin(), pending->recommendationIDs.end(),
                                [&](const Uuid& id) { return model.isRecommendationAccepted(id); });
    if (allAccepted) {
        return n == 1 ? "Create a design brief?"
                      : "Combine " + std::to_string(n) + " accepted recommendations into one design brief?";
    }
    return n == 1 ? "Accept and create a design brief?"
                  : "Combine " + std::to_string(n) + " recommendations into one design brief?";
}

std::string briefPromptMessage(const AppModel& model, const PendingBrief& pending) {
    std::string text = model.jobPreview().summaryText() + "\n\n";
    const auto entry = model.entry(pending.productID);
    text += entry && !entry->locations.empty() ? "The AI will receive the recommendations, this product's details, and "
                                                 "its PRODUCT.md or README. Your code "
                                                 "isn't sent."
                                               : "The AI will receive the recommendations and this product's details.";
    const bool anyOpen = std::any_of(pending.recommendationIDs.begin(), pending.recommendationIDs.end(),
                                     [&](const Uuid& id) { return !model.isRecommendationAccepted(id); });
    if (!pending.lineageID && anyOpen) text += " They're marked accepted once the brief is ready.";
    // A concept's first piece of work is on the Roadmap from the moment building starts: cancelling the brief
    // leaves it there, and the owner is told so before choosing.
    if (!pending.lineageID) {
        for (const Recommendation& recommendation : model.recommendations()) {
            const bool asked = std::find(pending.recommendationIDs.begin(), pending.recommendationIDs.end(),
                                         recommendation.id) != pending.recommendationIDs.end();
            const bool fromConcept =
                recommendation.status == RecommendationStatus::accepted && recommendation.externalID &&
                std::any_of(model.opportunities().begin(), model.opportunities().end(),
                            [&](const Opportunity& opportunity) { return opportunity.conceptKey() == *recommendation.externalID; });
            if (!asked || !fromConcept) continue;
            text += " \u201C" + recommendation.title +
                    "\u201D is already on your Roadmap as accepted work and stays there if you cancel.";
        }
    }
    if (model.euPackApplies(pending.productID, pending.recommendationIDs)) {
        text += "\n\nThis product is marked for the EU (or not decided yet), so the brief will include an EU design "
                "section from the EU compliance pack, and EU questions it can't settle must be answered before "
                "handoff. Not legal advice.";
    }
    return text;
}

std::string draftPromptMessage(const AppModel& model, const PortfolioEntry& entry) {
    return model.jobPreview().summaryText() + "\n\n" +
           (entry.locations.empty()
                ? "The AI will receive this product's description and public pages."
                : "The AI will receive this product's description, public pages, and its PRODUCT.md or README. Your "
                  "code isn't sent.");
}

namespace {

const char* const euExplanation =
    "Brackenwright uses this to design data, consent, security and sales choices into briefs from the start. "
    "\u201CNot decided yet\u201D is treated as EU for design purposes, because changing an app later costs more. You "
    "can "
    "change it on the product page. Not legal advice.";

const char* const consentText =
    "Brackenwright has no server. This computer talks directly to the AI accounts you connect, and to the stores and "
    "websites it reads.\n\n"
    "Research sends the AI you choose each product's goal and profile, its PRODUCT.md or README, its public pages and "
    "screenshots, and user reviews with names removed. Your source code isn't sent.\n\n"
    "Once you confirm a schedule, research runs in the background without asking each time. Design briefs and AI "
    "drafts still ask first and name the AI and model."
    "\n\nYou're asked this once, for every product.";

} // namespace

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Brackenwright"));
    setMinimumSize(960, 600);
    resize(1200, 800);

    auto* newProduct =
        new QAction(symbolIcon(QStringLiteral("plus"), Palette::textPrimary()), QStringLiteral("New Product"), this);
    newProduct->setObjectName(QStringLiteral("newProduct"));
    newProduct->setToolTip(QStringLiteral("Add a product to your portfolio"));
    connect(newProduct, &QAction::triggered, this, [this] { model_.setEditor(Editor::newProduct()); });
    // The menu command carries the shortcut; the toolbar button does the same without one.
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* newProductCommand = fileMenu->addAction(QStringLiteral("New Product…"));
    newProductCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newProductCommand, &QAction::triggered, newProduct, &QAction::trigger);
    fileMenu->addSeparator();
    QAction* quit = fileMenu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);
    menuBar()->setPalette(QApplication::palette());

    auto* toolbar = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setIconSize(QSize(14, 14));
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(newProduct);
    toolbar->setStyleSheet(
        QStringLiteral("QToolBar { background: %1; border: none; border-bottom: 1px solid %2; padding: 4px; }")
            .arg(Palette::background().name(), Palette::surfaceRaised().name()));
    addToolBar(Qt::TopToolBarArea, toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    sidebar_ = new SidebarView(model_, splitter);
    sidebar_->setMinimumWidth(210);
    sidebar_->setMaximumWidth(300);
    auto* detail = new QWidget(splitter);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setMinimumWidth(620);
    // The screen of the route above the selection bar, which shows while recommendations are ticked.
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* screens = new QWidget(detail);
    detail_ = new kit::ScreenStack(screens);
    detailColumn->addWidget(screens, 1);
    auto* barHolder = new QWidget(detail);
    auto* barMargins = new QVBoxLayout(barHolder);
    barMargins->setContentsMargins(16, 8, 16, 12);
    auto* selectionBar = new SelectionBar(model_, barHolder);
    barMargins->addWidget(selectionBar);
    detailColumn->addWidget(barHolder);
    // The holder follows the bar, so no margin is left while it is hidden.
    barHolder->setVisible(SelectionBar::isWanted(model_));
    for (auto signal : {&AppModel::selectionChanged, &AppModel::briefProgressChanged}) {
        connect(&model_, signal, barHolder, [this, barHolder] { barHolder->setVisible(SelectionBar::isWanted(model_)); });
    }
    splitter->addWidget(sidebar_);
    splitter->addWidget(detail);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({236, 964});
    setCentralWidget(splitter);

    registerApplicationScreens(screens_);
    sheets_ = new SheetHost(model_, screens_, this);
    // A prompt that waited behind a sheet shows once the sheet is gone.
    sheets_->closed = [this] { QMetaObject::invokeMethod(this, &MainWindow::updatePrompt, Qt::QueuedConnection); };

    inspectorMaker_ = screens_.inspector();
    if (auto stored = model_.defaults().stringValue(DefaultsKey::recommendationWindowSize))
        sheetSize_ = inspector::fromStoredText(qs(*stored));
    inspector_ = new InspectorOverlay(this);
    inspector_->onClickOutside = [this] { model_.setSelectedRecommendation(std::nullopt); };
    // Closed (Escape, a click outside) or covered by a sheet, the inspector gives the focus back to the card it
    // came from, or to its neighbour when that card has left the board.
    new kit::FocusReturn(inspector_);
    inspector_->grip()->onChange = [this](QSizeF size) {
        sheetSize_ = size;
        placeInspector();
    };
    inspector_->grip()->onEnd = [this](QSizeF size) {
        sheetSize_ = size;
        model_.defaults().setString(DefaultsKey::recommendationWindowSize, inspector::storedText(size).toStdString());
        placeInspector();
    };

    connect(&model_, &AppModel::routeChanged, this, &MainWindow::showRoute);
    connect(&model_, &AppModel::entriesChanged, this, &MainWindow::showRoute);
    for (auto signal : {&AppModel::pendingBriefChanged, &AppModel::pendingMarketChanged, &AppModel::pendingDraftChanged,
                        &AppModel::noticeChanged, &AppModel::pendingDeletionChanged, &AppModel::consentRequestedChanged,
                        &AppModel::errorMessageChanged, &AppModel::editorChanged}) {
        connect(&model_, signal, this, &MainWindow::updatePrompt);
        connect(&model_, signal, this, &MainWindow::updateInspector);
    }
    connect(&model_, &AppModel::pendingEvidenceCheckChanged, this, &MainWindow::updateInspector);
    connect(&model_, &AppModel::selectedRecommendationChanged, this, &MainWindow::updateInspector);
    // Bringing the application to the front asks the senders for finished work.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) kit::startOperation(this, model_.pollSenders());
    });
    showRoute();
    updatePrompt();
    // The fonts and the field arrow the other screens need are loaded after the window's first frame, so that
    // the first screen to need them does not wait for them; then the screens the sidebar leads to are made.
    // The product's page stands for any product's: the first product's, once the portfolio is read.
    ahead_ = {Route::roadmap(), Route::decisions(), Route::overview(), Route::product(Uuid())};
    preparing_ = new kit::FrameBatches(*this, [this] { prepareAhead(); });
    connect(&model_, &AppModel::hasLoadedChanged, this, &MainWindow::startPreparing);
    retiring_.setSingleShot(true);
    retiring_.setInterval(kit::FrameBatches::frameWait);
    connect(&retiring_, &QTimer::timeout, this, [this] {
        for (const QPointer<QWidget>& screen : std::exchange(retired_, {})) {
            if (screen) screen->deleteLater();
        }
    });
    kit::warmUpAfterFirstFrame(*this, [window = QPointer<MainWindow>(this)] {
        if (!window) return;
        window->warmedUp_ = true;
        window->startPreparing();
    });
    updateInspector();
}

MainWindow::~MainWindow() {
    // Prompts still waiting to be deleted go with the window; they have nothing more to tell it.
    for (QMessageBox* box : findChildren<QMessageBox*>()) box->disconnect(this);
    sheets_->closed = nullptr;
}

void MainWindow::setInspectorMaker(InspectorMaker maker) {
    inspectorMaker_ = std::move(maker);
    inspected_.reset();
    updateInspector();
}

bool MainWindow::isShowingOtherPresentation() const {
    return model_.editor() || model_.pendingEvidenceCheck() || model_.pendingBrief() || model_.pendingMarket() ||
           model_.pendingDraft() || model_.notice() || model_.pendingDeletion() || model_.consentRequested() ||
           model_.errorMessage();
}

void MainWindow::updateInspector() {
    const auto& selected = model_.selectedRecommendation();
    if (!selected || isShowingOtherPresentation()) {
        // Hidden behind another presentation, the selection stays and the inspector comes back after it.
        if (inspector_->isVisible()) inspector_->hide();
        if (!selected) {
            inspector_->setContent(nullptr);
            inspected_.reset();
        }
        return;
    }
    const Uuid id = selected->id;
    if (!inspectorMaker_) return;
    if (inspected_ != id) {
        inspector_->setContent(inspectorMaker_(model_, *selected, inspector_->panel()));
        inspected_ = id;
    }
    placeInspector();
    if (!inspector_->isVisible()) {
        inspector_->show();
        inspector_->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::placeInspector() {
    const QSizeF window = centralWidget() ? QSizeF(centralWidget()->size()) : QSizeF(size());
    inspector_->place(inspector::size(window, sheetSize_), inspector::limit(window));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (inspector_->isVisible()) placeInspector();
}

namespace {
// Kept screens of one route kind with a payload (the pages of the products seen last).
constexpr std::size_t keptPerPayloadKind = 3;
} // namespace

std::vector<QWidget*> MainWindow::keptScreens() const {
    std::vector<QWidget*> screens;
    for (const KeptScreen& kept : kept_)
        if (kept.screen) screens.push_back(kept.screen);
    return screens;
}

bool MainWindow::isKept(const QWidget* screen) const {
    return std::any_of(kept_.begin(), kept_.end(), [screen](const KeptScreen& kept) { return kept.screen == screen; });
}

void MainWindow::dropKeptScreens() {
    std::map<Route::Kind, std::size_t> perKind;
    std::vector<QWidget*> dropped;
    std::erase_if(kept_, [&](const KeptScreen& kept) {
        if (!kept.screen) return true;
        const Route& route = kept.route;
        bool drop = route.kind() == Route::Kind::product && !model_.findEntry(*route.id());
        if (!drop && route.hasPayload()) drop = ++perKind[route.kind()] > keptPerPayloadKind;
        if (drop) dropped.push_back(kept.screen);
        return drop;
    });
    // The screen on show goes when the window shows another.
    for (QWidget* screen : dropped) {
        if (screen != screen_) retire(screen);
    }
}

void MainWindow::retire(QWidget* screen) {
    detail_->removeWidget(screen);
    screen->hide();
    retired_.emplace_back(screen);
    if (!retiring_.isActive()) retiring_.start();
}

void MainWindow::showRoute() { showScreenFor(model_.route()); }

void MainWindow::showScreenFor(Route route) {
    // A product that is gone shows the portfolio instead of an empty page.
    if (route.kind() == Route::Kind::product && !model_.findEntry(*route.id())) route = Route::overview();
    if (!kept_.empty()) dropKeptScreens();
    if (shownRoute_ && *shownRoute_ == route && screen_) return;
    shownRoute_ = route;
    QWidget* old = screen_;
    const ScreenRegistry::ScreenReopener* reopen = screens_.reopener(route.kind());
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&route](const KeptScreen& kept) { return kept.route == route; });
    if (found != kept_.end() && found->screen && reopen) {
        // Coming back: the kept screen moves to the front and starts as a new one would.
        const KeptScreen again = *found;
        kept_.erase(found);
        kept_.insert(kept_.begin(), again);
        screen_ = again.screen;
        (*reopen)(*screen_, model_, route);
    } else if (const ScreenRegistry::ScreenReopener* renew = screens_.renewer(route.kind());
               spare_ && renew && reopen && spareRoute_->kind() == route.kind()) {
        // The screen made ahead, laid out and drawn already: shown for this route as a kept screen is.
        if (found != kept_.end()) kept_.erase(found);
        screen_ = std::exchange(spare_, nullptr);
        if (route != *spareRoute_) (*renew)(*screen_, model_, route);
        kept_.insert(kept_.begin(), KeptScreen{route, screen_});
        dropKeptScreens();
        (*reopen)(*screen_, model_, route);
    } else {
        if (found != kept_.end()) kept_.erase(found);
        const ScreenRegistry::ScreenMaker* maker = screens_.screen(route.kind());
        // Made in its place: a screen made without a parent and moved there afterwards is polished twice.
        QWidget* made = maker ? (*maker)(model_, route, detail_->parentWidget()) : nullptr;
        if (!made && route.kind() != Route::Kind::overview) {
            // What the route names is gone (an exploration or brief deleted meanwhile): the portfolio shows.
            shownRoute_.reset();
            showScreenFor(Route::overview());
            shownRoute_ = route;
            return;
        }
        const bool keep = made && reopen;
        if (!made) made = new ScreenScaffold(detail_->parentWidget()); // only with no overview registered
        screen_ = made;
        screen_->setObjectName(screen_->objectName().isEmpty() ? QStringLiteral("screen") : screen_->objectName());
        detail_->addWidget(screen_);
        if (keep) {
            kept_.insert(kept_.begin(), KeptScreen{route, screen_});
            dropKeptScreens();
        }
    }
    detail_->setCurrentWidget(screen_);
    if (old && old != screen_ && !isKept(old)) retire(old);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    startPreparing();
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == kit::fellBehindEvent()) {
        catchingUp_ = true;
        startPreparing();
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::startPreparing() {
    // After the window's first frame: the screens are made at the size the window has laid out.
    if (warmedUp_ && isVisible() && isPreparingScreens()) preparing_->start();
}

void MainWindow::prepareAhead() {
    // Hidden meanwhile (closed to the tray): the steps go on when it shows again.
    if (!isPreparingScreens() || !isVisible()) return;
    const auto next = [this] {
        aheadScreen_ = nullptr;
        aheadDrawn_ = 0;
        aheadRounds_ = 0;
        if (!std::exchange(aheadCatchUp_, false)) ++nextAhead_;
        if (isPreparingScreens()) preparing_->start();
        else aheadImage_ = QImage();
    };
    if (!aheadScreen_ && nextAhead_ >= ahead_.size()) {
        // The kept screens that fell behind, most recent first: caught up before they show, as a visit would.
        const auto behind = std::find_if(kept_.begin(), kept_.end(), [this](const KeptScreen& kept) {
            return kept.screen && kept.screen != screen_ && kit::isBehindWithin(*kept.screen);
        });
        if (behind == kept_.end()) {
            catchingUp_ = false;
            aheadImage_ = QImage();
            return;
        }
        QWidget& screen = *behind->screen;
        screen.setGeometry(detail_->contentsRect());
        kit::catchUpBeforeShowing(screen);
        screen.lower();
        screen.show();
        aheadKept_ = true;
        aheadCatchUp_ = true;
        aheadScreen_ = &screen;
        preparing_->start();
        return;
    }
    if (!aheadScreen_) {
        Route route = ahead_[nextAhead_];
        const bool product = route.kind() == Route::Kind::product;
        if (product) {
            // Until the portfolio is read the page waits (its arrival starts the steps again); without products
            // there is none to make.
            if (!model_.hasLoaded()) return;
            if (model_.entries().empty()) return next();
            route = Route::product(model_.entries().front().id());
        }
        // The same screen, or for a product's page any product's.
        const auto same = [&route, product](const Route& other) {
            return other == route || (product && other.kind() == Route::Kind::product);
        };
        const bool made = (shownRoute_ && same(*shownRoute_)) ||
                          std::any_of(kept_.begin(), kept_.end(),
                                      [&same](const KeptScreen& kept) { return kept.screen && same(kept.route); });
        const ScreenRegistry::ScreenMaker* maker = screens_.screen(route.kind());
        // A screen made already, by a visit or earlier, needs nothing; nor does the page of a product gone since.
        if (made || !maker || (product && !model_.findEntry(*route.id()))) return next();
        QWidget* screen = (*maker)(model_, route, detail_->parentWidget());
        if (!screen) return next();
        screen->setObjectName(screen->objectName().isEmpty() ? QStringLiteral("screen") : screen->objectName());
        detail_->addWidget(screen);
        // Shown beneath the screen on show, so that it is laid out as a shown screen is; hidden again once drawn.
        screen->setGeometry(detail_->contentsRect());
        screen->lower();
        screen->show();
        aheadKept_ = !product && screens_.reopener(route.kind());
        // A product's page is kept aside for the first product visited, whichever it is.
        aheadSpare_ = product && screens_.reopener(route.kind()) && screens_.renewer(route.kind());
        if (aheadSpare_) spareRoute_ = route;
        // Behind every screen the owner has seen: the first to go when too many are kept.
        if (aheadKept_) kept_.push_back(KeptScreen{route, screen});
        aheadScreen_ = screen;
        preparing_->start();
        return;
    }
    // Drawn a band at a time into an image of its own, as the window would draw it: its layouts, texts and
    // pictures are then ready for the frame of its first visit.
    QWidget& screen = *aheadScreen_;
    // At the size of the screen on show: the stack places only that one.
    if (&screen != detail_->currentWidget()) screen.setGeometry(detail_->contentsRect());
    // A screen with no size (in a window not laid out yet) has nothing to draw.
    if (!screen.size().isEmpty()) {
        if (aheadImage_.size() != screen.size()) aheadImage_ = QImage(screen.size(), QImage::Format_ARGB32_Premultiplied);
        constexpr int band = 160;
        const QRect drawn(0, aheadDrawn_, screen.width(), band);
        screen.render(&aheadImage_, drawn.topLeft(), QRegion(drawn));
        aheadDrawn_ += band;
        // Twice over: what the screen makes in batches once it is drawn (the cards of a list) is drawn the
        // second time.
        // A screen caught up is drawn once: only what changed in it is new.
        if (aheadDrawn_ >= screen.height() && ++aheadRounds_ < (aheadCatchUp_ ? 1 : 2)) aheadDrawn_ = 0;
        if (aheadDrawn_ < screen.height()) {
            preparing_->start();
            return;
        }
    }
    if (&screen != detail_->currentWidget()) {
        screen.hide();
        if (aheadSpare_ && spareRoute_ && model_.findEntry(*spareRoute_->id())) {
            // Renewed for its route: what the screen made once drawn (a tab's cards) is made again after the
            // frame of the visit that shows it, as for a new screen.
            (*screens_.renewer(spareRoute_->kind()))(screen, model_, *spareRoute_);
            spare_ = &screen;
        } else if (!aheadKept_) {
            detail_->removeWidget(&screen);
            screen.deleteLater();
        }
    }
    aheadSpare_ = false;
    next();
}

MainWindow::Prompt MainWindow::wantedPrompt() const {
    // Sheets come first; the prompts wait while one is up. An error shows above the sheet at once: what the
    // sheet's own action raised belongs with it, not after it closes.
    if (sheets_->currentSheet()) return model_.errorMessage() ? Prompt::error : Prompt::none;
    if (model_.pendingBrief()) return Prompt::brief;
    if (model_.pendingMarket()) return Prompt::market;
    if (model_.pendingDraft()) return Prompt::draft;
    if (model_.notice()) return Prompt::notice;
    if (model_.pendingDeletion()) return Prompt::deletion;
    if (model_.consentRequested()) return Prompt::consent;
    if (model_.errorMessage()) return Prompt::error;
    return Prompt::none;
}

void MainWindow::clearPrompt(Prompt prompt) {
    switch (prompt) {
    case Prompt::brief: model_.setPendingBrief(std::nullopt); break;
    case Prompt::market: model_.setPendingMarket(std::nullopt); break;
    case Prompt::draft: model_.setPendingDraft(std::nullopt); break;
    case Prompt::notice: model_.setNotice(std::nullopt); break;
    case Prompt::deletion: model_.setPendingDeletion(std::nullopt); break;
    case Prompt::consent: model_.setConsentRequested(false); break;
    case Prompt::error: model_.setErrorMessage(std::nullopt); break;
    case Prompt::none: break;
    }
}

void MainWindow::updatePrompt() {
    const Prompt wanted = wantedPrompt();
    if (wanted == promptKind_ && (wanted == Prompt::none || prompt_)) return;
    if (prompt_) {
        QMessageBox* old = prompt_;
        prompt_ = nullptr;
        old->disconnect(this);
        old->close();
    }
    promptKind_ = wanted;
    if (wanted == Prompt::none) return;
    QMessageBox* box = makePrompt(wanted);
    widenMessageText(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    prompt_ = box;
    // Any way the prompt goes (a button, Escape, the window manager) clears what it showed.
    connect(box, &QDialog::finished, this, [this, wanted] {
        prompt_ = nullptr;
        promptKind_ = Prompt::none;
        clearPrompt(wanted);
        updatePrompt();
    });
    // A prompt over a sheet goes with the sheet when that closes by itself; what it showed is shown again.
    connect(box, &QObject::destroyed, this, [this] {
        // The box is half destroyed here: the pointer is only tested, never turned into the box.
        if (!prompt_.isNull()) return;
        promptKind_ = Prompt::none;
        QMetaObject::invokeMethod(this, &MainWindow::updatePrompt, Qt::QueuedConnection);
    });
    box->open();
}

QMessageBox* MainWindow::makePrompt(Prompt prompt) {
    // Over the open sheet, if any (only an error shows while one is up).
    QWidget* over = sheets_->currentSheet() ? static_cast<QWidget*>(sheets_->currentSheet()) : this;
    auto* box = new QMessageBox(over);
    box->setObjectName(QStringLiteral("prompt"));
    box->setTextFormat(Qt::PlainText);
    auto addButton = [box](const QString& title, QMessageBox::ButtonRole role, std::function<void()> action = {}) {
        QPushButton* button = box->addButton(title, role);
        if (action) QObject::connect(button, &QPushButton::clicked, box, action);
        return button;
    };
    AppModel* model = &model_;
    switch (prompt) {
    case Prompt::brief: {
        box->setText(qs(briefPromptTitle(model_)));
        box->setInformativeText(qs(briefPromptMessage(model_, *model_.pendingBrief())));
        // The prompt's value is taken before the work starts, so what the work asks next shows in its place.
        const PendingBrief pending = *model_.pendingBrief();
        box->setDefaultButton(addButton(QStringLiteral("Create Brief"), QMessageBox::AcceptRole, [model, pending] {
            model->setPendingBrief(std::nullopt);
            kit::startOperation(model, model->writeBrief(pending));
        }));
        box->setEscapeButton(addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        break;
    }
    case Prompt::market: {
        box->setText(QStringLiteral("Will ") + qs(model_.pendingMarket()->name) +
                     QStringLiteral(" be offered in the EU?"));
        box->setInformativeText(QStringLiteral("You're asked this once. ") + QString::fromUtf8(euExplanation));
        const PendingMarketQuestion question = *model_.pendingMarket();
        const auto answer = [model, question](EUMarket market) {
            return [model, question, market] {
                model->setPendingMarket(std::nullopt);
                kit::startOperation(model, model->answerMarketQuestion(question, market));
            };
        };
        addButton(QStringLiteral("Yes, in the EU"), QMessageBox::AcceptRole, answer(EUMarket::yes));
        addButton(QStringLiteral("Not decided yet"), QMessageBox::AcceptRole, answer(EUMarket::undecided));
        addButton(QStringLiteral("No, not in the EU"), QMessageBox::AcceptRole, answer(EUMarket::no));
        box->setEscapeButton(addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        break;
    }
    case Prompt::draft: {
        box->setText(QStringLiteral("Send product details to AI?"));
        box->setInformativeText(qs(draftPromptMessage(model_, *model_.pendingDraft())));
        const PortfolioEntry entry = *model_.pendingDraft();
        box->setDefaultButton(addButton(QStringLiteral("Draft"), QMessageBox::AcceptRole, [model, entry] {
            model->setPendingDraft(std::nullopt);
            kit::startOperation(model, model->draftProduct(entry));
        }));
        box->setEscapeButton(addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        break;
    }
    case Prompt::notice: {
        box->setText(qs(model_.noticeTitle()));
        box->setInformativeText(qs(*model_.notice()));
        box->setEscapeButton(box->addButton(QMessageBox::Ok));
        break;
    }
    case Prompt::deletion: {
        const PortfolioEntry entry = *model_.pendingDeletion();
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Delete ") + qs(entry.product.name) + QStringLiteral("?"));
        box->setInformativeText(
            QStringLiteral("This permanently removes the product, its platforms and its goal history."));
        addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole,
                  [model, entry] { kit::startOperation(model, model->deleteProduct(entry.product.id)); });
        QPushButton* cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        break;
    }
    case Prompt::consent: {
        box->setText(QStringLiteral("Before anything is sent to AI"));
        box->setInformativeText(QString::fromUtf8(consentText));
        box->setDefaultButton(
            addButton(QStringLiteral("I Understand"), QMessageBox::AcceptRole, [model] { model->acknowledgeSetup(); }));
        box->setEscapeButton(addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole));
        break;
    }
    case Prompt::error: {
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Something went wrong"));
        box->setInformativeText(qs(*model_.errorMessage()));
        box->setEscapeButton(box->addButton(QMessageBox::Ok));
        break;
    }
    case Prompt::none: break;
    }
    return box;
}

} // namespace bw
