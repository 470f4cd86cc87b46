#include "app/kit/KitStyle.h"

#include "app/kit/Palette.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>

// The field's arrow lives in the application's resources, which a static library registers by hand.
static void initFieldArrowResource() { Q_INIT_RESOURCE(application); }

namespace bw::kit {

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor KitStyle::handleColour() { return Palette::surfaceHigh().lighter(140); }

const QIcon& KitStyle::fieldArrow() {
    static const bool registered = (initFieldArrowResource(), true);
    static_cast<void>(registered);
    static const QIcon image(QStringLiteral(":/application/combo-arrow.svg"));
    return image;
}

bool KitStyle::isField(const QWidget* widget) { return widget && widget->property(fieldProperty).toBool(); }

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
    if (control == CC_ComboBox && option && isField(widget)) return fieldPart(option, part);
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
    if (control == CC_ComboBox && option && isField(widget)) {
        drawField(option, painter, widget);
        return;
    }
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

QRect KitStyle::fieldPart(const QStyleOptionComplex* option, SubControl part) const {
    const QRect whole = option->rect;
    const QRect inside = whole.adjusted(fieldOutline, fieldOutline, -fieldOutline, -fieldOutline);
    const QRect dropDown(inside.right() - fieldDropDown + 1, inside.top(), fieldDropDown, inside.height());
    switch (part) {
    case SC_ComboBoxArrow: return visualRect(option->direction, whole, dropDown);
    case SC_ComboBoxEditField:
        return visualRect(option->direction, whole,
                          inside.adjusted(fieldPaddingX, fieldPaddingY, -fieldPaddingX - fieldDropDown, -fieldPaddingY));
    default: return whole;
    }
}

void KitStyle::drawField(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
    // The plate and its outline share one path through the outline's pixel centres, so the outline lies
    // half over the plate at every edge and both are smoothed the same way at the corners.
    const QRectF line = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = fieldRadius - 0.5;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Palette::surfaceHigh());
    painter->drawRoundedRect(line, radius, radius);
    painter->setPen(QPen(Palette::border(), fieldOutline));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(line, radius, radius);
    painter->restore();
    if (!(option->subControls & SC_ComboBoxArrow)) return;
    const QRect dropDown = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
    const QRect arrow(dropDown.x() + (dropDown.width() - fieldArrowSide) / 2,
                      dropDown.y() + (dropDown.height() - fieldArrowSide) / 2, fieldArrowSide, fieldArrowSide);
    fieldArrow().paint(painter, arrow, Qt::AlignCenter, option->state & State_Enabled ? QIcon::Normal : QIcon::Disabled);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (element != CE_ComboBoxLabel || !box || !isField(widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect text = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
    painter->save();
    painter->setClipRect(text);
    if (!box->currentText.isEmpty() && !box->editable) {
        drawItemText(painter, text, visualAlignment(box->direction, Qt::AlignLeft | Qt::AlignVCenter), box->palette,
                     box->state & State_Enabled, box->currentText, QPalette::Text);
    }
    painter->restore();
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                 const QWidget* widget) const {
    if (type != CT_ComboBox || !isField(widget)) return QProxyStyle::sizeFromContents(type, option, contents, widget);
    // The outline and padding on both sides and the arrow's strip; the 2 px more in width keep the fields
    // as wide as they were when a style sheet measured them.
    return {contents.width() + 2 * (fieldOutline + fieldPaddingX) + fieldDropDown + 2,
            contents.height() + 2 * (fieldOutline + fieldPaddingY)};
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // A field's popup (the frame around its list): the raised surface in a 1 px outline.
    if (element != PE_PanelMenu || !option || !widget || !isField(widget->parentWidget())) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->fillRect(option->rect, Palette::surfaceRaised());
    painter->setPen(QPen(Palette::border(), fieldOutline));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // A field's popup list (in the popup's frame, under the field): the raised surface, the field's text colour
    // and the high surface under the choice the pointer is on.
    auto* list = qobject_cast<QAbstractItemView*>(widget);
    const QWidget* frame = list ? list->parentWidget() : nullptr;
    if (!frame || !isField(frame->parentWidget())) return;
    QPalette colours = list->palette();
    colours.setColor(QPalette::Base, Palette::surfaceRaised());
    colours.setColor(QPalette::Window, Palette::surfaceRaised());
    colours.setColor(QPalette::Text, Palette::textPrimary());
    colours.setColor(QPalette::Highlight, Palette::surfaceHigh());
    colours.setColor(QPalette::HighlightedText, Palette::textPrimary());
    list->setPalette(colours);
}

} // namespace bw::kit
