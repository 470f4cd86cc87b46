#pragma once

// The AI usage screen: one card per provider with a row per connection (state, this month's runs, tokens
// and spend, a limit it has hit), the routing section, and the most recent AI jobs. It keeps no data of its
// own; the texts are plain functions of the model's state, so they are tested on their own.

#include "app/kit/KeyedRows.h"
#include "base/Date.h"

#include <QColor>
#include <QLocale>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace bw {

class AppModel;
class RoutingSection;
enum class AIProvider;
struct AIConnection;
struct AgentJob;
struct ProviderConnections;

namespace kit {
class AdaptiveGridLayout;
class ColourDot;
class ScreenScaffold;
class TextButton;
} // namespace kit

// "<runs> run(s) · <tokens> tokens this month" over the group's connections; none when they have no runs.
std::optional<QString> cardSummary(const AppModel& model, const ProviderConnections& group,
                                   const QLocale& locale = QLocale());
// "No runs this month", or runs and tokens, with the spend of an API-key connection that cost something.
QString usageText(const AppModel& model, const AIConnection& connection, const QLocale& locale = QLocale());
// "Off", "Checking…" or the provider's own answer, and the colour of its dot.
QString statusText(const AppModel& model, const AIConnection& connection);
QColor statusColour(const AppModel& model, const AIConnection& connection);
// "Model: " and the model, or "tool's default".
QString modelLine(const AIConnection& connection);
// "At its limit, back around <time> (estimated)", when the connection has a limit in force.
std::optional<QString> limitText(const AppModel& model, const AIConnection& connection,
                                 const QLocale& locale = QLocale());
// "<job kind> · <product or Portfolio> · <connection>".
QString activityTitle(const AppModel& model, const AgentJob& job);
// "took <duration> · <just now or how long ago>", as of `now`.
QString timingText(const AgentJob& job, Date now, const QLocale& locale = QLocale());

// One connection inside a provider card.
class ConnectionRow final : public QWidget {
public:
    ConnectionRow(AppModel& model, const AIConnection& connection, QWidget* parent = nullptr);
    void setConnection(const AIConnection& connection);

private:
    AppModel& model_;
    std::string connectionID_;
    QLabel* mode_;
    kit::ColourDot* dot_;
    QLabel* status_;
    QLabel* description_;
    QLabel* modelLine_;
    QLabel* usage_;
    QWidget* limitRow_;
    QLabel* limit_;
    QLabel* note_;
};

// One provider: its name, this month's summary, "Configure", and a row per connection.
class ProviderCard final : public QWidget {
public:
    ProviderCard(AppModel& model, AIProvider provider, QWidget* parent = nullptr);
    void setGroup(const ProviderConnections& group);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QLabel* summary_;
    QVBoxLayout* rowsLayout_;
    kit::KeyedRows<ConnectionRow, AIConnection, std::string> rows_;
    std::vector<QWidget*> dividers_;
};

// One finished AI job.
class ActivityRow final : public QWidget {
public:
    ActivityRow(QWidget* parent = nullptr);
    void setJob(const AppModel& model, const AgentJob& job);
    void updateTiming(Date now);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::ColourDot* dot_;
    QLabel* title_;
    QLabel* error_;
    QLabel* timing_;
    Date startedAt_;
    Date finishedAt_;
};

class AIUsageView final : public QWidget {
public:
    explicit AIUsageView(AppModel& model, QWidget* parent = nullptr);
    ProviderCard* card(AIProvider provider) const;
    RoutingSection* routing() const { return routing_; }
    // Re-reads the timing texts of the activity rows (the 30-second tick).
    void tick();

private:
    void refreshCards();
    void refreshActivity();
    void reload();

    AppModel& model_;
    kit::ScreenScaffold* scaffold_;
    kit::AdaptiveGridLayout* grid_;
    kit::KeyedRows<ProviderCard, ProviderConnections, int> cards_;
    RoutingSection* routing_;
    QLabel* noActivity_;
    QVBoxLayout* activityLayout_;
    kit::KeyedRows<ActivityRow, AgentJob> activity_;
    QTimer* timeline_;
};

} // namespace bw
