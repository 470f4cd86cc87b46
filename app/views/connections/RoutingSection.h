#pragma once

// The part of the AI usage screen that decides how AI work is shared between the connections: the routing
// strategy for all work, and per job kind an optional preferred connection and model. Every choice is saved
// at once through the model; the controls follow the model's reloaded state.

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace bw {

class AppModel;
enum class AgentJobType;
struct AIConnection;
struct ModelOption;

namespace kit {
class PillButton;
}

// One job kind's row: its title, the model picker (when the preferred connection's models are known) and
// the preferred-connection picker.
class JobRouteRow final : public QWidget {
public:
    JobRouteRow(AppModel& model, AgentJobType jobType, QWidget* parent = nullptr);
    // Shows the saved route and the known model lists.
    void refresh(const std::map<std::string, std::vector<ModelOption>>& models);
    QComboBox* connectionPicker() const { return connection_; }
    QComboBox* modelPicker() const { return model_; }

private:
    AppModel& appModel_;
    AgentJobType jobType_;
    QComboBox* model_;
    QComboBox* connection_;
};

class RoutingSection final : public QWidget {
public:
    explicit RoutingSection(AppModel& model, QWidget* parent = nullptr);
    ~RoutingSection() override;
    JobRouteRow* row(AgentJobType jobType) const;
    const std::vector<kit::PillButton*>& pills() const { return pills_; }
    QLabel* description() const { return description_; }
    // The model lists asked of the turned-on connections so far, by connection id.
    const std::map<std::string, std::vector<ModelOption>>& models() const { return models_; }

private:
    void refresh();
    void connectionsChanged();
    void loadModels(unsigned generation, std::shared_ptr<const std::vector<AIConnection>> connections,
                    std::size_t index);

    AppModel& model_;
    std::vector<kit::PillButton*> pills_;
    QLabel* description_;
    QWidget* card_;
    std::vector<JobRouteRow*> rows_;
    std::map<std::string, std::vector<ModelOption>> models_;
    std::vector<std::string> loadedFor_;
    unsigned generation_ = 0;
};

} // namespace bw
