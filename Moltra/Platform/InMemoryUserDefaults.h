#pragma once

#include "Moltra/Platform/UserDefaults.h"

#include <QHash>

namespace moltra {

// Values held in memory only, for tests.
class InMemoryUserDefaults : public UserDefaults {
public:
    std::optional<QString> text(const QString& key) const override;
    void setText(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    // Every key and its text, to see what was written.
    const QHash<QString, QString>& values() const { return values_; }

private:
    QHash<QString, QString> values_;
};

} // namespace moltra
