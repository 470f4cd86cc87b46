/*
 * Shows the AI connections grouped by provider with this month's usage, a routing section, and a
 * list of recent jobs. The free functions at the top turn the model's state into text and colours,
 * and the widgets below put the results into labels. Model signals call refreshCards or
 * refreshActivity: the first passes groups to ProviderCard::setGroup and on to
 * ConnectionRow::setConnection, the second passes jobs to ActivityRow::setJob. Rows look up usage,
 * availability and limits in the model by connection id, so a change in one of those needs a
 * refresh even when the connection itself is the same. A timer rewrites the activity timings
 * between refreshes.
 */
#include "app/views/connections/AIUsageView.h"

#include "agents/AgentProvider.h"
#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/connections/RoutingSection.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/PortfolioEntry.h"
#include "core/RoutingSettings.h"
#include "core/UsageLedger.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>

namespace bw {

using namespace kit;

namespace {

const QString middleDot = QStringLiteral(" \u00B7 ");

// The run count goes through QString::number, so 1200 gives "1200 runs" with no group separator;
// only the token count is given the locale. Zero takes the plural, "0 runs", but both callers
// handle that case before they get here.
QString runsAndTokens(std::int64_t runs, std::int64_t tokens, const QLocale& locale) {
    return QString::number(runs) + (runs == 1 ? QStringLiteral(" run") : QStringLiteral(" runs")) + middleDot +
           compactNumber(tokens, locale) + QStringLiteral(" tokens this month");
}

QFont smallMono() { return kitFont(11.5, QFont::Normal, FontStyle::mono); }

// The Preferred policy lets a layout make the label narrower than its text on one line, and the
// text then wraps.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

// The fill covers the whole rectangle, but a 1-pixel pen is centred on its path, so half of the
// outline would fall outside the widget and be clipped. The outline's rectangle is therefore inset
// by 0.5 on each side, and its radius drops from 10 to 9.5 so that both curves keep the same
// centre.
void paintCard(QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surface());
    painter.drawRoundedRect(QRectF(widget->rect()), 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::hairline(), 1));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

} // namespace

// Adds up the group's usage, counting input and output tokens together. A connection with no usage
// entry adds nothing: entries of 3 runs and 1 run beside a connection without one give "4 runs".
// The result is empty when there are no runs, even if tokens were recorded, and setGroup then
// hides the summary.
std::optional<QString> cardSummary(const AppModel& model, const ProviderConnections& group, const QLocale& locale) {
    std::int64_t runs = 0;
    std::int64_t tokens = 0;
    for (const AIConnection& connection : group.connections) {
        const auto found = model.usage().find(connection.id);
        if (found == model.usage().end()) continue;
        runs += found->second.runs;
        tokens += found->second.inputTokens + found->second.outputTokens;
    }
    if (runs == 0) return std::nullopt;
    return runsAndTokens(runs, tokens, locale);
}

// A missing entry and a count of zero read the same. The cost is added just for API key
// connections and just when it is above zero, so a plan connection shows no amount even if its
// usage carries one.
QString usageText(const AppModel& model, const AIConnection& connection, const QLocale& locale) {
    const auto found = model.usage().find(connection.id);
    if (found == model.usage().end() || found->second.runs <= 0) return QStringLiteral("No runs this month");
    const UsageSummary& usage = found->second;
    QString text = runsAndTokens(usage.runs, usage.inputTokens + usage.outputTokens, locale);
    if (connection.mode == ConnectionMode::apiKey && usage.costUSD > 0)
        text += middleDot + dollars(usage.costUSD, locale);
    return text;
}

// The switch is tested first, so a connection that is turned off reads "Off" even while the model
// still holds an availability for it. An enabled connection reads "Checking…" for as long as the
// model has no entry under its id.
QString statusText(const AppModel& model, const AIConnection& connection) {
    if (!connection.isEnabled) return QStringLiteral("Off");
    const auto found = model.availability().find(connection.id);
    if (found == model.availability().end()) return QStringLiteral("Checking\u2026");
    return qs(found->second.text);
}

// Tests the same conditions in the same order as statusText, so that the dot and the words beside
// it agree; change the two together. Off and still checking share the neutral colour, and an entry
// that is not ready gets the attention colour.
QColor statusColour(const AppModel& model, const AIConnection& connection) {
    if (!connection.isEnabled) return Palette::textTertiary();
    const auto found = model.availability().find(connection.id);
    if (found == model.availability().end()) return Palette::textTertiary();
    return found->second.isReady() ? Palette::positive() : Palette::attention();
}

QString modelLine(const AIConnection& connection) {
    return QStringLiteral("Model: ") +
           (connection.model.empty() ? QStringLiteral("tool's default") : qs(connection.model));
}

// An empty result means that no limit is active, and setConnection uses it to hide the whole row,
// button included.
std::optional<QString> limitText(const AppModel& model, const AIConnection& connection, const QLocale& locale) {
    const std::optional<ConnectionLimit> limit = model.activeLimit(connection.id);
    if (!limit) return std::nullopt;
    return QStringLiteral("At its limit, back around ") +
           shortTime(limit->availableAfter, model.services().calendar, locale) + QStringLiteral(" (estimated)");
}

// A job can outlive what it refers to, so each lookup has a fallback. No product id gives
// "Portfolio", an id that is not among the entries gives "Deleted product", and an unknown
// connection is shown by its raw id. Because names are looked up on each call, the titles have to
// be set again when entries or connections change.
QString activityTitle(const AppModel& model, const AgentJob& job) {
    QString product = QStringLiteral("Portfolio");
    if (job.productID) {
        const auto& entries = model.entries();
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const PortfolioEntry& entry) {
            return entry.product.id == *job.productID;
        });
        product = found == entries.end() ? QStringLiteral("Deleted product") : qs(found->product.name);
    }
    const auto& connections = model.connections();
    const auto connection = std::find_if(connections.begin(), connections.end(),
                                         [&](const AIConnection& c) { return c.id == job.connectionID; });
    const QString via = connection == connections.end() ? qs(job.connectionID) : qs(connection->key().subtitle());
    return qs(title(job.type)) + middleDot + product + middleDot + via;
}

QString timingText(const AgentJob& job, Date now, const QLocale& locale) {
    using namespace std::chrono;
    // duration_cast drops the fraction, so 75.9 seconds counts as 75 and 0.4 as 0. The lower bound
    // of 1 keeps a very quick job from reading as zero seconds, and also covers a finish time
    // earlier than the start.
    const auto took = std::max<std::int64_t>(1, duration_cast<seconds>(job.finishedAt - job.startedAt).count());
    // 59 seconds after the finish still reads "just now", and from 60 on relativeTime takes over.
    // A finish time later than now gives a negative difference and so reads "just now" as well.
    const QString when =
        now - job.finishedAt < seconds(60) ? QStringLiteral("just now") : relativeTime(job.finishedAt, now, locale);
    return QStringLiteral("took ") + minutesAndSeconds(took, locale) + middleDot + when;
}

// ---------------------------------------------------------------------------------------------------------

ConnectionRow::ConnectionRow(AppModel& model, const AIConnection& connection, QWidget* parent)
    : QWidget(parent), model_(model), connectionID_(connection.id) {
    setObjectName(QStringLiteral("connection:") + qs(connection.id));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(7);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    mode_ = plainLabel(QString(), kitFont(13, QFont::DemiBold), Palette::textPrimary(), this);
    mode_->setObjectName(QStringLiteral("mode"));
    head->addWidget(mode_, 0, Qt::AlignVCenter);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    dot_ = new ColourDot(Palette::textTertiary(), this);
    status_ = new ElidedLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    status_->setObjectName(QStringLiteral("status"));
    status->addWidget(dot_, 0, Qt::AlignVCenter);
    status->addWidget(status_, 1, Qt::AlignVCenter);
    head->addLayout(status, 1);
    stack->addLayout(head);

    description_ = wrappingLabel(QString(), kitFont(13), Palette::textTertiary(), this);
    description_->setObjectName(QStringLiteral("description"));
    stack->addWidget(description_);
    modelLine_ = wrappingLabel(QString(), smallMono(), Palette::textSecondary(), this);
    modelLine_->setObjectName(QStringLiteral("model"));
    stack->addWidget(modelLine_);
    usage_ = wrappingLabel(QString(), smallMono(), Palette::textTertiary(), this);
    usage_->setObjectName(QStringLiteral("usage"));
    stack->addWidget(usage_);

    // The limit text and its button share one widget, so a single setVisible call shows or hides
    // both.
    limitRow_ = new QWidget(this);
    auto* limit = new QHBoxLayout(limitRow_);
    limit->setContentsMargins(0, 0, 0, 0);
    limit->setSpacing(8);
    limit_ = wrappingLabel(QString(), kitFont(13), Palette::attention(), limitRow_);
    limit_->setObjectName(QStringLiteral("limit"));
    auto* tryNow = new TextButton(QStringLiteral("Try Now"), QString(), kitFont(13, QFont::Medium),
                                  Palette::accentLight(), limitRow_);
    tryNow->setObjectName(QStringLiteral("tryNow"));
    limit->addWidget(limit_, 1);
    limit->addWidget(tryNow, 0, Qt::AlignVCenter);
    stack->addWidget(limitRow_);
    // The click sends the id kept by the row. Nothing is redrawn here: the row changes when
    // setConnection next runs.
    connect(tryNow, &QAbstractButton::clicked, this,
            [this] { kit::startOperation(this, model_.clearConnectionLimit(connectionID_)); });

    note_ = wrappingLabel(QString(), kitFont(12.5), Palette::attention(), this);
    note_->setObjectName(QStringLiteral("note"));
    stack->addWidget(note_);
    // This has to come last, since it writes to the labels and rows created above.
    setConnection(connection);
}

// Used by the constructor for the first fill and by ProviderCard's rows_ for later updates. The
// connection gives the mode, description and model name, while status, usage and limit are read
// from the model at the time of the call.
void ConnectionRow::setConnection(const AIConnection& connection) {
    setTextIfChanged(mode_,
                     connection.mode == ConnectionMode::apiKey ? QStringLiteral("API key") : QStringLiteral("Plan"));
    dot_->setColour(statusColour(model_, connection));
    setTextIfChanged(status_, statusText(model_, connection));
    // Taken from the label after its text is set, so the tooltip matches the current status.
    status_->setToolTip(status_->text());
    setTextIfChanged(description_, qs(connection.key().accountDescription()));
    setTextIfChanged(modelLine_, modelLine(connection));
    setTextIfChanged(usage_, usageText(model_, connection));
    const std::optional<QString> limit = limitText(model_, connection);
    // Without a limit the old text stays in the label and the row is merely hidden, so the row's
    // visibility, not the label's text, tells whether a limit is active. The note below works the
    // same way.
    if (limit) setTextIfChanged(limit_, *limit);
    limitRow_->setVisible(limit.has_value());
    const std::optional<std::string> note = ProviderPolicy::providerNote(connection.key());
    if (note) setTextIfChanged(note_, qs(*note));
    note_->setVisible(note.has_value());
}

// ---------------------------------------------------------------------------------------------------------

ProviderCard::ProviderCard(AppModel& model, AIProvider provider, QWidget* parent)
    : QWidget(parent), model_(model),
      rows_([](const AIConnection& connection) { return connection.id; },
            [this](const AIConnection& connection) { return new ConnectionRow(model_, connection, this); },
            [](ConnectionRow& row, const AIConnection& connection) { row.setConnection(connection); }) {
    setObjectName(QStringLiteral("provider:") + qs(std::string(storedValue(provider))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(0);
    QLabel* name = plainLabel(qs(displayName(provider)), kitFont(15, QFont::DemiBold), Palette::textPrimary(), this);
    name->setObjectName(QStringLiteral("name"));
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(name, 0, Qt::AlignBaseline);
    header->addSpacing(8);
    header->addStretch(1);
    summary_ = new ElidedLabel(QString(), smallMono(), Palette::textTertiary(), this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // While visible, the summary has a stretch factor of 100 against the spacer's 1, so it gets
    // nearly all the spare width. When setGroup hides it, the spacer takes that width alone and
    // still keeps Configure at the right edge.
    header->addWidget(summary_, 100, Qt::AlignVCenter);
    header->addSpacing(8);
    auto* configure = new TextButton(QStringLiteral("Configure"), QString(), kitFont(13, QFont::Medium),
                                     Palette::accentLight(), this);
    configure->setObjectName(QStringLiteral("configure"));
    // The visible text is the same on each card, so the provider's name is added for screen
    // readers to tell the buttons apart.
    configure->setAccessibleName(QStringLiteral("Configure ") + name->text());
    header->addWidget(configure, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    stack->addLayout(rowsLayout_);

    // Captures the provider and not a group, and groups the model's connections again at the
    // click, so the editor opens with the current ones. If the provider no longer has a group, the
    // click does nothing.
    connect(configure, &QAbstractButton::clicked, this, [this, provider] {
        for (const ProviderConnections& group : AIConnection::groupedByProvider(model_.connections())) {
            if (group.provider == provider) model_.setEditor(Editor::provider(group));
        }
    });
}

// The name and the Configure button were set for one provider in the constructor, so the group
// must belong to that same provider. AIUsageView keys its cards by provider, which keeps this
// true.
void ProviderCard::setGroup(const ProviderConnections& group) {
    const std::optional<QString> summary = cardSummary(model_, group);
    setTextIfChanged(summary_, summary.value_or(QString()));
    summary_->setToolTip(summary_->text());
    summary_->setVisible(summary.has_value());

    // The rows share rowsLayout_ with the dividers, so the loop below does the placing. There is
    // one divider per row, the first one parting the header from the first row.
    const std::vector<ConnectionRow*>& rows = rows_.update(group.connections);
    while (dividers_.size() < rows.size()) dividers_.push_back(new Divider(this));
    // Deleting a widget also takes it out of its layout and its parent, so no separate removal is
    // needed.
    while (dividers_.size() > rows.size()) {
        delete dividers_.back();
        dividers_.pop_back();
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Moved into place: taken out first, so a widget is never in the layout twice.
        rowsLayout_->removeWidget(dividers_[index]);
        rowsLayout_->removeWidget(rows[index]);
        // Divider i goes to position 2i and its row to 2i + 1, so two rows give divider, row,
        // divider, row at 0 to 3. Going upwards matters: once a pass is done, the positions up to
        // 2i + 1 are final, and the next insert index is never past the end of the layout.
        rowsLayout_->insertWidget(static_cast<int>(2 * index), dividers_[index]);
        rowsLayout_->insertWidget(static_cast<int>(2 * index + 1), rows[index]);
    }
}

void ProviderCard::paintEvent(QPaintEvent*) { paintCard(this); }

// ---------------------------------------------------------------------------------------------------------

ActivityRow::ActivityRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("activity"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    dot_ = new ColourDot(Palette::positive(), this);
    // The dot sits on the title's first line.
    auto* dotColumn = new QVBoxLayout;
    // The offset is worked out from the title's font, so an ascent of 13 gives a top margin of 6.
    // If the font of title_ changes below, change it here too, or the dot leaves the first line.
    dotColumn->setContentsMargins(0, QFontMetrics(kitFont(13, QFont::Medium)).ascent() - 7, 0, 0);
    dotColumn->addWidget(dot_);
    // Takes up the extra height when the title or error wraps, so the dot stays at the top.
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = wrappingLabel(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), this);
    title_->setObjectName(QStringLiteral("title"));
    error_ = wrappingLabel(QString(), kitFont(12.5), Palette::textSecondary(), this);
    error_->setObjectName(QStringLiteral("error"));
    // Lets the user select an error message and copy it.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title_);
    texts->addWidget(error_);
    row->addLayout(texts, 1);
    timing_ = plainLabel(QString(), smallMono(), Palette::textTertiary(), this);
    timing_->setObjectName(QStringLiteral("timing"));
    row->addWidget(timing_, 0, Qt::AlignTop);
}

// Keeps the two times so that updateTiming can run later without the job. A failed job gets the
// danger colour; any other status is shown as succeeded. The accessible name says in words what
// the dot says by colour.
void ActivityRow::setJob(const AppModel& model, const AgentJob& job) {
    dot_->setColour(job.status == AgentJobStatus::failed ? Palette::danger() : Palette::positive());
    dot_->setAccessibleName(job.status == AgentJobStatus::failed ? QStringLiteral("Failed")
                                                                 : QStringLiteral("Succeeded"));
    setTextIfChanged(title_, activityTitle(model, job));
    if (job.errorMessage) setTextIfChanged(error_, qs(*job.errorMessage));
    error_->setVisible(job.errorMessage.has_value());
    startedAt_ = job.startedAt;
    finishedAt_ = job.finishedAt;
    updateTiming(model.now());
}

// timingText reads just the start and finish times, so a job holding nothing else is enough. If
// timingText comes to use another field, that field must be stored and filled in here as well.
void ActivityRow::updateTiming(Date now) {
    AgentJob timed;
    timed.startedAt = startedAt_;
    timed.finishedAt = finishedAt_;
    setTextIfChanged(timing_, timingText(timed, now));
}

void ActivityRow::paintEvent(QPaintEvent*) { paintCard(this); }

// ---------------------------------------------------------------------------------------------------------

AIUsageView::AIUsageView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      cards_([](const ProviderConnections& group) { return static_cast<int>(group.provider); },
             [this](const ProviderConnections& group) {
                 // This runs when refreshCards first needs a card, not when the lambda is made;
                 // grid_ is not set yet at that point in the constructor. The parent is the widget
                 // that holds the grid, and activity rows find theirs in the same way through
                 // noActivity_.
                 return new ProviderCard(model_, group.provider, grid_->parentWidget());
             },
             [](ProviderCard& card, const ProviderConnections& group) { card.setGroup(group); }),
      activity_([](const AgentJob& job) { return job.id; },
                [this](const AgentJob&) { return new ActivityRow(noActivity_->parentWidget()); },
                [this](ActivityRow& row, const AgentJob& job) { row.setJob(model_, job); }) {
    setObjectName(QStringLiteral("aiUsage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new ScreenScaffold(this);
    outer->addWidget(scaffold_);
    QVBoxLayout* content = scaffold_->contentLayout();
    content->setSpacing(22);

    content->addWidget(new ScreenTitle(
        QStringLiteral("AI Usage"),
        QStringLiteral("Your own accounts, plans first. API keys are used only if you turn them on."), this));

    auto* cards = new QWidget(this);
    cards->setObjectName(QStringLiteral("providerCards"));
    grid_ = new AdaptiveGridLayout(380, 10, false, cards);
    grid_->setContentsMargins(0, 0, 0, 0);
    content->addWidget(cards);

    routing_ = new RoutingSection(model_, this);
    content->addWidget(routing_);

    auto* activity = new QWidget(this);
    auto* activityStack = new QVBoxLayout(activity);
    activityStack->setContentsMargins(0, 0, 0, 0);
    activityStack->setSpacing(10);
    activityStack->addWidget(new MonoLabel(QStringLiteral("Recent activity"), activity));
    noActivity_ =
        plainLabel(QStringLiteral("AI work will be listed here."), kitFont(13), Palette::textTertiary(), activity);
    noActivity_->setObjectName(QStringLiteral("noActivity"));
    activityStack->addWidget(noActivity_);
    activityLayout_ = new QVBoxLayout;
    activityLayout_->setContentsMargins(0, 0, 0, 0);
    activityLayout_->setSpacing(10);
    activityStack->addLayout(activityLayout_);
    content->addWidget(activity);

    // A card draws on all four of these, and each change goes through the same full refresh.
    for (auto signal : {&AppModel::connectionsChanged, &AppModel::availabilityChanged, &AppModel::usageChanged,
                        &AppModel::limitsChanged}) {
        connect(&model_, signal, this, &AIUsageView::refreshCards);
    }
    // Job titles contain product and connection names, so changes to entries and connections
    // matter here as well as new jobs. connectionsChanged is in both lists and refreshes both
    // halves of the screen.
    for (auto signal : {&AppModel::recentJobsChanged, &AppModel::entriesChanged, &AppModel::connectionsChanged}) {
        connect(&model_, signal, this, &AIUsageView::refreshActivity);
    }
    // Coming back to the application reloads the connections, so that changes made while it was in
    // the background show up. Other state changes are ignored.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) reload();
    });
    // Relative times grow old without any model signal, so they are rewritten every 30 seconds.
    // The text can lag by that much: a job that finished 59 seconds before one tick still reads
    // "just now" until the next, at 89 seconds.
    timeline_ = new QTimer(this);
    timeline_->setInterval(30'000);
    connect(timeline_, &QTimer::timeout, this, &AIUsageView::tick);
    timeline_->start();

    // Both refreshes show what the model already holds, before the reload is started. They must
    // follow the creation of the layouts and noActivity_, which they and their row factories use.
    refreshCards();
    refreshActivity();
    reload();
}

// The cast must match the key function given to cards_ in the constructor, or the lookup misses.
ProviderCard* AIUsageView::card(AIProvider provider) const { return cards_.find(static_cast<int>(provider)); }

void AIUsageView::reload() { kit::startOperation(this, model_.reloadConnections()); }

// Reads the clock once so that all rows are measured from the same moment, and changes nothing but
// their timing text. The static_cast is unchecked, so activityLayout_ must hold no widgets other
// than ActivityRow; items without a widget are skipped.
void AIUsageView::tick() {
    const Date now = model_.now();
    for (int index = 0; index < activityLayout_->count(); ++index) {
        if (auto* row = static_cast<ActivityRow*>(activityLayout_->itemAt(index)->widget())) row->updateTiming(now);
    }
}

// Groups the connections anew on each call, and cards_ tells the groups apart by provider.
void AIUsageView::refreshCards() { cards_.show(AIConnection::groupedByProvider(model_.connections()), grid_); }

// The empty message and the list are set from the same jobs, so they cannot disagree. noActivity_
// sits in the outer stack, outside activityLayout_, because tick treats the widgets in that layout
// as activity rows.
void AIUsageView::refreshActivity() {
    const std::vector<AgentJob>& jobs = model_.recentJobs();
    noActivity_->setVisible(jobs.empty());
    activity_.show(jobs, activityLayout_);
}

} // namespace bw
