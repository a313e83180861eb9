#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace moltra {

// An XMP packet and the properties a small hand-written scanner finds in it. The scanner is not an
// XML parser: it walks the text once, on user-perceived characters (extended grapheme clusters),
// and records for every prefixed element and attribute its value and the exact stretch of text it
// occupies, so that properties can be listed and cut out again. It never fails: malformed input
// only makes it skip constructs or stop early, keeping what it completed.
class XMPPacket {
public:
    // A half-open stretch of the packet text in UTF-16 code units; both bounds are boundaries
    // between user-perceived characters.
    struct Range {
        qsizetype lower = 0;
        qsizetype upper = 0;
        bool operator==(const Range&) const = default;
    };

    class Property {
    public:
        QString namespacePrefix; // as spelled in the packet, case kept
        QString name;
        QString value; // unescaped inner text of an element; raw quoted text of an attribute
        Range sourceRange;
        bool isAttribute = false;

        bool operator==(const Property&) const = default;

        // The category by the prefix as spelled; XMPPacket::category resolves the namespace first.
        MetadataCategory category() const;
        // "xmp." + prefix + "." + name, exactly as written.
        QString identifier() const;
    };

    // The user-perceived characters of a text and the table from character index to code-unit
    // offset: position(k) is the boundary before character k, position(count()) the text's end.
    class Characters {
    public:
        explicit Characters(const QString& text);

        qsizetype count() const { return oneUnitEach_ ? text_.size() : positions_.size() - 1; }
        qsizetype position(qsizetype index) const {
            if (oneUnitEach_) {
                Q_ASSERT(index >= 0 && index <= text_.size());
                return index;
            }
            return positions_.at(index);
        }
        QStringView at(qsizetype index) const { return slice(index, index + 1); }
        QStringView slice(qsizetype from, qsizetype to) const {
            return QStringView(text_).mid(position(from), position(to) - position(from));
        }
        // Whether character `index` is exactly the one code unit `c` (a delimiter followed by a
        // combining mark is another character).
        bool is(qsizetype index, char16_t c) const {
            const qsizetype p = position(index);
            return position(index + 1) - p == 1 && text_.at(p).unicode() == c;
        }
        bool isWhiteSpace(qsizetype index) const;
        // The index of the character that starts at code-unit offset `position`, or of the first
        // one after it.
        qsizetype indexAtPosition(qsizetype position) const;

        const QString& text() const { return text_; }

    private:
        QString text_;
        // Text whose every code unit is a character needs no table.
        bool oneUnitEach_ = false;
        QList<qsizetype> positions_;
    };

    QString text;
    QList<Property> properties;
    // Prefix to namespace URI, from the packet's declarations (the first of each prefix).
    QHash<QString, QString> namespaces;

    bool operator==(const XMPPacket&) const = default;

    // Scans `text`. Work and memory stay within a small multiple of the text's length: a packet
    // whose nested elements would need more than `valueBudget` characters of element content
    // unescaped is read only up to that point.
    static XMPPacket parse(const QString& text);
    static qsizetype valueBudget(qsizetype characterCount);

    // (prefix, name) from the head of a tag's text, or nothing when it is not a qualified name.
    static std::optional<std::pair<QString, QString>> qualifiedName(const QString& tagText);
    // An element's inner text as shown: nested tags become blanks, four entities are decoded,
    // white space collapses to single blanks and the ends are trimmed.
    static QString unescapeText(const QString& innerText);
    // The prefixed, non-structural attributes in characters [from, to), in order.
    static QList<Property> attributeProperties(const Characters& characters, qsizetype from, qsizetype to);
    // The first index at or after `start` where `pattern` occurs, compared character by character.
    static std::optional<qsizetype> indexOf(const Characters& characters, const QString& pattern, qsizetype start);
    static bool hasPrefixAt(const Characters& characters, qsizetype position, const QString& pattern);

    // "rdf", "x", "xmlns", "xml": a prefix whose lower-cased form is one of these carries structure.
    static const QSet<QString>& ignoredPrefixes();
    static bool isStructural(const QString& prefix);

    // The prefix the category rules know the property's namespace by: the rules' own for a
    // namespace they name, whatever the packet spells ("xap" for "xmp"); else the prefix lower-cased.
    QString rulePrefix(const QString& prefix) const;
    // The category of a property of this packet, by its namespace and name.
    MetadataCategory category(const Property& property) const;

    // One field per distinct property identifier, in property order.
    QList<MetadataField> fields() const;
    // The text without every property whose identifier is in `identifiers`; nothing when no
    // property is selected.
    std::optional<QString> removing(const QSet<QString>& identifiers) const;

    // Stable sort of character-offset pairs by their start.
    static void sortRanges(QList<std::pair<qsizetype, qsizetype>>& ranges);

    // The encodings a packet is written in. Files say which by a byte-order mark, or (the usual
    // way) by the packet's first character: its zero bytes stand where the encoding puts them, and
    // the begin attribute of the xpacket instruction that opens a packet holds the mark itself.
    enum class Encoding { utf8, utf16BigEndian, utf16LittleEndian, utf32BigEndian, utf32LittleEndian };
    static Encoding encodingOf(QByteArrayView bytes);
    // The packet's text in its own encoding, each ill-formed unit replaced by U+FFFD. A leading
    // byte-order mark stays in the text as U+FEFF, so encode() writes the packet back as it was.
    static QString decode(QByteArrayView bytes);
    static QByteArray encode(const QString& text, Encoding encoding);
};

size_t qHash(const XMPPacket::Range& range, size_t seed = 0);
size_t qHash(const XMPPacket::Property& property, size_t seed = 0);

} // namespace moltra

Q_DECLARE_TYPEINFO(moltra::XMPPacket::Range, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(moltra::XMPPacket::Property, Q_RELOCATABLE_TYPE);
