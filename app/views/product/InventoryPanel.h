#pragma once

// "What this product does": the capabilities read from PRODUCT.md or added by the owner, the file's summary,
// gaps and improvements, or the way to get a PRODUCT.md written; and the sheet to add a capability by hand.

#include "core/PortfolioEntry.h"

#include <QDialog>
#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class ScreenRegistry;

class AppModel;
struct InventoryState;
namespace kit {
class GrowingTextEdit;
} // namespace kit

// "<n> capabilities from PRODUCT.md[, last updated <date>]. Research uses this, and your code isn't sent
// anywhere."
std::string inventorySummaryLine(std::size_t capabilityCount, const std::string& fileUpdated);
// The stale-file and skipped-lines warnings; none for 0.
std::optional<std::string> staleFileWarning(std::int64_t newerSourceFiles);
std::optional<std::string> skippedLinesWarning(std::int64_t skippedLines);

class InventoryPanel final : public QWidget {
public:
    InventoryPanel(AppModel& model, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    // The location the setup file was last added to from this panel.
    const std::optional<Uuid>& addedTo() const { return addedTo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    AppModel& model_;
    PortfolioEntry entry_;
    bool built_ = false;
    std::optional<Uuid> addedTo_;
    QVBoxLayout* layout_;
};

class AddCapabilitySheet final : public QDialog {
public:
    AddCapabilitySheet(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    QLineEdit* titleField() const { return title_; }
    kit::GrowingTextEdit* detailField() const { return detail_; }
    QCheckBox* partialSwitch() const { return partial_; }
    QPushButton* addButton() const { return add_; }

private:
    void add();
    AppModel& model_;
    PortfolioEntry entry_;
    QLineEdit* title_;
    kit::GrowingTextEdit* detail_;
    QCheckBox* partial_;
    QPushButton* add_;
    bool adding_ = false;
};

void registerInventorySheets(ScreenRegistry& screens);

} // namespace bw
