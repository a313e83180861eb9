#include "Moltra/Platform/SettingsUserDefaults.h"

#include <QStandardPaths>

namespace moltra {

namespace {

// The file QSettings would choose for organisation and application "Moltra", found again on each
// construction: QSettings decides its folders once per process.
QString settingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Moltra/Moltra.conf");
}

} // namespace

SettingsUserDefaults::SettingsUserDefaults() : settings_(settingsPath(), QSettings::IniFormat) {}

std::optional<QString> SettingsUserDefaults::text(const QString& key) const {
    const QVariant value = settings_.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void SettingsUserDefaults::setText(const QString& key, const QString& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void SettingsUserDefaults::remove(const QString& key) {
    settings_.remove(key);
    settings_.sync();
}

} // namespace moltra
