#pragma once

// A fresh look at a parked idea: the button that asks the AI connection for one (a spinner and "Taking a
// fresh look" while the model re-explores the recommendation, wherever that was started) and the box with
// the latest verdict, what changed, the assessment and its sources.

#include "app/kit/Panels.h"
#include "base/Uuid.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace bw {

class AppModel;
class SourceLinks;
enum class ReExplorationVerdict;
struct ReExploration;
struct Recommendation;

namespace kit {
class KitButton;
class Spinner;
} // namespace kit

// "Stronger than when parked", "About the same", "No longer relevant", and their colours.
QString reExplorationVerdictText(ReExplorationVerdict verdict);
QColor reExplorationVerdictColour(ReExplorationVerdict verdict);

class ReExploreButton final : public QWidget {
public:
    ReExploreButton(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~ReExploreButton() override;
    void setRecommendation(const Recommendation& recommendation);
    // True while the model re-explores the recommendation: the progress row shows in place of the button.
    bool isRunning() const;
    kit::KitButton* button() const { return button_; }

private:
    void refresh();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    kit::KitButton* button_;
    QWidget* progress_;
};

class ReExplorationResult final : public kit::RoundedPanel {
public:
    // `subject`: the title of the recommendation re-explored, which the source links' names say.
    ReExplorationResult(const ReExploration& result, const QString& subject, QWidget* parent = nullptr);
    ~ReExplorationResult() override;
    void setResult(const ReExploration& result, const QString& subject);
    const ReExploration& result() const { return *result_; }
    QString verdictText() const;

private:
    std::unique_ptr<ReExploration> result_;
    QLabel* verdict_;
    QLabel* date_;
    QLabel* whatChanged_;
    QLabel* assessment_;
    SourceLinks* sources_;
};

// The re-exploration box of a recommendation kept in step with the model: shows the newest result, or
// nothing (hidden) while there is none.
class LatestReExploration final : public QWidget {
public:
    LatestReExploration(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    void setRecommendation(const Recommendation& recommendation);
    // None while there is no result.
    ReExplorationResult* result() const { return result_ && !result_->isHidden() ? result_ : nullptr; }

private:
    void refresh();

    AppModel& model_;
    Uuid recommendationID_;
    QString title_;
    ReExplorationResult* result_ = nullptr;
};

} // namespace bw
