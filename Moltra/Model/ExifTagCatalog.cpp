#include "Moltra/Model/ExifTagCatalog.h"

namespace moltra {

const QSet<quint16>& ExifTagCatalog::structuralTags() {
    static const QSet<quint16> tags{
        0x0100, // Image Width
        0x0101, // Image Height
        0x0102, // Bits Per Sample
        0x0103, // Compression
        0x0106, // Photometric Interpretation
        0x0111, // Strip Offsets
        0x0115, // Samples Per Pixel
        0x0116, // Rows Per Strip
        0x0117, // Strip Byte Counts
        0x011A, // X Resolution
        0x011B, // Y Resolution
        0x011C, // Planar Configuration
        0x0128, // Resolution Unit
        0x0212, // YCbCr Subsampling
        0x0213, // YCbCr Positioning
        0xA001, // Color Space
        0xA002, // Pixel X Dimension
        0xA003, // Pixel Y Dimension
    };
    return tags;
}

bool ExifTagCatalog::isProtected(quint16 tag) { return tag == orientationTag || structuralTags().contains(tag); }

} // namespace moltra
