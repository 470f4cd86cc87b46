#include "app/kit/WarmUp.h"

#include "app/kit/FrameBatches.h"
#include "app/kit/KitStyle.h"
#include "app/kit/Palette.h"

#include <QImage>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <utility>
#include <vector>

namespace bw::kit {

namespace {

// How many fonts of the type scale one step loads.
constexpr int fontsPerStep = 2;

struct TypeSize {
    double pixels;
    QFont::Weight weight;
    FontStyle style;
};

// The sizes and weights the kit's screens set their texts in.
std::vector<TypeSize> typeScale() {
    std::vector<TypeSize> scale;
    for (double pixels : {10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 24, 26, 28, 30, 34}) {
        for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
            scale.push_back({pixels, weight, FontStyle::sans});
        }
    }
    for (double pixels : {11, 13}) scale.push_back({pixels, QFont::Bold, FontStyle::sans});
    for (double pixels : {10, 11, 12, 13}) {
        for (QFont::Weight weight : {QFont::Normal, QFont::Medium}) scale.push_back({pixels, weight, FontStyle::mono});
    }
    for (double pixels : {11, 13}) scale.push_back({pixels, QFont::Bold, FontStyle::mono});
    for (double pixels : {12, 15}) scale.push_back({pixels, QFont::DemiBold, FontStyle::mono});
    return scale;
}

const std::vector<TypeSize>& scale() {
    static const std::vector<TypeSize> sizes = typeScale();
    return sizes;
}

} // namespace

bool WarmUp::done() const { return arrowDrawn_ && nextFont_ >= scale().size(); }

void WarmUp::startAfterFirstFrame(QWidget& window, std::function<void()> then) {
    if (done()) {
        if (then) then();
        return;
    }
    then_ = std::move(then);
    if (batches_) return;
    batches_ = new FrameBatches(window, [this] { step(); });
    batches_->start();
}

void WarmUp::step() {
    if (done()) {
        // What follows the warm-up has a turn of its own.
        if (then_) std::exchange(then_, nullptr)();
        return;
    }
    ++taken_;
    if (!arrowDrawn_) {
        // The arrow at the size and in the states a field draws it, into the icon's own cache.
        QPixmap target(KitStyle::fieldArrowSide * 2, KitStyle::fieldArrowSide);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        const QRect square(0, 0, KitStyle::fieldArrowSide, KitStyle::fieldArrowSide);
        KitStyle::fieldArrow().paint(&painter, square, Qt::AlignCenter, QIcon::Normal);
        KitStyle::fieldArrow().paint(&painter, square.translated(KitStyle::fieldArrowSide, 0), Qt::AlignCenter,
                                     QIcon::Disabled);
        arrowDrawn_ = true;
    } else {
        // Drawing the letters, digits and signs of a text loads the font's engine and puts their glyphs in its
        // cache.
        static const QString letters = [] {
            QString all;
            for (char16_t code = 0x21; code < 0x7f; ++code) all += QChar(code);
            return all + QStringLiteral("\u2026\u00b7\u2013\u2014\u2019\u201c\u201d");
        }();
        // Drawn where the image holds them all: glyphs outside what a painter can draw into need not be made.
        QImage target(2 * 34 * static_cast<int>(letters.size()) / 3, 48, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        for (int count = 0; count < fontsPerStep && nextFont_ < scale().size(); ++count, ++nextFont_) {
            const TypeSize& size = scale()[nextFont_];
            painter.setFont(kitFont(size.pixels, size.weight, size.style));
            painter.drawText(QPointF(0, 40), letters);
        }
    }
    if ((!done() || then_) && batches_) batches_->start();
}

void warmUpAfterFirstFrame(QWidget& window, std::function<void()> then) {
    static WarmUp process;
    process.startAfterFirstFrame(window, std::move(then));
}

} // namespace bw::kit
