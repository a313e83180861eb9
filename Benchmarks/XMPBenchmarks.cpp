#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Unicode.h"
#include "PeakMemory.h"

#include <QFile>

#include <benchmark/benchmark.h>

using moltra::XMPPacket;

namespace {

QString fixturePacket() {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/xmp/packet.xmp"));
    file.open(QIODevice::ReadOnly);
    return moltra::Unicode::decodeUTF8Repairing(file.readAll());
}

// A packet of `count` descriptions, each with an element list and attributes, like a large
// edit history.
QString flatPacket(qint64 count) {
    QString text = QStringLiteral("<x:xmpmeta><rdf:RDF>");
    for (qint64 k = 0; k < count; ++k)
        text += QStringLiteral("<rdf:Description stEvt:action=\"saved\" stEvt:when=\"2024-01-01\">"
                               "<dc:subject><rdf:Bag><rdf:li>one &amp; two</rdf:li></rdf:Bag></dc:subject>"
                               "</rdf:Description>\n");
    return text + QStringLiteral("</rdf:RDF></x:xmpmeta>");
}

// Parses `text` once per iteration and reports the time, the properties found and the largest
// rise of the resident set per character of the packet (Linux only).
void measureParse(benchmark::State& state, const QString& text) {
    qsizetype properties = 0;
    const qint64 peakExtraKB = largestRiseKilobytes(
        state, [&] { return XMPPacket::parse(text); },
        [&](const XMPPacket& packet) { properties = packet.properties.size(); });
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["chars"] = double(text.size());
    state.counters["properties"] = double(properties);
    state.counters["peakBytesPerChar"] = double(peakExtraKB) * 1024 / double(text.size());
}

QString deepPacket(qint64 depth) {
    return QStringLiteral("<a:x>").repeated(depth) + QStringLiteral("v") + QStringLiteral("</a:x>").repeated(depth);
}

} // namespace

static void BM_XMPParseFixture(benchmark::State& state) {
    const QString text = fixturePacket();
    for (auto _ : state)
        benchmark::DoNotOptimize(XMPPacket::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_XMPParseFixture);

static void BM_XMPParseFlat(benchmark::State& state) { measureParse(state, flatPacket(state.range(0))); }
BENCHMARK(BM_XMPParseFlat)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Nesting makes each level pay for everything inside it; the scan's budget keeps this linear.
static void BM_XMPParseDeep(benchmark::State& state) { measureParse(state, deepPacket(state.range(0))); }
BENCHMARK(BM_XMPParseDeep)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A tag made of one long name followed by many "=": linear, not quadratic, in the tag's length.
static void BM_XMPParseLongTag(benchmark::State& state) {
    const qint64 n = state.range(0);
    const QString text =
        QStringLiteral("<a:x ") + QString(n, u'b') + QStringLiteral("=\"\"").repeated(n) + QStringLiteral("/>");
    for (auto _ : state)
        benchmark::DoNotOptimize(XMPPacket::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_XMPParseLongTag)->Arg(100000)->Unit(benchmark::kMillisecond);

// Element names carrying long runs of interleaved combining marks: matching a closing tag puts the
// name into canonical form, which must stay n log n in the run's length.
static void BM_XMPParseLongMarkRuns(benchmark::State& state) {
    const QString name = QStringLiteral("a:b") + QString::fromUtf16(u"\u0301\u0316").repeated(state.range(0));
    const QString text = u'<' + name + QStringLiteral(">v</") + name + u'>';
    for (auto _ : state)
        benchmark::DoNotOptimize(XMPPacket::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_XMPParseLongMarkRuns)->Arg(8000)->Arg(32000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_XMPRemoveEverything(benchmark::State& state) {
    const XMPPacket packet = XMPPacket::parse(flatPacket(state.range(0)));
    QSet<QString> all;
    for (const auto& p : packet.properties)
        all.insert(p.identifier());
    for (auto _ : state)
        benchmark::DoNotOptimize(packet.removing(all));
    state.SetBytesProcessed(state.iterations() * packet.text.size());
}
BENCHMARK(BM_XMPRemoveEverything)->Arg(20000)->Unit(benchmark::kMillisecond);

static void BM_IPTCFromPhotoshopResources(benchmark::State& state) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/iptc/photoshop.bin"));
    file.open(QIODevice::ReadOnly);
    const QByteArray block = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::IPTCRecord::fields(moltra::IPTCRecord::fromPhotoshopResources(block)));
}
BENCHMARK(BM_IPTCFromPhotoshopResources);
