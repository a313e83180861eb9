/*
 * Reads the input twice, as Photoshop resources and as bare IPTC; with no catch here, a thrown
 * error ends the run.
 */
#include "Moltra/Model/IPTCRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::IPTCRecord;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)IPTCRecord::fields(IPTCRecord::fromPhotoshopResources(bytes));
    (void)IPTCRecord::fields(IPTCRecord::parse(bytes));
    return 0;
}
