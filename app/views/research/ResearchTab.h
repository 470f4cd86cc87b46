#pragma once

// The product page's research tab: every finding of the product, newest first, each a card with its kind,
// date, title, summary and sources; official sources are marked and findings that rest only on unofficial
// reports carry a warning.

#include "app/kit/KeyedRows.h"
#include "app/kit/SourceLinks.h"
#include "base/Uuid.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace bw {

namespace kit {
class Tag;
}

class AppModel;
struct Finding;
struct FindingSource;
struct PortfolioEntry;

// One finding as a card.
class FindingRow final : public QWidget {
public:
    explicit FindingRow(const Finding& finding, QWidget* parent = nullptr);
    ~FindingRow() override;
    void setFinding(const Finding& finding);
    const Finding& finding() const { return *finding_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Finding> finding_;
    kit::Tag* kind_;
    QLabel* date_;
    QLabel* title_;
    QLabel* summary_;
    SourceLinks* sources_;
};

class ResearchTab final : public QWidget {
public:
    ResearchTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    FindingRow* row(const Uuid& findingID) const { return rows_.find(findingID); }
    std::vector<FindingRow*> rows() const { return rows_.widgets(); }
    bool showsEmptyState() const;

private:
    void refresh();
    // Reads the product's whole list of findings when the model holds only the newest of them.
    void readAll();
    void takeAll(std::uint64_t request, std::vector<Finding> findings);

    AppModel& model_;
    Uuid productID_;
    QWidget* empty_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    kit::KeyedRows<FindingRow, Finding> rows_;
    // The product's findings read from the store (empty while the model holds them all), and the latest read.
    std::vector<Finding> read_;
    std::uint64_t request_ = 0;
};

// Puts the research tab on every product page.
void registerResearchTab();

} // namespace bw
