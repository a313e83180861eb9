#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What a writer produces, its parser must read back, and writing that again gives the same
// bytes: a fixed point after one round. Any other exception than a moltra::Error is a fault.
template <typename Parse, typename Serialize>
int roundTrip(const uint8_t* data, size_t size, Parse parse, Serialize serialize) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray first;
    try {
        first = serialize(parse(input));
    } catch (const moltra::Error&) {
        return 0;
    }
    QByteArray second;
    try {
        second = serialize(parse(first));
    } catch (const moltra::Error& error) {
        std::fprintf(stderr, "written bytes do not parse again: %s\n", error.what());
        std::abort();
    }
    if (first != second) {
        std::fprintf(stderr, "second round wrote other bytes (%lld vs %lld)\n", (long long)first.size(),
                     (long long)second.size());
        std::abort();
    }
    return 0;
}
