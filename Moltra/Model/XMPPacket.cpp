/*
 * Finds the properties in an XMP text with a tolerant scan, sorts them into categories for
 * display, and cuts chosen ones out of the original text. The scan works on character indexes,
 * where a character is a grapheme cluster, and stores each property's range as positions in the
 * text; listing and removal turn these back into indexes of the same text. Namespace declarations
 * gathered on the way decide which category rules apply. Removal returns a new text and leaves the
 * packet unchanged. Separate functions recognise the encoding of packet bytes and convert in both
 * directions.
 */
#include "Moltra/Model/XMPPacket.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace moltra {

// ---------------------------------------------------------------------------------------------
// Characters

XMPPacket::Characters::Characters(const QString& text)
    : text_(text), oneUnitEach_(Unicode::everyCodeUnitIsACluster(text)) {
    // When each code unit is a character of its own, index and position are the same number and no
    // boundary table is needed.
    if (!oneUnitEach_)
        positions_ = Unicode::graphemeClusterBoundaries(text);
}

bool XMPPacket::Characters::isWhiteSpace(qsizetype index) const {
    // The first scalar decides, so a CR LF pair, which is one character, counts as white space.
    return Unicode::isWhiteSpace(Unicode::firstScalar(at(index)));
}

// A position inside a character is rounded up to the next boundary. In the simple case a position
// past the end becomes size + 1, one more than a valid end index, so removing can recognise and
// skip such a range.
qsizetype XMPPacket::Characters::indexAtPosition(qsizetype position) const {
    if (oneUnitEach_)
        return std::clamp<qsizetype>(position, 0, text_.size() + 1);
    return std::lower_bound(positions_.cbegin(), positions_.cend(), position) - positions_.cbegin();
}

namespace {

using Characters = XMPPacket::Characters;

// The delimiters the scanner looks for are ASCII characters that have no canonical equivalent but
// themselves, so a character equals one exactly when it is that single code unit.
std::optional<qsizetype> findDelimiters(const Characters& c, QLatin1StringView pattern, qsizetype start) {
    const qsizetype n = c.count();
    const qsizetype m = pattern.size();
    // A start too close to the end, or past it, finds nothing, so callers may pass an index just
    // after the last character.
    for (qsizetype s = start; s + m <= n; ++s) {
        qsizetype j = 0;
        while (j < m && c.is(s + j, char16_t(pattern.at(j).unicode())))
            ++j;
        if (j == m)
            return s;
    }
    return std::nullopt;
}

bool startsWithDelimiters(const Characters& c, qsizetype position, QLatin1StringView pattern) {
    if (position < 0 || position + pattern.size() > c.count())
        return false;
    for (qsizetype j = 0; j < pattern.size(); ++j)
        if (!c.is(position + j, char16_t(pattern.at(j).unicode())))
            return false;
    return true;
}

bool isNameCharacter(const Characters& c, qsizetype k) {
    // The first scalar decides, so a letter with a combining mark still counts as a letter. The
    // colon is deliberately not accepted here.
    const char32_t first = Unicode::firstScalar(c.at(k));
    return Unicode::isAlphabetic(first) || Unicode::hasNumericType(first) || c.is(k, u'.') || c.is(k, u'-')
           || c.is(k, u'_');
}

// Reads (prefix, name) from characters [from, to); see XMPPacket::qualifiedName. Stops at the first
// character that rules the name out, so a long tag costs no more than its head.
std::optional<std::pair<QStringView, QStringView>> qualifiedNameIn(const Characters& c, qsizetype from, qsizetype to) {
    qsizetype colon = -1;
    qsizetype end = to;
    for (qsizetype k = from; k < to; ++k) {
        // White space ends the name, so a whole tag can be passed in: `dc:title xml:lang="en"`
        // yields dc and title. Leading white space leaves the name empty and gives nothing.
        if (c.isWhiteSpace(k)) {
            end = k;
            break;
        }
        // Only the first colon separates prefix and name. A second one reaches the check below and
        // rules the name out, so "a:b:c" gives nothing.
        if (colon < 0 && c.is(k, u':')) {
            colon = k;
            continue;
        }
        if (!isNameCharacter(c, k))
            return std::nullopt;
    }
    // Both parts are required: "title", ":title" and "dc:" are all refused.
    if (colon < 0 || colon == from || colon + 1 == end)
        return std::nullopt;
    return std::make_pair(c.slice(from, colon), c.slice(colon + 1, end));
}

// Shares one copy of each distinct prefix and name among the properties of a scan.
class Interner {
public:
    QString operator()(QStringView text) {
        auto it = strings_.constFind(text);
        if (it != strings_.cend())
            return *it;
        QString owned = text.toString();
        // The key and the returned string share one buffer with the stored value. A stored value
        // must not be changed in place, or its key could point into freed memory.
        strings_.insert(QStringView(owned), owned);
        return owned;
    }

private:
    // Keys view the values, whose buffers the hash keeps alive.
    QHash<QStringView, QString> strings_;
};

// Also records each namespace declaration ("xmlns:p" with its URI) in `namespaces`, the first one
// of a prefix winning.
void appendAttributes(const Characters& c, qsizetype from, qsizetype to, Interner& intern,
                      QList<XMPPacket::Property>& out, QHash<QString, QString>* namespaces = nullptr) {
    // The name of an attribute is found by stepping back from its "=". Stepping back one character
    // at a time costs the tag's length for every "=" of a long tag; instead the start of the run of
    // characters that are neither white space nor "<" is tracked while the name ends move forward.
    qsizetype runScanned = from;
    // In `x:y a:b="1"` the "=" is at 7. Scanning up to it meets the space at 3 and moves runStart
    // to 4, so the name is characters 4 to 7, "a:b".
    qsizetype runStart = from;
    qsizetype lastNameStart = -1;

    qsizetype k = from;
    while (k < to) {
        if (!c.is(k, u'=')) {
            ++k;
            continue;
        }
        const qsizetype eq = k;
        qsizetype nameEnd = eq;
        // XML allows white space before the "=", and it is not part of the name.
        while (nameEnd > from && c.isWhiteSpace(nameEnd - 1))
            --nameEnd;
        if (nameEnd < runScanned) { // never happens: name ends only move forward
            runScanned = from;
            runStart = from;
        }
        for (; runScanned < nameEnd; ++runScanned)
            if (c.isWhiteSpace(runScanned) || c.is(runScanned, u'<'))
                runStart = runScanned + 1;
        const qsizetype nameStart = runStart;

        qsizetype q = eq + 1;
        if (q >= to)
            return;
        while (c.isWhiteSpace(q)) {
            ++q;
            if (q >= to)
                return;
        }
        const bool doubleQuote = c.is(q, u'"');
        // Without a quote this "=" starts no attribute. Only the "=" is passed over, and the
        // search goes on right after it.
        if (!doubleQuote && !c.is(q, u'\'')) {
            k = eq + 1;
            continue;
        }
        // The closing quote is sought beyond `to`, because parse ends a tag at its first ">" and
        // that may stand inside a quoted value. For `a:b="1>2"` the value is still "1>2".
        const auto closing = findDelimiters(c, doubleQuote ? QLatin1StringView("\"") : QLatin1StringView("'"), q + 1);
        // An unclosed quote ends the search; the attributes already found are kept.
        if (!closing)
            return;
        const qsizetype e = *closing;

        // A name that starts where an earlier one started runs over that one's "=", so it cannot
        // be a qualified name; skipping it keeps a tag of many "=" linear.
        if (nameStart != lastNameStart) {
            lastNameStart = nameStart;
            if (const auto qn = qualifiedNameIn(c, nameStart, nameEnd)) {
                const QString prefix = intern(qn->first);
                // Declarations have to be recorded before the structural check below, which drops
                // the prefix xmlns from the properties.
                if (namespaces && prefix == u"xmlns" && !namespaces->contains(qn->second.toString()))
                    namespaces->insert(intern(qn->second), c.slice(q + 1, e).toString());
                if (!XMPPacket::isStructural(prefix)) {
                    // The range takes in the white space before the name, so removing a:b from
                    // `x:y a:b="1" c:d="2"` leaves `x:y c:d="2"` with a single space.
                    qsizetype rangeStart = nameStart;
                    while (rangeStart > from && c.isWhiteSpace(rangeStart - 1))
                        --rangeStart;
                    out.append({prefix,
                                intern(qn->second),
                                c.slice(q + 1, e).toString(),
                                {c.position(rangeStart), c.position(e + 1)},
                                true});
                }
            }
        }
        // Continuing after the closing quote keeps an "=" inside the value from being taken for
        // another attribute.
        k = e + 1;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scanner

const QSet<QString>& XMPPacket::ignoredPrefixes() {
    // These prefixes carry the packet's framework rather than its content. They never become
    // properties, but elements nested inside them do.
    static const QSet<QString> prefixes{QStringLiteral("rdf"), QStringLiteral("x"), QStringLiteral("xmlns"),
                                        QStringLiteral("xml")};
    return prefixes;
}

// The list is in lower case and the prefix is lowered to match, so "RDF" is structural too.
bool XMPPacket::isStructural(const QString& prefix) { return ignoredPrefixes().contains(prefix.toLower()); }

// Grows linearly with the packet, plus a fixed allowance that leaves small packets room for
// nesting.
qsizetype XMPPacket::valueBudget(qsizetype characterCount) {
    return limits::maxXMPContentPerCharacter * characterCount + limits::maxXMPContentAllowance;
}

// Malformed markup is no error: the scan skips what it can't read, stops at an unterminated
// construct and returns what it has. An element is recorded at its closing tag, so inner elements
// come before outer ones and an element that is never closed is missing, although its attributes
// are listed.
XMPPacket XMPPacket::parse(const QString& text) {
    XMPPacket packet{text, {}, {}};
    if (text.isEmpty())
        return packet;
    const Characters c(text);
    const qsizetype n = c.count();
    Interner intern;

    // Holds character indexes, not text positions: `open` is the "<" of the opening tag and
    // `contentStart` the character after its ">".
    struct OpenElement {
        QString prefix;
        QString name;
        QString key; // prefix:name in form D, so that canonically equal names match
        qsizetype open = 0;
        qsizetype contentStart = 0;
    };
    // The stack and stackIndex must change together: each element on the stack has its index in
    // the list of its key.
    QList<OpenElement> stack;
    // Where each key sits on the stack (ascending), so a closing tag finds its element without
    // walking a deep stack.
    QHash<QString, QList<qsizetype>> stackIndex;
    auto keyOf = [](QStringView prefix, QStringView name) {
        return Unicode::canonicalDecomposition(prefix.toString() + u':' + name.toString());
    };

    // Every element's value is its whole content unescaped, so nested elements pay for their
    // content once per level; the budget keeps a deeply nested packet from costing size × depth.
    qsizetype budget = valueBudget(n);

    qsizetype i = 0;
    while (i < n) {
        if (!c.is(i, u'<')) {
            ++i;
            continue;
        }
        // Comments must be tested before the general "<!" case, which would end them at the first
        // ">" inside. The search starts after all four characters, so "<!-->" does not close
        // itself.
        if (i + 4 <= n && startsWithDelimiters(c, i, QLatin1StringView("<!--"))) {
            const auto end = findDelimiters(c, QLatin1StringView("-->"), i + 4);
            if (!end)
                break;
            i = *end + 3;
            continue;
        }
        if (startsWithDelimiters(c, i, QLatin1StringView("<?"))) {
            const auto end = findDelimiters(c, QLatin1StringView("?>"), i + 2);
            if (!end)
                break;
            i = *end + 2;
            continue;
        }
        if (startsWithDelimiters(c, i, QLatin1StringView("<!"))) {
            const auto end = findDelimiters(c, QLatin1StringView(">"), i + 2);
            if (!end)
                break;
            i = *end + 1;
            continue;
        }
        // The first ">" ends the tag even inside a quoted value; appendAttributes makes up for
        // this when it looks for the closing quote.
        const auto found = findDelimiters(c, QLatin1StringView(">"), i);
        if (!found)
            break;
        const qsizetype close = *found;
        const bool closing = i + 1 < n && c.is(i + 1, u'/');
        const bool selfClosing = c.is(close - 1, u'/');
        const qsizetype nameStart = closing ? i + 2 : i + 1;
        const qsizetype innerEnd = selfClosing ? close - 1 : close;
        // For "</>" at 0 the name starts at 2, but the slash also looks like a self-closing mark
        // and puts innerEnd at 1. The maximum gives the empty range 2 to 2 instead of one that
        // runs backwards.
        const qsizetype tagEnd = std::max(nameStart, innerEnd);

        const auto qn = qualifiedNameIn(c, nameStart, tagEnd);
        // A tag without a prefix is passed over together with its attributes. It is not put on the
        // stack, and its closing tag is ignored in the same way.
        if (!qn) {
            i = close + 1;
            continue;
        }

        if (closing) {
            const auto slot = stackIndex.find(keyOf(qn->first, qn->second));
            if (slot != stackIndex.end() && !slot->isEmpty()) {
                // The last index is the innermost open element of that name. It is read now
                // because the loop below may erase the list that `slot` refers to.
                const qsizetype match = slot->last();
                // A copy is needed, since the loop below takes this element off the stack.
                const OpenElement entry = stack.at(match);
                // Elements above the match were never closed and are dropped unrecorded:
                // `<a:x><b:y></a:x>` records only a:x. A closing tag that matches nothing changes
                // nothing.
                while (stack.size() > match) {
                    auto above = stackIndex.find(stack.last().key);
                    // The top of the stack has the highest index of its key, so it is the last one
                    // in that list.
                    above->removeLast();
                    if (above->isEmpty())
                        stackIndex.erase(above);
                    stack.removeLast();
                }
                if (!isStructural(entry.prefix)) {
                    const qsizetype cost = i - entry.contentStart;
                    // Exhausting the budget ends the whole scan, not just this element. Properties
                    // found so far are returned.
                    if (cost > budget)
                        break;
                    budget -= cost;
                    const QString inner = c.slice(entry.contentStart, i).toString();
                    // The range runs from the "<" of the opening tag through the ">" of the
                    // closing one, so removal takes the element with all it contains.
                    packet.properties.append({entry.prefix,
                                              entry.name,
                                              unescapeText(inner),
                                              {c.position(entry.open), c.position(close + 1)},
                                              false});
                }
            }
            i = close + 1;
            continue;
        }

        const QString prefix = intern(qn->first);
        const QString name = intern(qn->second);
        // A self-closing element is complete at once: it has an empty value and never goes on the
        // stack.
        if (selfClosing) {
            if (!isStructural(prefix))
                packet.properties.append({prefix, name, QString(), {c.position(i), c.position(close + 1)}, false});
        } else {
            OpenElement entry{prefix, name, keyOf(prefix, name), i, close + 1};
            // The size before the append is the index the element is about to get, so this line
            // must come first.
            stackIndex[entry.key].append(stack.size());
            stack.append(std::move(entry));
        }
        // Only opening and self-closing tags get here. Declarations are gathered for the whole
        // packet, whatever element they stand on.
        appendAttributes(c, nameStart, tagEnd, intern, packet.properties, &packet.namespaces);
        i = close + 1;
    }
    return packet;
}

std::optional<std::pair<QString, QString>> XMPPacket::qualifiedName(const QString& tagText) {
    const Characters c(tagText);
    const auto qn = qualifiedNameIn(c, 0, c.count());
    if (!qn)
        return std::nullopt;
    return std::make_pair(qn->first.toString(), qn->second.toString());
}

namespace {

// Printable ASCII with single inner spaces: nothing to change.
bool isPlainText(const QString& text) {
    const qsizetype n = text.size();
    // An empty text is plain; one with a space at either end still needs trimming. The length is
    // tested first because front() and back() need a character.
    if (n == 0 || text.front() == u' ' || text.back() == u' ')
        return n == 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Reading the next character is within bounds, because the last character is known not to
        // be a space.
        if (c == u' ' ? text[i + 1] == u' ' : (c < 0x21 || c > 0x7E || c == u'<' || c == u'&'))
            return false;
    }
    return true;
}

bool isASCII(const QString& text) {
    // Collects the bits of all code units, so a single one of 0x80 or more makes the result fail.
    char16_t all = 0;
    for (const QChar c : text)
        all |= c.unicode();
    return all < 0x80;
}

// In ASCII text both white-space sets (the pattern's and the trim's) are these six.
bool isASCIISpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

void replaceEntities(QString& s) {
    s.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
    s.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
    s.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
    s.replace(QLatin1StringView("&quot;"), QLatin1StringView("\""));
}

// What the regular expressions do, by hand, for ASCII text: tags become a space, entities are
// replaced, white-space runs become one space and the ends are trimmed.
QString unescapeASCII(const QString& text) {
    const QStringView view(text);
    QString s;
    s.reserve(text.size());
    qsizetype i = 0;
    while (i < view.size()) {
        const qsizetype open = view.indexOf(u'<', i);
        const qsizetype close = open < 0 ? -1 : view.indexOf(u'>', open + 1);
        if (close < 0)
            break;               // no later '<' has a '>' after it either
        if (close == open + 1) { // "<>" holds no tag name
            s.append(view.mid(i, close - i));
            i = close;
            continue;
        }
        s.append(view.mid(i, open - i));
        // The space keeps neighbouring list items apart: `<rdf:li>a</rdf:li><rdf:li>b</rdf:li>`
        // becomes " a  b " here and "a b" at the end.
        s.append(u' ');
        i = close + 1;
    }
    s.append(view.mid(i));
    // Entities are replaced after the tags are gone, so an escaped "&lt;b&gt;" survives as the
    // text "<b>" instead of being stripped as a tag.
    replaceEntities(s);
    QString out;
    out.reserve(s.size());
    bool pendingSpace = false;
    for (const QChar c : std::as_const(s)) {
        if (isASCIISpace(c.unicode())) {
            // A space is only noted here and written when another character follows. Leading white
            // space is dropped because `out` is still empty, and trailing white space is never
            // written.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

} // namespace

// Two shortcuts for common input come before the general path. unescapeASCII must keep giving the
// same result as the expressions below, so a change to one belongs in the other.
QString XMPPacket::unescapeText(const QString& innerText) {
    if (isPlainText(innerText))
        return innerText;
    if (isASCII(innerText))
        return unescapeASCII(innerText);
    // Compiled once per thread and then reused.
    thread_local const QRegularExpression tags(QStringLiteral("<[^>]+>"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // The Unicode option makes \s match white space outside ASCII as well, which the hand-written
    // path never meets.
    thread_local const QRegularExpression spaces(QStringLiteral("\\s+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QString s = innerText;
    s.replace(tags, QStringLiteral(" "));
    replaceEntities(s);
    s.replace(spaces, QStringLiteral(" "));
    return Unicode::trimmed(s, Unicode::TrimSet::whitespacesAndNewlines);
}

// Bounds outside the text are clamped first. Unlike parse, this does not collect namespace
// declarations.
QList<XMPPacket::Property> XMPPacket::attributeProperties(const Characters& characters, qsizetype from, qsizetype to) {
    QList<Property> out;
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, characters.count());
    Interner intern;
    appendAttributes(characters, from, to, intern, out);
    return out;
}

std::optional<qsizetype> XMPPacket::indexOf(const Characters& characters, const QString& pattern, qsizetype start) {
    const Characters p(pattern);
    const qsizetype m = p.count();
    // An empty pattern is refused here because hasPrefixAt accepts one at any position and would
    // report a match at once.
    if (m == 0 || start < 0)
        return std::nullopt;
    for (qsizetype s = start; s + m <= characters.count(); ++s)
        if (hasPrefixAt(characters, s, pattern))
            return s;
    return std::nullopt;
}

bool XMPPacket::hasPrefixAt(const Characters& characters, qsizetype position, const QString& pattern) {
    const Characters p(pattern);
    if (p.count() == 0)
        return true;
    if (position < 0 || position + p.count() > characters.count())
        return false;
    // Compares whole characters by canonical equivalence, so a precomposed "é" matches "e"
    // followed by a combining accent. Structural delimiters take the simpler exact comparison
    // instead.
    for (qsizetype j = 0; j < p.count(); ++j)
        if (!Unicode::canonicallyEquivalent(characters.at(position + j), p.at(j)))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Fields and removal

QString XMPPacket::Property::identifier() const { return QStringLiteral("xmp.") + namespacePrefix + u'.' + name; }

namespace {

// The namespaces the category rules name, by URI, with the prefix the rules know them by. Writers
// spell prefixes as they like (the older "xap" family, "iptcExt"), so a packet's declarations
// decide, not its spelling.
const QHash<QString, QString>& ruleNamespaces() {
    // The URIs must match to the letter. The prefixes have to be in lower case, since the rules
    // compare them with lower-case names and do not convert them.
    static const QHash<QString, QString> table = {
        {QStringLiteral("http://ns.adobe.com/exif/1.0/"), QStringLiteral("exif")},
        {QStringLiteral("http://cipa.jp/exif/1.0/"), QStringLiteral("exifex")},
        {QStringLiteral("http://ns.adobe.com/exif/1.0/aux/"), QStringLiteral("aux")},
        {QStringLiteral("http://ns.google.com/photos/1.0/panorama/"), QStringLiteral("gpano")},
        {QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("dc")},
        {QStringLiteral("http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"), QStringLiteral("iptc4xmpcore")},
        {QStringLiteral("http://iptc.org/std/Iptc4xmpExt/2008-02-29/"), QStringLiteral("iptc4xmpext")},
        {QStringLiteral("http://ns.useplus.org/ldf/xmp/1.0/"), QStringLiteral("plus")},
        {QStringLiteral("http://ns.adobe.com/xap/1.0/rights/"), QStringLiteral("xmprights")},
        {QStringLiteral("http://ns.adobe.com/photoshop/1.0/"), QStringLiteral("photoshop")},
        {QStringLiteral("http://ns.adobe.com/xap/1.0/mm/"), QStringLiteral("xmpmm")},
        {QStringLiteral("http://ns.adobe.com/camera-raw-settings/1.0/"), QStringLiteral("crs")},
        {QStringLiteral("http://ns.adobe.com/xap/1.0/"), QStringLiteral("xmp")},
        {QStringLiteral("http://ns.adobe.com/tiff/1.0/"), QStringLiteral("tiff")},
        {QStringLiteral("http://ns.apple.com/faceinfo/1.0/"), QStringLiteral("apple-fi")},
        {QStringLiteral("http://ns.apple.com/pixeldatainfo/1.0/"), QStringLiteral("apdi")},
        {QStringLiteral("http://ns.adobe.com/hdr-gain-map/1.0/"), QStringLiteral("hdrgm")},
        {QStringLiteral("http://ns.adobe.com/pdf/1.3/"), QStringLiteral("pdf")},
        {QStringLiteral("http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"), QStringLiteral("stevt")},
        {QStringLiteral("http://ns.adobe.com/xap/1.0/sType/ResourceRef#"), QStringLiteral("stref")},
    };
    return table;
}

// XMP copies of EXIF tags that name a person: they take the category their tag has.
std::optional<MetadataCategory> exifTagCategory(const QString& p, const QString& n) {
    using Kind = TIFFStructure::DirectoryKind;
    struct Copy {
        const char* prefix;
        const char* name;
        quint16 tag;
        Kind directory;
    };
    // Names are in lower case like the arguments. Asking the tag catalogue for the category keeps
    // the XMP copy and its EXIF tag in agreement.
    static constexpr Copy copies[] = {
        {"exif", "artist", 0x013B, Kind::ifd0},           {"exif", "copyright", 0x8298, Kind::ifd0},
        {"exif", "usercomment", 0x9286, Kind::exif},      {"exif", "imagedescription", 0x010E, Kind::ifd0},
        {"tiff", "artist", 0x013B, Kind::ifd0},           {"tiff", "copyright", 0x8298, Kind::ifd0},
        {"tiff", "imagedescription", 0x010E, Kind::ifd0}, {"aux", "ownername", 0xA430, Kind::exif},
    };
    for (const Copy& copy : copies) {
        if (p == QLatin1StringView(copy.prefix) && n == QLatin1StringView(copy.name))
            return ExifTagCatalog::definition(copy.tag, copy.directory).category;
    }
    return std::nullopt;
}

// Names of the properties that locate the phone by the cell tower it was connected to.
bool namesCellTower(const QString& n) {
    // These abbreviations must be the whole name, because they also occur inside ordinary words:
    // "lac" in "place", "tac" in "contact". The longer keywords below may stand anywhere in a
    // name.
    static const QSet<QString> exact = {QStringLiteral("mcc"), QStringLiteral("mnc"),    QStringLiteral("lac"),
                                        QStringLiteral("cid"), QStringLiteral("cellid"), QStringLiteral("tac")};
    if (exact.contains(n))
        return true;
    for (const char* keyword :
         {"cellid", "cell_id", "celltower", "mobilecountrycode", "mobilenetworkcode", "locationareacode"}) {
        if (n.contains(QLatin1StringView(keyword)))
            return true;
    }
    return false;
}

MetadataCategory categoryByNamespaceRules(const QString& p, const QString& n);

// The category rules, on the lower-cased rule prefix and the lower-cased name. A serial number or
// an owner's name ties every photo to one camera, lens or person, in whatever namespace it stands
// ("aux:SerialNumber", "aux:LensSerialNumber"); a property the rules place by location stays there.
MetadataCategory categoryByRules(const QString& p, const QString& n) {
    const MetadataCategory category = categoryByNamespaceRules(p, n);
    if (category != MetadataCategory::location
        && (n.contains(QLatin1StringView("serial")) || n.contains(QLatin1StringView("owner"))))
        return MetadataCategory::identity;
    return category;
}

// The first matching rule decides, so the order matters: copies of EXIF tags, then the EXIF
// namespaces, then location names in any other namespace, then the remaining namespaces one by
// one.
MetadataCategory categoryByNamespaceRules(const QString& p, const QString& n) {
    using C = MetadataCategory;
    // `has` finds a keyword anywhere in the name, while `is` needs the whole name.
    auto has = [&](const char* keyword) { return n.contains(QLatin1StringView(keyword)); };
    auto is = [&](const char* keyword) { return n == QLatin1StringView(keyword); };
    auto prefixIs = [&](std::initializer_list<const char*> list) {
        return std::any_of(list.begin(), list.end(), [&](const char* k) { return p == QLatin1StringView(k); });
    };

    if (const std::optional<C> copied = exifTagCategory(p, n))
        return *copied;
    // This branch always returns, so the wider location test below never sees EXIF names:
    // exif:SubjectLocation, which is a point in the image, ends up as device.
    if (prefixIs({"exif", "exifex"})) {
        if (has("gps"))
            return C::location;
        if (has("date") || has("time"))
            return C::timestamps;
        if (has("serial") || has("owner"))
            return C::identity;
        return C::device;
    }
    if (prefixIs({"gpano"}))
        return C::location;
    if (has("gps") || has("location") || has("latitude") || has("longitude") || namesCellTower(n))
        return C::location;
    // Descriptive properties such as title or creator count as identity; only the file's format
    // and type do not.
    if (prefixIs({"dc"}))
        return is("format") || is("type") ? C::other : C::identity;
    if (prefixIs({"iptc4xmpcore", "iptc4xmpext", "plus"}))
        return has("location") || has("country") || has("city") ? C::location : C::identity;
    if (prefixIs({"xmprights"}))
        return C::identity;
    // Must come before the next namespace rule, which would file the credit line under software.
    if (prefixIs({"photoshop"}) && has("credit"))
        return C::identity;
    if (prefixIs({"xmpmm", "crs", "photoshop"}))
        return C::software;
    if (prefixIs({"xmp"})) {
        if (has("date") || has("time"))
            return C::timestamps;
        if (has("creatortool"))
            return C::software;
        if (has("label") || has("rating"))
            return C::identity;
        return C::software;
    }
    if (prefixIs({"tiff"})) {
        if (has("make") || has("model"))
            return C::device;
        if (has("artist") || has("copyright"))
            return C::identity;
        if (has("software"))
            return C::software;
        return C::other;
    }
    if (prefixIs({"apple-fi", "apdi", "hdrgm"}))
        return C::device;
    if (prefixIs({"pdf"})) {
        if (is("producer"))
            return C::software;
        if (is("author") || is("keywords") || is("title") || is("subject"))
            return C::identity;
        return C::other;
    }
    if (prefixIs({"stevt", "stref"}))
        return C::software;
    // Unknown namespaces end here, but categoryByRules still turns a serial number or an owner's
    // name into identity.
    return C::other;
}

} // namespace

// A property alone does not know the packet's declarations, so this goes by the spelling of its
// prefix. XMPPacket::category can follow the declared namespace.
MetadataCategory XMPPacket::Property::category() const {
    return categoryByRules(namespacePrefix.toLower(), name.toLower());
}

// A declared and known URI outweighs the spelling: "xap" bound to the basic XMP namespace is
// judged as "xmp". Otherwise the lowered prefix is used. Declarations are looked up by the prefix
// exactly as written.
QString XMPPacket::rulePrefix(const QString& prefix) const {
    const auto uri = namespaces.constFind(prefix);
    if (uri != namespaces.cend()) {
        const auto known = ruleNamespaces().constFind(*uri);
        if (known != ruleNamespaces().cend())
            return *known;
    }
    return prefix.toLower();
}

MetadataCategory XMPPacket::category(const Property& property) const {
    return categoryByRules(rulePrefix(property.namespacePrefix), property.name.toLower());
}

// Properties with the same identifier share one field, which shows the first one found. removing
// takes out all of them, so choosing that field affects each occurrence.
QList<MetadataField> XMPPacket::fields() const {
    QList<MetadataField> out;
    if (properties.isEmpty())
        return out;
    const Characters c(text);
    QSet<QString> seen;
    for (const Property& property : properties) {
        const QString identifier = property.identifier();
        if (seen.contains(identifier))
            continue;
        seen.insert(identifier);
        // The size is the length of the source range in characters, markup included, not the
        // length of the value alone.
        const qint64 characters =
            c.indexAtPosition(property.sourceRange.upper) - c.indexAtPosition(property.sourceRange.lower);
        out.append({identifier, property.namespacePrefix + u':' + property.name,
                    property.value.isEmpty() ? L10n::text(QStringLiteral("field.empty"), QStringLiteral("(empty)"))
                                             : property.value,
                    category(property), MetadataBlockKind::xmp, characters, std::nullopt, false});
    }
    return out;
}

// Orders by start alone; ranges that start together keep the order of their properties.
void XMPPacket::sortRanges(QList<std::pair<qsizetype, qsizetype>>& ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Returns nothing when no property matches, so the caller can tell an untouched packet from a
// changed one.
std::optional<QString> XMPPacket::removing(const QSet<QString>& identifiers) const {
    if (identifiers.isEmpty())
        return std::nullopt;
    // The pointers refer to the packet's own list, which this const method does not change.
    QList<const Property*> selected;
    for (const Property& property : properties)
        if (identifiers.contains(property.identifier()))
            selected.append(&property);
    if (selected.isEmpty())
        return std::nullopt;

    const Characters c(text);
    QList<std::pair<qsizetype, qsizetype>> ranges;
    ranges.reserve(selected.size());
    for (const Property* property : selected)
        ranges.append({c.indexAtPosition(property->sourceRange.lower), c.indexAtPosition(property->sourceRange.upper)});
    sortRanges(ranges);

    QList<std::pair<qsizetype, qsizetype>> merged;
    for (const auto& range : ranges) {
        // Ranges overlap when an element is chosen together with something inside it: 0 to 40 and
        // 5 to 12 become 0 to 40. Ranges that merely touch stay separate, which the loop below
        // handles equally well.
        if (!merged.isEmpty() && range.first < merged.last().second)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }

    // Deleting the merged ranges one by one from the back gives the same text as keeping what lies
    // between them, which is linear however many ranges there are.
    QString result;
    result.reserve(text.size());
    qsizetype kept = 0; // character index up to which the text has been copied
    for (const auto& [start, end] : merged) {
        // A range that does not fit the text is skipped and its text stays. For "abcdef" and the
        // range 1 to 3, "a" is copied, `kept` becomes 3 and "def" follows after the loop.
        if (start < 0 || end > c.count() || start < kept)
            continue;
        result += c.slice(kept, start);
        kept = std::max(start, end);
    }
    result += c.slice(kept, c.count());
    return result;
}

// ---------------------------------------------------------------------------------------------

size_t qHash(const XMPPacket::Range& range, size_t seed) { return qHashMulti(seed, range.lower, range.upper); }

// Equal properties must hash alike, so a field may be mixed in here only if equality compares it
// too.
size_t qHash(const XMPPacket::Property& p, size_t seed) {
    return qHashMulti(seed, p.namespacePrefix, p.name, p.value, p.sourceRange.lower, p.sourceRange.upper,
                      p.isAttribute);
}

// ---------------------------------------------------------------------------------------------
// Encodings

namespace {

// Never fails: an unpaired surrogate or a leftover odd byte becomes U+FFFD, so 5 bytes give two
// units and one replacement. A byte order mark is kept as U+FEFF, and encode then writes it back.
QString decodeUTF16(QByteArrayView bytes, bool bigEndian) {
    const qsizetype units = bytes.size() / 2;
    const auto unit = [&](qsizetype i) {
        const quint8 first = quint8(bytes[2 * i]);
        const quint8 second = quint8(bytes[2 * i + 1]);
        return char16_t(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    QString text;
    text.reserve(units + 1);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        // The bound is tested before the next unit is read. A valid pair is copied whole, and the
        // extra step skips its second half.
        if (QChar::isHighSurrogate(u) && i + 1 < units && QChar::isLowSurrogate(unit(i + 1))) {
            text.append(QChar(u)).append(QChar(unit(i + 1)));
            ++i;
        } else {
            text.append(QChar::isSurrogate(u) ? QChar(QChar::ReplacementCharacter) : QChar(u));
        }
    }
    if (bytes.size() % 2)
        text.append(QChar(QChar::ReplacementCharacter));
    return text;
}

QString decodeUTF32(QByteArrayView bytes, bool bigEndian) {
    QString text;
    text.reserve(bytes.size() / 4 + 1);
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
        char32_t c = 0;
        // In big endian the first byte is shifted by 24 and the last by 0; in little endian it is
        // the reverse.
        for (int k = 0; k < 4; ++k)
            c |= char32_t(quint8(bytes[at + k])) << (bigEndian ? 24 - 8 * k : 8 * k);
        // Surrogates and values above 0x10FFFF are not characters in UTF-32.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = QChar::ReplacementCharacter;
        text.append(QStringView(QChar::fromUcs4(c)));
    }
    if (bytes.size() % 4)
        text.append(QChar(QChar::ReplacementCharacter));
    return text;
}

// Writes the lowest `bytes` bytes of the value: 0x20AC in two bytes is 20 AC in big endian and AC
// 20 in little endian.
void appendUnit(QByteArray& out, quint32 value, int bytes, bool bigEndian) {
    for (int k = 0; k < bytes; ++k)
        out.append(char(value >> (bigEndian ? 8 * (bytes - 1 - k) : 8 * k)));
}

} // namespace

// Byte order marks are tested first, then the pattern of zero bytes, and UTF-8 is the fallback.
// The mark FF FE 00 00 has to be tested before FF FE, which is its beginning.
XMPPacket::Encoding XMPPacket::encodingOf(QByteArrayView bytes) {
    if (hasPrefix(bytes, {0xEF, 0xBB, 0xBF}))
        return Encoding::utf8;
    if (hasPrefix(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return Encoding::utf32BigEndian;
    if (hasPrefix(bytes, {0xFF, 0xFE, 0x00, 0x00}))
        return Encoding::utf32LittleEndian;
    if (hasPrefix(bytes, {0xFE, 0xFF}))
        return Encoding::utf16BigEndian;
    if (hasPrefix(bytes, {0xFF, 0xFE}))
        return Encoding::utf16LittleEndian;
    const auto zero = [&](qsizetype i) { return bytes[i] == 0; };
    // Without a mark, this assumes that the text starts with an ASCII character such as "<". In
    // UTF-32 little endian that is 3C 00 00 00, which would also pass the 16-bit test below, so
    // four bytes are tried first.
    if (bytes.size() >= 4) {
        if (!zero(0) && zero(1) && zero(2) && zero(3))
            return Encoding::utf32LittleEndian;
        if (zero(0) && zero(1) && zero(2) && !zero(3))
            return Encoding::utf32BigEndian;
    }
    if (bytes.size() >= 2) {
        if (!zero(0) && zero(1))
            return Encoding::utf16LittleEndian;
        if (zero(0) && !zero(1))
            return Encoding::utf16BigEndian;
    }
    return Encoding::utf8;
}

// The encoding is found from the bytes alone. To write the text back in the same form, the caller
// needs encodingOf for the original bytes, since the text does not record it.
QString XMPPacket::decode(QByteArrayView bytes) {
    switch (encodingOf(bytes)) {
    case Encoding::utf8:
        break;
    case Encoding::utf16BigEndian:
        return decodeUTF16(bytes, true);
    case Encoding::utf16LittleEndian:
        return decodeUTF16(bytes, false);
    case Encoding::utf32BigEndian:
        return decodeUTF32(bytes, true);
    case Encoding::utf32LittleEndian:
        return decodeUTF32(bytes, false);
    }
    return Unicode::decodeUTF8Repairing(bytes);
}

// Adds no byte order mark of its own; one appears only if the text begins with U+FEFF.
QByteArray XMPPacket::encode(const QString& text, Encoding encoding) {
    QByteArray out;
    switch (encoding) {
    case Encoding::utf8:
        return text.toUtf8();
    case Encoding::utf16BigEndian:
    case Encoding::utf16LittleEndian:
        out.reserve(2 * text.size());
        // Code units are written as they stand, so a surrogate pair takes four bytes as two units.
        for (const QChar c : text)
            appendUnit(out, c.unicode(), 2, encoding == Encoding::utf16BigEndian);
        break;
    case Encoding::utf32BigEndian:
    case Encoding::utf32LittleEndian:
        out.reserve(4 * text.size());
        // UTF-32 needs whole scalars, so a surrogate pair becomes one value of four bytes. The
        // space reserved above is then more than enough.
        for (const char32_t c : Unicode::scalars(text))
            appendUnit(out, c, 4, encoding == Encoding::utf32BigEndian);
        break;
    }
    return out;
}

} // namespace moltra
