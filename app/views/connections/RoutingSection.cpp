/*
 * Lets the user pick a routing strategy and a route per job kind, and keeps the controls in step
 * with AppModel. A choice starts an operation on the model, and the model's change signals lead
 * back to refresh, which reads the settings and routes again. When the list of connections
 * changes, loadModels asks the turned-on ones for their models in turn and files the answers in
 * models_, from which the rows fill their model pickers.
 */
#include "app/views/connections/RoutingSection.h"

#include "agents/AgentProvider.h"
#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/RoutingSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bw {

using namespace kit;

namespace {

std::optional<JobRoute> routeFor(const AppModel& model, AgentJobType jobType) {
    for (const JobRoute& route : model.jobRoutes()) {
        if (route.jobType == jobType) return route;
    }
    return std::nullopt;
}

// Replaces the picker's entries (title, value) only when they differ, then selects the value (none of the
// entries: no selection). Signals are held back: only the owner's choices save.
void setEntries(QComboBox* picker, const std::vector<std::pair<QString, QString>>& entries, const QString& value) {
    const QSignalBlocker blocker(picker);
    bool same = picker->count() == static_cast<int>(entries.size());
    for (int index = 0; same && index < picker->count(); ++index) {
        same = picker->itemText(index) == entries[index].first &&
               picker->itemData(index).toString() == entries[index].second;
    }
    if (!same) {
        picker->clear();
        for (const auto& [title, data] : entries) picker->addItem(title, data);
    }
    // findData gives -1 for a value that is not listed, such as a connection that has been turned
    // off, and index -1 clears the selection. This runs even when the entries are unchanged,
    // because the saved choice may have moved to another one.
    picker->setCurrentIndex(picker->findData(value));
}

} // namespace

JobRouteRow::JobRouteRow(AppModel& model, AgentJobType jobType, QWidget* parent)
    : QWidget(parent), appModel_(model), jobType_(jobType) {
    setObjectName(QStringLiteral("route:") + qs(std::string(storedValue(jobType))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(10);
    const QString jobTitle = qs(title(jobType));
    QLabel* name = plainLabel(jobTitle, kitFont(13), Palette::textPrimary(), this);
    name->setObjectName(QStringLiteral("title"));
    name->setWordWrap(true);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(name, 1, Qt::AlignVCenter);
    model_ = new QComboBox(this);
    model_->setObjectName(QStringLiteral("modelPicker"));
    kit::namePicker(model_, QStringLiteral("Model for ") + jobTitle);
    model_->setFixedWidth(170);
    model_->setVisible(false);
    kit::applyFieldLook(model_);
    row->addWidget(model_, 0, Qt::AlignVCenter);
    connection_ = new QComboBox(this);
    connection_->setObjectName(QStringLiteral("connectionPicker"));
    kit::namePicker(connection_, QStringLiteral("Preferred AI for ") + jobTitle);
    connection_->setFixedWidth(150);
    kit::applyFieldLook(connection_);
    row->addWidget(connection_, 0, Qt::AlignVCenter);

    connect(connection_, &QComboBox::activated, this, [this](int index) {
        const std::string value = connection_->itemData(index).toString().toStdString();
        std::optional<JobRoute> route;
        // Automatic carries no value, so the route stays unset, and jobType_ is passed separately
        // to say which job it concerns. A new connection starts without a model, since an id
        // picked from one connection's list need not exist in another's.
        if (!value.empty()) route = JobRoute{jobType_, value, ""};
        kit::startOperation(this, appModel_.setJobRoute(route, jobType_));
    });
    connect(model_, &QComboBox::activated, this, [this](int index) {
        // The route is read again at the moment of the pick, so the model is saved with the
        // connection now in force. Without a route there is no connection to attach it to.
        const std::optional<JobRoute> route = routeFor(appModel_, jobType_);
        if (!route) return;
        const JobRoute chosen{jobType_, route->connectionID, model_->itemData(index).toString().toStdString()};
        kit::startOperation(this, appModel_.setJobRoute(chosen, jobType_));
    });
}

void JobRouteRow::refresh(const std::map<std::string, std::vector<ModelOption>>& models) {
    const std::optional<JobRoute> route = routeFor(appModel_, jobType_);
    std::vector<std::pair<QString, QString>> connections{{QStringLiteral("Automatic"), QString()}};
    for (const AIConnection& connection : appModel_.connections()) {
        if (connection.isEnabled) connections.emplace_back(qs(connection.key().subtitle()), qs(connection.id));
    }
    setEntries(connection_, connections, route ? qs(route->connectionID) : QString());

    // The end iterator stands for both no route and no list yet. showsModels is thus true only
    // with a route, which lets the block below read route->model unchecked.
    const auto listed = route ? models.find(route->connectionID) : models.end();
    const bool showsModels = listed != models.end() && !listed->second.empty();
    if (showsModels) {
        std::vector<std::pair<QString, QString>> entries{{QStringLiteral("Its usual model"), QString()}};
        const bool known = std::any_of(listed->second.begin(), listed->second.end(),
                                       [&](const ModelOption& option) { return option.id == route->model; });
        // A saved model the list does not name gets an entry under its bare id, so the choice
        // stays visible. With m9 saved and a list of m1 and m2, the picker holds the usual model,
        // m9, m1 and m2, with m9 selected.
        if (!route->model.empty() && !known) entries.emplace_back(qs(route->model), qs(route->model));
        for (const ModelOption& option : listed->second) entries.emplace_back(qs(option.name), qs(option.id));
        setEntries(model_, entries, qs(route->model));
    }
    // A hidden picker may keep old entries; they are brought up to date above before it is shown
    // again.
    model_->setVisible(showsModels);
}

// ---------------------------------------------------------------------------------------------------------

RoutingSection::RoutingSection(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("routing"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(new MonoLabel(QStringLiteral("Sharing work between connections"), this));

    auto* pills = new QWidget(this);
    auto* flow = new FlowLayout(6, 6, pills);
    flow->setContentsMargins(0, 0, 0, 0);
    for (RoutingStrategy strategy : allCases<RoutingStrategy>) {
        auto* pill = new PillButton(qs(title(strategy)), pills);
        pill->setObjectName(QStringLiteral("strategy:") + qs(std::string(storedValue(strategy))));
        flow->addWidget(pill);
        // pills_ keeps the order of allCases, which refresh counts on when it matches a pill to
        // its strategy by index.
        pills_.push_back(pill);
        connect(pill, &QAbstractButton::clicked, this,
                [this, strategy] { kit::startOperation(this, model_.setRoutingStrategy(strategy)); });
    }
    stack->addWidget(pills);

    description_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    description_->setObjectName(QStringLiteral("strategyDescription"));
    description_->setWordWrap(true);
    stack->addWidget(description_);
    QLabel* note = plainLabel(QStringLiteral("When a connection reaches a limit, work moves to the next one you've "
                                             "turned on. Scheduled runs wait if they're all at their limits."),
                              kitFont(12), Palette::textTertiary(), this);
    note->setWordWrap(true);
    stack->addWidget(note);

    card_ = new Card(this);
    card_->setObjectName(QStringLiteral("routes"));
    auto* rows = new QVBoxLayout(card_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (AgentJobType jobType : allCases<AgentJobType>) {
        auto* row = new JobRouteRow(model_, jobType, card_);
        rows->addWidget(row);
        rows_.push_back(row);
        if (jobType != allCases<AgentJobType>.back()) rows->addWidget(new Divider(card_));
    }
    stack->addWidget(card_);

    connect(&model_, &AppModel::routingSettingsChanged, this, &RoutingSection::refresh);
    connect(&model_, &AppModel::jobRoutesChanged, this, &RoutingSection::refresh);
    connect(&model_, &AppModel::connectionsChanged, this, &RoutingSection::connectionsChanged);
    refresh();
    connectionsChanged();
}

// Defined here because the header only declares ModelOption, and destroying models_ needs the full
// type.
RoutingSection::~RoutingSection() = default;

// Uses the enum's numeric value as the position in rows_, so the values must run from zero in the
// order of allCases. A value past the end gives null.
JobRouteRow* RoutingSection::row(AgentJobType jobType) const {
    const auto index = static_cast<std::size_t>(jobType);
    return index < rows_.size() ? rows_[index] : nullptr;
}

void RoutingSection::refresh() {
    const RoutingStrategy strategy = model_.routingSettings().strategy;
    for (std::size_t index = 0; index < pills_.size(); ++index) {
        pills_[index]->setSelected(allCases<RoutingStrategy>[index] == strategy);
    }
    const QString description = qs(detail(strategy));
    if (description_->text() != description) description_->setText(description);
    for (JobRouteRow* row : rows_) row->refresh(models_);
}

void RoutingSection::connectionsChanged() {
    // Runs even when the ids are the same, since turning a connection on or off changes what the
    // pickers list.
    refresh();
    std::vector<std::string> ids;
    for (const AIConnection& connection : model_.connections()) ids.push_back(connection.id);
    // generation_ is zero until the first pass, so that pass starts even when there are no
    // connections and both id lists are empty.
    if (ids == loadedFor_ && generation_ > 0) return;
    // A new set of connections: the earlier pass stops where it is and a new one asks each turned-on one.
    loadedFor_ = ids;
    ++generation_;
    // The pass walks its own fixed copy of the connections, shared by its callbacks, so an index
    // keeps its meaning if the model's list changes meanwhile.
    loadModels(generation_, std::make_shared<const std::vector<AIConnection>>(model_.connections()), 0);
}

// Asks one connection at a time: the callback files the answer and calls this again from the next
// index. For off, on, off, on, the first call skips to index 1, the second starts at 2 and skips
// to 3, and the third gets 4 and ends the pass.
void RoutingSection::loadModels(unsigned generation, std::shared_ptr<const std::vector<AIConnection>> connections,
                                std::size_t index) {
    while (index < connections->size() && !(*connections)[index].isEnabled) ++index;
    if (index >= connections->size()) return;
    const AIConnection& connection = (*connections)[index];
    const std::string id = connection.id;
    kit::startOperation(this, model_.connectionModels(connection),
                        [this, generation, connections, index, id](std::vector<ModelOption> listed) {
                            // Checked before anything is stored: an answer for an earlier pass is
                            // dropped, and that pass asks no further connection.
                            if (generation != generation_) return;
                            models_[id] = std::move(listed);
                            for (JobRouteRow* row : rows_) row->refresh(models_);
                            loadModels(generation, connections, index + 1);
                        });
}

} // namespace bw
