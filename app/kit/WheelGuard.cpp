#include "app/kit/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace bw::kit {
namespace wheel_guard_detail {

bool guardsWheelOf(QObject* object) {
    return qobject_cast<QComboBox*>(object) != nullptr || qobject_cast<QAbstractSpinBox*>(object) != nullptr;
}

// The scroll bar a wheel turn moves on the nearest scrolling page that holds the widget: the vertical one,
// or the horizontal one on a page that scrolls only sideways.
QScrollBar* pageScrollBarAround(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* page = qobject_cast<QAbstractScrollArea*>(parent)) {
            QScrollBar* vertical = page->verticalScrollBar();
            QScrollBar* horizontal = page->horizontalScrollBar();
            if (vertical->maximum() <= vertical->minimum() && horizontal->maximum() > horizontal->minimum())
                return horizontal;
            return vertical;
        }
    }
    return nullptr;
}

class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && guardsWheelOf(watched)) {
            // The wheel would otherwise hand the field the focus before it sees the turn.
            auto* field = static_cast<QWidget*>(watched);
            if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
        } else if (event->type() == QEvent::Wheel && guardsWheelOf(watched)) {
            auto* field = static_cast<QWidget*>(watched);
            if (!field->hasFocus()) {
                // The turn goes to the scroll bar of the page around the field; with no page, it is ignored and
                // held back, and the application passes it on to the enclosing widgets.
                if (QScrollBar* bar = pageScrollBarAround(field)) {
                    QCoreApplication::sendEvent(bar, event);
                } else {
                    event->ignore();
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace wheel_guard_detail

void installWheelGuard(QApplication& application) {
    static QPointer<QObject> installed;
    if (installed) return;
    auto* guard = new wheel_guard_detail::WheelGuard(&application);
    application.installEventFilter(guard);
    installed = guard;
}

} // namespace bw::kit
