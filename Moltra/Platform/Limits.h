#pragma once

#include <QtGlobal>

// Every bound on what a hostile file controls, in one place. Names say what is counted:
// `max…` is the largest accepted value, inclusive. A parser that passes a bound fails with the
// error its format already has (truncated, malformed), never a crash, a hang or a huge allocation.
namespace moltra::limits {

inline constexpr qint64 KiB = 1024;
inline constexpr qint64 MiB = 1024 * KiB;
inline constexpr qint64 GiB = 1024 * MiB;

// PDF
// One inflation step of a PDF stream: a page's content rarely passes a few MiB.
inline constexpr qint64 maxPDFInflatedBytes = 64 * MiB;
// All streams one walk over a PDF decodes together, so many small bombs cost no more than one.
inline constexpr qint64 maxPDFWalkDecodedBytes = 160 * MiB;
// One stream decoded through the platform's PDF object reader.
inline constexpr qint64 maxPDFPlatformStreamBytes = 64 * MiB;
// Arrays and dictionaries nested in one PDF value: the value scanner recurses once per level.
inline constexpr int maxPDFValueDepth = 128;

} // namespace moltra::limits
