/*
 * Finds the place nearest to a coordinate in a compressed table held in memory and turns it into a
 * localized map item. A lookup checks its coordinates and queues a job under workMutex_. One
 * worker thread, started by the first lookup, takes jobs in order, decodes the table when it is
 * first needed and searches a grid of one-degree cells. Answers do not go straight to the caller:
 * they wait in a shared list, which is emptied either by a call queued to the application's thread
 * or by finish(). The destructor drains the work before it stops the worker, because jobs use the
 * object itself.
 */
#include "Moltra/Platform/OfflineReverseGeocoder.h"

#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/IcuSupport.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/PackedReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QStringList>
#include <cmath>
#include <numbers>
#include <system_error>

namespace moltra {
namespace {

// Coordinates are stored as whole numbers of 1/100000 degree, so even 180 degrees, 18000000, fits
// a qint32.
constexpr qint32 kUnitsPerDegree = 100000;
constexpr int kRows = 180;
constexpr int kColumns = 360;
// The table inflates to about 4 MB; a shipped file past this is not ours.
constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;
// Used for the final distances, while the search window uses the per-degree figures below. This
// radius gives about 111.195 km per degree of latitude, more than 110.574, so the window reaches
// slightly farther north and south than the circle it must cover.
constexpr double kEarthRadiusKilometres = 6371.0088;
// The shortest degree of latitude, at the equator.
constexpr double kKilometresPerDegreeLatitude = 110.574;
constexpr double kKilometresPerDegreeLongitudeAtEquator = 111.320;

// Plain division rounds toward zero, which would merge the cells on both sides of the equator and
// the zero meridian. For a = -150000 and b = 100000 the quotient -1 is lowered to -2, the degree
// that contains -1.5.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int rowOf(double latitude) { return std::clamp(int(std::floor(latitude)), -90, 89) + 90; }

// Cells are numbered row by row from the south-west corner: 48.85, 2.35 is row 138, column 182,
// cell 49862. The clamps put latitude 90 and longitude 180 into the last row and column instead of
// one past the grid. rowOf() must number rows the same way, since nearest() uses it to pick the
// rows.
int cellOf(qint32 latitude, qint32 longitude) {
    const int row = int(std::clamp<qint64>(floorDiv(latitude, kUnitsPerDegree), -90, 89)) + 90;
    const int column = int(std::clamp<qint64>(floorDiv(longitude, kUnitsPerDegree), -180, 179)) + 180;
    return row * kColumns + column;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

QByteArray compiledTable() {
    QFile file(QStringLiteral(":/moltra/Places/places.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// --- The table --------------------------------------------------------------------------------

std::shared_ptr<const OfflineReverseGeocoder::PlaceTable> OfflineReverseGeocoder::PlaceTable::decode(
    QByteArrayView compressed) {
    const Compression::InflateResult inflated =
        Compression::inflate(compressed, Compression::Format::zlib, kMaxInflatedBytes);
    if (inflated.status != Compression::InflateResult::Status::complete)
        return nullptr;
    PackedReader in(inflated.data);
    if (!in.expect("MOLTPLC1"))
        return nullptr;
    auto table = std::make_shared<PlaceTable>();
    const qsizetype countries = in.count();
    for (qsizetype i = 0; i < countries; ++i)
        table->countryCodes_.append(in.bytes(2).toByteArray());
    const qsizetype regions = in.count();
    for (qsizetype i = 0; i < regions; ++i) {
        const quint64 country = in.varuint();
        const QString name = QString::fromUtf8(in.text());
        // place() indexes the country and region lists without checking, so each index is bounded
        // while decoding.
        if (country >= quint64(countries))
            return nullptr;
        table->regionTable_.append({quint32(country), name});
    }

    const qsizetype places = in.count();
    table->latitudes_.resize(places);
    table->longitudes_.resize(places);
    table->regions_.resize(places);
    table->nameEnds_.resize(places);
    // Each column holds differences from the entry before, with the sum restarting at zero for the
    // second column. The latitudes are all read before the longitudes.
    for (QList<qint32>* column : {&table->latitudes_, &table->longitudes_}) {
        qint64 value = 0;
        for (qint32& entry : *column) {
            value += in.varint();
            if (std::abs(value) > 180 * kUnitsPerDegree)
                return nullptr;
            entry = qint32(value);
        }
    }
    for (quint32& region : table->regions_) {
        const quint64 index = in.varuint();
        if (index >= quint64(regions))
            return nullptr;
        region = quint32(index);
    }
    // Names are joined into one byte string and only their end offsets are kept, so a name starts
    // where the previous one ends. Offsets count UTF-8 bytes, not characters.
    for (quint32& end : table->nameEnds_) {
        table->names_ += in.text();
        end = quint32(table->names_.size());
    }
    if (in.failed() || !in.atEnd())
        return nullptr;

    // The places come ordered by cell, so each cell's run starts where the one before ends.
    table->cellStarts_.fill(0, kRows * kColumns + 1);
    // A cell that goes backwards rejects the table, because nearest() reads a cell as one unbroken
    // range of indexes.
    int previous = 0;
    for (qsizetype i = 0; i < places; ++i) {
        const int cell = cellOf(table->latitudes_[i], table->longitudes_[i]);
        if (cell < previous)
            return nullptr;
        previous = cell;
        // Counting one entry ahead lets the running sum below turn counts into starts. Counts of
        // 2, 0 and 3 become 0, 2, 2, 5: cell 1 is empty, and cell 2 covers places 2 to 4. The
        // extra last entry gives the final cell an end.
        ++table->cellStarts_[cell + 1];
    }
    for (int cell = 0; cell < kRows * kColumns; ++cell)
        table->cellStarts_[cell + 1] += table->cellStarts_[cell];
    return table;
}

OfflineReverseGeocoder::PlaceTable::Place OfflineReverseGeocoder::PlaceTable::place(qsizetype index) const {
    const quint32 start = index == 0 ? 0 : nameEnds_[index - 1];
    const auto& [country, region] = regionTable_[regions_[index]];
    return {QString::fromUtf8(names_.sliced(start, nameEnds_[index] - start)), region,
            QString::fromLatin1(countryCodes_[country]), double(latitudes_[index]) / kUnitsPerDegree,
            double(longitudes_[index]) / kUnitsPerDegree};
}

std::optional<OfflineReverseGeocoder::PlaceTable::Place> OfflineReverseGeocoder::PlaceTable::nearest(
    double latitude, double longitude, double reachKilometres) const {
    // The latitudes within reach, and the widest span of longitude any of them gives.
    const double reach = reachKilometres / kKilometresPerDegreeLatitude;
    const double southmost = std::max(-90.0, latitude - reach), northmost = std::min(90.0, latitude + reach);
    // A degree of longitude is shortest at the edge farthest from the equator, so that edge sets
    // the width for all rows. With a reach of 50 km at latitude 60, the edge is about 60.45, a
    // degree is about 54.9 km and the half width is about 0.91 degrees.
    const double farthestFromEquator = std::max(std::abs(southmost), std::abs(northmost));
    const double kilometresPerDegree = kKilometresPerDegreeLongitudeAtEquator * std::cos(radians(farthestFromEquator));
    const double halfWidth = kilometresPerDegree > 0 ? reachKilometres / kilometresPerDegree : 360;
    const int west = int(std::floor(longitude - halfWidth)), east = int(std::floor(longitude + halfWidth));
    // A span that covers the whole ring is walked as columns 0 to 359, so that no cell is visited
    // twice.
    const bool everyColumn = halfWidth >= 180 || east - west + 1 >= kColumns;

    std::optional<qsizetype> best;
    double bestDistance = reachKilometres;
    for (int row = rowOf(southmost); row <= rowOf(northmost); ++row) {
        for (int step = 0, steps = everyColumn ? kColumns : east - west + 1; step < steps; ++step) {
            // Wraps across the 180th meridian. A span from 178 to 180 gives columns 358, 359 and
            // 0. The second remainder is for negative values: west = -181 gives -1 first, then
            // 359.
            const int column = everyColumn ? step : ((west + step + 180) % kColumns + kColumns) % kColumns;
            const int cell = row * kColumns + column;
            for (quint32 i = cellStarts_[cell]; i < cellStarts_[cell + 1]; ++i) {
                const double distance = distanceKilometres(latitude, longitude, double(latitudes_[i]) / kUnitsPerDegree,
                                                           double(longitudes_[i]) / kUnitsPerDegree);
                // A place exactly at the reach still counts as the first find. After that only a
                // strictly nearer one replaces it, so the earlier table entry wins a tie.
                if (distance <= bestDistance && (!best || distance < bestDistance)) {
                    best = i;
                    bestDistance = distance;
                }
            }
        }
    }
    if (!best)
        return std::nullopt;
    return place(*best);
}

// --- The geocoder -----------------------------------------------------------------------------

OfflineReverseGeocoder::OfflineReverseGeocoder(std::function<QByteArray()> readTable)
    : readTable_(readTable ? std::move(readTable) : compiledTable) {}

// finish() runs the outstanding completions on the destroying thread. Only then is the worker told
// to stop and joined, since destroying a joinable std::thread would end the process.
OfflineReverseGeocoder::~OfflineReverseGeocoder() {
    finish();
    {
        const std::lock_guard lock(workMutex_);
        stopping_ = true;
    }
    workChanged_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void OfflineReverseGeocoder::finish() {
    {
        std::unique_lock lock(workMutex_);
        // An empty queue is not enough: a job leaves the queue before it runs, and working_ covers
        // that time.
        workChanged_.wait(lock, [this] { return jobs_.empty() && !working_; });
    }
    deliveries_->deliver();
}

void OfflineReverseGeocoder::work() {
    std::unique_lock lock(workMutex_);
    for (;;) {
        workChanged_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Tests the queue rather than stopping_, so jobs still queued at a stop are run first.
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        working_ = true;
        lock.unlock();
        job();
        // Destroys the job's captures, the completion among them, while the lock is free and
        // before working_ tells finish() that the job is over.
        job = nullptr;
        lock.lock();
        working_ = false;
        workChanged_.notify_all();
    }
}

void OfflineReverseGeocoder::Deliveries::deliver() {
    QList<std::pair<Completion, Answer>> ready;
    {
        QMutexLocker lock(&mutex);
        // The list is taken under the lock but the completions run without it, so a completion may
        // start another lookup. A later queued call may find the list already emptied and then
        // does nothing.
        ready.swap(waiting);
    }
    for (auto& [completion, answer] : ready)
        completion(std::move(answer));
}

bool OfflineReverseGeocoder::lookUp(double latitude, double longitude, const QLocale& locale, Completion completion) {
    // False means the completion will not be called. The finite checks are needed because NaN
    // would pass both range comparisons.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 || std::abs(longitude) > 180)
        return false;
    // Captures the delivery list and not this, as the queued call can run after the geocoder is
    // gone.
    const auto deliver = [deliveries = deliveries_](Completion answered, Answer found) {
        {
            QMutexLocker lock(&deliveries->mutex);
            deliveries->waiting.append({std::move(answered), std::move(found)});
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [deliveries] { deliveries->deliver(); }, Qt::QueuedConnection);
    };
    {
        const std::lock_guard lock(workMutex_);
        if (!worker_.joinable()) {
            try {
                worker_ = std::thread(&OfflineReverseGeocoder::work, this);
            } catch (const std::system_error&) {
                // workMutex_ is held here, but the completion is only queued, not run. The thread
                // stays unjoinable, so the next lookup tries to start it again.
                deliver(std::move(completion), {L10n::text(QStringLiteral("error.workerUnavailable"),
                                                           QStringLiteral("Moltra could not start a worker thread")),
                                                {}});
                return true;
            }
        }
        jobs_.push_back([this, latitude, longitude, locale, deliver, completion = std::move(completion)] {
            deliver(completion, answer(latitude, longitude, locale));
        });
    }
    workChanged_.notify_all();
    return true;
}

OfflineReverseGeocoder::Answer OfflineReverseGeocoder::answer(double latitude, double longitude,
                                                              const QLocale& locale) {
    // An unreadable table gives a message, while a search with no place within maxKilometres gives
    // an answer without items.
    const std::shared_ptr<const PlaceTable> places = table();
    if (!places)
        return {QStringLiteral("The place table could not be read."), {}};
    Answer found;
    if (const auto place = places->nearest(latitude, longitude, maxKilometres))
        found.items.append(mapItem(*place, locale));
    return found;
}

std::shared_ptr<const OfflineReverseGeocoder::PlaceTable> OfflineReverseGeocoder::table() {
    QMutexLocker lock(&mutex_);
    if (!tableRead_) {
        // Set before decoding, so a table that fails to decode is not read again for each lookup.
        // The lock is held throughout, making other callers wait for the result.
        tableRead_ = true;
        table_ = PlaceTable::decode(readTable_());
    }
    return table_;
}

double OfflineReverseGeocoder::distanceKilometres(double latitude1, double longitude1, double latitude2,
                                                  double longitude2) {
    const double phi1 = radians(latitude1), phi2 = radians(latitude2);
    const double dPhi = phi2 - phi1, dLambda = radians(longitude2 - longitude1);
    // The haversine formula needs no wrapping of longitudes: from 179.9 to -179.9 the difference
    // is -359.8, whose halved sine squared equals that of 0.2 degrees.
    const double h = std::sin(dPhi / 2) * std::sin(dPhi / 2)
                     + std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
    return 2 * kEarthRadiusKilometres * std::asin(std::min(1.0, std::sqrt(h)));
}

QString OfflineReverseGeocoder::countryName(const QString& code, const QLocale& locale) {
    const QByteArray ascii = code.toLatin1();
    icu::UnicodeString name;
    icu::Locale(nullptr, ascii.constData()).getDisplayCountry(icu::Locale(locale.name().toLatin1().constData()), name);
    const QString named = icu_support::toQString(name);
    // ICU hands back the code itself when it has no name for it, so that counts as no name. Qt's
    // territory name comes next, and the bare code is the last resort.
    if (!named.isEmpty() && named != code)
        return named;
    const QLocale::Territory territory = QLocale::codeToTerritory(code);
    return territory == QLocale::AnyTerritory ? code : QLocale::territoryToString(territory);
}

ReverseGeocoder::MapItem OfflineReverseGeocoder::mapItem(const PlaceTable::Place& place, const QLocale& locale) {
    const QString separator = L10n::text(QStringLiteral("list.separator"), QStringLiteral(", "));
    const QString country = countryName(place.country, locale);
    QStringList context, shortAddress{place.name};
    // An empty region is left out, as joining it would leave two separators in a row.
    if (!place.region.isEmpty()) {
        context.append(place.region);
        shortAddress.append(place.region);
    }
    context.append(country);
    MapItem item;
    item.name = place.name;
    item.cityWithContext = context.join(separator);
    item.address = Address{shortAddress.join(separator), (shortAddress + QStringList{country}).join(separator)};
    item.isApproximate = true;
    return item;
}

} // namespace moltra
