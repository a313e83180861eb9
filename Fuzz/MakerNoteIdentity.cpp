// Who a maker note names, read by exiv2 in our process from any TIFF stream: a list, never a crash,
// a hang or an exception, whose every field has a value and an identifier that names its kind.
#include "Moltra/Platform/MakerNoteIdentity.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/Error.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::MakerNoteIdentity;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // The note as the snapshot finds it: a slice of the stream, so that a long stream is cut there.
    QByteArray note;
    try {
        const moltra::TIFFStructure structure = moltra::TIFFStructure::parse(input);
        if (structure.exif) {
            if (const auto entry = structure.exif->entry(0x927C))
                note = entry->value;
        }
    } catch (const moltra::Error&) {
        // exiv2 reads streams our parser refuses too; the note is then unknown.
    }
    for (const MakerNoteIdentity& field : MakerNoteIdentity::read(input, note).fields) {
        if (field.value.isEmpty() || field.value.size() > 256
            || MakerNoteIdentity::kindOf(field.identifier) != field.kind)
            std::abort();
    }
    return 0;
}
