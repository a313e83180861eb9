#pragma once

#include "Moltra/Platform/ReverseGeocoder.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace moltra {

// The place-name lookup of this build: the nearest place of the GeoNames table shipped with
// Moltra (Moltra/Resources/Places/README.md) within 30 km, by great-circle distance, answered as
// one approximate map item (name; region and country as the city's context; country names in the
// locale's language). Farther than that it answers no item. Lookups run on a worker thread of
// their own; the table is read and decoded there on the first one and kept.
class OfflineReverseGeocoder : public ReverseGeocoder {
public:
    // The decoded table: places ordered by 1-degree cell, with the first place of each cell.
    class PlaceTable {
    public:
        struct Place {
            QString name;
            QString region;  // empty when the data names none
            QString country; // two-letter code
            double latitude = 0;
            double longitude = 0;
        };

        // Decodes the zlib-compressed table (scripts/convert-places); null when damaged.
        static std::shared_ptr<const PlaceTable> decode(QByteArrayView compressed);

        qsizetype size() const { return latitudes_.size(); }
        // The nearest place no farther than `reachKilometres`, reading only the cells that can
        // hold one (the cells around the position, every longitude near a pole).
        std::optional<Place> nearest(double latitude, double longitude, double reachKilometres) const;

    private:
        Place place(qsizetype index) const;

        QList<qint32> latitudes_; // in units of 0.00001°
        QList<qint32> longitudes_;
        QList<quint32> regions_;
        QList<quint32> nameEnds_; // names_ offsets, one past each name
        QByteArray names_;
        QList<QByteArray> countryCodes_;
        QList<std::pair<quint32, QString>> regionTable_; // country index, region name
        QList<quint32> cellStarts_;                      // 180 × 360 + 1
    };

    static constexpr double maxKilometres = 30;

    // `readTable` answers the compressed table; by default the one compiled into Moltra.
    explicit OfflineReverseGeocoder(std::function<QByteArray()> readTable = {});
    ~OfflineReverseGeocoder() override;

    bool lookUp(double latitude, double longitude, const QLocale& locale, Completion completion) override;

    // Waits for the lookups still running and hands every answer not yet delivered to its
    // completion now. The destructor does it; the shared geocoder does it when the application
    // object goes, so no waiting caller is left suspended for ever.
    void finish();

    // The answer for a position, on the calling thread (the worker's job; tests call it too).
    Answer answer(double latitude, double longitude, const QLocale& locale);

    // Great-circle distance in kilometres on a sphere of the earth's mean radius.
    static double distanceKilometres(double latitude1, double longitude1, double latitude2, double longitude2);
    // The map item of a place: its name, "region, country" as the city's context, and as
    // addresses "name, region" and "name, region, country" (an unnamed region left out).
    static MapItem mapItem(const PlaceTable::Place& place, const QLocale& locale);
    // The country's name in the locale's language, else its English name, else the code.
    static QString countryName(const QString& code, const QLocale& locale);

private:
    std::shared_ptr<const PlaceTable> table();
    void work();

    // Answers made on the worker, waiting for the GUI thread to deliver them; shared with the
    // delivery calls queued to the application, which may run after this geocoder is gone.
    struct Deliveries {
        QMutex mutex;
        QList<std::pair<Completion, Answer>> waiting;
        void deliver();
    };

    std::function<QByteArray()> readTable_;
    std::shared_ptr<Deliveries> deliveries_ = std::make_shared<Deliveries>();
    QMutex mutex_;
    bool tableRead_ = false;
    std::shared_ptr<const PlaceTable> table_;

    // The worker: started by the first lookup and kept until this geocoder goes, since under a
    // limit on threads one that ended might not start again. Unlike a QThreadPool's, a thread that
    // does not start is noticed: the lookup then answers an error, and nothing waits for it.
    std::mutex workMutex_;
    std::condition_variable workChanged_;
    std::deque<std::function<void()>> jobs_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace moltra
