#include "app/kit/LineLimit.h"

#include "app/kit/Controls.h"
#include "app/kit/Panels.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bw::kit {

namespace {

struct LaidLine {
    int start;
    int end;
};

// The lines `text` takes at `width`, as the label wraps it (at word boundaries, within a word only when it must).
std::vector<LaidLine> laidLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<LaidLine> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textStart() + line.textLength()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

QString fitLines(const QString& text, const QFont& font, int width, int lines) {
    if (width <= 0 || lines <= 0) return text;
    const std::vector<LaidLine> laid = laidLines(text, font, width);
    if (static_cast<int>(laid.size()) <= lines) return text;
    const QString ellipsis = QStringLiteral("\u2026");
    const QFontMetricsF metrics(font);
    const int lastStart = laid[static_cast<std::size_t>(lines - 1)].start;
    QString kept = text.left(laid[static_cast<std::size_t>(lines - 1)].end).trimmed();
    // Words leave the end of the last line until the ellipsis fits after it.
    while (metrics.horizontalAdvance(kept.mid(lastStart) + ellipsis) > width) {
        const qsizetype space = kept.lastIndexOf(u' ');
        if (space <= lastStart) {
            // One word fills the line: it is cut within.
            return kept.left(lastStart) + metrics.elidedText(kept.mid(lastStart) + ellipsis, Qt::ElideRight, width);
        }
        kept = kept.left(space).trimmed();
    }
    // A word cut short of its sentence keeps no dangling comma or dash before the ellipsis.
    while (!kept.isEmpty() && (kept.back() == u',' || kept.back() == u';' || kept.back() == u':' ||
                               kept.back() == u'-' || kept.back() == u'\u2014'))
        kept.chop(1);
    return kept.trimmed() + ellipsis;
}

LineLimitedLabel::LineLimitedLabel(int lines, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent), lines_(lines) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setLabelColour(this, colour);
    setWordWrap(true);
    setSizePolicy(wrappedTextPolicy());
}

void LineLimitedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    fit();
    updateGeometry();
}

int LineLimitedLabel::heightForWidth(int width) const {
    const int available = width - contentsMargins().left() - contentsMargins().right();
    const auto count = static_cast<int>(laidLines(full_, font(), std::max(available, 1)).size());
    const int shown = std::clamp(count, 1, lines_);
    return static_cast<int>(std::ceil(shown * QFontMetricsF(font()).lineSpacing())) + contentsMargins().top() +
           contentsMargins().bottom();
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) fit();
}

void LineLimitedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    fit();
}

void LineLimitedLabel::fit() {
    // Until it is shown the label has no width of its own yet: it holds the whole text.
    const QString shown = isVisible() ? fitLines(full_, font(), contentsRect().width(), lines_) : full_;
    if (text() != shown) setText(shown);
    // The whole text is a hover away when it is cut.
    setToolTip(shown == full_ ? QString() : plainToolTip(full_));
}

} // namespace bw::kit
