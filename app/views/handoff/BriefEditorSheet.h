#pragma once

// The sheet in which the owner edits a design brief's sections by hand and saves them as the lineage's next
// version. Texts whose quoted-evidence markers lost their partner are caught before saving: the owner
// repairs them, saves them as they are, or goes back to editing.

#include "app/views/editors/EditorSheets.h"
#include "core/BriefContent.h"
#include "core/DesignBrief.h"

#include <QMessageBox>
#include <QPointer>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace bw {

namespace BriefEditing {
// The text split at every line feed, exactly as typed ("" gives one empty item).
std::vector<std::string> splitLines(const std::string& text);
// Each item trimmed of whitespace and newlines, the empty ones dropped; order kept.
std::vector<std::string> cleanedItems(const std::vector<std::string>& items);
// One "platform: description" line per entry.
std::string experienceText(const std::vector<BriefExperience>& experience);
// The entries of the text: one per non-blank line, split at its first colon ("All platforms" without one).
std::vector<BriefExperience> parseExperience(const std::string& text);
// The content to save: lists cleaned (absent optional lists stay absent), the experience read back from its
// text, the single texts as typed.
BriefContent editedContent(BriefContent content, const std::string& experience);
} // namespace BriefEditing

// The footer note: the version the save makes, and, when the edited version is not the lineage's newest,
// that the edit starts from it and leaves the newer version's changes out.
QString briefEditNote(const DesignBrief& edited, std::int64_t newestVersion);

class BriefEditorSheet final : public EditorSheet {
public:
    BriefEditorSheet(AppModel& model, DesignBrief brief, QWidget* parent = nullptr);

    const BriefContent& content() const { return content_; }
    BriefContent editedContent() const;
    // The field of a section by its label ("Title", "Problem", "Scope", "Experience (Platform: description)"...).
    QWidget* field(const QString& label) const;
    QLabel* versionNote() const { return note_; }
    // The alert about unpaired markers while it is up.
    QMessageBox* markerAlert() const { return alert_; }
    void repair();
    void saveAnyway();

protected:
    void save() override;

private:
    void refreshSave();
    void saveContent(BriefContent content);

    DesignBrief brief_;
    BriefContent content_;
    std::string experience_;
    QLabel* note_;
    std::map<QString, QWidget*> fields_;
    QPointer<QMessageBox> alert_;
};

} // namespace bw
