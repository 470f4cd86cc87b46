#pragma once

// A product's project folders: the card on the product page that lists them (add, detect, edit, remove), the
// sheet that looks inside a folder for the product's platforms and saves one location per ticked row, and the
// sheet that edits one location's platforms and note.

#include "app/kit/KeyedRows.h"
#include "app/views/editors/EditorSheets.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class PlatformToggles;
struct DetectedCode;
namespace kit {
class Spinner;
}

// "iPhone, Mac", or "No platforms chosen", then " · " and the note when it has one.
QString codeLocationLine(const CodeLocation& location);

class CodeLocationRow final : public QWidget {
public:
    CodeLocationRow(AppModel& model, QWidget* parent = nullptr);
    void setLocation(const PortfolioEntry& entry, const CodeLocation& location);
    QLabel* pathLabel() const { return path_; }
    QLabel* platformLabel() const { return platforms_; }

private:
    AppModel& model_;
    PortfolioEntry entry_;
    CodeLocation location_;
    QLabel* path_;
    QLabel* platforms_;
};

// The "Code locations" card of the product page.
class CodeLocationsPanel final : public QWidget {
public:
    CodeLocationsPanel(AppModel& model, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    QLabel* emptyMessage() const { return empty_; }
    const std::vector<CodeLocationRow*>& rows() const { return rows_.widgets(); }

private:
    AppModel& model_;
    PortfolioEntry entry_;
    QLabel* empty_;
    QVBoxLayout* list_;
    kit::KeyedRows<CodeLocationRow, CodeLocation> rows_;
};

// One folder the detection found (or the folder itself), as the detection sheet offers it.
struct DetectRow {
    Uuid id;
    std::string relativePath; // below the root folder, "" for the folder itself
    std::set<SurfaceKind> surfaces;
    bool isIncluded = false;
    bool operator==(const DetectRow&) const = default;
};

// The rows of the detection for the product's platforms: one per folder, ticked when a platform matched; the
// folder itself with every platform, ticked, in front when nothing is ticked.
std::vector<DetectRow> detectedRows(const std::vector<DetectedCode>& codes, const std::vector<SurfaceKind>& productKinds);
// The location a ticked row becomes under the base path (which ends in "/").
CodeLocation detectedLocation(const DetectRow& row, const std::string& basePath, const Uuid& productID,
                              const std::vector<SurfaceKind>& productKinds, Date now);

// Why the ticked rows cannot be saved as they are (a ticked folder without a platform, for a product that has
// platforms), or an empty text.
QString detectRowProblem(const std::vector<DetectRow>& rows, const std::vector<SurfaceKind>& productKinds);

class DetectCodeSheet final : public EditorSheet {
public:
    DetectCodeSheet(AppModel& model, PortfolioEntry entry, std::string rootPath, std::optional<Uuid> replacing,
                    QWidget* parent = nullptr);
    bool hasScanned() const { return hasScanned_; }
    const std::vector<DetectRow>& rows() const { return rows_; }
    // The check box and the pills of the row at `index`.
    QCheckBox* rowCheck(std::size_t index) const;
    PlatformToggles* rowToggles(std::size_t index) const;

protected:
    void save() override;

private:
    void showRows(std::vector<DetectRow> rows);
    void refreshSave();

    PortfolioEntry entry_;
    std::string rootPath_;
    std::optional<Uuid> replacing_;
    // Adding a folder (not splitting a location): a row at a folder that already is a location saves that one.
    bool adding_;
    std::vector<SurfaceKind> productKinds_;
    std::vector<DetectRow> rows_;
    bool hasScanned_ = false;
    kit::Spinner* spinner_;
    QVBoxLayout* rowList_;
    std::vector<QCheckBox*> checks_;
    std::vector<PlatformToggles*> toggles_;
};

class EditCodeLocationSheet final : public EditorSheet {
public:
    EditCodeLocationSheet(AppModel& model, PortfolioEntry entry, CodeLocation location, QWidget* parent = nullptr);
    PlatformToggles* toggles() const { return toggles_; }
    QLineEdit* noteField() const { return note_; }

protected:
    void save() override;

private:
    PortfolioEntry entry_;
    CodeLocation location_;
    std::vector<SurfaceKind> productKinds_;
    PlatformToggles* toggles_;
    QLineEdit* note_;
};

} // namespace bw
