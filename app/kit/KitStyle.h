#pragma once

// The application's style: Fusion, with thin dark scroll bars: no arrow buttons, a groove that lets the
// screen show through and a handle inset from the bar's edges. The style draws them itself, so a widget
// without a style sheet of its own gets Fusion's plain polish; a style sheet's polish costs every widget
// it reaches a match against all its rules, which shows when a screen makes hundreds of widgets at once.

#include <QProxyStyle>

namespace bw::kit {

class KitStyle final : public QProxyStyle {
public:
    // How thick a scroll bar is, how far its handle keeps from the bar's edges, and the handle's shortest
    // drawn length.
    static constexpr int barThickness = 10;
    static constexpr int handleInset = 2;
    static constexpr int handleShortest = 24;

    KitStyle();
    static QColor handleColour();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace bw::kit
