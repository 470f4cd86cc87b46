#pragma once

// Finding widgets by their C++ class. Qt's findChild<T> tells classes apart by their meta-object, which only
// classes declaring Q_OBJECT have of their own: for the view classes here, which do not, it finds any object
// of their nearest Qt base (any QLabel for a label class, any QWidget for a panel). These find by the class.

#include <QList>
#include <QObject>
#include <QString>

namespace bw::kit {

// Every object below `parent` of class T (named `name`, when one is given).
template <class T>
QList<T*> childrenOfClass(const QObject& parent, const QString& name = {},
                          Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    QList<T*> found;
    for (QObject* child : parent.findChildren<QObject*>(name, options))
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    return found;
}

// The first object below `parent` of class T (named `name`, when one is given); null when there is none.
template <class T>
T* childOfClass(const QObject& parent, const QString& name = {}) {
    for (QObject* child : parent.findChildren<QObject*>(name))
        if (auto* typed = dynamic_cast<T*>(child)) return typed;
    return nullptr;
}

} // namespace bw::kit
