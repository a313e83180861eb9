/*
 * Checks message formatting, number and list formatting, Unicode helpers, inflation and hashing
 * against fixed results, and against ICU and zlib where those can serve as the reference. The
 * translation table is state shared by the whole process: a test that installs one empties it
 * again before it ends, or its texts would reach later tests. Locale-dependent expectations sit
 * inside a LocaleScope, so they do not depend on the machine's settings. The compression test
 * makes its own input with zlib and reads it back through the code under test.
 */
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Hashing.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"
#include "Support/Support.h"

#include <QLocale>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <zlib.h>

using namespace moltra;
using test_support::LocaleScope;

namespace {

// Packs the input in one call, as a bare deflate stream or with the zlib wrapper. It shares its
// name with zlib's function; the inner call still reaches zlib's, because the z_stream pointer
// brings the global namespace into the lookup and does not convert to a QByteArray.
QByteArray deflate(const QByteArray& input, bool raw) {
    z_stream s{};
    // Negative window bits tell zlib to leave out the header and the checksum trailer; the window
    // size itself is the same for both formats.
    deflateInit2(&s, 9, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Asked for after the init call, since the bound depends on the stream's settings. With this
    // much room a single Z_FINISH call can end the stream, so no loop is needed.
    QByteArray out(int(deflateBound(&s, uLong(input.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = uInt(input.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // The bound is an upper limit, so the unused tail is cut off; left in place, its zeros would
    // follow the end of the stream.
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

} // namespace

TEST(Localization, SubstitutesSequentialAndPositionalArguments) {
    EXPECT_EQ(
        L10n::format(QStringLiteral("t.a"), QStringLiteral("%lld of %lld: %@"), {3, qint64(7), QStringLiteral("x")}),
        QStringLiteral("3 of 7: x"));
    EXPECT_EQ(L10n::format(QStringLiteral("t.b"), QStringLiteral("%2$@ before %1$@"),
                           {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("b before a"));
    // "%%" prints one percent sign and takes no argument, so 5 is still there for "%u".
    EXPECT_EQ(L10n::format(QStringLiteral("t.c"), QStringLiteral("100%% %u"), {5u}), QStringLiteral("100% 5"));
    // With too few arguments the placeholder stays in the text as written.
    EXPECT_EQ(L10n::format(QStringLiteral("t.d"), QStringLiteral("%@ and %@"), {QStringLiteral("only")}),
              QStringLiteral("only and %@"));
}

TEST(Localization, TableOverridesDefaults) {
    L10n::setTable({{QStringLiteral("t.greet"), QStringLiteral("Hallo %@")}});
    EXPECT_EQ(L10n::format(QStringLiteral("t.greet"), QStringLiteral("Hello %@"), {QStringLiteral("Ada")}),
              QStringLiteral("Hallo Ada"));
    // A key the table does not hold falls back to the default passed by the caller.
    EXPECT_EQ(L10n::text(QStringLiteral("t.other"), QStringLiteral("Other")), QStringLiteral("Other"));
    L10n::setTable({});
    EXPECT_EQ(L10n::text(QStringLiteral("t.greet"), QStringLiteral("Hello")), QStringLiteral("Hello"));
}

// English text takes English forms whatever the locale; a translation takes its language's forms,
// or its one text for every count; the count is written for the locale.
TEST(Localization, PluralFormPicksTheFormOfTheTextsLanguage) {
    // Each form has its own entry: the key, "#", and the plural category.
    const QHash<QString, QString> polish{{QStringLiteral("t.files#one"), QStringLiteral("%lld plik")},
                                         {QStringLiteral("t.files#few"), QStringLiteral("%lld pliki")},
                                         {QStringLiteral("t.files#many"), QStringLiteral("%lld plików")},
                                         {QStringLiteral("t.files#other"), QStringLiteral("%lld pliku")}};
    // An entry under the bare key, without a category, serves every count.
    const QHash<QString, QString> oneForm{{QStringLiteral("t.files"), QStringLiteral("Dateien: %lld")}};
    struct Case {
        QLocale locale;
        QHash<QString, QString> table;
        qint64 count;
        const char* expected;
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale french(QLocale::French, QLocale::France);
    const QLocale polishLocale(QLocale::Polish, QLocale::Poland);
    const QLocale german(QLocale::German, QLocale::Germany);
    // French counts 0 as singular, yet the untranslated text gives "0 files", because English text
    // follows English rules. In Polish 22 ends in 2 and takes "few", but 12 is among the
    // exceptions 12 to 14 and takes "many". The "other" form is for fractions, so no whole count
    // here selects it.
    const Case cases[] = {
        {english, {}, 0, "0 files"},
        {english, {}, 1, "1 file"},
        {english, {}, 2, "2 files"},
        {english, {}, 1000, "1,000 files"},
        {french, {}, 0, "0 files"},
        {french, {}, 1, "1 file"},
        {polishLocale, polish, 1, "1 plik"},
        {polishLocale, polish, 3, "3 pliki"},
        {polishLocale, polish, 5, "5 plików"},
        {polishLocale, polish, 22, "22 pliki"},
        {polishLocale, polish, 12, "12 plików"},
        {german, oneForm, 1, "Dateien: 1"},
        {german, oneForm, 1000, "Dateien: 1.000"},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.locale);
        L10n::setTable(c.table);
        EXPECT_EQ(
            L10n::plural(QStringLiteral("t.files"), QStringLiteral("%lld file"), QStringLiteral("%lld files"), c.count),
            QString::fromUtf8(c.expected))
            << c.locale.name().toStdString() << " " << c.count;
    }
    L10n::setTable({});
    // With arguments given, the count only picks the form: 1 chooses the singular, and the
    // placeholders are filled from the list, so "one" lands where "%lld" stood.
    EXPECT_EQ(L10n::plural(QStringLiteral("t.owner"), QStringLiteral("%@ has %lld file"),
                           QStringLiteral("%@ has %lld files"), 1, {QStringLiteral("Ada"), QStringLiteral("one")}),
              QStringLiteral("Ada has one file"));
}

TEST(Formatting, ListsNumbersAndByteCounts) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Formatting::list({QStringLiteral("a")}), QStringLiteral("a"));
    EXPECT_EQ(Formatting::list({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a and b"));
    EXPECT_EQ(Formatting::list({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("a, b, and c"));
    EXPECT_EQ(Formatting::fixedFraction(1234567.25, 2), QStringLiteral("1234567.25"));
    // Large and small values are written out in full, without an exponent; the next one is rounded
    // to six significant digits, the leading zeros not counted.
    EXPECT_EQ(Formatting::significantDigits(1e15, 1, 6), QStringLiteral("1000000000000000"));
    EXPECT_EQ(Formatting::significantDigits(0.000123456789, 1, 6), QStringLiteral("0.000123457"));
    EXPECT_EQ(Formatting::integer(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(Formatting::integer(1234567, false), QStringLiteral("1234567"));
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // Units step by 1000, not 1024. Kilobytes show no decimals, so 1499 is "1 KB"; 999999 would
    // round to 1000 KB and moves up to "1 MB". Megabytes show up to one decimal and gigabytes up
    // to two, with trailing zeros dropped.
    for (const Case& c :
         {Case{0, "Zero KB"}, Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{1000, "1 KB"}, Case{1499, "1 KB"},
          Case{999999, "1 MB"}, Case{1500000, "1.5 MB"}, Case{2000000, "2 MB"}, Case{1234567890, "1.23 GB"}})
        EXPECT_EQ(Formatting::byteCount(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Formatting::fixedFraction(-0.5, 6), QStringLiteral("-0,500000"));
    EXPECT_EQ(Formatting::list({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a und b"));
}

TEST(Unicode, DecodingReplacesMaximalSubparts) {
    struct Case {
        QByteArray bytes;
        QString expected;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\xFF" and
    // "b" in one literal would read as a single escape. 0xC0 can never begin a valid sequence, so
    // it and the stray 0xAF are replaced separately.
    const QList<Case> cases{
        {QByteArray("abc"), QStringLiteral("abc")},
        {QByteArray("a\xFF"
                    "b"),
         QString::fromUtf8("a\uFFFDb")},
        // A truncated three-byte sequence is one maximal subpart: one replacement.
        {QByteArray("\xE2\x82"
                    "a"),
         QString::fromUtf8("\uFFFDa")},
        // Surrogates encoded in UTF-8 are ill-formed byte by byte.
        {QByteArray("\xED\xA0\x80"), QString::fromUtf8("\uFFFD\uFFFD\uFFFD")},
        {QByteArray("\xF0\x9F\x98\x80"), QString::fromUtf8("\U0001F600")},
        {QByteArray("\xC0\xAF"), QString::fromUtf8("\uFFFD\uFFFD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Unicode::decodeUTF8Repairing(c.bytes), c.expected) << c.bytes.toHex().constData();
}

TEST(Unicode, ClustersPropertiesAndTrimming) {
    const QString text = QString::fromUtf8("e\u0301x\U0001F600");
    // Boundaries count UTF-16 units: "e" with its accent takes two, "x" one and the emoji a
    // surrogate pair, giving 0, 2, 3, 5. Empty text still has the one boundary at 0.
    EXPECT_EQ(Unicode::graphemeClusterBoundaries(text), (QList<qsizetype>{0, 2, 3, 5}));
    EXPECT_EQ(Unicode::graphemeClusterBoundaries(QString()), (QList<qsizetype>{0}));
    EXPECT_TRUE(Unicode::isWhiteSpace(0x3000));
    EXPECT_TRUE(Unicode::isAlphabetic(U'\u00E9'));
    EXPECT_TRUE(Unicode::hasNumericType(U'\u2155'));
    EXPECT_FALSE(Unicode::hasNumericType(U'x'));
    EXPECT_TRUE(Unicode::isDefaultIgnorable(0x200B));
    EXPECT_TRUE(Unicode::isUppercase(U'\u00C9'));
    EXPECT_FALSE(Unicode::isUppercase(U'\u00E9'));
    // The length is passed because the text holds a NUL, where a plain C string would end. The 12
    // bytes include two for the no-break space, which becomes one unit, so three units precede
    // "Canon".
    const QString padded = QString::fromUtf8(" \t\u00A0Canon\0x\n", 12);
    // A line break is not in this set, so the final one stays and shields what stands before it.
    EXPECT_EQ(Unicode::trimmed(padded, Unicode::TrimSet::whitespaces), padded.mid(3));
    EXPECT_EQ(Unicode::trimmed(padded, Unicode::TrimSet::whitespacesAndNewlines), QString::fromUtf8("Canon\0x", 7));
    // The last argument lets a trailing NUL be trimmed as well; the NUL inside the text above is
    // kept.
    EXPECT_EQ(Unicode::trimmed(QString::fromUtf8("Canon\0", 6), Unicode::TrimSet::whitespaces, true),
              QStringLiteral("Canon"));
}

// ASCII answers are given without ICU; they must be ICU's. So must the clusters of texts mixing
// ASCII, line breaks, marks, joiners, flags, Hangul jamo and Indic letters.
TEST(Unicode, AsciiShortcutsAgreeWithICU) {
    // Runs past ASCII to 0xFF, so values on both sides of 0x80 are compared.
    for (char32_t c = 0; c < 0x100; ++c) {
        EXPECT_EQ(Unicode::isWhiteSpace(c), bool(u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE))) << quint32(c);
        EXPECT_EQ(Unicode::isAlphabetic(c), bool(u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC))) << quint32(c);
        EXPECT_EQ(Unicode::hasNumericType(c), u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            << quint32(c);
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const QString pieces[] = {QStringLiteral("a"),
                              QStringLiteral("\r"),
                              QStringLiteral("\n"),
                              QStringLiteral(" "),
                              QString::fromUtf8("\u0301"),
                              QString::fromUtf8("\u200D"),
                              QString::fromUtf8("\U0001F600"),
                              QString::fromUtf8("\U0001F1E9"),
                              QString::fromUtf8("\uFEFF"),
                              QString::fromUtf8("\u00E9"),
                              QString::fromUtf8("\u1100"),
                              QString::fromUtf8("\u1161"),
                              QString::fromUtf8("\u0915"),
                              QString::fromUtf8("\u093F"),
                              QString::fromUtf8("\u0600"),
                              QString::fromUtf8("\u2764")};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(5);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // The upper bound is exclusive: each text has 1 to 11 pieces.
        for (int k = int(random.bounded(1, 12)); k > 0; --k)
            text += pieces[random.bounded(int(std::size(pieces)))];
        // This constructor refers to the QString's buffer without copying it, so the text must
        // stay alive and unchanged while the iterator walks it.
        const icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        it->setText(u);
        QList<qsizetype> expected;
        for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
            expected.append(p);
        ASSERT_EQ(Unicode::graphemeClusterBoundaries(text), expected) << text.toStdString();
        // Only a yes is checked: n units that are each a cluster have n + 1 boundaries, as "abc"
        // has 0, 1, 2, 3. A "\r\n" pair is two units but one cluster, so a yes there would fail.
        if (Unicode::everyCodeUnitIsACluster(text)) {
            ASSERT_EQ(expected.size(), text.size() + 1) << text.toStdString();
        }
    }
}

TEST(Compression, InflateBoundsAndStatus) {
    const QByteArray input = QByteArray(100000, 'a') + "tail";
    for (bool raw : {true, false}) {
        const auto format = raw ? Compression::Format::raw : Compression::Format::zlib;
        const QByteArray packed = deflate(input, raw);
        auto whole = Compression::inflate(packed, format, 1 << 20);
        EXPECT_EQ(whole.status, Compression::InflateResult::Status::complete);
        EXPECT_EQ(whole.data, input);
        // A limit equal to the output size must still report complete: filling the buffer exactly
        // is not the same as having more to write.
        auto exact = Compression::inflate(packed, format, input.size());
        EXPECT_EQ(exact.status, Compression::InflateResult::Status::complete);
        // Reaching the limit keeps the first 1000 bytes, so a caller can use the start of a long
        // stream.
        auto capped = Compression::inflate(packed, format, 1000);
        EXPECT_EQ(capped.status, Compression::InflateResult::Status::limitReached);
        EXPECT_EQ(capped.data, input.left(1000));
        // Input that ends early is told apart from corrupt input, and what was decoded up to there
        // is returned.
        auto cut = Compression::inflate(QByteArrayView(packed).first(packed.size() / 2), format, 1 << 20);
        EXPECT_EQ(cut.status, Compression::InflateResult::Status::truncated);
        EXPECT_FALSE(cut.data.isEmpty());
    }
    // The low four bits of the first byte name the method, and zlib allows only 8; here they are
    // 15, so the header itself is rejected.
    auto garbage = Compression::inflate(QByteArray("\xFF\xFF\xFF\xFF"), Compression::Format::zlib, 100);
    EXPECT_EQ(garbage.status, Compression::InflateResult::Status::corrupt);
    // The same value closes every PNG file, whose IEND chunk has no data and so is checksummed
    // over its type alone.
    EXPECT_EQ(Compression::crc32("IEND"), 0xAE426082u);
}

TEST(Hashing, SHA256) {
    // These bytes are not valid UTF-8, so the digest matches only if they are hashed as they are,
    // without passing through text.
    EXPECT_EQ(Hashing::sha256Hex(QByteArray("\xFF\xFF\xFF\xFF")),
              QStringLiteral("ad95131bc0b799c0b1af477fb14fcf26a6a9f76079e48bf090acb7e8367bfd0e"));
    EXPECT_EQ(Hashing::sha256Hex(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}
