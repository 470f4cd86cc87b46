/*
 * Builds the setup guide, a column of numbered step cards that the user can work through in one go
 * or over several visits. The guide's refresh runs on the model's change signals: it derives the
 * progress anew from the model and hands each card its state, its blocking reason and its summary.
 * A card refreshes its content when that content is due to show, and the content makes its widgets
 * on the first such refresh, so building comes before updating. The step buttons call the model,
 * open an editor or start an operation; the cards catch up on a later refresh. A few steps also
 * hold short-lived state of their own, such as a check under way or unsaved schedule edits.
 */
#include "app/views/setup/SetupViews.h"

#include "agents/AgentProvider.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Layouts.h"
#include "app/kit/LineLimit.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/kit/SystemTray.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/Screens.h"
#include "core/AIConnection.h"
#include "core/CodeLocation.h"
#include "core/ProductCapability.h"
#include "core/ProductRun.h"
#include "core/RunSchedule.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

// Named after this file: a unity build compiles it with other views that have helpers of their own.
namespace setup_views_detail {

// The object name identifies the button apart from its title, which matters where the title
// changes at run time, as in the goal step.
KitButton* accentButton(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new KitButton(title, KitButton::Style::accent, parent);
    button->setObjectName(name);
    return button;
}

KitButton* quietButton(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new KitButton(title, KitButton::Style::quiet, parent);
    button->setObjectName(name);
    return button;
}

// Buttons side by side from the left, as one widget so the row can show and hide as a whole.
QWidget* buttonBar(std::initializer_list<QWidget*> buttons, QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* button : buttons) {
        // Callers make the button under the step itself. Moving it under the bar lets hiding the
        // bar hide the button too, and makes the bar the one that deletes it.
        button->setParent(bar);
        row->addWidget(button);
    }
    // The stretch takes the spare width, so the buttons stay at the left in their own size. The AI
    // step inserts a label between its button and this stretch, so the stretch has to stay last.
    row->addStretch(1);
    return bar;
}

// Refreshes call this over and over with mostly the same words, so the label is touched when the
// text differs and otherwise left as it is.
void setLabelText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void setButtonText(QAbstractButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
}

// The short name of a weekday numbered from Sunday (1); empty outside 1 to 7.
QString shortWeekday(std::int64_t weekday) {
    // The guard comes before the narrowing cast below, so a stray stored value gives an empty name
    // and not a wrong day.
    if (weekday < 1 || weekday > 7) return {};
    // Qt counts from Monday (1) to Sunday (7), so Sunday moves from 1 to 7 and the others drop by
    // one: 2 becomes 1 (Monday) and 7 becomes 6 (Saturday).
    const int qtDay = weekday == 1 ? 7 : static_cast<int>(weekday) - 1;
    return QLocale().dayName(qtDay, QLocale::ShortFormat);
}

// A path that ends in a separator has no filename part, so its parent is taken first: "/work/app/"
// becomes "/work/app" and gives "app", the same as without the slash. The root folder gives an
// empty name.
std::string folderName(const std::string& path) {
    std::filesystem::path folder(path);
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.filename().string();
}

// What closing the window does to a run under way on this desktop.
QString firstRunWaitText() {
    // The tray decides which promise holds, so the text is chosen when the label is made and not
    // fixed for the platform.
    return hasSystemTray() ? QStringLiteral("A first run usually takes several minutes. You can close the window; it "
                                            "carries on from the tray.")
                           : QStringLiteral("A first run usually takes several minutes. Keep the window open until "
                                            "it ends: this desktop has no system tray, so closing the window quits "
                                            "Brackenwright and stops the run.");
}

// ---------------------------------------------------------------------------------------------------------
// Step contents

class PrivacyStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(8);
        // Each entry becomes one bulleted paragraph. These are promises to the user about what is
        // sent and when, so a change in what research or drafting sends has to be matched here.
        const char* statements[] = {
            "Brackenwright has no server. This computer talks directly to the AI accounts you connect, and to the "
            "stores and websites it reads.",
            "Research sends the AI you choose each product's goal and profile, its PRODUCT.md or README, its public "
            "pages and screenshots, and user reviews with names removed. Your source code isn't sent.",
            "Once you confirm a schedule, research runs in the background without asking each time. Design briefs "
            "and AI drafts still ask first and name the AI and model."};
        for (const char* statement : statements) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // The bullet is a label of its own in a column without stretch, so wrapped lines of
            // the statement align with each other and not under the bullet.
            row->addWidget(plainLabel(QStringLiteral("•"), kitFont(13), Palette::textTertiary(), this), 0,
                           Qt::AlignTop);
            row->addWidget(stepText(QString::fromUtf8(statement), this), 1);
            layout->addLayout(row);
        }
        layout->addSpacing(4);
        KitButton* understand = accentButton(QStringLiteral("I Understand"), QStringLiteral("understand"), this);
        // Nothing is hidden or updated here. The guide listens for the acknowledgement change, and
        // its card drops this content once the step counts as done.
        connect(understand, &QPushButton::clicked, this, [this] { model_.acknowledgeSetup(); });
        layout->addWidget(buttonBar({understand}, this));
    }
    // The text is fixed, so there is nothing to update, and true tells the card that there is
    // content to show.
    bool showState() override { return true; }
};

// One connection's line: the dot, the title and the status.
class ConnectionStatusRow final : public QWidget {
public:
    explicit ConnectionStatusRow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("connectionRow"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // The dot has no picture yet; the first call of setConnection paints it.
        dot_ = new QLabel(this);
        layout->addWidget(dot_, 0, Qt::AlignVCenter);
        title_ = plainLabel(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), this);
        layout->addWidget(title_);
        status_ = plainLabel(QString(), kitFont(12), Palette::textSecondary(), this);
        status_->setObjectName(QStringLiteral("connectionStatus"));
        status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(status_, 1);
        // Rows keep their full height when the card is short of room: no line is ever clipped.
        setMinimumHeight(sizeHint().height());
        // With the minimum height set to the size hint above, the fixed vertical policy keeps the
        // row from growing or shrinking with its group.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Availability is held apart from the connections and looked up by id. A connection without an
    // entry there has no result yet, which is passed on as an empty optional and reads
    // "Checking…".
    void setConnection(const AIConnection& connection, const AppModel& model) {
        const auto found = model.availability().find(connection.id);
        const std::optional<std::string> availability =
            found != model.availability().end() ? std::optional(found->second.text) : std::nullopt;
        const bool isReady = found != model.availability().end() && found->second.isReady();
        // The dot is green for a connection that is both ready and switched on. One that is ready
        // but turned off gets the grey dot, and the status text tells the two cases apart.
        const bool lit = isReady && connection.isEnabled;
        // The pixmap is redrawn when the state flips. The null test covers the first call: lit_
        // starts as false, so a connection that begins unlit would otherwise never get a dot.
        if (lit != lit_ || dot_->pixmap().isNull()) {
            lit_ = lit;
            QPixmap circle(7, 7);
            circle.fill(Qt::transparent);
            QPainter painter(&circle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(lit ? Palette::positive() : Palette::withOpacity(Palette::textTertiary(), 0.5));
            painter.drawEllipse(QRectF(0, 0, 7, 7));
            // The painter is still in scope here, so it is ended by hand before the finished
            // pixmap is given to the label.
            painter.end();
            dot_->setPixmap(circle);
        }
        setLabelText(title_, qs(connection.key().subtitle()));
        setLabelText(status_, qs(connectionStatusText(connection.isEnabled, availability, isReady)));
    }

private:
    QLabel* dot_;
    QLabel* title_;
    QLabel* status_;
    bool lit_ = false;
};

// One provider's connections and the button that configures them, under a hairline unless it is the first.
class ProviderGroupRow final : public QWidget {
public:
    ProviderGroupRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        divider_ = new QWidget(this);
        divider_->setFixedHeight(1);
        divider_->setAutoFillBackground(true);
        QPalette look = divider_->palette();
        look.setColor(QPalette::Window, Palette::hairline());
        divider_->setPalette(look);
        stack->addWidget(divider_);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(10);
        auto* rows = new QWidget(this);
        rowsLayout_ = new QVBoxLayout(rows);
        rowsLayout_->setContentsMargins(0, 0, 0, 0);
        rowsLayout_->setSpacing(6);
        // The list of connections takes the spare width, which keeps the button at the right edge,
        // level with the first line.
        row->addWidget(rows, 1);
        row->addSpacing(8);
        configure_ = quietButton(QStringLiteral("Configure"), QStringLiteral("configure"), this);
        // The group is read at the time of the click, so the editor opens with the one from the
        // latest setGroup and not the one the row was made for.
        connect(configure_, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::provider(group_)); });
        row->addWidget(configure_, 0, Qt::AlignTop);
        stack->addLayout(row);
    }
    // The group is kept as well as shown, because the Configure button needs it later.
    void setGroup(const ProviderConnections& group) {
        group_ = group;
        rows_.show(group.connections, rowsLayout_);
        // The visible word is the same in every group, so the accessible name also takes in the
        // provider to tell the buttons apart.
        configure_->setAccessibleName(rowControlName(QStringLiteral("Configure"), qs(displayName(group.provider))));
    }
    // The hairline lies above a group, so the first one goes without. The step sets this on each
    // refresh because a provider can appear or go away above this one.
    void setFirst(bool first) { divider_->setVisible(!first); }

private:
    AppModel& model_;
    ProviderConnections group_;
    KitButton* configure_ = nullptr;
    QWidget* divider_;
    QVBoxLayout* rowsLayout_;
    // The three functions give a row's key, make a row and fill it. Keying by connection id lets a
    // row stay with its connection when others are added or removed. This member is initialised
    // before the constructor body sets rowsLayout_, which works because the functions read it when
    // called.
    KeyedRows<ConnectionStatusRow, AIConnection, std::string> rows_{
        [](const AIConnection& connection) { return connection.id; },
        [this](const AIConnection&) { return new ConnectionStatusRow(rowsLayout_->parentWidget()); },
        [this](ConnectionStatusRow& row, const AIConnection& connection) { row.setConnection(connection, model_); }};
};

// Connects the AI accounts. The card keeps this content on show after the step is done, so
// accounts can still be checked and configured from here.
class AIStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        intro_ = stepText(
            QStringLiteral("Brackenwright works through your own AI account. Use a Claude or ChatGPT plan you "
                           "already pay for by signing in to Claude Code or Codex in the terminal, or add an API "
                           "key for Claude, OpenAI, Gemini, DeepSeek or Kimi."),
            this);
        layout->addWidget(intro_);
        auto* list = new QWidget(this);
        list_ = new QVBoxLayout(list);
        list_->setContentsMargins(0, 0, 0, 0);
        list_->setSpacing(0);
        layout->addWidget(list);
        check_ = quietButton(QStringLiteral("Check Again"), QStringLiteral("checkAgain"), this);
        connect(check_, &QPushButton::clicked, this, [this] {
            // The flag goes up and is shown before the operation starts, so the button is already
            // disabled and a second click can't begin another check. The callback clears the flag
            // and refreshes again to bring the button back.
            checking_ = true;
            refresh();
            kit::startOperation(this, model_.reloadConnections(), [this] {
                checking_ = false;
                refresh();
            });
        });
        QWidget* bottom = buttonBar({check_}, this);
        // The cast relies on buttonBar giving its widget a QHBoxLayout. A different layout there
        // would break this line without a compile error.
        auto* bottomRow = static_cast<QHBoxLayout*>(bottom->layout());
        // Index 1 is the place between the button at 0 and the stretch at the end, so the note
        // follows the button directly.
        bottomRow->insertWidget(1, plainLabel(QStringLiteral("Checked again whenever you come back to Brackenwright."),
                                              kitFont(12), Palette::textTertiary(), bottom));
        bottomRow->setSpacing(10);
        layout->addWidget(bottom);
    }
    // The introduction explains how to get an account, so it goes away once a ready AI exists,
    // while the list and the button stay.
    bool showState() override {
        intro_->setVisible(!model_.hasReadyAI());
        const auto& shown = groups_.show(AIConnection::groupedByProvider(model_.connections()), list_);
        // Which group comes first is worked out on each refresh from the order just shown. With
        // three groups, index 0 loses its hairline and 1 and 2 keep theirs.
        for (std::size_t index = 0; index < shown.size(); ++index) shown[index]->setFirst(index == 0);
        setButtonText(check_, checking_ ? QStringLiteral("Checking…") : QStringLiteral("Check Again"));
        check_->setEnabled(!checking_);
        return true;
    }

private:
    // True from the click on "Check Again" until the callback of that check. Checks started by the
    // guide itself leave it alone, so the button doesn't change for them.
    bool checking_ = false;
    QLabel* intro_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    KitButton* check_ = nullptr;
    // Groups are matched by provider, so a provider's row stays in use while the connections
    // inside it change; the row then matches those by their own ids.
    KeyedRows<ProviderGroupRow, ProviderConnections, AIProvider> groups_{
        [](const ProviderConnections& group) { return group.provider; },
        [this](const ProviderConnections&) { return new ProviderGroupRow(model_, list_->parentWidget()); },
        [](ProviderGroupRow& row, const ProviderConnections& group) { row.setGroup(group); }};
};

class ProductStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        layout->addWidget(stepText(QStringLiteral("A product is one app or website you own, with every platform it's "
                                                  "on. Start with the one you most want to improve."),
                                   this));
        KitButton* add = accentButton(QStringLiteral("Add Product"), QStringLiteral("addProduct"), this);
        // The click opens the editor for a new product and nothing more. The card changes later,
        // when the model's entries do.
        connect(add, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::newProduct()); });
        samples_ = quietButton(QStringLiteral("Explore Sample Products"), QStringLiteral("exploreSamples"), this);
        connect(samples_, &QPushButton::clicked, this,
                [this] { kit::startOperation(this, model_.addSampleProducts()); });
        layout->addWidget(buttonBar({add, samples_}, this));
        samplesNote_ = stepText(QStringLiteral("Sample products are in your portfolio to look around. They don't "
                                               "count as your first product."),
                                this);
        layout->addWidget(samplesNote_);
    }
    // The samples button and the note about samples are opposites: with samples present the note
    // shows, without them the button does, so they can't be added a second time from here.
    bool showState() override {
        const bool samples = model_.hasSampleProducts();
        samples_->setVisible(!samples);
        samplesNote_->setVisible(samples);
        return true;
    }

private:
    KitButton* samples_ = nullptr;
    QLabel* samplesNote_ = nullptr;
};

// Links the product's code in up to three stages: no folder chosen, a folder without PRODUCT.md,
// and a folder where it was found. The product is copied on each refresh, and the buttons act on
// that copy.
class CodeStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        text_ = stepText(QString(), this);
        layout->addWidget(text_);
        KitButton* choose = quietButton(QStringLiteral("Choose Folder…"), QStringLiteral("chooseFolder"), this);
        connect(choose, &QPushButton::clicked, this, [this] {
            if (entry_) chooseFolder(*entry_);
        });
        chooseBar_ = buttonBar({choose}, this);
        layout->addWidget(chooseBar_);
        KitButton* add = quietButton(QStringLiteral("Add Setup File and Copy Prompt"), QStringLiteral("addSetupFile"),
                                     this);
        connect(add, &QPushButton::clicked, this, [this] {
            // Taking the front of an empty list is undefined behaviour, so the click does nothing
            // without a location, even though the button is hidden in that state.
            if (!entry_ || entry_->locations.empty()) return;
            // The file goes to the first location alone when a product has several. The prompt is
            // kept so that the line below the buttons can quote it.
            prompt_ = model_.addSetupFile(entry_->locations.front());
            // The prompt lives in this step and not in the model, so the step refreshes itself to
            // show it at once.
            refresh();
        });
        KitButton* again = quietButton(QStringLiteral("Check Again"), QStringLiteral("checkCodeAgain"), this);
        connect(again, &QPushButton::clicked, this, [this] {
            if (entry_) kit::startOperation(this, model_.refreshKnowledge(*entry_));
        });
        setupBar_ = buttonBar({add, again}, this);
        layout->addWidget(setupBar_);
        copied_ = stepText(QString(), this);
        copied_->setObjectName(QStringLiteral("copiedPrompt"));
        layout->addWidget(copied_);
    }
    bool showState() override {
        // A fresh copy replaces the old one on each refresh, so the click handlers work on the
        // product that the card shows.
        entry_ = model_.setupProduct();
        // Without a product there is nothing to link, and false makes the card hide this whole
        // content.
        if (!entry_) return false;
        // Exactly one of the three holds. With no location it is noFolder, whatever the knowledge
        // says. With one location and no knowledge yet, hasFiles is false and so needsFile is
        // true, which brings up the setup file buttons. The check of knowledge before hasFiles()
        // guards against a product that has none.
        const bool noFolder = entry_->locations.empty();
        const bool hasFiles = !noFolder && entry_->knowledge && entry_->knowledge->hasFiles();
        const bool needsFile = !noFolder && !hasFiles;
        if (noFolder) {
            setLabelText(text_, QStringLiteral(
                                    "Choose the project folder if this product's code is on this computer. "
                                    "Brackenwright reads a short PRODUCT.md there to learn what the product already "
                                    "does, and later writes design briefs into it. Skip this for a product you don't "
                                    "have the code for."));
        } else if (hasFiles) {
            setLabelText(text_, QStringLiteral("PRODUCT.md found. Research will use it to know what already exists."));
        } else {
            setLabelText(text_, QStringLiteral("This folder has no PRODUCT.md yet. Add the setup file, then paste the "
                                               "copied prompt into your coding tool's chat for this project. It writes "
                                               "PRODUCT.md and keeps it current."));
        }
        chooseBar_->setVisible(noFolder);
        setupBar_->setVisible(needsFile);
        if (prompt_) setLabelText(copied_, QStringLiteral("Copied: \u201C") + qs(*prompt_) + QStringLiteral("\u201D"));
        // The quoted prompt belongs to the stage where the file is still needed, so it goes away
        // together with the setup buttons, even though the prompt itself is kept.
        copied_->setVisible(needsFile && prompt_.has_value());
        return true;
    }

private:
    // The folder chooser; a chosen folder opens the sheet that detects its code.
    void chooseFolder(const PortfolioEntry& entry) {
        kit::startOperation(this, model_.chooseProjectFolder(entry, window()));
    }

    std::optional<PortfolioEntry> entry_;
    std::optional<std::string> prompt_;
    QLabel* text_ = nullptr;
    QWidget* chooseBar_ = nullptr;
    QWidget* setupBar_ = nullptr;
    QLabel* copied_ = nullptr;
};

// Drafts, writes or reviews the goal. Two buttons serve both situations: showState sets hasGoal_
// along with their words, names and enabled states, and the click handlers read the same flag, so
// what a button says and what it does change together.
class GoalStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        layout->addWidget(stepText(
            QStringLiteral("Every recommendation is judged against the goal: what the product is for, who it serves "
                           "and what success looks like. AI can draft it from your description and public pages, and "
                           "you confirm it."),
            this));
        busy_ = new BusyLine(QStringLiteral("Drafting the goal and profile. This usually takes a minute or two."), this);
        layout->addWidget(busy_);
        // Without a goal: "Draft with AI" and "Write It Yourself"; with one: "Review and Confirm" and "Draft Again
        // with AI". The same two buttons change their words and what they do.
        first_ = accentButton(QString(), QString(), this);
        // The flag is tested on the click and not when connecting, so one connection serves both
        // meanings of the button.
        connect(first_, &QPushButton::clicked, this, [this] { hasGoal_ ? openEditor() : draft(); });
        second_ = quietButton(QString(), QString(), this);
        connect(second_, &QPushButton::clicked, this, [this] { hasGoal_ ? draft() : openEditor(); });
        buttons_ = buttonBar({first_, second_}, this);
        layout->addWidget(buttons_);
        // The step number is written out in the text, so it has to match the AI step's place in
        // the list of steps, from which the cards take their numbers.
        needsAI_ = stepText(QStringLiteral("Drafting needs an AI account from step 2."), this);
        layout->addWidget(needsAI_);
    }
    bool showState() override {
        entry_ = model_.setupProduct();
        if (!entry_) return false;
        // Drafting is tracked in the model by product id, so the busy line shows again if the
        // guide is closed and reopened during a draft.
        const bool drafting = model_.draftingProducts().contains(entry_->id());
        hasGoal_ = entry_->goal.has_value();
        const bool ready = model_.hasReadyAI();
        busy_->setVisible(drafting);
        // The buttons give way to the busy line while a draft is under way, so a second draft
        // can't be started from here before the first ends.
        buttons_->setVisible(!drafting);
        // The hint doesn't depend on a goal being there, since "Draft Again with AI" needs an
        // account just as the first draft does.
        needsAI_->setVisible(!drafting && !ready);
        setButtonText(first_, hasGoal_ ? QStringLiteral("Review and Confirm") : QStringLiteral("Draft with AI"));
        // The object name follows the action and not the position: "draftGoal" is the first button
        // without a goal and the second one with a goal. Code that looks a button up by name thus
        // finds the one that drafts.
        first_->setObjectName(hasGoal_ ? QStringLiteral("reviewGoal") : QStringLiteral("draftGoal"));
        // Only drafting needs a ready AI. Without one and without a goal, this button is off and
        // "Write It Yourself" stays on; without one but with a goal, "Review and Confirm" stays on
        // and the second button is off.
        first_->setEnabled(hasGoal_ || ready);
        setButtonText(second_, hasGoal_ ? QStringLiteral("Draft Again with AI") : QStringLiteral("Write It Yourself"));
        second_->setObjectName(hasGoal_ ? QStringLiteral("draftGoal") : QStringLiteral("writeGoal"));
        second_->setEnabled(!hasGoal_ || ready);
        return true;
    }

private:
    void openEditor() {
        if (entry_) model_.setEditor(Editor::goal(*entry_));
    }
    void draft() {
        // The product is tested first, so the acknowledgement isn't asked for when there is
        // nothing to draft. Nothing is started until requireAcknowledgement returns true.
        if (!entry_ || !model_.requireAcknowledgement()) return;
        kit::startOperation(this, model_.refreshJobPreview(*entry_));
    }

    std::optional<PortfolioEntry> entry_;
    bool hasGoal_ = false;
    QWidget* busy_ = nullptr;
    QWidget* buttons_ = nullptr;
    KitButton* first_ = nullptr;
    KitButton* second_ = nullptr;
    QLabel* needsAI_ = nullptr;
};

// The schedule editor of the guide when the product page's schedule tab is not available: weekday pills, the
// hour and the number of recommendations, confirmed with "Confirm Schedule".
class ScheduleEditor final : public QWidget {
public:
    // The product's schedule is copied once, here. Edits stay in this widget until they are
    // confirmed, and a later change to the entry doesn't reach an editor that already exists.
    ScheduleEditor(AppModel& model, const PortfolioEntry& entry, QWidget* parent) : QWidget(parent), model_(model) {
        setObjectName(QStringLiteral("scheduleEditor"));
        // A product without a schedule starts from a suggested one, so the pills and pickers have
        // values to show before anything is saved.
        schedule_ = entry.schedule ? *entry.schedule : RunSchedule::suggested(entry.id());
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        auto* days = new QHBoxLayout;
        days->setSpacing(6);
        // Days count from Sunday as 1. The pills are stored in this order, and showDays depends on
        // it to turn an index back into a day.
        for (std::int64_t weekday = 1; weekday <= 7; ++weekday) {
            auto* pill = new PillButton(shortWeekday(weekday), this);
            pill->setObjectName(QStringLiteral("weekday-%1").arg(weekday));
            pills_.push_back(pill);
            // The day is captured by value, so each pill keeps its own number after the loop has
            // moved on.
            connect(pill, &QAbstractButton::clicked, this, [this, weekday] { toggle(weekday); });
            days->addWidget(pill);
        }
        days->addStretch(1);
        stack->addLayout(days);
        auto* settings = new QHBoxLayout;
        settings->setSpacing(8);
        settings->addWidget(plainLabel(QStringLiteral("At"), kitFont(13), Palette::textSecondary(), this));
        hour_ = new QComboBox(this);
        hour_->setObjectName(QStringLiteral("hour"));
        namePicker(hour_, QStringLiteral("Time"));
        // An item's index is its hour, so index 9 reads "09:00". The code that sets the picker and
        // the code that saves from it both rely on this.
        for (int hour = 0; hour < 24; ++hour) hour_->addItem(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
        // A stored hour outside the day is pulled to the nearest end, so 24 shows as 23:00. The
        // clamp works on the wide type before the cast, so a very large value can't wrap round
        // into a valid index.
        hour_->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(schedule_.hour, 0, 23)));
        settings->addWidget(hour_);
        settings->addSpacing(12);
        settings->addWidget(plainLabel(QStringLiteral("Up to"), kitFont(13), Palette::textSecondary(), this));
        limit_ = new QSpinBox(this);
        limit_->setObjectName(QStringLiteral("limit"));
        limit_->setRange(1, 10);
        // A stored limit outside the range is shown at its nearest end: 0 as 1, and 25 as 10.
        // Confirming then saves the number shown, not the stored one.
        limit_->setValue(static_cast<int>(std::clamp<std::int64_t>(schedule_.maxRecommendations, 1, 10)));
        settings->addWidget(limit_);
        settings->addWidget(plainLabel(QStringLiteral("recommendations a run"), kitFont(13), Palette::textSecondary(),
                                       this));
        settings->addStretch(1);
        stack->addLayout(settings);
        confirm_ = new KitButton(QStringLiteral("Confirm Schedule"), KitButton::Style::accent, this);
        confirm_->setObjectName(QStringLiteral("confirmSchedule"));
        connect(confirm_, &QPushButton::clicked, this, &ScheduleEditor::confirm);
        stack->addWidget(buttonBar({confirm_}, this));
        showDays();
    }

private:
    // Keeps the choice to one or two days. From {2}, a click on 5 gives {2, 5}, a click on 3 then
    // changes nothing because two are taken, a click on 2 leaves {5}, and another click on 5 is
    // ignored because the last day has to stay. To move from two days to a different pair, one is
    // switched off first.
    void toggle(std::int64_t weekday) {
        auto& days = schedule_.weekdays;
        const auto found = std::find(days.begin(), days.end(), weekday);
        if (found != days.end()) {
            if (days.size() > 1) days.erase(found);
        } else if (days.size() < 2) {
            days.push_back(weekday);
            // Sorting keeps the days in week order whatever order they were clicked in, and the
            // summary on the card lists them as stored.
            std::sort(days.begin(), days.end());
        }
        // Runs after an ignored click too, so the pills show the days that are kept and not the
        // ones that were clicked.
        showDays();
    }
    void showDays() {
        for (std::size_t i = 0; i < pills_.size(); ++i) {
            // The pill at index 0 is Sunday, day 1, hence the one added.
            const auto weekday = static_cast<std::int64_t>(i + 1);
            pills_[i]->setSelected(std::find(schedule_.weekdays.begin(), schedule_.weekdays.end(), weekday) !=
                                   schedule_.weekdays.end());
        }
    }
    // Saving starts from a copy of the edited schedule, so the days and the fields that have no
    // control here carry over. The hour and the limit are read from their controls at this moment;
    // until then schedule_ still holds their starting values.
    void confirm() {
        RunSchedule confirmed = schedule_;
        confirmed.hour = hour_->currentIndex();
        confirmed.maxRecommendations = limit_->value();
        // The time of confirmation comes from the model's clock, so it agrees with the other times
        // the model works with.
        confirmed.confirmedAt = model_.now();
        kit::startOperation(this, model_.saveSchedule(confirmed));
    }

    AppModel& model_;
    RunSchedule schedule_;
    std::vector<PillButton*> pills_;
    QComboBox* hour_;
    QSpinBox* limit_;
    KitButton* confirm_;
};

class ScheduleStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(12);
        layout->addWidget(stepText(QStringLiteral("Pick one or two days a week. Brackenwright researches the product "
                                                  "then, and catches up if your computer was asleep."),
                                   this));
        // Kept because the editor isn't made here: it needs a product, which showState supplies.
        layout_ = layout;
    }
    // The editor belongs to its product: another setup product gets an editor of its own, starting from its own
    // values; the same product keeps its editor and what is typed in it.
    bool showState() override {
        const auto entry = model_.setupProduct();
        if (!entry) return false;
        // The list holds a single product, so a different product means a different key, and with
        // it a different editor.
        editors_.show({*entry}, layout_, 1);
        return true;
    }

private:
    // The product page's own schedule editor is preferred, so both places edit in the same way. A
    // null result means it isn't available, and the simpler editor in this namespace takes over.
    QWidget* makeEditor(const PortfolioEntry& entry) {
        QWidget* editor = productTabContent(ProductTab::schedule, model_, entry, this);
        return editor ? editor : new ScheduleEditor(model_, entry, this);
    }

    QVBoxLayout* layout_ = nullptr;
    // The function that fills a row is empty on purpose. Refreshes come with many kinds of model
    // change, and copying the product's values in each time would wipe out edits that aren't
    // confirmed yet.
    KeyedRows<QWidget, PortfolioEntry> editors_{[](const PortfolioEntry& entry) { return entry.id(); },
                                                [this](const PortfolioEntry& entry) { return makeEditor(entry); },
                                                [](QWidget&, const PortfolioEntry&) {}};
};

// The first run: made part by part as the run comes to need them (the button to start it, the run's status,
// the way to its results), and only shown or hidden after that.
class FirstRunStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        layout_ = layout;
    }
    bool showState() override {
        const auto entry = model_.setupProduct();
        if (!entry) return false;
        // Kept for the buttons, which are made once but have to act on the product shown at the
        // time of the click.
        productID_ = entry->id();
        const bool queued = std::find(model_.queuedRuns().begin(), model_.queuedRuns().end(), productID_) !=
                            model_.queuedRuns().end();
        // A queued run counts as running, so the start button goes away as soon as the run is in
        // the queue and not only when it begins.
        const bool running = entry->activeRun || queued;
        const bool fresh = !running && !SetupProgress::hasRunResearch(*entry);
        // The three states exclude each other. A product that was researched before and is queued
        // again is running, and so neither fresh nor finished; it turns finished when that run
        // leaves both the queue and activeRun.
        const bool finished = !running && !fresh;
        // Each part is made the first time its state comes up and is then kept, so a second run
        // uses the same status line again.
        if (running && !status_) makeStatus();
        if (fresh && !start_) makeStart();
        if (finished && !see_) makeSee();
        if (status_) {
            // Without an active run the status can only be that of a queued one, so it reads
            // "Waiting to start". The text is set while the line is hidden as well, where it has
            // no effect.
            setLabelText(statusText_, entry->activeRun ? qs(entry->nextStepText()) : QStringLiteral("Waiting to start"));
            status_->setVisible(running);
            waitText_->setVisible(running);
        }
        if (start_) start_->setVisible(fresh);
        if (see_) see_->setVisible(finished);
        return true;
    }

private:
    void makeStatus() {
        auto* status = new BusyLine(QString(), this);
        // The busy line owns this label. The pointer is kept so that later refreshes can change
        // the words without making a new line.
        statusText_ = status->text();
        status_ = status;
        status_->setObjectName(QStringLiteral("runStatus"));
        waitText_ = stepText(firstRunWaitText(), this);
        // Inserted at the top and not added at the end, because the start button may already be in
        // the layout from before the run. The waiting note goes directly below at index 1.
        layout_->insertWidget(0, status_);
        layout_->insertWidget(1, waitText_);
    }
    void makeStart() {
        // A container of its own lets the text and the button show and hide as one.
        start_ = new QWidget(this);
        auto* stack = new QVBoxLayout(start_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        stack->addWidget(stepText(QStringLiteral("Don't wait for the schedule. Run research now to see what "
                                                 "Brackenwright finds, then accept, park or decline each "
                                                 "recommendation."),
                                  start_));
        KitButton* run = accentButton(QStringLiteral("Research Now"), QStringLiteral("researchNow"), start_);
        connect(run, &QPushButton::clicked, this, [this] {
            // A run sends data out, so it isn't queued until requireAcknowledgement returns true.
            if (!model_.requireAcknowledgement()) return;
            // The run is just queued here. The guide listens to the queue, and the next refresh
            // swaps this part for the status line.
            model_.queueRun(productID_, RunTrigger::manual);
        });
        stack->addWidget(buttonBar({run}, start_));
        layout_->addWidget(start_);
    }
    void makeSee() {
        KitButton* see = accentButton(QStringLiteral("See the Recommendations"), QStringLiteral("seeRecommendations"),
                                      this);
        connect(see, &QPushButton::clicked, this, [this] { model_.setRoute(Route::product(productID_)); });
        see_ = buttonBar({see}, this);
        layout_->addWidget(see_);
    }

    QVBoxLayout* layout_ = nullptr;
    // The product of the latest refresh that found one.
    Uuid productID_;
    // Null until makeStatus runs, which is how showState knows whether the part exists. The two
    // labels below are set in the same call, so testing status_ covers them as well.
    QWidget* status_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* waitText_ = nullptr;
    QWidget* start_ = nullptr;
    QWidget* see_ = nullptr;
};

// The marker: a tick in a green ring, or the number in a ring.
class StepMarker final : public QWidget {
public:
    StepMarker(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(26, 26); }
    // The state is stored and a repaint requested; nothing is drawn until paintEvent runs.
    void setState(bool done, bool next) {
        done_ = done;
        next_ = next;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The one pixel outline is centred on the shape's edge, so the shape is drawn half a pixel
        // in. At 26 pixels wide it spans 0.5 to 25.5 and the line covers 0 to 26, with nothing cut
        // off at the sides.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Done is tested first and returns, so a finished step shows the tick and no number,
        // whatever next_ says.
        if (done_) {
            painter.setBrush(Palette::withOpacity(Palette::positive(), 0.18));
            painter.setPen(QPen(Palette::positive(), 1));
            painter.drawEllipse(circle);
            // The screen's pixel ratio is passed along so that the tick is made for its resolution
            // and stays sharp on a scaled display.
            const QPixmap tick = symbolPixmap(QStringLiteral("checkmark"), 13, Palette::positive(), devicePixelRatioF());
            // Centres the 13 pixel tick: (26 - 13) / 2 gives 6.5 on both axes. Dividing by 2.0
            // keeps the half that integer division would drop.
            painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), tick);
            return;
        }
        painter.setBrush(Palette::surfaceHigh());
        painter.setPen(QPen(next_ ? Palette::accentLight() : Palette::border(), 1));
        painter.drawEllipse(circle);
        painter.setFont(kitFont(12, QFont::DemiBold, FontStyle::mono));
        painter.setPen(next_ ? Palette::accentLight() : Palette::textTertiary());
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    bool done_ = false;
    bool next_ = false;
};

} // namespace setup_views_detail

using namespace setup_views_detail;

// No next step is taken to mean that setup is complete. Otherwise the total is requiredStepCount
// and not the number of cards, so that constant and the way doneCount counts have to agree.
std::string setupProgressLine(const SetupProgress& progress) {
    if (!progress.nextStep()) return "You're set up. Research now runs on the schedule you chose.";
    return std::to_string(progress.doneCount()) + " of " + std::to_string(SetupProgress::requiredStepCount) +
           " steps done. You can leave and come back at any point.";
}

// Gives the one line that a finished step leaves on its card. An empty optional hides the line,
// and that is the result for a step that isn't done and for one whose data is absent.
std::optional<std::string> setupStepSummary(SetupStep step, const SetupProgress& progress,
                                            const std::optional<PortfolioEntry>& entry) {
    if (!progress.isDone(step)) return std::nullopt;
    switch (step) {
    case SetupStep::privacy: return "You've read what's sent and where it goes.";
    // The AI card goes on showing its list of connections after the step is done, which already
    // says what a summary would.
    case SetupStep::ai: return std::nullopt;
    case SetupStep::product: return entry ? std::optional(entry->product.name) : std::nullopt;
    case SetupStep::code: {
        if (!entry) return std::nullopt;
        std::string names;
        for (const CodeLocation& location : entry->locations) {
            // The comma goes in before each name but the first, so the folders "/work/app" and
            // "/work/site" read "app, site".
            if (!names.empty()) names += ", ";
            names += folderName(location.path);
        }
        return names;
    }
    case SetupStep::goal:
        return entry && entry->goal ? std::optional(entry->goal->purpose) : std::nullopt;
    case SetupStep::schedule: {
        if (!entry || !entry->schedule) return std::nullopt;
        // Tested before the days are listed, because a paused schedule still has its days but
        // doesn't run on them.
        if (!entry->schedule->isEnabled) return "Paused";
        QStringList days;
        for (std::int64_t weekday : entry->schedule->weekdays) {
            const QString day = shortWeekday(weekday);
            // A day outside 1 to 7 has an empty name and is left out, so it can't put a stray
            // comma in the list.
            if (!day.isEmpty()) days << day;
        }
        // With an English locale, the days 2 and 5 read "Every Mon, Thu".
        return "Every " + days.join(QStringLiteral(", ")).toStdString();
    }
    case SetupStep::firstRun: {
        if (!entry) return std::nullopt;
        const std::int64_t waiting = entry->waitingRecommendations;
        // One gives "1 recommendation waiting for you" and three give "3 recommendations waiting
        // for you". At zero the line says that research has run, since the step stays done after
        // everything is decided.
        if (waiting >= 1)
            return std::to_string(waiting) + " recommendation" + (waiting == 1 ? "" : "s") + " waiting for you";
        return "Research has run";
    }
    }
    // Each case above returns, so this is reached just for a value outside the listed steps.
    return std::nullopt;
}

// The order of the tests matters: a connection without a result reads "Checking…" even if it is
// turned off. "Turned off" is added to a ready connection alone; one that isn't ready shows its
// own reason, which is the first thing to put right.
std::string connectionStatusText(bool isEnabled, const std::optional<std::string>& availability, bool isReady) {
    if (!availability) return "Checking…";
    if (isReady && !isEnabled) return *availability + ", turned off";
    return *availability;
}

QLabel* stepText(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(13), Palette::textSecondary(), parent);
    label->setWordWrap(true);
    // As tall as its lines at the width it gets, its first line at the top, level with a bullet beside it.
    label->setSizePolicy(wrappedTextPolicy());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The constructor makes nothing but the empty layout. It can't call build, because a virtual call
// from a base constructor doesn't reach the derived class; refresh does it later.
SetupStepContent::SetupStepContent(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

// The first call builds the widgets and each call then updates them, so showState can count on
// what build has made. Its answer is kept for the card, which reads it through hasContent.
void SetupStepContent::refresh() {
    if (!built_) {
        // Set before build runs, so a refresh that comes from inside build wouldn't build
        // everything a second time.
        built_ = true;
        build(layout_);
    }
    hasContent_ = showState();
}

// ---------------------------------------------------------------------------------------------------------
// Step card

SetupStepCard::SetupStepCard(SetupStep step, SetupStepContent* content, QWidget* parent)
    : QWidget(parent), step_(step), content_(content) {
    const auto position = std::find(allCases<SetupStep>.begin(), allCases<SetupStep>.end(), step);
    // The number is the step's place in the list of all steps, counted from one. The marker, the
    // object name and the accessible name share it, so reordering the steps renumbers all three.
    const int number = static_cast<int>(position - allCases<SetupStep>.begin()) + 1;
    setObjectName(QStringLiteral("step-%1").arg(number));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    marker_ = new StepMarker(number, this);
    row->addWidget(marker_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(plainLabel(qs(title(step)), kitFont(15, QFont::DemiBold), Palette::textPrimary(), this), 0,
                        Qt::AlignBaseline);
    if (step == SetupStep::code) {
        titleRow->addWidget(plainLabel(QStringLiteral("Optional"), kitFont(11, QFont::Normal, FontStyle::mono),
                                       Palette::textTertiary(), this),
                            0, Qt::AlignBaseline);
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    // Two lines at most, cut after a whole word.
    summary_ = new LineLimitedLabel(2, kitFont(13), Palette::textSecondary(), this);
    summary_->setObjectName(QStringLiteral("summary"));
    column->addWidget(summary_);
    blocker_ = plainLabel(QString(), kitFont(13), Palette::textTertiary(), this);
    blocker_->setObjectName(QStringLiteral("blocker"));
    blocker_->setWordWrap(true);
    column->addWidget(blocker_);
    // The guide makes the content without a parent. From here the card owns it and deletes it.
    content_->setParent(this);
    column->addWidget(content_);
    row->addLayout(column, 1);
    // The state stands last, after a comma and a space. setState cuts the name at that point to
    // replace it, so the form has to be the same in both places.
    setAccessibleName(QStringLiteral("Step %1, %2, not done").arg(number).arg(qs(title(step))));
}

// Takes the whole state of the card in one call and may be repeated with the same values. The
// order inside matters: whether the step is blocked decides if the content shows, and the content
// is refreshed before it is asked whether it has anything to show.
void SetupStepCard::setState(bool isDone, bool isNext, const std::optional<std::string>& blocker,
                             const std::optional<std::string>& summary) {
    // Refreshes come often, so the marker and the border are repainted just when one of the two
    // flags has changed.
    if (done_ != isDone || next_ != isNext) {
        done_ = isDone;
        next_ = isNext;
        // The member has a more general type than the widget it holds. The cast is right because
        // the constructor puts a StepMarker there and nothing in this class replaces it.
        static_cast<StepMarker*>(marker_)->setState(isDone, isNext);
        update();
    }
    static_cast<LineLimitedLabel*>(summary_)->setFullText(summary ? qs(*summary) : QString());
    summary_->setVisible(summary.has_value());
    // A finished step is not shown as blocked, even when a reason is passed in for it.
    const bool blocked = blocker && !isDone;
    blocker_->setText(blocked ? qs(*blocker) : QString());
    blocker_->setVisible(blocked);
    // These three stay useful after they are done: accounts can change, PRODUCT.md may still need
    // adding, and the first run leads on to its results. The other steps shrink to their summary
    // line.
    const bool keepsContent = step_ == SetupStep::ai || step_ == SetupStep::code || step_ == SetupStep::firstRun;
    const bool showsContent = !blocked && (!isDone || keepsContent);
    // Content that won't show isn't refreshed, so a blocked step doesn't build its widgets until
    // it is unblocked. The refresh has to come before hasContent below, which reports what it
    // found.
    if (showsContent) content_->refresh();
    content_->setVisible(showsContent && content_->hasContent());
    const QString name = accessibleName();
    // Cuts at the last comma and space and adds the new state: "Step 2, Title, not done" becomes
    // "Step 2, Title" and then "Step 2, Title, done". Searching from the end keeps a title that
    // has a comma of its own in one piece.
    setAccessibleName(name.left(name.lastIndexOf(QStringLiteral(", "))) +
                      (isDone ? QStringLiteral(", done") : QStringLiteral(", not done")));
}

void SetupStepCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, Palette::surface());
    // The accent border marks the one card to do next. It comes from next_, which is why setState
    // asks for a repaint when that changes.
    painter.setPen(QPen(next_ ? Palette::accent() : Palette::hairline(), 1));
    painter.drawPath(shape);
}

// ---------------------------------------------------------------------------------------------------------
// The guide

SetupGuideView::SetupGuideView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("setupGuide"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* page = scaffold->contentLayout();
    page->setSpacing(22);
    title_ = new ScreenTitle(QStringLiteral("Get started"), QString(), scaffold);
    page->addWidget(title_);

    auto* cards = new QWidget(scaffold);
    cards->setMaximumWidth(760);
    auto* stack = new QVBoxLayout(cards);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    // The cards are made and stacked in the order of the list of steps, the same order that gives
    // them their numbers.
    for (SetupStep step : allCases<SetupStep>) {
        SetupStepContent* content = nullptr;
        switch (step) {
        // The contents are made without a parent, since the card that will own them doesn't exist
        // yet; its constructor adopts them.
        case SetupStep::privacy: content = new PrivacyStep(model_); break;
        case SetupStep::ai: content = new AIStep(model_); break;
        case SetupStep::product: content = new ProductStep(model_); break;
        case SetupStep::code: content = new CodeStep(model_); break;
        case SetupStep::goal: content = new GoalStep(model_); break;
        case SetupStep::schedule: content = new ScheduleStep(model_); break;
        case SetupStep::firstRun: content = new FirstRunStep(model_); break;
        }
        auto* card = new SetupStepCard(step, content, cards);
        cards_[step] = card;
        stack->addWidget(card);
    }
    // Left-aligned in a row of its own, so its height is asked at the width it really gets and no wrapped line
    // is clipped. The column takes all the width up to its maximum, whatever the steps hold, so it keeps one
    // width as steps complete.
    cards->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* cardsRow = new QHBoxLayout;
    cardsRow->setSpacing(0);
    cardsRow->addWidget(cards, 1);
    cardsRow->addStretch(0);
    page->addLayout(cardsRow);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    // "Hide This Guide" while steps remain, "Go to Your Portfolio" once none do; both hide the guide.
    hideButton_ = new KitButton(QStringLiteral("Hide This Guide"), KitButton::Style::quiet, scaffold);
    hideButton_->setObjectName(QStringLiteral("hideGuide"));
    doneButton_ = new KitButton(QStringLiteral("Go to Your Portfolio"), KitButton::Style::accent, scaffold);
    doneButton_->setObjectName(QStringLiteral("goToPortfolio"));
    for (KitButton* button : {hideButton_, doneButton_}) {
        connect(button, &QPushButton::clicked, this, [this] { model_.hideSetupGuide(true); });
        footer->addWidget(button);
    }
    footer->addWidget(plainLabel(QStringLiteral("Open it again from Help › Get Started."), kitFont(12),
                                 Palette::textTertiary(), scaffold));
    footer->addStretch(1);
    page->addLayout(footer);

    // These signals cover the model data that refresh and the step contents read. Content that
    // starts to read something new needs its signal added here, or it goes stale. The loop deduces
    // one type for the whole list, so a signal with a different signature has to be connected
    // separately.
    for (auto signal : {&AppModel::setupAcknowledgedChanged, &AppModel::connectionsChanged,
                        &AppModel::availabilityChanged, &AppModel::entriesChanged, &AppModel::draftingProductsChanged,
                        &AppModel::queuedRunsChanged, &AppModel::runsChanged}) {
        connect(&model_, signal, this, &SetupGuideView::refresh);
    }
    // Passing this view as the context ends the connection when the guide is destroyed, although
    // the application object lives on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) onActivated();
    });
    // The cards are filled at once from what the model already holds. The check of the connections
    // starts after that, and its results arrive through the signals connected above.
    refresh();
    kit::startOperation(this, model_.reloadConnections());
}

// Works from a single copy of the product and one progress value, so the cards, the title and the
// footer agree with each other within a refresh.
void SetupGuideView::refresh() {
    const std::optional<PortfolioEntry> entry = model_.setupProduct();
    const SetupProgress progress = SetupProgress::make(model_.setupAcknowledged(), model_.hasReadyAI(), entry);
    title_->setSubtitle(qs(setupProgressLine(progress)));
    const std::optional<SetupStep> next = progress.nextStep();
    for (const auto& [step, card] : cards_) {
        // Comparing the optional with a step is false when it is empty, so no card is marked as
        // next once setup is complete.
        card->setState(progress.isDone(step), next == step, progress.blockedReason(step),
                       setupStepSummary(step, progress, entry));
    }
    // Exactly one of the two footer buttons shows, and footerButton relies on that.
    hideButton_->setVisible(next.has_value());
    doneButton_->setVisible(!next.has_value());
}

// Asks isHidden and not isVisible, because a button inside a window that isn't on screen yet
// counts as not visible even when it hasn't been hidden. The answer is thus right before the guide
// is first shown.
KitButton* SetupGuideView::footerButton() const { return hideButton_->isHidden() ? doneButton_ : hideButton_; }

void SetupGuideView::onActivated() {
    // The operations are started on the model, and the callback captures the model and not this
    // view, so it doesn't touch the guide if that was closed in the meantime.
    AppModel* model = &model_;
    kit::startOperation(model, model_.reloadConnections(), [model] {
        // The product is looked up after the connections have been reloaded and not before, so the
        // refresh works on the product that is current by then. Without a product the chain ends
        // here.
        if (const auto entry = model->setupProduct()) kit::startOperation(model, model->refreshKnowledge(*entry));
    });
}

void registerSetupScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::setup, [](AppModel& model, const Route&, QWidget* parent) -> QWidget* {
        // The registry's caller supplies the parent, which owns the new guide. The route isn't
        // used, because the guide finds its product through the model.
        return new SetupGuideView(model, parent);
    });
}

} // namespace bw
