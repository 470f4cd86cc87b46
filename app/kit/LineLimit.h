#pragma once

// Text held to a number of lines: cut after the last whole word that fits, with "…" after it.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace bw::kit {

// `text` as it shows in at most `lines` lines `width` wide: whole when it fits; otherwise the words that fit,
// leaving room for "…" at the end of the last line (a single word wider than a line is cut within it).
QString fitLines(const QString& text, const QFont& font, int width, int lines);

// A word-wrapped label of plain text that shows at most `lines` lines of it, fitted again as its width changes.
class LineLimitedLabel final : public QLabel {
public:
    LineLimitedLabel(int lines, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fit();
    QString full_;
    int lines_;
};

} // namespace bw::kit
