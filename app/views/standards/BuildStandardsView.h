#pragma once

// The Build Standards screen: the owner's own rules and the built-in one, added, edited in place, switched,
// moved, dragged into a new order and removed, each change saved whole by the model; below them the EU
// compliance pack and every product's standing against the standards.

#include "app/kit/KeyedRows.h"
#include "core/BuildStandard.h"

#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace bw {

class AppModel;
class EUPackSection;
class ScreenRegistry;
class StandardsProductsSection;

namespace kit {
class GrowingTextEdit;
class KitButton;
class MonoLabel;
class Toggle;
} // namespace kit

// The standards screen for the standards route and the standards review sheet.
void registerStandardsScreens(ScreenRegistry& screens);

// "2 of 3 switched on", or nothing while the owner has no standard of their own.
std::optional<QString> standardsCountLine(const std::vector<BuildStandard>& standards);

// One Build Standard: its switch, its text (the built-in one's fixed text), its move and remove buttons, its
// menu, and the drag that reorders the list.
class BuildStandardRow final : public QWidget {
public:
    BuildStandardRow(AppModel& model, const BuildStandard& standard, QWidget* parent = nullptr);
    void setStandard(const BuildStandard& standard, bool isFirst, bool isLast);
    const BuildStandard& standard() const { return standard_; }
    bool isBuiltIn() const;
    // The owner's standard's text field; none for the built-in one.
    kit::GrowingTextEdit* textField() const { return field_; }
    kit::Toggle* toggle() const { return toggle_; }
    QAbstractButton* upButton() const { return up_; }
    QAbstractButton* downButton() const { return down_; }
    QAbstractButton* removeButton() const { return remove_; }
    bool isHovering() const { return hovering_; }
    bool isDropTargeted() const { return dropTargeted_; }
    bool isConfirmingOff() const { return confirmingOff_; }
    QWidget* buttons() const { return buttons_; }
    // The text field's draft, as typed.
    QString draft() const;
    // The row's context menu (built afresh each time).
    QMenu* contextMenu();
    // The current outline colour: the drop target's, the focused field's, or the hairline.
    QColor outline() const;

    // What the row does, as the owner's actions run it.
    void commit();
    void switchTo(bool on);
    void confirmSwitchOff();
    void move(int offset);
    void removeStandard();
    // A drop of text on the row: false when the text is not a standard's id.
    bool dropText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void setHovering(bool hovering);
    void setDropTargeted(bool targeted);
    QPixmap dragPreview() const;

    AppModel& model_;
    BuildStandard standard_;
    bool isFirst_ = false;
    bool isLast_ = false;
    bool hovering_ = false;
    bool dropTargeted_ = false;
    bool confirmingOff_ = false;
    bool focused_ = false;
    QPoint pressAt_;
    bool pressed_ = false;
    QLabel* handle_;
    kit::Toggle* toggle_;
    QLabel* builtInText_ = nullptr;
    kit::GrowingTextEdit* field_ = nullptr;
    QWidget* buttons_;
    QAbstractButton* up_;
    QAbstractButton* down_;
    QAbstractButton* remove_ = nullptr;
};

class BuildStandardsView final : public QWidget {
public:
    explicit BuildStandardsView(AppModel& model, QWidget* parent = nullptr);
    ~BuildStandardsView() override;
    kit::GrowingTextEdit* addField() const { return addField_; }
    kit::KitButton* addButton() const { return addButton_; }
    kit::MonoLabel* countLine() const { return count_; }
    QWidget* emptyState() const { return empty_; }
    std::vector<QAbstractButton*> exampleButtons() const { return examples_; }
    std::vector<BuildStandardRow*> rows() const;
    BuildStandardRow* row(const Uuid& id) const;
    EUPackSection* packSection() const { return pack_; }
    StandardsProductsSection* productsSection() const { return products_; }

    // Adds the field's text (the field empties at once).
    void add();
    void useExample(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    kit::GrowingTextEdit* addField_;
    kit::KitButton* addButton_;
    QWidget* addFrame_;
    kit::MonoLabel* count_;
    QVBoxLayout* list_;
    QWidget* empty_;
    std::vector<QAbstractButton*> examples_;
    EUPackSection* pack_;
    StandardsProductsSection* products_;
    std::unique_ptr<kit::KeyedRows<BuildStandardRow, BuildStandard, Uuid>> rows_;
};

} // namespace bw
