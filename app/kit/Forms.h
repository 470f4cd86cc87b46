#pragma once

// The pieces of the sheets' grouped forms: a captioned section on a rounded panel, rows of a label beside
// or above its field, a multi-line field that grows with its text within a range of lines, and the look of
// text fields on the dark scheme.

#include "app/kit/Controls.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QPointF>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

class QMessageBox;

namespace bw::kit {

// The style sheet text fields, switches and plain buttons of a sheet take; set once on the dialog.
QString formStyleSheet();
// Check boxes that read on the dark background: an unchecked box framed in the tertiary text colour, a checked
// one filled with the accent and ticked in white.
QString checkBoxStyleSheet();
// Gives a message box's informative text room for a line of up to 420 px: the box otherwise wraps it to the
// width of its title, a narrow column for a short title. Call after setting the texts.
void widenMessageText(QMessageBox& box);

// A multi-line text field whose height follows its text: at least `minLines` lines, at most `maxLines`
// (0: no limit); beyond that the text scrolls inside the field. Return is a new line.
class GrowingTextEdit final : public QPlainTextEdit {
public:
    GrowingTextEdit(int minLines, int maxLines, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The height for `lines` lines of text, frame and margins included.
    int heightForLines(int lines) const;
    // Return stays a new line; Ctrl+Return (or Ctrl+Enter) runs `confirm` instead, as a sheet's default button.
    void setConfirmAction(std::function<void()> confirm);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fit();
    bool isConfirmKey(const QKeyEvent& event) const;
    int minLines_;
    int maxLines_;
    std::function<void()> confirm_;
};

// One section of a grouped form: an optional caption over a rounded panel of rows.
class FormSection final : public QWidget {
public:
    explicit FormSection(const QString& caption = QString(), QWidget* parent = nullptr);
    // A row of the label beside the field (single-line fields, switches).
    void addRow(const QString& label, QWidget* field);
    // A row of the label above the field (multi-line fields); no label when it is empty.
    void addStackedRow(const QString& label, QWidget* field);
    void addWidget(QWidget* widget);
    QLabel* captionLabel() const { return caption_; }

private:
    QLabel* caption_ = nullptr;
    Card* panel_;
    QVBoxLayout* rows_;
};

} // namespace bw::kit
