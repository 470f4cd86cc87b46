#pragma once

// Text of the product page and its panels.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace bw::product_text {

// A plain label in the kit's font at `pixelSize` whose text wraps onto as many lines as it needs.
inline QLabel* wrapping(const QString& text, double pixelSize, const QColor& colour, QWidget* parent,
                        QFont::Weight weight = QFont::Normal) {
    QLabel* label = kit::plainLabel(text, kit::kitFont(pixelSize, weight), colour, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace bw::product_text
