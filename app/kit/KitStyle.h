#pragma once

// The application's style: Fusion, with thin dark scroll bars: no arrow buttons, a groove that lets the
// screen show through and a handle inset from the bar's edges. The style draws them itself, so a widget
// without a style sheet of its own gets Fusion's plain polish; a style sheet's polish costs every widget
// it reaches a match against all its rules, which shows when a screen makes hundreds of widgets at once.
// It also draws the kit's fields (pickers marked with fieldProperty): a dark rounded plate with a thin
// outline, the text inset and a small arrow at the right, without the cost a style sheet of their own has.

#include <QIcon>
#include <QProxyStyle>

namespace bw::kit {

class KitStyle final : public QProxyStyle {
public:
    // How thick a scroll bar is, how far its handle keeps from the bar's edges, and the handle's shortest
    // drawn length.
    static constexpr int barThickness = 10;
    static constexpr int handleInset = 2;
    static constexpr int handleShortest = 24;

    // A field: a 1 px outline rounded by fieldRadius, its text fieldPadding in from the outline, and the
    // arrow (fieldArrowSide square) centred in a fieldDropDown wide strip at the right.
    static constexpr const char* fieldProperty = "kitField";
    static constexpr int fieldOutline = 1;
    static constexpr int fieldRadius = 6;
    static constexpr int fieldPaddingX = 8;
    static constexpr int fieldPaddingY = 3;
    static constexpr int fieldDropDown = 18;
    static constexpr int fieldArrowSide = 10;

    KitStyle();
    static QColor handleColour();
    static bool isField(const QWidget* widget);
    // The small arrow at a field's right.
    static const QIcon& fieldArrow();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

private:
    QRect fieldPart(const QStyleOptionComplex* option, SubControl part) const;
    void drawField(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
};

} // namespace bw::kit
