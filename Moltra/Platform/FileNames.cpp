/*
 * Splits and cleans file names, and carries path bytes between the system, QString and QUrl.
 * fromNativePath() cuts the bytes into well-formed UTF-8 sequences and stray bytes, and stores a
 * stray byte as escapeBase plus its value; nativePath() reverses this, with isEscapeAt()
 * recognising such units. localPath() and fileURL() leave the plain cases to Qt and use that pair
 * for the rest. No state is kept between calls.
 */
#include "Moltra/Platform/FileNames.h"

#include "Moltra/Platform/Unicode.h"

namespace moltra::FileNames {
namespace {

// A lone surrogate holding a byte of a path that is not UTF-8.
constexpr char16_t escapeBase = 0xDC00;
// A low surrogate of a pair is a character's, not an escape.
bool isEscapeAt(const QString& text, qsizetype at) {
    // The look at the unit before matters: U+1F480 is stored as D83D DC80, and its second half
    // would otherwise pass for the byte 0x80.
    const char16_t unit = text.at(at).unicode();
    return unit >= 0xDC80 && unit <= 0xDCFF && (at == 0 || !text.at(at - 1).isHighSurrogate());
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there starts none.
qsizetype wellFormedLength(const QByteArray& bytes, qsizetype at) {
    // Reads past the end give 0, which is no valid continuation byte.
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : 0; };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

QString withoutTrailingSlashes(const QString& path) {
    qsizetype end = path.size();
    // Stopping at length 1 keeps the root: "///" becomes "/", and an empty path stays empty.
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    return path.left(end);
}

} // namespace

QString lastPathComponent(const QString& path) {
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QString& name) {
    const QString component = lastPathComponent(name);
    const qsizetype dot = component.lastIndexOf(u'.');
    // Position 0 is a leading dot and -1 means no dot; neither starts an extension.
    return dot <= 0 ? QString() : component.mid(dot + 1);
}

QString deletingPathExtension(const QString& name) {
    const QString trimmed = withoutTrailingSlashes(name);
    const QString component = lastPathComponent(trimmed);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot <= 0)
        return trimmed;
    // Cuts within the whole path, so folders stay: for "/a.b/archive.tar.gz" it keeps 19 - 14 + 11
    // = 16 units, "/a.b/archive.tar".
    return trimmed.left(trimmed.size() - component.size() + dot);
}

QString safeComponent(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("file");
    QString safe = name;
    safe.replace(u'/', u'_');
    safe.replace(QChar(0), u'_');
    return safe;
}

QString truncatedUTF8(const QString& text, qsizetype maxBytes) {
    if (text.toUtf8().size() <= maxBytes)
        return text;
    const QList<qsizetype> boundaries = Unicode::graphemeClusterBoundaries(text);
    qsizetype bytes = 0;
    qsizetype end = 0;
    // Adds whole clusters while they fit. "aé" with a limit of 2 counts 1, then 3, and gives "a";
    // a first cluster over the limit gives an empty string.
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        bytes += QStringView(text).mid(boundaries[i - 1], boundaries[i] - boundaries[i - 1]).toUtf8().size();
        if (bytes > maxBytes)
            break;
        end = boundaries[i];
    }
    return text.left(end);
}

QByteArray nativePath(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    QString run; // text without escapes, encoded in one go
    // Text is gathered before encoding because a surrogate pair split between two toUtf8() calls
    // would be lost. The run must be flushed before an escaped byte is added, to keep the order.
    const auto flush = [&] {
        bytes += run.toUtf8();
        run.clear();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscapeAt(path, i)) {
            flush();
            bytes += char(path.at(i).unicode() - escapeBase);
        } else {
            run += path.at(i);
        }
    }
    flush();
    return bytes;
}

QString fromNativePath(const QByteArray& bytes) {
    QString path;
    path.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = wellFormedLength(bytes, at);
        // Only one byte is escaped before trying again, so a cut-off sequence E2 82 becomes U+DCE2
        // U+DC82 and any valid text after it is still decoded.
        if (length == 0) {
            path += QChar(char16_t(escapeBase + quint8(bytes[at])));
            ++at;
            continue;
        }
        path += QString::fromUtf8(bytes.constData() + at, length);
        at += length;
    }
    return path;
}

QString localPath(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    const QString encoded = url.path(QUrl::FullyEncoded);
    // Without a percent sign there are no encoded bytes to restore, and Qt's conversion is enough.
    if (!encoded.contains(u'%'))
        return url.toLocalFile();
    QString path = fromNativePath(QByteArray::fromPercentEncoding(encoded.toLatin1()));
    // As QUrl::toLocalFile: a host names a network share.
    if (!url.host().isEmpty())
        path.prepend(QStringLiteral("//") + url.host());
    return path;
}

QUrl fileURL(const QString& path) {
    bool escaped = false;
    for (qsizetype i = 0; i < path.size() && !escaped; ++i)
        escaped = isEscapeAt(path, i);
    if (!escaped)
        return QUrl::fromLocalFile(path);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // The path is already percent-encoded, a literal "%" included, so byte FF arrives as "%FF".
    // DecodedMode would encode that percent sign a second time.
    url.setPath(QString::fromLatin1(nativePath(path).toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

QString displayText(const QString& path) {
    // One unit replaces one unit, so an index means the same place in both strings.
    QString text = path;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isEscapeAt(path, i))
            text[i] = QChar::ReplacementCharacter;
    return text;
}

} // namespace moltra::FileNames
