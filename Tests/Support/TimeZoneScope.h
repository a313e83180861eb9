#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace moltra::test_support {

// Makes `zone` (a zone name or a POSIX rule) the system's time zone for the scope.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) : hadZone_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope() {
        if (hadZone_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool hadZone_;
    QByteArray saved_;
};

} // namespace moltra::test_support
