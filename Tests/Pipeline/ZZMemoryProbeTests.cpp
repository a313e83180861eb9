// TEMPORARY probe, not to be committed.
#include "Moltra/Pipeline/MediaLoader.h"
#include "Support/Support.h"
#include <QDirIterator>
#include <gtest/gtest.h>
// Supplied by the sanitizer runtime, so the test links only in a build that carries one.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
using namespace moltra;
TEST(ZZMemoryProbe, Snapshots) {
    QStringList paths;
    for (const char* format : {"jpeg", "heic", "png", "gif", "webp", "tiff", "raw"}) {
        QDirIterator it(test_support::corpusDirectory() + "/" + format, QDir::Files);
        while (it.hasNext()) paths.append(it.next());
    }
    qint64 total = 0, totalFields = 0, totalThumb = 0;
    for (const QString& path : paths) {
        const QByteArray bytes = test_support::readFile(path);
        // Read after the file's bytes are in memory, so their buffer stands in both readings and
        // drops out of the difference.
        const size_t before = __sanitizer_get_current_allocated_bytes();
        // Allocated on the heap so that the object itself counts in the second reading.
        auto* loaded = new MediaLoader::Loaded(MediaLoader::inspect(bytes, QFileInfo(path).suffix()));
        const size_t after = __sanitizer_get_current_allocated_bytes();
        // Pixel memory is taken off before dividing by the field count: 50000 bytes with a
        // 10000-byte thumbnail and 20 fields print 2000 per field. No fields print 0, which avoids
        // dividing by zero.
        const qint64 thumb = loaded->thumbnail ? loaded->thumbnail->sizeInBytes() : 0;
        printf("%-40s fields %4lld  bytes %7lld  thumb %6lld  perField %lld\n", qPrintable(QFileInfo(path).fileName()),
               (long long)loaded->snapshot.fields.size(), (long long)(after - before), (long long)thumb,
               loaded->snapshot.fields.isEmpty() ? 0LL : (long long)((after - before - thumb) / loaded->snapshot.fields.size()));
        total += after - before; totalFields += loaded->snapshot.fields.size(); totalThumb += thumb;
        // leak on purpose to keep
    }
    printf("files %lld total %lld fields %lld thumbs %lld avg per file %lld\n", (long long)paths.size(), (long long)total,
           (long long)totalFields, (long long)totalThumb, (long long)(total / paths.size()));
}
