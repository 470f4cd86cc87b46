#include "app/views/setup/SetupViews.h"

#include "agents/AgentProvider.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/kit/SystemTray.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/ScreenRegistry.h"
#include "core/AIConnection.h"
#include "core/CodeLocation.h"
#include "core/ProductCapability.h"
#include "core/ProductRun.h"
#include "core/RunSchedule.h"

#include <QComboBox>
#include <QFileDialog>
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

namespace {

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

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (QWidget* button : buttons) row->addWidget(button);
    row->addStretch(1);
    return row;
}

QWidget* busyRow(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new Spinner(14, row), 0, Qt::AlignVCenter);
    layout->addWidget(stepText(text, row), 1);
    return row;
}

// The short name of a weekday numbered from Sunday (1); empty outside 1 to 7.
QString shortWeekday(std::int64_t weekday) {
    if (weekday < 1 || weekday > 7) return {};
    const int qtDay = weekday == 1 ? 7 : static_cast<int>(weekday) - 1;
    return QLocale().dayName(qtDay, QLocale::ShortFormat);
}

std::string folderName(const std::string& path) {
    std::filesystem::path folder(path);
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.filename().string();
}

std::string flag(bool value) { return value ? "1" : "0"; }

// What closing the window does to a run under way on this desktop.
QString firstRunWaitText() {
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
    std::string stateKey() const override { return "privacy"; }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(8);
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
            row->addWidget(plainLabel(QStringLiteral("•"), kitFont(13), Palette::textTertiary(), this), 0,
                           Qt::AlignTop);
            row->addWidget(stepText(QString::fromUtf8(statement), this), 1);
            layout->addLayout(row);
        }
        layout->addSpacing(4);
        KitButton* understand = accentButton(QStringLiteral("I Understand"), QStringLiteral("understand"), this);
        connect(understand, &QPushButton::clicked, this, [this] { model_.acknowledgeSetup(); });
        layout->addLayout(buttonRow({understand}));
    }
};

// One connection's line: the dot, the title and the status.
QWidget* connectionStatusRow(const AIConnection& connection, const AppModel& model, QWidget* parent) {
    const auto found = model.availability().find(connection.id);
    const std::optional<std::string> availability =
        found != model.availability().end() ? std::optional(found->second.text) : std::nullopt;
    const bool isReady = found != model.availability().end() && found->second.isReady();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("connectionRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* dot = new QLabel(row);
    QPixmap circle(7, 7);
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isReady && connection.isEnabled ? Palette::positive()
                                                         : Palette::withOpacity(Palette::textTertiary(), 0.5));
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }
    dot->setPixmap(circle);
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    layout->addWidget(plainLabel(qs(connection.key().subtitle()), kitFont(13, QFont::Medium), Palette::textPrimary(),
                                 row));
    QLabel* status = plainLabel(qs(connectionStatusText(connection.isEnabled, availability, isReady)), kitFont(12),
                                Palette::textSecondary(), row);
    status->setObjectName(QStringLiteral("connectionStatus"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status, 1);
    // Rows keep their full height when the card is short of room: no line is ever clipped.
    row->setMinimumHeight(row->sizeHint().height());
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return row;
}

class AIStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    std::string stateKey() const override {
        std::string key = flag(model_.hasReadyAI()) + flag(checking_);
        for (const AIConnection& connection : model_.connections()) {
            const auto found = model_.availability().find(connection.id);
            key += "|" + connection.id + flag(connection.isEnabled) +
                   (found != model_.availability().end() ? flag(found->second.isReady()) + found->second.text : "-");
        }
        return key;
    }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        if (!model_.hasReadyAI()) {
            layout->addWidget(stepText(
                QStringLiteral("Brackenwright works through your own AI account. Use a Claude or ChatGPT plan you "
                               "already pay for by signing in to Claude Code or Codex in the terminal, or add an API "
                               "key for Claude, OpenAI, Gemini, DeepSeek or Kimi."),
                this));
        }
        auto* list = new QVBoxLayout;
        list->setSpacing(0);
        bool first = true;
        for (const ProviderConnections& group : AIConnection::groupedByProvider(model_.connections())) {
            if (!first) {
                auto* divider = new QWidget(this);
                divider->setFixedHeight(1);
                divider->setAutoFillBackground(true);
                QPalette look = divider->palette();
                look.setColor(QPalette::Window, Palette::hairline());
                divider->setPalette(look);
                list->addWidget(divider);
            }
            first = false;
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 10, 0, 10);
            row->setSpacing(10);
            auto* rows = new QVBoxLayout;
            rows->setSpacing(6);
            for (const AIConnection& connection : group.connections)
                rows->addWidget(connectionStatusRow(connection, model_, this));
            row->addLayout(rows, 1);
            row->addSpacing(8);
            KitButton* configure = quietButton(QStringLiteral("Configure"), QStringLiteral("configure"), this);
            connect(configure, &QPushButton::clicked, this, [this, group] { model_.setEditor(Editor::provider(group)); });
            row->addWidget(configure, 0, Qt::AlignTop);
            list->addLayout(row);
        }
        layout->addLayout(list);
        KitButton* check = quietButton(checking_ ? QStringLiteral("Checking…") : QStringLiteral("Check Again"),
                                       QStringLiteral("checkAgain"), this);
        check->setEnabled(!checking_);
        connect(check, &QPushButton::clicked, this, [this] {
            checking_ = true;
            refresh();
            kit::startOperation(this, model_.reloadConnections(), [this] {
                checking_ = false;
                refresh();
            });
        });
        auto* bottom = buttonRow({check});
        bottom->insertWidget(1, plainLabel(QStringLiteral("Checked again whenever you come back to Brackenwright."),
                                           kitFont(12), Palette::textTertiary(), this));
        bottom->setSpacing(10);
        layout->addLayout(bottom);
    }

private:
    bool checking_ = false;
};

class ProductStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    std::string stateKey() const override { return flag(model_.hasSampleProducts()); }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        layout->addWidget(stepText(QStringLiteral("A product is one app or website you own, with every platform it's "
                                                  "on. Start with the one you most want to improve."),
                                   this));
        KitButton* add = accentButton(QStringLiteral("Add Product"), QStringLiteral("addProduct"), this);
        connect(add, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::newProduct()); });
        if (model_.hasSampleProducts()) {
            layout->addLayout(buttonRow({add}));
            layout->addWidget(stepText(QStringLiteral("Sample products are in your portfolio to look around. They "
                                                      "don't count as your first product."),
                                       this));
            return;
        }
        KitButton* samples =
            quietButton(QStringLiteral("Explore Sample Products"), QStringLiteral("exploreSamples"), this);
        connect(samples, &QPushButton::clicked, this,
                [this] { kit::startOperation(this, model_.addSampleProducts()); });
        layout->addLayout(buttonRow({add, samples}));
    }
};

class CodeStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    std::string stateKey() const override {
        const auto entry = model_.setupProduct();
        if (!entry) return "none";
        std::string key = entry->id().text() + (prompt_ ? *prompt_ : "-");
        for (const CodeLocation& location : entry->locations) key += "|" + location.path;
        return key + flag(entry->knowledge && entry->knowledge->hasFiles());
    }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        const auto entry = model_.setupProduct();
        setVisible(entry.has_value());
        if (!entry) return;
        if (entry->locations.empty()) {
            layout->addWidget(stepText(
                QStringLiteral("Choose the project folder if this product's code is on this computer. Brackenwright "
                               "reads a short PRODUCT.md there to learn what the product already does, and later "
                               "writes design briefs into it. Skip this for a product you don't have the code for."),
                this));
            KitButton* choose = quietButton(QStringLiteral("Choose Folder…"), QStringLiteral("chooseFolder"), this);
            const PortfolioEntry chosenFor = *entry;
            connect(choose, &QPushButton::clicked, this, [this, chosenFor] { chooseFolder(chosenFor); });
            layout->addLayout(buttonRow({choose}));
            return;
        }
        if (entry->knowledge && entry->knowledge->hasFiles()) {
            layout->addWidget(
                stepText(QStringLiteral("PRODUCT.md found. Research will use it to know what already exists."), this));
            return;
        }
        layout->addWidget(stepText(
            QStringLiteral("This folder has no PRODUCT.md yet. Add the setup file, then paste the copied prompt into "
                           "your coding tool's chat for this project. It writes PRODUCT.md and keeps it current."),
            this));
        KitButton* add = quietButton(QStringLiteral("Add Setup File and Copy Prompt"), QStringLiteral("addSetupFile"),
                                     this);
        const CodeLocation first = entry->locations.front();
        connect(add, &QPushButton::clicked, this, [this, first] {
            prompt_ = model_.addSetupFile(first);
            refresh();
        });
        KitButton* again = quietButton(QStringLiteral("Check Again"), QStringLiteral("checkCodeAgain"), this);
        const PortfolioEntry checked = *entry;
        connect(again, &QPushButton::clicked, this,
                [this, checked] { kit::startOperation(this, model_.refreshKnowledge(checked)); });
        layout->addLayout(buttonRow({add, again}));
        if (prompt_) {
            QLabel* copied = stepText(QStringLiteral("Copied: \u201C") + qs(*prompt_) + QStringLiteral("\u201D"), this);
            copied->setObjectName(QStringLiteral("copiedPrompt"));
            layout->addWidget(copied);
        }
    }

private:
    // The folder chooser as a window-modal dialog; a chosen folder opens the sheet that detects its code.
    void chooseFolder(const PortfolioEntry& entry) {
        auto* chooser = new QFileDialog(window(), QStringLiteral("Choose this product’s project folder. Secrets and "
                                                                 "build files are never read."));
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        AppModel* model = &model_;
        connect(chooser, &QFileDialog::fileSelected, model, [model, entry](const QString& folder) {
            model->setEditor(Editor::detectCode(Editor::DetectCode{entry, folder.toStdString(), std::nullopt}));
        });
        chooser->open();
    }

    std::optional<std::string> prompt_;
};

class GoalStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    std::string stateKey() const override {
        const auto entry = model_.setupProduct();
        if (!entry) return "none";
        return entry->id().text() + flag(entry->goal.has_value()) + flag(model_.hasReadyAI()) +
               flag(model_.draftingProducts().contains(entry->id()));
    }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        const auto entry = model_.setupProduct();
        setVisible(entry.has_value());
        if (!entry) return;
        layout->addWidget(stepText(
            QStringLiteral("Every recommendation is judged against the goal: what the product is for, who it serves "
                           "and what success looks like. AI can draft it from your description and public pages, and "
                           "you confirm it."),
            this));
        if (model_.draftingProducts().contains(entry->id())) {
            layout->addWidget(
                busyRow(QStringLiteral("Drafting the goal and profile. This usually takes a minute or two."), this));
            return;
        }
        const PortfolioEntry target = *entry;
        auto openEditor = [this, target] { model_.setEditor(Editor::goal(target)); };
        auto draft = [this, target] {
            if (!model_.requireAcknowledgement()) return;
            kit::startOperation(this, model_.refreshJobPreview(target));
        };
        KitButton* first = nullptr;
        KitButton* second = nullptr;
        if (!entry->goal) {
            first = accentButton(QStringLiteral("Draft with AI"), QStringLiteral("draftGoal"), this);
            first->setEnabled(model_.hasReadyAI());
            connect(first, &QPushButton::clicked, this, draft);
            second = quietButton(QStringLiteral("Write It Yourself"), QStringLiteral("writeGoal"), this);
            connect(second, &QPushButton::clicked, this, openEditor);
        } else {
            first = accentButton(QStringLiteral("Review and Confirm"), QStringLiteral("reviewGoal"), this);
            connect(first, &QPushButton::clicked, this, openEditor);
            second = quietButton(QStringLiteral("Draft Again with AI"), QStringLiteral("draftGoal"), this);
            second->setEnabled(model_.hasReadyAI());
            connect(second, &QPushButton::clicked, this, draft);
        }
        layout->addLayout(buttonRow({first, second}));
        if (!model_.hasReadyAI())
            layout->addWidget(stepText(QStringLiteral("Drafting needs an AI account from step 2."), this));
    }
};

// The schedule editor of the guide when the product page's schedule tab is not available: weekday pills, the
// hour and the number of recommendations, confirmed with "Confirm Schedule".
class ScheduleEditor final : public QWidget {
public:
    ScheduleEditor(AppModel& model, const PortfolioEntry& entry, QWidget* parent) : QWidget(parent), model_(model) {
        setObjectName(QStringLiteral("scheduleEditor"));
        schedule_ = entry.schedule ? *entry.schedule : RunSchedule::suggested(entry.id());
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        auto* days = new QHBoxLayout;
        days->setSpacing(6);
        for (std::int64_t weekday = 1; weekday <= 7; ++weekday) {
            auto* pill = new PillButton(shortWeekday(weekday), this);
            pill->setObjectName(QStringLiteral("weekday-%1").arg(weekday));
            pills_.push_back(pill);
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
        for (int hour = 0; hour < 24; ++hour) hour_->addItem(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
        hour_->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(schedule_.hour, 0, 23)));
        settings->addWidget(hour_);
        settings->addSpacing(12);
        settings->addWidget(plainLabel(QStringLiteral("Up to"), kitFont(13), Palette::textSecondary(), this));
        limit_ = new QSpinBox(this);
        limit_->setObjectName(QStringLiteral("limit"));
        limit_->setRange(1, 10);
        limit_->setValue(static_cast<int>(std::clamp<std::int64_t>(schedule_.maxRecommendations, 1, 10)));
        settings->addWidget(limit_);
        settings->addWidget(plainLabel(QStringLiteral("recommendations a run"), kitFont(13), Palette::textSecondary(),
                                       this));
        settings->addStretch(1);
        stack->addLayout(settings);
        confirm_ = new KitButton(QStringLiteral("Confirm Schedule"), KitButton::Style::accent, this);
        confirm_->setObjectName(QStringLiteral("confirmSchedule"));
        connect(confirm_, &QPushButton::clicked, this, &ScheduleEditor::confirm);
        stack->addLayout(buttonRow({confirm_}));
        showDays();
    }

private:
    void toggle(std::int64_t weekday) {
        auto& days = schedule_.weekdays;
        const auto found = std::find(days.begin(), days.end(), weekday);
        if (found != days.end()) {
            if (days.size() > 1) days.erase(found);
        } else if (days.size() < 2) {
            days.push_back(weekday);
            std::sort(days.begin(), days.end());
        }
        showDays();
    }
    void showDays() {
        for (std::size_t i = 0; i < pills_.size(); ++i) {
            const auto weekday = static_cast<std::int64_t>(i + 1);
            pills_[i]->setSelected(std::find(schedule_.weekdays.begin(), schedule_.weekdays.end(), weekday) !=
                                   schedule_.weekdays.end());
        }
    }
    void confirm() {
        RunSchedule confirmed = schedule_;
        confirmed.hour = hour_->currentIndex();
        confirmed.maxRecommendations = limit_->value();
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
    // Keyed by the product: another setup product starts again from its own values.
    std::string stateKey() const override {
        const auto entry = model_.setupProduct();
        return entry ? entry->id().text() : "none";
    }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(12);
        const auto entry = model_.setupProduct();
        setVisible(entry.has_value());
        if (!entry) return;
        layout->addWidget(stepText(QStringLiteral("Pick one or two days a week. Brackenwright researches the product "
                                                  "then, and catches up if your computer was asleep."),
                                   this));
        QWidget* editor = productTabContent(ProductTab::schedule, model_, *entry, this);
        layout->addWidget(editor ? editor : new ScheduleEditor(model_, *entry, this));
    }
};

class FirstRunStep final : public SetupStepContent {
public:
    using SetupStepContent::SetupStepContent;

protected:
    std::string stateKey() const override {
        const auto entry = model_.setupProduct();
        if (!entry) return "none";
        const bool queued = std::find(model_.queuedRuns().begin(), model_.queuedRuns().end(), entry->id()) !=
                            model_.queuedRuns().end();
        return entry->id().text() + flag(queued) + flag(entry->activeRun.has_value()) + entry->nextStepText() +
               flag(entry->lastRun.has_value()) + std::to_string(entry->waitingRecommendations);
    }
    void build(QVBoxLayout* layout) override {
        layout->setSpacing(10);
        const auto entry = model_.setupProduct();
        setVisible(entry.has_value());
        if (!entry) return;
        const Uuid productID = entry->id();
        const bool queued = std::find(model_.queuedRuns().begin(), model_.queuedRuns().end(), productID) !=
                            model_.queuedRuns().end();
        if (entry->activeRun || queued) {
            QWidget* status = busyRow(entry->activeRun ? qs(entry->nextStepText()) : QStringLiteral("Waiting to start"),
                                      this);
            status->setObjectName(QStringLiteral("runStatus"));
            layout->addWidget(status);
            layout->addWidget(stepText(firstRunWaitText(), this));
            return;
        }
        if (!entry->lastRun && entry->waitingRecommendations <= 0) {
            layout->addWidget(stepText(QStringLiteral("Don't wait for the schedule. Run research now to see what "
                                                      "Brackenwright finds, then accept, park or decline each "
                                                      "recommendation."),
                                       this));
            KitButton* run = accentButton(QStringLiteral("Research Now"), QStringLiteral("researchNow"), this);
            connect(run, &QPushButton::clicked, this, [this, productID] {
                if (!model_.requireAcknowledgement()) return;
                model_.queueRun(productID, RunTrigger::manual);
            });
            layout->addLayout(buttonRow({run}));
            return;
        }
        KitButton* see = accentButton(QStringLiteral("See the Recommendations"), QStringLiteral("seeRecommendations"),
                                      this);
        connect(see, &QPushButton::clicked, this, [this, productID] { model_.setRoute(Route::product(productID)); });
        layout->addLayout(buttonRow({see}));
    }
};

// The marker: a tick in a green ring, or the number in a ring.
class StepMarker final : public QWidget {
public:
    StepMarker(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(26, 26); }
    void setState(bool done, bool next) {
        done_ = done;
        next_ = next;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (done_) {
            painter.setBrush(Palette::withOpacity(Palette::positive(), 0.18));
            painter.setPen(QPen(Palette::positive(), 1));
            painter.drawEllipse(circle);
            const QPixmap tick = symbolPixmap(QStringLiteral("checkmark"), 13, Palette::positive(), devicePixelRatioF());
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

} // namespace

std::string setupProgressLine(const SetupProgress& progress) {
    if (!progress.nextStep()) return "You're set up. Research now runs on the schedule you chose.";
    return std::to_string(progress.doneCount()) + " of " + std::to_string(SetupProgress::requiredStepCount) +
           " steps done. You can leave and come back at any point.";
}

std::optional<std::string> setupStepSummary(SetupStep step, const SetupProgress& progress,
                                            const std::optional<PortfolioEntry>& entry) {
    if (!progress.isDone(step)) return std::nullopt;
    switch (step) {
    case SetupStep::privacy: return "You've read what's sent and where it goes.";
    case SetupStep::ai: return std::nullopt;
    case SetupStep::product: return entry ? std::optional(entry->product.name) : std::nullopt;
    case SetupStep::code: {
        if (!entry) return std::nullopt;
        std::string names;
        for (const CodeLocation& location : entry->locations) {
            if (!names.empty()) names += ", ";
            names += folderName(location.path);
        }
        return names;
    }
    case SetupStep::goal:
        return entry && entry->goal ? std::optional(entry->goal->purpose) : std::nullopt;
    case SetupStep::schedule: {
        if (!entry || !entry->schedule) return std::nullopt;
        if (!entry->schedule->isEnabled) return "Paused";
        QStringList days;
        for (std::int64_t weekday : entry->schedule->weekdays) {
            const QString day = shortWeekday(weekday);
            if (!day.isEmpty()) days << day;
        }
        return "Every " + days.join(QStringLiteral(", ")).toStdString();
    }
    case SetupStep::firstRun: {
        if (!entry) return std::nullopt;
        const std::int64_t waiting = entry->waitingRecommendations;
        if (waiting >= 1)
            return std::to_string(waiting) + " recommendation" + (waiting == 1 ? "" : "s") + " waiting for you";
        return "Research has run";
    }
    }
    return std::nullopt;
}

std::string connectionStatusText(bool isEnabled, const std::optional<std::string>& availability, bool isReady) {
    if (!availability) return "Checking…";
    if (isReady && !isEnabled) return *availability + ", turned off";
    return *availability;
}

QLabel* stepText(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(13), Palette::textSecondary(), parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return label;
}

SetupStepContent::SetupStepContent(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void SetupStepContent::refresh() {
    const std::string key = stateKey();
    if (built_ && key == key_) return;
    key_ = key;
    built_ = true;
    clearLayout(layout_);
    build(layout_);
}

// ---------------------------------------------------------------------------------------------------------
// Step card

SetupStepCard::SetupStepCard(SetupStep step, SetupStepContent* content, QWidget* parent)
    : QWidget(parent), step_(step), content_(content) {
    const auto position = std::find(allCases<SetupStep>.begin(), allCases<SetupStep>.end(), step);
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
    summary_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    summary_->setMaximumHeight(2 * QFontMetrics(summary_->font()).lineSpacing() + 2);
    column->addWidget(summary_);
    blocker_ = plainLabel(QString(), kitFont(13), Palette::textTertiary(), this);
    blocker_->setObjectName(QStringLiteral("blocker"));
    blocker_->setWordWrap(true);
    column->addWidget(blocker_);
    content_->setParent(this);
    column->addWidget(content_);
    row->addLayout(column, 1);
    setAccessibleName(QStringLiteral("Step %1, %2, not done").arg(number).arg(qs(title(step))));
}

void SetupStepCard::setState(bool isDone, bool isNext, const std::optional<std::string>& blocker,
                             const std::optional<std::string>& summary) {
    if (done_ != isDone || next_ != isNext) {
        done_ = isDone;
        next_ = isNext;
        static_cast<StepMarker*>(marker_)->setState(isDone, isNext);
        update();
    }
    summary_->setText(summary ? qs(*summary) : QString());
    summary_->setVisible(summary.has_value());
    const bool blocked = blocker && !isDone;
    blocker_->setText(blocked ? qs(*blocker) : QString());
    blocker_->setVisible(blocked);
    const bool keepsContent = step_ == SetupStep::ai || step_ == SetupStep::code || step_ == SetupStep::firstRun;
    const bool showsContent = !blocked && (!isDone || keepsContent);
    if (showsContent) content_->refresh();
    content_->setVisible(showsContent && content_->layout()->count() > 0);
    const QString name = accessibleName();
    setAccessibleName(name.left(name.lastIndexOf(QStringLiteral(", "))) +
                      (isDone ? QStringLiteral(", done") : QStringLiteral(", not done")));
}

void SetupStepCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, Palette::surface());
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
    for (SetupStep step : allCases<SetupStep>) {
        SetupStepContent* content = nullptr;
        switch (step) {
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

    for (auto signal : {&AppModel::setupAcknowledgedChanged, &AppModel::connectionsChanged,
                        &AppModel::availabilityChanged, &AppModel::entriesChanged, &AppModel::draftingProductsChanged,
                        &AppModel::queuedRunsChanged, &AppModel::runsChanged}) {
        connect(&model_, signal, this, &SetupGuideView::refresh);
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) onActivated();
    });
    refresh();
    kit::startOperation(this, model_.reloadConnections());
}

void SetupGuideView::refresh() {
    const std::optional<PortfolioEntry> entry = model_.setupProduct();
    const SetupProgress progress = SetupProgress::make(model_.setupAcknowledged(), model_.hasReadyAI(), entry);
    title_->setSubtitle(qs(setupProgressLine(progress)));
    const std::optional<SetupStep> next = progress.nextStep();
    for (const auto& [step, card] : cards_) {
        card->setState(progress.isDone(step), next == step, progress.blockedReason(step),
                       setupStepSummary(step, progress, entry));
    }
    hideButton_->setVisible(next.has_value());
    doneButton_->setVisible(!next.has_value());
}

KitButton* SetupGuideView::footerButton() const { return hideButton_->isHidden() ? doneButton_ : hideButton_; }

void SetupGuideView::onActivated() {
    AppModel* model = &model_;
    kit::startOperation(model, model_.reloadConnections(), [model] {
        if (const auto entry = model->setupProduct()) kit::startOperation(model, model->refreshKnowledge(*entry));
    });
}

void registerSetupScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::setup, [](AppModel& model, const Route&, QWidget* parent) -> QWidget* {
        return new SetupGuideView(model, parent);
    });
}

} // namespace bw
