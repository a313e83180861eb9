#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace moltra {

// The block list of a GIF file, kept byte-exactly: every byte up to and including the trailer
// belongs to exactly one block, so kept blocks are written back unchanged.
class GIFDocument {
public:
    class Block {
    public:
        // Header, logical screen descriptor and global colour table.
        struct Prologue {
            QByteArray bytes;
            bool operator==(const Prologue&) const = default;
        };
        // A whole extension, from its 0x21 byte through its terminator.
        struct ExtensionBlock {
            quint8 label = 0;
            std::optional<QString> identifier; // application extensions only: the first sub-block
            QByteArray data;
            bool operator==(const ExtensionBlock&) const = default;
        };
        // A whole image through the terminator of its data; also an unparsed remainder of a file.
        struct Image {
            QByteArray bytes;
            bool operator==(const Image&) const = default;
        };
        struct Trailer : NoPayload {};

        Block(Prologue value) : value_(std::move(value)) {}
        Block(ExtensionBlock value) : value_(std::move(value)) {}
        Block(Image value) : value_(std::move(value)) {}
        Block(Trailer value) : value_(value) {}

        static Block prologue(QByteArray bytes) { return Prologue{std::move(bytes)}; }
        static Block extensionBlock(quint8 label, std::optional<QString> identifier, QByteArray data) {
            return ExtensionBlock{label, std::move(identifier), std::move(data)};
        }
        static Block image(QByteArray bytes) { return Image{std::move(bytes)}; }
        static Block trailer() { return Trailer{}; }

        template <typename T>
        const T* as() const {
            return std::get_if<T>(&value_);
        }
        const std::variant<Prologue, ExtensionBlock, Image, Trailer>& value() const { return value_; }

        bool operator==(const Block&) const = default;

    private:
        std::variant<Prologue, ExtensionBlock, Image, Trailer> value_;
    };

    struct ParseErrorCase {
        struct Truncated {
            qint64 at;
            bool operator==(const Truncated&) const = default;
        };
        struct NotGIF : NoPayload {};
    };

    class ParseError : public ErrorCases<ParseError, ParseErrorCase::Truncated, ParseErrorCase::NotGIF>,
                       public ParseErrorCase {
    public:
        enum class Kind { truncated, notGIF };
        using ErrorCases::ErrorCases;

        static ParseError truncated(qint64 at) { return Truncated{at}; }
        static ParseError notGIF() { return NotGIF{}; }

        QString localizedDescription() const override;
    };

    // One comment or application extension as text.
    struct Annotation {
        quint8 label = 0;                  // 0xFE or 0xFF
        std::optional<QString> identifier; // application extensions only
        QString text;                      // the data sub-blocks, trimmed; or "<n> bytes"
        qint64 byteSize = 0;               // the whole extension block

        bool operator==(const Annotation&) const = default;
    };

    QList<Block> blocks;

    bool operator==(const GIFDocument&) const = default;

    // Throws ParseError: truncated names where the block that the file ends in begins (13 for the
    // colour table after the header). A missing trailer is accepted; bytes after the trailer are
    // dropped; a block that starts with an unknown byte keeps the rest of the file unparsed. Blocks
    // share the buffer of `bytes`.
    static GIFDocument parse(const QByteArray& bytes);
    // The index just after the terminator of the sub-block chain that starts at `start`, in the
    // block that starts at `blockStart`; truncated(blockStart) when the chain runs past the end.
    static qint64 skipSubBlocks(QByteArrayView bytes, qint64 start, qint64 blockStart);
    QByteArray serialize() const;
    // Every block but comments and the application extensions that are not animation control or
    // the colour profile; the colour profile goes too when `removeColorProfile` says so.
    QList<Block> strippedBlocks(bool removeColorProfile = false) const;
    QList<Annotation> annotations() const;

    // The looping instruction of an animation (NETSCAPE2.0, ANIMEXTS1.0): always kept.
    static bool isAnimationExtension(const Block::ExtensionBlock& extension);
    static bool isAnimationAnnotation(const Annotation& annotation);
    // The colour profile (ICCRGBG1012): how the colours are shown, kept unless it is removed itself.
    static bool isColorProfileExtension(const Block::ExtensionBlock& extension);
    // What an application extension carries after its identifier: its data sub-blocks joined, or,
    // for XMP (XMP DataXMP), the packet as that layout stores it: its own bytes stand in the chain
    // of sub-blocks, which the 258-byte "magic trailer" after it ends.
    static QByteArray applicationData(const Block::ExtensionBlock& extension);
    // The packet of an XMP extension in that layout; nothing for any other block.
    static std::optional<QByteArray> xmpPacketBytes(const Block::ExtensionBlock& extension);
    // The same XMP extension holding `packet` instead; nothing when the packet cannot be stored
    // that way (a zero byte would end the chain of sub-blocks early).
    static std::optional<Block::ExtensionBlock> replacingXMPPacket(const Block::ExtensionBlock& extension,
                                                                   QByteArrayView packet);
};

} // namespace moltra
