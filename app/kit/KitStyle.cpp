#include "app/kit/KitStyle.h"

#include "app/kit/Palette.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>

namespace bw::kit {

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor KitStyle::handleColour() { return Palette::surfaceHigh().lighter(140); }

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent: return barThickness;
    // The handle's inset counts in its length: the part drawn is never shorter than handleShortest.
    case PM_ScrollBarSliderMin: return handleShortest + 2 * handleInset;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                               const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, part, widget);
    // The groove is the whole bar (there are no arrow buttons); the handle's length shows the part of the
    // range a page is, as with Fusion.
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect whole = bar->rect;
    const int length = std::max(0, horizontal ? whole.width() : whole.height());
    int handle = length;
    if (bar->maximum != bar->minimum) {
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        handle = static_cast<int>(qint64(bar->pageStep) * length / (range + bar->pageStep));
        const int shortest = proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        if (handle < shortest || range > INT_MAX / 2) handle = shortest;
        handle = std::min(handle, length);
    }
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    const auto span = [&](int from, int size) {
        const QRect inBar = horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                                       : QRect(whole.x(), whole.y() + from, whole.width(), size);
        return visualRect(bar->direction, whole, inBar);
    };
    switch (part) {
    case SC_ScrollBarGroove: return whole;
    case SC_ScrollBarSlider: return span(start, handle);
    case SC_ScrollBarSubPage: return span(0, start);
    case SC_ScrollBarAddPage: return span(start + handle, length - start - handle);
    default: return {};
    }
}

QStyle::SubControl KitStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                   const QPoint& point, const QWidget* widget) const {
    if (control != CC_ScrollBar || !qstyleoption_cast<const QStyleOptionSlider*>(option))
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    for (const SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        const QRect area = subControlRect(control, option, part, widget);
        if (area.isValid() && area.contains(point)) return part;
    }
    return subControlRect(control, option, SC_ScrollBarGroove, widget).contains(point) ? SC_ScrollBarGroove
                                                                                       : SC_None;
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (control != CC_ScrollBar || !qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Only the handle: a plain bar in the handle's colour, whatever the bar's state.
    if (!(option->subControls & SC_ScrollBarSlider)) return;
    const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget)
                             .adjusted(handleInset, handleInset, -handleInset, -handleInset);
    if (handle.isValid()) painter->fillRect(handle, handleColour());
}

} // namespace bw::kit
