#pragma once

namespace moltra {

// Gives the painted components the accessible roles they stand for: a symbol is a graphic,
// hidden from assistive technology while it has no name (decorative); a badge is static text; a
// choice row is a radio button whose toggle action clicks it, so its owner decides.
// Idempotent; each component's constructor calls it.
void installComponentAccessibility();

} // namespace moltra
