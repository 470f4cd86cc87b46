#pragma once

// Finding the widgets a test drives: `requireChild<QLabel>(view, QStringLiteral("summary"))->text()`. When the
// child is missing, the running test fails there with a message naming it ("no QLabel named "summary" under
// ...") and the program goes on with the next test, where a chained findChild(...)-> would crash them all.

#include <QObject>
#include <QString>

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
    T* child = parent->findChild<T*>(name);
    if (!child) throw std::runtime_error("no " + wanted + " under " + detail::describeObject(*parent));
    return child;
}

template <class T>
T* requireChild(const QObject& parent, const QString& name = {}) {
    return requireChild<T>(&parent, name);
}

} // namespace bw::testsupport
