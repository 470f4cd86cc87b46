#pragma once

// How products stand against the Build Standards: the pieces the standards views share (status tag, result
// row, busy button, headline, date and summary texts, showing a file), the product page's standards review
// panel, the products section of the Build Standards screen, and the sheet that hands a product's standards
// to a coding tool as checklists written into its project folders.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "base/Date.h"
#include "core/PortfolioEntry.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bw {

class AppModel;
class DisclosureGroup;
class EUDisclaimer;
class ScreenRegistry;
class StartAgentButton;
struct Calendar;
enum class CodingTool;

namespace kit {
class Spinner;
class LineLimitedLabel;
} // namespace kit

// The short form of a standard: its first non-empty line, cut to 87 characters and "…" past 90.
QString standardHeadline(const std::string& text);
// The abbreviated month, the day and the year in the owner's locale and calendar ("Mar 5, 2025").
QString standardsShortDate(Date date, const Calendar& calendar);
// "Not checked yet against your 3 standards." or "Doesn't meet 2 standards, … Checked Mar 5, 2025."
QString standardsSummary(const StandardsStatus& status, const Calendar& calendar);
// Shows the file selected in the desktop's file manager; nothing is tested or reported.
void revealFileInFinder(const QString& path);
// Tests see the paths instead of the file manager; an empty function restores the desktop's.
void setFileRevealer(std::function<void(const QString&)> revealer);
// The platforms of a review or folder, "iPhone, Mac"; empty for none.
QString surfacesText(const std::vector<SurfaceKind>& surfaces);

// A product's standards status in one tag: checking, gaps, not checked, standards changed, or no gaps.
class StatusTag final : public QWidget {
public:
    explicit StatusTag(QWidget* parent = nullptr);
    void setStatus(const StandardsStatus& status, bool isChecking);
    // The tag's text, or "Checking" while a check runs.
    QString text() const;
    const kit::TagSpec& spec() const;

private:
    kit::Tag* tag_;
    QWidget* checking_;
    kit::Spinner* spinner_;
};

// One standard with its verdict's colour bar, its evidence and its fix.
class ResultRow final : public QWidget {
public:
    explicit ResultRow(QWidget* parent = nullptr);
    ResultRow(const BuildStandard& standard, const StandardResult& result, const QColor& colour,
              QWidget* parent = nullptr);
    // Shows the standard's result; texts and colour that stay are not touched.
    void setResult(const BuildStandard& standard, const StandardResult& result, const QColor& colour);
    const QColor& colour() const { return colour_; }
    QLabel* headline() const { return headline_; }
    QLabel* evidence() const { return evidence_; }
    QLabel* fix() const { return fix_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QLabel* headline_;
    QLabel* evidence_;
    QLabel* fix_;
};

// A kit button whose label turns busy (a small spinner before the busy title) while work runs, and whose
// style can change between accent and quiet.
class BusyButton final : public QWidget {
public:
    explicit BusyButton(QWidget* parent = nullptr);
    void setLabel(const QString& title, const QString& busyTitle, bool isBusy);
    void setAccent(bool accent);
    bool isAccent() const { return accent_; }
    bool isBusy() const { return busy_; }
    QString text() const;
    kit::KitButton* button() const;
    void setButtonEnabled(bool enabled);
    void setHelp(const QString& help);
    std::function<void()> clicked;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    kit::KitButton* accentButton_;
    kit::KitButton* quietButton_;
    kit::Spinner* spinner_;
    QString title_;
    QString busyTitle_;
    bool busy_ = false;
    bool accent_ = true;
};

// One review sent to a coding tool, on the product page: its status, its platforms and date, the start
// button while it is open, the prompt to copy, the file to show and the tool's completion notes.
class StandardsReviewRow final : public QWidget {
public:
    StandardsReviewRow(AppModel& model, QWidget* parent = nullptr);
    void setReview(const StandardsReview& review, const Calendar& calendar);
    const StandardsReview& review() const { return review_; }
    kit::Tag* tag() const { return tag_; }
    QLabel* sentLabel() const { return sent_; }
    StartAgentButton* startButton() const { return start_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* showFileButton() const { return showFile_; }
    QLabel* notesLabel() const { return notes_; }

private:
    StandardsReview review_;
    kit::Tag* tag_;
    QLabel* sent_;
    StartAgentButton* start_;
    QPushButton* copy_;
    QPushButton* showFile_;
    QLabel* notes_;
};

// The Build Standards card of one product page. Hidden while no standard applies to the product; its
// widgets are made the first time it shows (the accessors give null and no rows before that).
class StandardsReviewPanel final : public QWidget {
public:
    explicit StandardsReviewPanel(AppModel& model, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    StatusTag* statusTag() const { return tag_; }
    BusyButton* checkButton() const { return check_; }
    kit::KitButton* fixButton() const;
    QLabel* summary() const { return summary_; }
    QLabel* checkSummary() const { return checkSummary_; }
    EUDisclaimer* euNote() const { return euNote_; }
    QLabel* notCheckedLine() const;
    QLabel* locationHint() const { return locationHint_; }
    DisclosureGroup* unclearGroup() const { return unclear_; }
    DisclosureGroup* passedGroup() const { return passed_; }
    // The gaps past the first few, folded so the product's tabs stay near the top of its page.
    DisclosureGroup* moreGapsGroup() const { return moreGaps_; }
    QLabel* unclearLabel() const { return unclearLabel_; }
    QLabel* passedLabel() const { return passedLabel_; }
    // Every gap's row; those past the first few are folded away until the group below them opens.
    std::vector<ResultRow*> gapRows() const;
    // How many gaps show before the rest are folded away.
    static constexpr std::size_t gapsShownAtFirst = 1;
    std::vector<ResultRow*> unclearRows() const;
    std::vector<ResultRow*> passedRows() const;
    QWidget* reviewsBox() const { return reviews_; }
    std::vector<StandardsReviewRow*> reviewRows() const;
    bool showsBorderOfGaps() const;

private:
    void refresh();
    void makeCard();

    AppModel& model_;
    std::optional<PortfolioEntry> entry_;
    kit::Card* card_ = nullptr;
    StatusTag* tag_ = nullptr;
    kit::KitButton* fixAccent_ = nullptr;
    kit::KitButton* fixQuiet_ = nullptr;
    BusyButton* check_ = nullptr;
    QLabel* summary_ = nullptr;
    EUDisclaimer* euNote_ = nullptr;
    QLabel* checkSummary_ = nullptr;
    QWidget* gaps_ = nullptr;
    QVBoxLayout* gapRows_ = nullptr;
    DisclosureGroup* moreGaps_ = nullptr;
    QLabel* moreGapsLabel_ = nullptr;
    DisclosureGroup* unclear_ = nullptr;
    QLabel* unclearLabel_ = nullptr;
    DisclosureGroup* passed_ = nullptr;
    QLabel* passedLabel_ = nullptr;
    kit::LineLimitedLabel* notChecked_ = nullptr;
    QLabel* locationHint_ = nullptr;
    QWidget* reviews_ = nullptr;
    QVBoxLayout* reviewRows_ = nullptr;
    // The result rows of each group and the review rows, kept by their standard's and review's id.
    std::unique_ptr<kit::KeyedRows<ResultRow, StandardsStatus::Pair>> gapKeyed_;
    std::unique_ptr<kit::KeyedRows<ResultRow, StandardsStatus::Pair>> unclearKeyed_;
    std::unique_ptr<kit::KeyedRows<ResultRow, StandardsStatus::Pair>> passedKeyed_;
    std::unique_ptr<kit::KeyedRows<StandardsReviewRow, StandardsReview>> reviewKeyed_;
};

// One product's row in the products section: icon, name and status, the gaps or the summary.
class StandardsProductRow final : public QAbstractButton {
public:
    StandardsProductRow(AppModel& model, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry, const StandardsStatus& status, bool isChecking);
    const PortfolioEntry& entry() const { return entry_; }
    StatusTag* statusTag() const { return tag_; }
    kit::LineLimitedLabel* line() const { return line_; }
    bool showsBorderOfGaps() const { return gaps_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As tall as the row's texts at the width: the line takes up to two lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppModel& model_;
    PortfolioEntry entry_;
    bool checking_ = false;
    bool gaps_ = false;
    kit::ProductIcon* icon_;
    QLabel* name_;
    StatusTag* tag_;
    kit::LineLimitedLabel* line_;
};

// The line of a product row: the gap headlines joined by " · ", else the summary.
QString standardsRowLine(const StandardsStatus& status, const Calendar& calendar);

// Every real product's standing against the standards, with the batch check.
class StandardsProductsSection final : public QWidget {
public:
    explicit StandardsProductsSection(AppModel& model, QWidget* parent = nullptr);
    BusyButton* batchButton() const { return batch_; }
    QLabel* summary() const { return summary_; }
    std::vector<StandardsProductRow*> rows() const;
    StandardsProductRow* row(const Uuid& productID) const;

private:
    void refresh();

    AppModel& model_;
    BusyButton* batch_;
    QLabel* summary_;
    QVBoxLayout* rows_;
    std::unique_ptr<kit::KeyedRows<StandardsProductRow, PortfolioEntry>> keyed_;
};

// The sheet that writes a checklist of the product's switched-on standards into its chosen project folders
// and shows each folder's prompt for the coding tool.
class StandardsReviewSheet final : public QDialog {
public:
    StandardsReviewSheet(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    const std::set<Uuid>& chosen() const { return chosen_; }
    const std::optional<std::vector<StandardsReview>>& sent() const { return sent_; }
    QCheckBox* folderToggle(const Uuid& locationID) const;
    QPushButton* writeButton() const { return write_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* footerText() const { return footerText_; }
    QLabel* lastSentLine() const { return lastSent_; }
    std::vector<QLabel*> gapLines() const;
    // The copy button of a review's card in the result layout.
    QPushButton* copyButton(const Uuid& reviewID) const;
    QPushButton* showFileButton(const Uuid& reviewID) const;
    bool showsResult() const;
    // "Write Checklist".
    void send();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshChoosing();
    void showResult();
    void copy(const StandardsReview& review);

    AppModel& model_;
    PortfolioEntry entry_;
    std::set<Uuid> chosen_;
    std::optional<std::vector<StandardsReview>> sent_;
    std::optional<Uuid> copied_;
    bool seeded_ = false;
    QStackedWidget* pages_;
    QVBoxLayout* gaps_;
    std::unique_ptr<kit::KeyedRows<QWidget, StandardsStatus::Pair>> gapLines_;
    QLabel* lastSent_;
    std::map<Uuid, QCheckBox*> folders_;
    QLabel* footerText_;
    QPushButton* cancel_;
    QPushButton* write_;
    QPushButton* done_ = nullptr;
    QWidget* result_ = nullptr;
    std::map<Uuid, std::pair<QPushButton*, QPushButton*>> cards_;
};

// "Last sent to a coding tool Mar 5, 2025, before 2 standards changed." and its other forms.
QString lastSentLine(const StandardsDrift& drift, const Calendar& calendar);

} // namespace bw
