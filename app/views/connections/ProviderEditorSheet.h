#pragma once

// The sheet that edits every connection of one AI provider at once: a block per connection (turned on or
// off, API key, model, budget and prices or the tool's location, a connection test), each bound to a draft
// the sheet owns. Nothing is stored until "Save"; the test and "Remove Saved Key" act at once.

#include "agents/AgentProvider.h"
#include "agents/ConnectionTester.h"
#include "core/AIConnection.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QComboBox;
class QLocale;
class QFormLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;

namespace kit {
class KitButton;
class Spinner;
class TextButton;
class Toggle;
} // namespace kit

// The model choice that means the owner types the model's name.
inline constexpr const char* otherModelChoice = "__other__";

// The editable state of one connection in the sheet.
struct ConnectionDraft {
    AIConnection connection;
    std::string apiKey;  // typed here; empty leaves the saved key in place
    bool hasKey = false; // a key for the provider is in the keyring
    std::vector<ModelOption> models;
    bool modelsLoading = true; // the provider has not been asked for its list yet
    std::string selection;     // a listed model's id, empty (the tool's default) or otherModelChoice

    // The connection with the chosen or typed model, trimmed of white space and line breaks.
    AIConnection resolvedConnection() const;
    // A plan can always be tested; an API key when one is saved or one is typed (spaces and tabs aside).
    bool canTest() const;
};

// The time limit of each check of a connection test, in seconds.
struct ConnectionTestLimits {
    double plan = 180;
    double apiKey = 90;
};

// What a budget or price field holds: a number of 0 or more, nothing (an empty field), or text it refuses, with
// the sentence shown by the field that says why.
struct AmountEntry {
    std::optional<double> value;
    QString problem; // empty when the text is taken
};
AmountEntry readAmount(const QString& text, const QLocale& locale);

// The block of one connection: its section header, rows, footer caption and connection test.
class ConnectionSettings final : public QWidget {
public:
    ConnectionSettings(AppModel& model, ConnectionDraft& draft, ConnectionTestLimits limits, QWidget* parent = nullptr);
    ~ConnectionSettings() override;

    // Shows the draft as it stands (after the sheet changed it).
    void refresh();
    void runTest();
    void removeSavedKey();
    bool isTesting() const { return isTesting_; }
    const std::vector<ConnectionCheck>& checks() const { return checks_; }
    const std::optional<std::string>& current() const { return current_; }
    // The first budget or price field whose text is refused; none when every one is taken.
    QLineEdit* refusedNumberField() const;

private:
    void showChecks();
    void numberEdited(QLineEdit* field, QLabel* problem, std::optional<double> AIConnection::*value);

    AppModel& model_;
    ConnectionDraft& draft_;
    ConnectionTestLimits limits_;
    std::vector<ConnectionCheck> checks_;
    bool isTesting_ = false;
    std::optional<std::string> current_;
    std::stop_source stop_;

    QFormLayout* form_;
    kit::Toggle* enabled_;
    QLineEdit* key_ = nullptr;
    kit::TextButton* removeKey_ = nullptr;
    QWidget* modelLoading_;
    QComboBox* modelPicker_;
    QLineEdit* modelName_;
    QLabel* claudeCaption_;
    QLineEdit* modelField_;
    QLabel* saveKeyCaption_;
    QLineEdit* budget_ = nullptr;
    QLineEdit* inputPrice_ = nullptr;
    QLineEdit* outputPrice_ = nullptr;
    QLineEdit* program_ = nullptr;
    // The number fields whose text is refused.
    std::vector<QLineEdit*> refused_;
    kit::KitButton* test_;
    QVBoxLayout* checkRows_;
    QWidget* currentRow_;
    QLabel* currentLabel_;
};

class ProviderEditorSheet final : public QDialog {
public:
    ProviderEditorSheet(AppModel& model, const ProviderConnections& group, QWidget* parent = nullptr,
                        ConnectionTestLimits limits = {});

    const std::vector<ConnectionDraft>& drafts() const { return drafts_; }
    ConnectionSettings* block(std::size_t index) const { return blocks_.at(index); }
    bool isSaving() const { return isSaving_; }
    void save();

private:
    void loadModels(std::size_t index);
    QScrollArea* scroll_ = nullptr;
    using SavePairs = std::vector<std::pair<AIConnection, std::string>>;
    void saveNext(std::shared_ptr<const SavePairs> pairs, std::size_t index, bool allSaved);

    AppModel& model_;
    // Made once; the blocks keep references into it.
    std::vector<ConnectionDraft> drafts_;
    std::vector<ConnectionSettings*> blocks_;
    kit::KitButton* save_;
    bool isSaving_ = false;
};

} // namespace bw
