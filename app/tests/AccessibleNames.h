#pragma once

// What a screen reader would say of the controls a person can click: each needs a name of its own. A button
// is named by its text unless it is given a name, which then still says the text it shows; a button without
// text needs a given name; a picker is named by a label that names it (its spoken name is its value).

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace bw::testsupport {

namespace names_detail {

inline bool insideCompound(const QWidget* control) {
    for (const QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QTabBar*>(up) || qobject_cast<const QComboBox*>(up) ||
            qobject_cast<const QScrollBar*>(up))
            return true;
    }
    return false;
}

// The texts of the labels that name `control` for a screen reader.
inline QStringList labelNames(QWidget* control) {
    QStringList names;
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
    if (!reader) return names;
    for (const auto& [label, relation] : reader->relations(QAccessible::Label)) {
        if (label && !label->text(QAccessible::Name).trimmed().isEmpty()) names << label->text(QAccessible::Name);
    }
    return names;
}

// The words a button shows; a sign alone ("+", "−") is said by its name.
inline QString shownText(const QAbstractButton* button) {
    QString text = button->text();
    text.remove(u'&');
    text = text.trimmed();
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }) ? text : QString();
}

} // namespace names_detail

// What a screen reader calls `control`: a picker's label, or else its own name.
inline QString spokenName(QWidget* control) {
    if (qobject_cast<QComboBox*>(control)) return names_detail::labelNames(control).join(u' ');
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
    return reader ? reader->text(QAccessible::Name).trimmed() : QString();
}

// One line per visible button or picker under `root` (in its window) that a screen reader could not tell
// apart: no name, or a name that does not say the text the button shows; and one per text field that has no
// name (a placeholder is no name).
inline QStringList silentControls(QWidget* root) {
    QStringList found;
    for (QWidget* control : root->findChildren<QWidget*>()) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        auto* picker = qobject_cast<QComboBox*>(control);
        if ((!button && !picker) || !control->isVisibleTo(root) || control->window() != root->window()) continue;
        if (names_detail::insideCompound(control)) continue;
        if (qobject_cast<QAbstractScrollArea*>(control->parentWidget())) continue; // a scroll area's corner
        const QWidget* holder = control->parentWidget();
        const QString what = QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName() +
                             QStringLiteral(" (in ") + QString::fromLatin1(holder->metaObject()->className()) + u' ' +
                             holder->objectName() + u')';
        const QString name = spokenName(control);
        if (name.isEmpty()) {
            found << what + (picker ? QStringLiteral(" has no label naming it (it reads its value, \"") +
                                          picker->currentText() + QStringLiteral("\")")
                                    : QStringLiteral(" has no name"));
            continue;
        }
        if (button && !names_detail::shownText(button).isEmpty() &&
            !name.contains(names_detail::shownText(button), Qt::CaseInsensitive)) {
            found << what + QStringLiteral(" shows \"") + names_detail::shownText(button) +
                         QStringLiteral("\" and is named \"") + name + u'"';
        }
    }
    // A field that shows only a placeholder is silent once it holds text: it needs a name or a label.
    for (QWidget* field : root->findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QPlainTextEdit*>(field) && !qobject_cast<QTextEdit*>(field))
            continue;
        if (!field->isVisibleTo(root) || field->window() != root->window() || names_detail::insideCompound(field)) continue;
        if (qobject_cast<QComboBox*>(field->parentWidget())) continue; // an editable picker's own field
        if (auto* text = qobject_cast<QTextEdit*>(field); text && text->isReadOnly()) continue;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(field); plain && plain->isReadOnly()) continue;
        if (!field->accessibleName().trimmed().isEmpty() || !names_detail::labelNames(field).isEmpty()) continue;
        found << QString::fromLatin1(field->metaObject()->className()) + u' ' + field->objectName() +
                     QStringLiteral(" has no name, only a placeholder");
    }
    return found;
}

// One line per name that two copies of one control (the same control of two rows, by object name) share under
// `root`: each row's control must say which row it acts on. Only the controls named in `objectNames`.
inline QStringList sharedNames(QWidget* root, const QStringList& objectNames) {
    QMap<QString, int> named;
    for (QWidget* control : root->findChildren<QWidget*>()) {
        if (!objectNames.contains(control->objectName()) || !control->isVisibleTo(root)) continue;
        ++named[control->objectName() + QStringLiteral(" named \"") + spokenName(control) + u'"'];
    }
    QStringList found;
    for (auto it = named.constBegin(); it != named.constEnd(); ++it) {
        if (it.value() > 1) found << QString::number(it.value()) + QStringLiteral(" copies of ") + it.key();
    }
    return found;
}

} // namespace bw::testsupport
