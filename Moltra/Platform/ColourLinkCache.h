#pragma once

#include <QtGlobal>

// The colour management library (lcms2) links the profiles of every colour transform anew, and
// poppler asks for the same transforms again at every page it draws or reads: four from CIE XYZ to a
// document's output intent profile, and two for each ICC colour space, each reading and inverting
// the profiles' tone curves (tens of milliseconds a page). The cache keeps what linking yields, the
// transform's pipeline, by the profiles' contents and every other input of the link, so a transform
// asked for again is made from a copy. A pipeline depends on nothing else, so what is drawn does not
// change. Process-wide, for the library's global context; safe from any thread.
namespace moltra::ColourLinkCache {

// Registers the cache with the library once; later calls do nothing. Called before poppler is
// first asked to open a document.
void install();

// Links the library made itself since the process started (those the cache could not answer).
qint64 linksMade();

} // namespace moltra::ColourLinkCache
