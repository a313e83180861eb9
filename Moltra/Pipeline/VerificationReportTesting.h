#pragma once

namespace moltra::VerificationReportTesting {

// Makes the image checks decode and compare both images even where the coded image is shown to
// be the same bytes, so that tests can hold both ways to the same reports. Process-wide; tests
// restore `true`.
void setCodedImageProof(bool enabled);

} // namespace moltra::VerificationReportTesting
