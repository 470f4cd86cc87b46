#pragma once

// What a person would see as cut off: controls that their parents clip, or that are squeezed below the size they
// ask for. Scroll areas may hide what is scrolled away; the widget they scroll is the outermost parent checked.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace bw::testsupport {

// One line per visible control under `root` that is cut: its class, name and text, and what cuts it.
inline QStringList clippedControls(QWidget* root) {
    QStringList found;
    QList<QWidget*> controls;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) controls << button;
    for (QComboBox* box : root->findChildren<QComboBox*>()) controls << box;
    for (QWidget* control : controls) {
        if (!control->isVisibleTo(root) || control->window() != root->window()) continue;
        const auto* button = qobject_cast<QAbstractButton*>(control);
        const QString name = QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName() +
                             QStringLiteral(" \"") + (button ? button->text() : QString()) + u'"';
        const QSize wanted = control->minimumSizeHint();
        if (control->width() < wanted.width() || control->height() < wanted.height()) {
            found << name + QStringLiteral(" is squeezed to %1x%2 of %3x%4")
                                .arg(control->width())
                                .arg(control->height())
                                .arg(wanted.width())
                                .arg(wanted.height());
        }
        QRect shown = control->rect();
        QWidget* at = control;
        while (at != root && at->parentWidget()) {
            shown.translate(at->pos());
            at = at->parentWidget();
            // The widget a scroll area scrolls ends the walk: its viewport shows a part of it on purpose.
            if (at->parentWidget() && qobject_cast<QAbstractScrollArea*>(at->parentWidget()->parentWidget())) {
                if (!at->rect().contains(shown)) found << name + QStringLiteral(" sticks out of ") + at->objectName();
                break;
            }
            if (!at->rect().contains(shown)) {
                found << name + QStringLiteral(" is clipped by ") + QString::fromLatin1(at->metaObject()->className()) +
                             u' ' + at->objectName();
                break;
            }
        }
    }
    return found;
}

namespace detail {

// Whether a span [start, start + length) of a scroll area's content, given where it sits in the viewport now,
// can be brought wholly into a viewport `view` long by the scroll bar (a bar that is always off scrolls nothing).
inline bool reachable(const QScrollBar* bar, Qt::ScrollBarPolicy policy, int start, int length, int view) {
    const int value = bar->value();
    const int content = start + value;
    const int lowest = policy == Qt::ScrollBarAlwaysOff ? value : bar->minimum();
    const int highest = policy == Qt::ScrollBarAlwaysOff ? value : bar->maximum();
    return length <= view && std::max(lowest, content + length - view) <= std::min(highest, content);
}

inline QString describe(QWidget* control) {
    QString text;
    if (const auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (const auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (const auto* field = qobject_cast<QLineEdit*>(control)) text = field->text();
    if (text.size() > 40) text = text.left(40) + QStringLiteral("...");
    return QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName() +
           QStringLiteral(" \"") + text + u'"';
}

// Why the text of a label or button does not show whole at its size, or an empty text.
inline QString cutText(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty()) return {};
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("wraps to %1 px in %2 px of height").arg(needed).arg(label->height());
            return {};
        }
        // A one-line label that is shortened on purpose carries its whole text as its tool tip.
        const QSize needed = label->QLabel::sizeHint();
        if ((needed.width() > label->width() || needed.height() > label->height()) && label->toolTip().isEmpty())
            return QStringLiteral("needs %1x%2 and has %3x%4")
                .arg(needed.width())
                .arg(needed.height())
                .arg(label->width())
                .arg(label->height());
        return {};
    }
    const QSize wanted = control->minimumSizeHint();
    if (control->width() < wanted.width() || control->height() < wanted.height())
        return QStringLiteral("is squeezed to %1x%2 of %3x%4")
            .arg(control->width())
            .arg(control->height())
            .arg(wanted.width())
            .arg(wanted.height());
    return {};
}

// Controls whose inner parts are not controls of their own here.
inline bool insideCompound(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<QTabBar*>(up) || qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up) ||
            qobject_cast<QLineEdit*>(up))
            return true;
    }
    return false;
}

} // namespace detail

// What a person could not reach or read in `window` as it is laid out now: one line per visible control
// (button, label with text, field, combo box, tab bar) that lies outside the window, is cut by a parent, sits
// in a scroll area where no scrolling brings it wholly into view, or shows its text cut (a label that neither
// fits nor wraps nor carries its text as a tool tip, a button below its smallest size, a tab past its bar).
inline QStringList unreachableControls(QWidget* window) {
    QStringList found;
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                               qobject_cast<QLineEdit*>(widget) || qobject_cast<QTabBar*>(widget) ||
                               qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                               qobject_cast<QTextEdit*>(widget) ||
                               (qobject_cast<QLabel*>(widget) && !static_cast<QLabel*>(widget)->text().isEmpty());
        if (!isControl || !widget->isVisibleTo(window) || widget->window() != window) continue;
        if (qobject_cast<QScrollBar*>(widget->parentWidget()) || detail::insideCompound(widget)) continue;
        controls << widget;
    }
    for (QWidget* control : controls) {
        const QString name = detail::describe(control);
        if (control->width() <= 0 || control->height() <= 0) {
            found << name + QStringLiteral(" has no room");
            continue;
        }
        if (const QString cut = detail::cutText(control); !cut.isEmpty()) found << name + u' ' + cut;
        if (auto* bar = qobject_cast<QTabBar*>(control)) {
            for (int index = 0; index < bar->count(); ++index) {
                if (!bar->rect().contains(bar->tabRect(index)))
                    found << name + QStringLiteral(" shows its tab \"") + bar->tabText(index) + QStringLiteral("\" cut");
            }
        }
        QRect shown = control->rect();
        QWidget* at = control;
        while (at != window && at->parentWidget()) {
            shown.translate(at->pos());
            at = at->parentWidget();
            auto* area = at->parentWidget() ? qobject_cast<QAbstractScrollArea*>(at->parentWidget()) : nullptr;
            if (area && area->viewport() == at) {
                const bool across =
                    detail::reachable(area->horizontalScrollBar(), area->horizontalScrollBarPolicy(), shown.x(),
                                      shown.width(), at->width());
                const bool down = detail::reachable(area->verticalScrollBar(), area->verticalScrollBarPolicy(),
                                                    shown.y(), shown.height(), at->height());
                if (!across || !down) {
                    found << name + QStringLiteral(" can't be scrolled into view %1 in ")
                                        .arg(across ? QStringLiteral("vertically") : QStringLiteral("sideways")) +
                                 QString::fromLatin1(area->metaObject()->className()) + u' ' + area->objectName();
                    break;
                }
                // Scrolled into view, the control lies inside the viewport; the walk goes on from there.
                shown.moveTo(std::clamp(shown.x(), 0, at->width() - shown.width()),
                             std::clamp(shown.y(), 0, at->height() - shown.height()));
                continue;
            }
            if (!at->rect().contains(shown)) {
                found << name + QStringLiteral(" is cut by ") + QString::fromLatin1(at->metaObject()->className()) +
                             u' ' + at->objectName();
                break;
            }
        }
    }
    return found;
}

} // namespace bw::testsupport
