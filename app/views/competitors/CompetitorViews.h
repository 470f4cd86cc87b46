#pragma once

// A product's competitors: the tab on the product page (the search, the cards confirmed first, the
// dismissed ones that can be restored) and the sheet that adds one by hand.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "app/views/editors/EditorSheets.h"
#include "core/Competitor.h"
#include "core/PortfolioEntry.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenRegistry;
class SourceLinks;
namespace kit {
class AdaptiveGridLayout;
class Spinner;
class TextButton;
} // namespace kit

// The competitors tab and the add-competitor sheet.
void registerCompetitorScreens(ScreenRegistry& screens);

// "Direct competitor" or "Alternative".
QString competitorKindLabel(CompetitorKind kind);

// One competitor: name, link and tags; what research says about it; Dismiss and Confirm.
class CompetitorCard final : public kit::Card {
public:
    CompetitorCard(AppModel& model, const Competitor& competitor, QWidget* parent = nullptr);
    void setCompetitor(const Competitor& competitor);
    const Competitor& competitor() const { return competitor_; }
    QLabel* nameLabel() const { return name_; }
    QAbstractButton* link() const { return link_; }
    kit::Tag* confirmedTag() const { return confirmed_; }
    kit::Tag* kindTag() const { return kind_; }
    QWidget* details() const { return details_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* strengthsLabel() const { return strengths_; }
    QLabel* weaknessesLabel() const { return weaknesses_; }
    SourceLinks* sourceLinks() const { return sources_; }
    QAbstractButton* dismissButton() const { return dismiss_; }
    QAbstractButton* confirmButton() const { return confirm_; }

private:
    void refresh();
    AppModel& model_;
    Competitor competitor_;
    QLabel* name_;
    kit::TextButton* link_;
    kit::Tag* confirmed_;
    kit::Tag* kind_;
    QWidget* details_;
    QLabel* summary_;
    QLabel* why_;
    QLabel* strengths_;
    QLabel* weaknesses_;
    SourceLinks* sources_;
    QLabel* placeholder_;
    QAbstractButton* dismiss_;
    QAbstractButton* confirm_;
};

// A dismissed competitor's line: its name and "Restore".
class DismissedCompetitorRow final : public QWidget {
public:
    DismissedCompetitorRow(AppModel& model, const Competitor& competitor, QWidget* parent = nullptr);
    void setCompetitor(const Competitor& competitor);
    QAbstractButton* restoreButton() const { return restore_; }
    QLabel* nameLabel() const { return name_; }

private:
    AppModel& model_;
    Competitor competitor_;
    QLabel* name_;
    QAbstractButton* restore_;
};

class CompetitorsTab final : public QWidget {
public:
    CompetitorsTab(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    ~CompetitorsTab() override;
    QLabel* explanation() const { return explanation_; }
    QWidget* busyLine() const { return busy_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* researchButton() const { return research_; }
    QWidget* emptyState() const { return empty_; }
    const std::vector<CompetitorCard*>& cards() const { return cards_.widgets(); }
    QAbstractButton* dismissedToggle() const { return toggle_; }
    QWidget* dismissedList() const { return dismissedList_; }
    const std::vector<DismissedCompetitorRow*>& dismissedRows() const { return dismissedRows_.widgets(); }

private:
    void refresh();
    AppModel& model_;
    PortfolioEntry entry_;
    bool showDismissed_ = false;
    QWidget* busy_;
    QLabel* explanation_;
    QPushButton* add_;
    QPushButton* research_;
    QWidget* empty_;
    QWidget* grid_;
    kit::AdaptiveGridLayout* gridLayout_;
    kit::TextButton* toggle_;
    QWidget* dismissedList_;
    QVBoxLayout* dismissedLayout_;
    kit::KeyedRows<CompetitorCard, Competitor> cards_;
    kit::KeyedRows<DismissedCompetitorRow, Competitor> dismissedRows_;
};

// Adds a competitor by name and website; the model checks both and answers what is wrong.
class AddCompetitorSheet final : public EditorSheet {
public:
    AddCompetitorSheet(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QLineEdit* websiteField() const { return website_; }

protected:
    void save() override;

private:
    PortfolioEntry entry_;
    QLineEdit* name_;
    QLineEdit* website_;
};

} // namespace bw
