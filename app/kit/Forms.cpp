#include "app/kit/Forms.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

// The tick lives beside the application's icon.
static void initTickResource() { Q_INIT_RESOURCE(application); }

namespace bw::kit {

QString checkBoxStyleSheet() {
    static const bool registered = (initTickResource(), true);
    static_cast<void>(registered);
    return QStringLiteral(
               "QCheckBox { spacing: 8px; }"
               "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %1; border-radius: 3px;"
               " background: %2; }"
               "QCheckBox::indicator:hover { border-color: %3; }"
               "QCheckBox::indicator:checked { background: %4; border-color: %4;"
               " image: url(:/application/tick.svg); }"
               "QCheckBox::indicator:disabled { border-color: %5; }")
        .arg(Palette::textTertiary().name(), Palette::surfaceRaised().name(), Palette::textSecondary().name(),
             Palette::accent().name(), Palette::borderStrong().name(QColor::HexArgb));
}

void widenMessageText(QMessageBox& box) {
    // The window manager writes the box's title across its title bar, between its buttons; a box narrower than
    // that cuts the title short. The box takes its width from its texts, so the text column makes the room.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    constexpr int titleBarButtons = 120;
    constexpr int besideTheText = 90; // the icon and the box's margins
    const int forTitle = box.windowTitle().isEmpty()
                             ? 0
                             : QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + titleBarButtons -
                                   besideTheText;
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!text) {
        if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            title->setMinimumWidth(std::min(std::max(title->minimumWidth(), forTitle), 460));
        return;
    }
    int widest = forTitle;
    for (const QString& line : text->text().split(u'\n')) widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
    text->setMinimumWidth(std::min(widest + 2, 420));
}

QString formStyleSheet() {
    return checkBoxStyleSheet() +
           QStringLiteral(
               "QDialog { background: %7; border: 1px solid %3; }"
               "QLineEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
               " padding: 4px 6px; selection-background-color: %4; }"
               "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid %4; }"
               "QCheckBox { color: %2; spacing: 8px; }"
               "QPushButton { background: %5; color: %2; border: 1px solid %3; border-radius: 6px;"
               " padding: 5px 14px; min-height: 18px; }"
               "QPushButton:default { background: %4; border-color: %4; color: white; }"
               "QPushButton:pressed { background: %6; }"
               // A button that can't act looks it, also the default one.
               "QPushButton:disabled { background: %1; border-color: %3; color: %8; }")
        .arg(Palette::surfaceRaised().name(), Palette::textPrimary().name(QColor::HexArgb),
             Palette::border().name(QColor::HexArgb), Palette::accent().name(), Palette::surfaceHigh().name(),
             Palette::surfaceHigh().lighter(130).name(), Palette::background().name(),
             Palette::textTertiary().name(QColor::HexArgb));
}

GrowingTextEdit::GrowingTextEdit(int minLines, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), minLines_(minLines), maxLines_(maxLines) {
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setVerticalScrollBarPolicy(maxLines_ > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fit);
    fit();
}

int GrowingTextEdit::heightForLines(int lines) const {
    // The text's lines, the document's margins, the frame and the padding the sheet's style gives fields.
    return lines * fontMetrics().lineSpacing() + static_cast<int>(2 * document()->documentMargin()) +
           2 * frameWidth() + 8;
}

QSize GrowingTextEdit::sizeHint() const {
    // Visual lines, wrapped lines included, once the field is laid out; text lines before that.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    lines = std::max(lines, minLines_);
    if (maxLines_ > 0) lines = std::min(lines, maxLines_);
    return {QPlainTextEdit::sizeHint().width(), heightForLines(lines)};
}

// The layout reads the height from sizeHint (the vertical policy is fixed) whenever the text changes.
void GrowingTextEdit::fit() { updateGeometry(); }

void GrowingTextEdit::setConfirmAction(std::function<void()> confirm) { confirm_ = std::move(confirm); }

bool GrowingTextEdit::isConfirmKey(const QKeyEvent& event) const {
    return confirm_ && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           (event.modifiers() & Qt::ControlModifier);
}

bool GrowingTextEdit::event(QEvent* event) {
    // Claimed before any shortcut of the window sees it.
    if (event->type() == QEvent::ShortcutOverride && isConfirmKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void GrowingTextEdit::keyPressEvent(QKeyEvent* event) {
    if (isConfirmKey(*event)) {
        event->accept();
        confirm_();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// A new width can wrap the text onto more or fewer lines.
void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateGeometry();
}

FormSection::FormSection(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!caption.isEmpty()) {
        caption_ = plainLabel(caption, kitFont(12, QFont::DemiBold), Palette::textSecondary(), this);
        caption_->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(caption_);
    }
    panel_ = new Card(Palette::surface(), Palette::hairline(), 8, this);
    rows_ = new QVBoxLayout(panel_);
    rows_->setContentsMargins(12, 10, 12, 10);
    rows_->setSpacing(10);
    layout->addWidget(panel_);
}

void FormSection::addRow(const QString& label, QWidget* field) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* title = plainLabel(label, kitFont(13), Palette::textPrimary(), panel_);
    title->setMinimumWidth(110);
    title->setBuddy(field); // the field is named by its title
    row->addWidget(title);
    row->addWidget(field, 1);
    rows_->addLayout(row);
}

void FormSection::addStackedRow(const QString& label, QWidget* field) {
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    if (!label.isEmpty()) {
        QLabel* title = plainLabel(label, kitFont(13), Palette::textPrimary(), panel_);
        title->setBuddy(field);
        column->addWidget(title);
    }
    column->addWidget(field);
    rows_->addLayout(column);
}

void FormSection::addWidget(QWidget* widget) { rows_->addWidget(widget); }

} // namespace bw::kit
