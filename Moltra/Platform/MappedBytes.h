#pragma once

#include <QByteArray>
#include <memory>

namespace moltra {

// Bytes that take no memory of their own until they are read or written: a file mapped read-only,
// paged in from the page cache as it is read, or zero bytes that take memory only where they are
// written. bytes() is a raw view, valid while this object lives, so whoever hands a view out keeps
// the object with it (FileSystem::Contents::mapping); slices of the view (sharedSlice) are views
// too. A page that a mapped file no longer has (it was cut short meanwhile) reads as zeros instead
// of stopping the process, and faulted() says so.
class MappedBytes {
public:
    // The first `size` bytes of the open file `fd`, or nothing (errno set) when the system will not
    // map them or too many mappings are in use; the descriptor may be closed afterwards.
    static std::shared_ptr<MappedBytes> ofFile(int fd, qint64 size);
    // `size` zero bytes, written through data(); nothing (errno set) when they cannot be reserved.
    static std::shared_ptr<MappedBytes> zeroed(qint64 size);

    ~MappedBytes();
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    QByteArray bytes() const;
    qint64 size() const { return size_; }
    // Writable for zeroed bytes only.
    char* data() { return static_cast<char*>(address_); }
    // Whether a read met a page beyond the end of the file: the file shrank after it was mapped.
    bool faulted() const;

private:
    MappedBytes(void* address, qint64 size, int guardSlot) : address_(address), size_(size), guardSlot_(guardSlot) {}

    void* address_;
    qint64 size_;
    int guardSlot_; // the fault guard's slot of a mapped file, -1 for zeroed bytes
};

} // namespace moltra
