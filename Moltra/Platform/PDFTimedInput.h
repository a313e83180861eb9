#pragma once

// Shared by the two sources that use qpdf (PDFObjectReader, PDFResaver); no other file includes it.

#include <QByteArray>
#include <QDeadlineTimer>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include <stdexcept>

namespace moltra {

// The bytes of a file in memory as qpdf reads them, until a deadline. qpdf has no way to be
// stopped, and some files make it read the same bytes again for every object (each stream without a
// usable /Length is looked for to the next "endstream", past all the others), so every read checks
// the clock; once it has passed, this and every later read throws, and the library's work ends at
// its next read. Whatever the library answers after that is not to be trusted: callers ask
// ranOutOfTime() when they are done. The reading itself is the library's own in-memory input.
class PDFTimedInput : public BufferInputSource {
public:
    // The bytes are shared, not copied; those of QByteArray::fromRawData must outlive the input.
    PDFTimedInput(const QByteArray& bytes, QDeadlineTimer deadline)
        : BufferInputSource("moltra", borrowed(bytes), true), bytes_(bytes), deadline_(deadline) {}

    bool ranOutOfTime() const { return outOfTime_; }

    qpdf_offset_t findAndSkipNextEOL() override {
        checkTime();
        return BufferInputSource::findAndSkipNextEOL();
    }

    void seek(qpdf_offset_t offset, int whence) override {
        checkTime();
        BufferInputSource::seek(offset, whence);
    }

    size_t read(char* out, size_t length) override {
        checkTime();
        return BufferInputSource::read(out, length);
    }

private:
    struct OutOfTime : std::runtime_error {
        OutOfTime() : std::runtime_error("out of time reading the file") {}
    };

    // A buffer over the bytes that does not own them (the input owns the buffer object alone). A
    // copy of `bytes`, which bytes_ is, points at the same data.
    static Buffer* borrowed(const QByteArray& bytes) {
        return new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())), size_t(bytes.size()));
    }

    // The library reads a few hundred bytes at a time at most, so a clock read on every call costs
    // little beside its own work.
    void checkTime() {
        if (!outOfTime_ && deadline_.hasExpired())
            outOfTime_ = true;
        if (outOfTime_)
            throw OutOfTime();
    }

    const QByteArray bytes_; // keeps the data the buffer points at alive
    const QDeadlineTimer deadline_;
    bool outOfTime_ = false;
};

} // namespace moltra
