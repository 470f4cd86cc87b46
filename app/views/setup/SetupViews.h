#pragma once

// The "Get started" guide: one card per setup step, each with its own content, all derived afresh from the
// model whenever it changes (the acknowledgement, the connections and their availability, the setup product),
// so a step turns done wherever the change came from. Widgets stay in place across changes: only their values
// change, and parts show or hide.

#include "core/SetupProgress.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenRegistry;
struct AIConnection;
namespace kit {
class Card;
class KitButton;
class ScreenTitle;
} // namespace kit

// "You're set up. ..." once nothing is left, else "<done> of <required> steps done. ...".
std::string setupProgressLine(const SetupProgress& progress);
// The one-line summary of a done step; none for a step that is not done or has nothing to say.
std::optional<std::string> setupStepSummary(SetupStep step, const SetupProgress& progress,
                                            const std::optional<PortfolioEntry>& entry);
// The status text of a connection's row: "Checking…" before a check, ", turned off" after a ready one that is
// switched off.
std::string connectionStatusText(bool isEnabled, const std::optional<std::string>& availability, bool isReady);

// The explanatory text of a step: 13 px secondary text that wraps and is never cut.
QLabel* stepText(const QString& text, QWidget* parent);

// The content of one step: it draws itself from the model and is told to look again when the model changed.
// Its widgets are made once; looking again sets their values and shows or hides its parts, so focus, typed
// text and buttons stay.
class SetupStepContent : public QWidget {
public:
    SetupStepContent(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    // Whether the last refresh found anything to show (a step about the setup product has nothing without one).
    bool hasContent() const { return hasContent_; }

protected:
    // Makes the widgets, once, before the first showState.
    virtual void build(QVBoxLayout* layout) = 0;
    // Brings the widgets to the model's state; false when the step has nothing to show.
    virtual bool showState() = 0;
    AppModel& model_;

private:
    QVBoxLayout* layout_;
    bool built_ = false;
    bool hasContent_ = false;
};

// One step of the guide: the marker (number or tick), the title, the summary of a done step, and the
// blocker or the step's content.
class SetupStepCard final : public QWidget {
public:
    SetupStepCard(SetupStep step, SetupStepContent* content, QWidget* parent = nullptr);
    void setState(bool isDone, bool isNext, const std::optional<std::string>& blocker,
                  const std::optional<std::string>& summary);
    SetupStep step() const { return step_; }
    bool isDone() const { return done_; }
    bool isNext() const { return next_; }
    SetupStepContent* content() const { return content_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* blockerLabel() const { return blocker_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupStep step_;
    bool done_ = false;
    bool next_ = false;
    QWidget* marker_;
    QLabel* summary_;
    QLabel* blocker_;
    SetupStepContent* content_;
};

class SetupGuideView final : public QWidget {
public:
    explicit SetupGuideView(AppModel& model, QWidget* parent = nullptr);
    SetupStepCard* card(SetupStep step) const { return cards_.at(step); }
    kit::ScreenTitle* title() const { return title_; }
    // "Hide This Guide" or "Go to Your Portfolio", whichever shows.
    kit::KitButton* footerButton() const;

private:
    void refresh();
    void onActivated();

    AppModel& model_;
    kit::ScreenTitle* title_;
    std::map<SetupStep, SetupStepCard*> cards_;
    kit::KitButton* hideButton_;
    kit::KitButton* doneButton_;
};

// The guide for the setup route.
void registerSetupScreens(ScreenRegistry& screens);

} // namespace bw
