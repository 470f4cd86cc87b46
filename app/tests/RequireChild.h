#pragma once

// Finding the widgets a test drives: `requireChild<QLabel>(view, QStringLiteral("summary"))->text()`. When the
// child is missing, the running test fails there with a message naming it ("no QLabel named "summary" under
// ...") and the program goes on with the next test, where a chained findChild(...)-> would crash them all.

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace bw::testsupport {

namespace detail {

inline std::string describeObject(const QObject& object) {
    std::string text = object.metaObject()->className();
    if (!object.objectName().isEmpty()) text += " \"" + object.objectName().toStdString() + "\"";
    return text;
}

} // namespace detail

// The child of type T named `name` (of any name when it is empty), anywhere below `parent`.
template <class T>
T* requireChild(const QObject* parent, const QString& name = {}) {
    const std::string wanted = std::string(T::staticMetaObject.className()) +
                               (name.isEmpty() ? std::string() : " named \"" + name.toStdString() + "\"");
    if (!parent) throw std::runtime_error("no parent to find " + wanted + " under");
    // By the C++ class: findChild<T> would take any object of T's nearest Qt base for a class without Q_OBJECT.
    T* child = nullptr;
    for (QObject* candidate : parent->findChildren<QObject*>(name)) {
        if ((child = dynamic_cast<T*>(candidate))) break;
    }
    if (!child) throw std::runtime_error("no " + wanted + " under " + detail::describeObject(*parent));
    return child;
}

template <class T>
T* requireChild(const QObject& parent, const QString& name = {}) {
    return requireChild<T>(&parent, name);
}

// The widgets of class T (named `name`, when one is given) below `parent` that show whenever it does, in the
// order they were made: views keep the parts their state does not call for, hidden.
template <class T>
QList<T*> shownChildren(const QWidget& parent, const QString& name = {}) {
    QList<T*> shown;
    for (QObject* candidate : parent.findChildren<QObject*>(name)) {
        auto* child = dynamic_cast<T*>(candidate);
        if (child && child->isVisibleTo(&parent)) shown.push_back(child);
    }
    return shown;
}

} // namespace bw::testsupport
