#pragma once

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>

// A field of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:"); zero where there is none.
inline qint64 statusKilobytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The rise of the resident set during a piece of work (Linux only; zero elsewhere).
// Writing 5 to clear_refs resets the kernel's high-water mark to the current size.
class PeakMemory {
public:
    // Resets the high-water mark and remembers the current resident size.
    void start() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        before_ = statusKilobytes("VmRSS:");
    }

    // How far the high-water mark rose above the size at start(), in kilobytes.
    qint64 riseKilobytes() const { return statusKilobytes("VmHWM:") - before_; }

private:
    qint64 before_ = 0;
};

// Runs `work` once per iteration, timing only the work, and answers the largest rise of the
// resident set during a run above where it stood before, in kilobytes. `inspect` sees each
// result untimed, before it is destroyed.
template <typename Work, typename Inspect>
qint64 largestRiseKilobytes(benchmark::State& state, Work work, Inspect inspect) {
    qint64 peakExtraKB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PeakMemory peak;
        peak.start();
        state.ResumeTiming();
        {
            const auto result = work();
            benchmark::DoNotOptimize(result);
            state.PauseTiming();
            inspect(result);
            peakExtraKB = std::max(peakExtraKB, peak.riseKilobytes());
        }
        state.ResumeTiming();
    }
    return peakExtraKB;
}
