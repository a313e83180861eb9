#pragma once

#include <QByteArray>

namespace moltra {

// The `length` bytes of `whole` at `from` (which the caller has bounds-checked), sharing its
// storage instead of copying it, so that parsing and cutting a large image or movie do not
// duplicate its media data. Implicit sharing keeps value semantics: the first write to either
// side detaches it. Bytes wrapped with QByteArray::fromRawData are copied instead.
inline QByteArray sharedSlice(const QByteArray& whole, qint64 from, qint64 length) {
    QByteArray holder = whole;
    QByteArray::DataPointer& source = holder.data_ptr();
    if (length == 0 || source.d_ptr() == nullptr)
        return whole.sliced(from, length);
    QByteArray::DataPointer slice = source;
    slice.ptr += from;
    slice.size = length;
    return QByteArray(std::move(slice));
}

} // namespace moltra
