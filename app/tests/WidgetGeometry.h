#pragma once

// What a person would see as cut off: controls that their parents clip, or that are squeezed below the size they
// ask for. Scroll areas may hide what is scrolled away; the widget they scroll is the outermost parent checked.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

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

} // namespace bw::testsupport
