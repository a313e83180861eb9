#pragma once

#include <QByteArrayView>

// What a camera vendor's private block carries, read from its content: the blocks that name the
// camera (its serial number) or its owner are identity as a whole, since they cannot be edited
// inside. Shared by the JPEG application segments and the movie atoms that hold the same formats.

namespace moltra::vendor_blocks {

// GoPro's metadata stream (GPMF: four-character keys, a type, a size and a repeat count, nested):
// whether it holds the camera's serial number ("CASN") with a value.
bool gpmfHoldsSerialNumber(QByteArrayView payload);

// Text of "key=value" lines (the picture-info blocks of many compact cameras): whether a key
// naming a serial number or an owner has a value.
bool textNamesSerialOrOwner(QByteArrayView payload);

// Nikon's movie atom ("NCDT": atoms, one of them "NCTG", a list of records of a 32-bit tag, an EXIF
// type, a 16-bit count and the values, big-endian): whether a record of the EXIF camera owner, body
// serial or lens serial (tags 0x0110A430, 0x0110A431, 0x0110A435) has a value.
bool nikonTagsNameSerialOrOwner(QByteArrayView payload);

} // namespace moltra::vendor_blocks
