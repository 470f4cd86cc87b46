#pragma once

// How far the writing of a design brief has got: a spinner, the step's line with its time estimate, and a
// three-segment bar whose current segment fills over time. It ticks once a second by itself.

#include "base/Date.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace bw {

struct BriefProgress;

namespace kit {
class Spinner;
}

// The status line at `date`: the step text, then ". " and the time text when there is one.
QString briefStatusText(const BriefProgress& progress, Date date);
// How full each of the three segments is (0...1) at `date`.
std::array<double, 3> briefSegmentFractions(const BriefProgress& progress, Date date);

class BriefSegmentBar;

class BriefProgressStatus final : public QWidget {
public:
    // `clock` gives the tick's date; the system clock when none is given.
    explicit BriefProgressStatus(const BriefProgress& progress, std::function<Date()> clock = {},
                                 QWidget* parent = nullptr);
    ~BriefProgressStatus() override;
    void setProgress(const BriefProgress& progress);
    // Rebuilds the content for the clock's current date; the timer calls it every second.
    void tick();

    QString statusText() const;
    std::array<double, 3> fractions() const;
    bool isSideBySide() const { return sideBySide_; }
    QWidget* bar() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int lineIdealWidth() const;
    void arrange();

    std::unique_ptr<BriefProgress> progress_;
    std::function<Date()> clock_;
    Date date_;
    QTimer* timer_;
    kit::Spinner* spinner_;
    QLabel* text_;
    BriefSegmentBar* bar_;
    bool sideBySide_ = true;
};

} // namespace bw
