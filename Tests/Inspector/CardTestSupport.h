#pragma once

// Fakes for the inspector's cards: a geocoder answered by the test, a file manager that records.

#include "Moltra/App/FileManager.h"
#include "Moltra/Platform/ReverseGeocoder.h"

#include <QList>
#include <memory>

namespace moltra::test_support {

// Holds every lookup until the test answers it. Answer (or `failAll`) every request before the
// test ends: a waiting lookup holds the geocoder.
class FakeGeocoder : public ReverseGeocoder {
public:
    struct Request {
        double latitude;
        double longitude;
        QLocale locale;
        Completion completion;
    };

    bool lookUp(double latitude, double longitude, const QLocale& locale, Completion completion) override {
        if (declines)
            return false;
        requests.append({latitude, longitude, locale, std::move(completion)});
        return true;
    }

    void answer(qsizetype index, QList<MapItem> items) {
        Completion completion = std::exchange(requests[index].completion, nullptr);
        completion({std::nullopt, std::move(items)});
    }
    void fail(qsizetype index) {
        Completion completion = std::exchange(requests[index].completion, nullptr);
        completion({QStringLiteral("offline"), {}});
    }
    void failAll() {
        for (qsizetype i = 0; i < requests.size(); ++i)
            if (requests[i].completion)
                fail(i);
    }

    static MapItem named(const QString& name, bool approximate = false) {
        MapItem item;
        item.name = name;
        item.isApproximate = approximate;
        return item;
    }

    bool declines = false;
    QList<Request> requests;
};

class FakeFileManager : public FileManager {
public:
    void showItems(const QList<QUrl>& urls) override { calls.append(urls); }
    QList<QList<QUrl>> calls;
};

// Installs a fake file manager for a test's lifetime.
class FileManagerScope {
public:
    FileManagerScope() : fake(std::make_shared<FakeFileManager>()) { FileManager::install(fake); }
    ~FileManagerScope() { FileManager::install(nullptr); }
    std::shared_ptr<FakeFileManager> fake;
};

} // namespace moltra::test_support
