#pragma once

// "What this product does": the capabilities read from PRODUCT.md or added by the owner, the file's summary,
// gaps and improvements, or the way to get a PRODUCT.md written; and the sheet to add a capability by hand.

#include "app/kit/KeyedRows.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "core/ProductCapability.h"

#include <QDialog>
#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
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

// The panel makes its widgets once; a new entry sets their values, shows or hides the optional parts, and
// keeps the rows of locations and capabilities by id, so a reload leaves them (and focus in them) in place.
class InventoryPanel final : public QWidget {
public:
    InventoryPanel(AppModel& model, QWidget* parent = nullptr);
    ~InventoryPanel() override;
    void setEntry(const PortfolioEntry& entry);
    // The location the setup file was last added to from this panel.
    const std::optional<Uuid>& addedTo() const { return addedTo_; }
    // "Refresh": shown only while the product has a code location to read PRODUCT.md from.
    QPushButton* refreshButton() const { return refresh_; }
    // The text in place of the file summary while nothing was read from PRODUCT.md.
    QLabel* unknownLabel() const { return unknown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class TextList;
    class LocationRow;
    class CapabilityRow;
    void showEntry();
    void addSetupFile(const CodeLocation& location);
    AppModel& model_;
    PortfolioEntry entry_;
    std::optional<Uuid> addedTo_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* fileSummary_ = nullptr;
    QLabel* staleWarning_ = nullptr;
    QLabel* skippedWarning_ = nullptr;
    QLabel* unknown_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QWidget* locationList_ = nullptr;
    QWidget* capabilityList_ = nullptr;
    TextList* gaps_ = nullptr;
    TextList* improvements_ = nullptr;
    kit::KeyedRows<LocationRow, CodeLocation> locationRows_;
    kit::KeyedRows<CapabilityRow, ProductCapability> capabilityRows_;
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
