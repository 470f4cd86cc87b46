#pragma once

// Where a product stands in the research pipeline, with the button that starts a manual run, and the six
// segment step indicator of one run.

#include "base/Uuid.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace bw {

class AppModel;
struct PortfolioEntry;
struct ProductRun;

namespace kit {
class KitButton;
class Spinner;
} // namespace kit

// How many of a run's six step segments are lit: the current step's number, 0 before the first step.
int litRunSegments(const ProductRun& run);

// Six thin segments, lit up to the step the run has reached.
class RunProgressBar final : public QWidget {
public:
    explicit RunProgressBar(QWidget* parent = nullptr);
    void setRun(const ProductRun& run);
    int litSegments() const { return lit_; }
    QColor segmentColour(int index) const;
    QSize sizeHint() const override { return {140, 4}; }
    QSize minimumSizeHint() const override { return {6 * 2 + 5 * 3, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lit_ = 0;
};

// The row that starts a product's research: running (with the step and the bar), waiting in the queue,
// ready ("Run Now"), or waiting for a confirmed goal. It follows the model's entries and queue itself.
class RunControls final : public QWidget {
public:
    enum class State { running, waiting, ready, needsGoal };

    RunControls(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    ~RunControls() override;
    void setEntry(const PortfolioEntry& entry);
    State state() const { return state_; }
    // Asks for consent when the owner has not acknowledged what leaves the computer; otherwise queues a
    // manual run.
    void runNow();

private:
    void refresh();

    AppModel& model_;
    std::unique_ptr<PortfolioEntry> entry_;
    State state_ = State::needsGoal;
    kit::Spinner* spinner_;
    QLabel* stepText_;
    RunProgressBar* bar_;
    QLabel* waitingText_;
    kit::KitButton* runNow_;
    QLabel* readyText_;
    QLabel* needsGoalText_;
};

} // namespace bw
