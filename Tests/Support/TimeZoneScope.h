#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <unicode/timezone.h>

namespace moltra::test_support {

// Makes `zone` (a zone name or a POSIX rule) the system's time zone for the scope.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) : hadZone_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
        followHostZone();
    }
    ~TimeZoneScope() {
        if (hadZone_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
        followHostZone();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    // ICU keeps the zone it found at its first date and never looks again: the dates it formats
    // would stay in whichever zone an earlier test ran in.
    static void followHostZone() { icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone()); }

    bool hadZone_;
    QByteArray saved_;
};

} // namespace moltra::test_support
