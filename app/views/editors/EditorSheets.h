#pragma once

// The sheets in which a product, its goal and its profile are written: the product editor (adding, editing,
// or adding from an Explorer concept), the goal editor and the profile editor, over one shared footer. Each
// seeds its draft once when it opens, stores nothing on Cancel, and closes only when its save succeeded.
// A confirm while a save is still running is ignored, so a double click or a repeated Ctrl+Return never
// stores a product or a version twice.

#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Product.h"
#include "core/ProductDraft.h"

#include <QDialog>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class ScreenRegistry;

class AppModel;
enum class SurfaceKind;

namespace kit {
class GrowingTextEdit;
} // namespace kit

// The bottom row of the editor sheets: the leading control, the red message (when there is one), then
// "Cancel" (Escape) and the confirm button (Return) at the trailing edge.
class SheetFooter final : public QWidget {
public:
    SheetFooter(const QString& confirmTitle, QWidget* leading, QWidget* parent = nullptr);
    void setMessage(const std::optional<std::string>& message);
    QLabel* messageLabel() const { return message_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QWidget* leading() const { return leading_; }

private:
    QWidget* leading_;
    QLabel* message_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// What the editor sheets share: the fixed frame, the scrolling form over the footer, Escape and Cancel that
// close without storing, Return and Ctrl+Return that confirm, and the guard against a second save.
class EditorSheet : public QDialog {
public:
    SheetFooter* footer() const { return footer_; }
    // The confirm action, as the confirm button, Return and Ctrl+Return run it.
    void confirm();
    bool isSaving() const { return saving_; }

protected:
    EditorSheet(AppModel& model, QSize size, const QString& confirmTitle, QWidget* leading, QWidget* parent);
    // The sheet's own save sequence; runs only while no save is in flight.
    virtual void save() = 0;
    // Marks a save in flight until `finished` is called with its answer; true closes the sheet.
    void beginSave() { saving_ = true; }
    void finishSave(bool saved);
    QVBoxLayout* form() const { return form_; }
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppModel& model_;

private:
    SheetFooter* footer_;
    QVBoxLayout* form_;
    bool saving_ = false;
};

class ProductEditorSheet final : public EditorSheet {
public:
    // Adding without an entry (from a concept when one is given); editing with an entry.
    ProductEditorSheet(AppModel& model, std::optional<PortfolioEntry> entry, std::optional<Opportunity> fromConcept,
                       QWidget* parent = nullptr);
    const ProductDraft& draft() const { return draft_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* summaryField() const { return summary_; }
    QCheckBox* platformToggle(SurfaceKind kind) const;
    QLineEdit* identifierField(SurfaceKind kind) const;
    // "Delete…" while editing; none while adding.
    QPushButton* deleteButton() const { return delete_; }

protected:
    void save() override;

private:
    void setPlatform(SurfaceKind kind, bool chosen);
    // After the owner changed a platform or an identifier: the message on show becomes what the draft lacks now.
    void reviseMessage();
    void showDraft();

    std::optional<PortfolioEntry> entry_;
    std::optional<Opportunity> concept_;
    ProductDraft draft_;
    QLineEdit* name_;
    QLineEdit* summary_;
    QPushButton* delete_ = nullptr;
    struct PlatformRow {
        QCheckBox* toggle;
        QWidget* fieldRow;
        QLineEdit* field;
    };
    std::map<SurfaceKind, PlatformRow> platforms_;
};

class GoalEditorSheet final : public EditorSheet {
public:
    GoalEditorSheet(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    GoalDraft draft() const;
    // Purpose, who it's for, success, direction, constraints.
    kit::GrowingTextEdit* field(int index) const { return fields_.at(static_cast<std::size_t>(index)); }

protected:
    void save() override;

private:
    PortfolioEntry entry_;
    std::vector<kit::GrowingTextEdit*> fields_;
};

class ProfileEditorSheet final : public EditorSheet {
public:
    ProfileEditorSheet(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    kit::GrowingTextEdit* positioningField() const { return positioning_; }
    QPlainTextEdit* featuresField() const { return features_; }
    QPlainTextEdit* journeysField() const { return journeys_; }

protected:
    void save() override;

private:
    PortfolioEntry entry_;
    kit::GrowingTextEdit* positioning_;
    QPlainTextEdit* features_;
    QPlainTextEdit* journeys_;
};

// A text split at every line break (line feed, vertical tab, form feed, carriage return, next line, line and
// paragraph separators); each break ends one item, so empty items stay.
std::vector<std::string> splitAtLineBreaks(const QString& text);

// The sheets for the product, new-product, concept, goal and profile editors.
void registerEditorSheets(ScreenRegistry& screens);

} // namespace bw
