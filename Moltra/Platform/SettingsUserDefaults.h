#pragma once

#include "Moltra/Platform/UserDefaults.h"

#include <QSettings>

namespace moltra {

// The user's own store: the INI file "Moltra/Moltra.conf" in the configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), where QSettings keeps organisation and application "Moltra".
// Each write reaches the file at once.
class SettingsUserDefaults : public UserDefaults {
public:
    SettingsUserDefaults();

    std::optional<QString> text(const QString& key) const override;
    void setText(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    QString fileName() const { return settings_.fileName(); }

private:
    mutable QSettings settings_;
};

} // namespace moltra
