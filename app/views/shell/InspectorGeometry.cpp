/*
 * One clamp serves both the opening size and a drag, so neither can leave the allowed range.
 */
#include "app/views/shell/InspectorGeometry.h"

#include <QRegularExpression>

#include <algorithm>

namespace bw::inspector {

namespace {

// The limit is applied last and would win over the minimum; limit() never returns less than the
// minimum, so both hold.
QSizeF clamped(QSizeF wanted, QSizeF limit) {
    return {std::min(limit.width(), std::max(wanted.width(), minimumWidth)),
            std::min(limit.height(), std::max(wanted.height(), minimumHeight))};
}

} // namespace

// A window 600 wide gives 620, not 520, so the panel may exceed a small window.
QSizeF limit(QSizeF window) {
    return {std::max(window.width() - marginWidth, minimumWidth),
            std::max(window.height() - marginHeight, minimumHeight)};
}

QSizeF size(QSizeF window, std::optional<QSizeF> stored) {
    const QSizeF most = limit(window);
    return clamped(stored ? *stored : QSizeF(defaultWidth, most.height()), most);
}

// From 1100 x 800, a move of (30, -50) asks for 1160 x 750.
QSizeF dragged(QSizeF start, QPointF translation, QSizeF limit) {
    return clamped({start.width() + 2 * translation.x(), start.height() + translation.y()}, limit);
}

QString storedText(QSizeF size) {
    return QStringLiteral("{%1, %2}").arg(QString::number(size.width(), 'g', 17), QString::number(size.height(), 'g', 17));
}

// Braces and commas are skipped, not checked.
QSizeF fromStoredText(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[2] = {0, 0};
    auto matches = number.globalMatch(text);
    for (int k = 0; k < 2 && matches.hasNext(); ++k) values[k] = matches.next().captured().toDouble();
    return {values[0], values[1]};
}

} // namespace bw::inspector
