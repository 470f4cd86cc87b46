#pragma once

// One experience review of a journey: when and on which platform, the journey, the summary, what the
// screens leave out, the numbered findings, and the screen of the selected finding with a numbered pin on
// the spot of every finding on it. Its one action is choosing the selected finding.

#include "base/Uuid.h"
#include "core/ExperienceReview.h"
#include "core/PortfolioEntry.h"
#include "core/ScreenCapture.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenImageView;
namespace kit {
class PlatformChip;
}

// A finding's number on a round plate in its severity's colour; a strong ring when selected.
class FindingPin final : public QAbstractButton {
public:
    FindingPin(int number, ExperienceSeverity severity, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    int number() const { return number_; }
    QSize sizeHint() const override { return {pinSide, pinSide}; }
    // The plate's diameter and the widget's side (room for the shadow).
    static constexpr int plateSide = 22;
    static constexpr int pinSide = 30;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    ExperienceSeverity severity_;
    bool selected_ = false;
};

class ReviewFindingRow;

class ReviewCard final : public QWidget {
public:
    ReviewCard(AppModel& model, const PortfolioEntry& entry, const ExperienceReview& review, QWidget* parent = nullptr);
    ~ReviewCard() override;

    const Uuid& reviewID() const { return review_.id; }
    // Follows the product (its surfaces) and the stored screens.
    void setEntry(const PortfolioEntry& entry);
    void refreshScreens();

    // The selected finding: the chosen one, else the first; nothing without findings.
    std::optional<Uuid> selectedFindingID() const;
    void select(const Uuid& findingID);
    // The screen shown beside the findings, if any.
    std::optional<Uuid> shownScreenID() const;
    ScreenImageView* screenView() const { return image_; }
    // The pins on the shown screen, in stored order.
    std::vector<FindingPin*> pins() const;
    // The panel's width for a capture: 300 for portrait, 500 otherwise.
    static int panelWidth(const ScreenCapture& screen);

private:
    void refresh();
    void placePins();

    AppModel& model_;
    PortfolioEntry entry_;
    ExperienceReview review_;
    std::optional<Uuid> selectedID_;
    kit::PlatformChip* chip_ = nullptr;
    QWidget* chipHolder_;
    std::vector<ReviewFindingRow*> rows_;
    QWidget* panel_ = nullptr;
    ScreenImageView* image_ = nullptr;
    QLabel* caption_ = nullptr;
    std::vector<FindingPin*> pins_;
};

} // namespace bw
