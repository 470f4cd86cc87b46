/*
 * Reads and writes typed settings through a QSettings object that lives for one call. The object
 * itself keeps only the file name, which is why even the setters are const.
 */
#include "app/model/UserDefaults.h"

#include <QSettings>
#include <QString>

namespace bw {

namespace {

QSettings open(const std::string& fileName) {
    // QSettings cannot be copied or moved; returning it works because the temporary is constructed
    // directly in the caller.
    return QSettings(QString::fromStdString(fileName), QSettings::IniFormat);
}

} // namespace

UserDefaults UserDefaults::standard() {
    // Made only to learn the path QSettings picks for the user's scope; no setting is read or
    // written through it.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brackenwright"),
                             QStringLiteral("Brackenwright"));
    return UserDefaults(settings.fileName().toStdString());
}

UserDefaults UserDefaults::atFile(std::string path) { return UserDefaults(std::move(path)); }

bool UserDefaults::boolValue(const char* key) const {
    const QVariant value = open(fileName_).value(QString::fromUtf8(key));
    return value.isValid() && value.toBool();
}

void UserDefaults::setBool(const char* key, bool value) const {
    QSettings settings = open(fileName_);
    // The change reaches the file at the latest when `settings` is destroyed on return.
    settings.setValue(QString::fromUtf8(key), value);
}

std::optional<double> UserDefaults::doubleValue(const char* key) const {
    const QVariant value = open(fileName_).value(QString::fromUtf8(key));
    bool ok = false;
    // An ini file gives values back as text: "2.5" yields 2.5, while "abc" clears `ok` and reads
    // like a missing key.
    const double number = value.toDouble(&ok);
    if (!value.isValid() || !ok) return std::nullopt;
    return number;
}

void UserDefaults::setDouble(const char* key, double value) const {
    QSettings settings = open(fileName_);
    settings.setValue(QString::fromUtf8(key), value);
}

std::optional<std::string> UserDefaults::stringValue(const char* key) const {
    const QVariant value = open(fileName_).value(QString::fromUtf8(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

void UserDefaults::setString(const char* key, const std::string& value) const {
    QSettings settings = open(fileName_);
    settings.setValue(QString::fromUtf8(key), QString::fromStdString(value));
}

bool UserDefaults::contains(const char* key) const { return open(fileName_).contains(QString::fromUtf8(key)); }

void UserDefaults::remove(const char* key) const {
    QSettings settings = open(fileName_);
    // QSettings takes an empty key to mean the whole current group, here every setting in the
    // file.
    settings.remove(QString::fromUtf8(key));
}

} // namespace bw
