#pragma once

// The size rules of the recommendation inspector: the largest size the window allows, the size it opens at,
// the size a drag of its grip gives, and the stored text form of a size ("{1100, 800}").

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace bw::inspector {

inline constexpr double minimumWidth = 620;
inline constexpr double minimumHeight = 420;
inline constexpr double defaultWidth = 1100;
inline constexpr double marginWidth = 80;
inline constexpr double marginHeight = 90;

// The largest inspector a window content of this size allows.
QSizeF limit(QSizeF window);
// The size the inspector takes: the wanted size (the stored one, or the default width and the limit's
// height), kept between the minimum and the limit.
QSizeF size(QSizeF window, std::optional<QSizeF> stored);
// The size reported by a grip drag from `start` with `translation`: the width follows twice the horizontal
// movement (the inspector grows on both sides), then the minimum and the limit apply.
QSizeF dragged(QSizeF start, QPointF translation, QSizeF limit);

// "{width, height}"; numbers in the shortest form that reads back exactly.
QString storedText(QSizeF size);
// Reads the stored form; text without numbers reads as zero, missing numbers as zero.
QSizeF fromStoredText(const QString& text);

} // namespace bw::inspector
