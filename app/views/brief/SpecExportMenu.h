#pragma once

// "Export as…": saves the brief version on show as spec files for a coding agent, in the GitHub Spec Kit or
// the Kiro layout. It remembers the last layout per product, suggests a folder inside the product's project
// folder, lets the owner choose the folder, asks before replacing files and tells how the export went. What
// it writes goes into place whole or not at all.

#include "app/kit/Controls.h"
#include "core/DesignBrief.h"
#include "core/SpecExporter.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QMessageBox;

namespace bw {

class AppModel;

// A quiet kit button that pulls down the layouts.
class SpecExportMenu final : public kit::KitButton {
public:
    // `brief` gives the version on show (none while there is none), shared: a brief may hold megabytes of text.
    SpecExportMenu(AppModel& model, std::function<std::shared_ptr<const DesignBrief>()> brief,
                   QWidget* parent = nullptr);
    ~SpecExportMenu() override;

    // The layout remembered for the brief's product; none when nothing (or something unknown) is stored.
    std::optional<SpecFormat> lastFormat() const;
    QAction* formatAction(SpecFormat format) const;
    // The export of one layout: remembers it, builds the files, suggests a folder and opens the chooser.
    void exportAs(SpecFormat format);

    // What a chooser answer leads to; the chooser calls it when it closes, tests call it directly. The folders
    // made for the suggestion are removed again when still empty; none chosen ends the export.
    void chosen(const std::vector<SpecFile>& files, const std::vector<std::filesystem::path>& created,
                const std::optional<std::filesystem::path>& folder);
    // Writes the files into the folder and tells the result or the failure.
    void write(const std::vector<SpecFile>& files, const std::filesystem::path& folder);

    // The suggested folder of an export: where the chooser starts and the folders made for it.
    struct Suggestion {
        std::optional<std::filesystem::path> start;
        std::vector<std::filesystem::path> created;
    };
    Suggestion suggest(const DesignBrief& brief, SpecFormat format) const;

    QFileDialog* chooser() const;
    // The question, result or failure on show, if any.
    QMessageBox* alert() const;

private:
    void refreshState();
    void showAlert(QMessageBox* box);

    AppModel& model_;
    std::function<std::shared_ptr<const DesignBrief>()> brief_;
    QMenu* menu_;
    std::vector<QAction*> actions_;
    QPointer<QFileDialog> chooser_;
    QPointer<QMessageBox> alert_;
};

} // namespace bw
