#pragma once

// Shared by the two sources that use qpdf (PDFObjectReader, PDFResaver); no other file includes it.

#include <QByteArray>
#include <QDeadlineTimer>

#include <qpdf/InputSource.hh>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace moltra {

// The bytes of a file in memory as qpdf reads them, until a deadline. qpdf has no way to be
// stopped, and some files make it read the same bytes again for every object (each stream without a
// usable /Length is looked for to the next "endstream", past all the others), so every read checks
// the clock; once it has passed, this and every later read throws, and the library's work ends at
// its next read. Whatever the library answers after that is not to be trusted: callers ask
// ranOutOfTime() when they are done.
class PDFTimedInput : public InputSource {
public:
    // The bytes are shared, not copied; those of QByteArray::fromRawData must outlive the input.
    PDFTimedInput(const QByteArray& bytes, QDeadlineTimer deadline) : bytes_(bytes), deadline_(deadline) {}

    bool ranOutOfTime() const { return outOfTime_; }

    qpdf_offset_t findAndSkipNextEOL() override {
        checkTime();
        const qpdf_offset_t end = size();
        if (offset_ >= end) {
            last_offset = end;
            offset_ = end;
            return end;
        }
        const char* data = bytes_.constData();
        qpdf_offset_t at = offset_;
        while (at < end && data[at] != '\r' && data[at] != '\n')
            ++at;
        if (at >= end) {
            offset_ = end;
            return end;
        }
        offset_ = at + 1;
        while (offset_ < end && (data[offset_] == '\r' || data[offset_] == '\n'))
            ++offset_;
        return at;
    }

    std::string const& getName() const override { return name_; }

    qpdf_offset_t tell() override { return offset_; }

    void seek(qpdf_offset_t offset, int whence) override {
        checkTime();
        switch (whence) {
        case SEEK_SET:
            offset_ = offset;
            break;
        case SEEK_END:
            offset_ = size() + offset;
            break;
        case SEEK_CUR:
            offset_ += offset;
            break;
        default:
            throw std::logic_error("seek with an unknown origin");
        }
        if (offset_ < 0)
            throw std::runtime_error(name_ + ": seek before the beginning");
    }

    void rewind() override { offset_ = 0; }

    size_t read(char* out, size_t length) override {
        checkTime();
        const qpdf_offset_t end = size();
        if (offset_ >= end) {
            last_offset = end;
            return 0;
        }
        last_offset = offset_;
        const size_t count = std::min(size_t(end - offset_), length);
        std::memcpy(out, bytes_.constData() + offset_, count);
        offset_ += qpdf_offset_t(count);
        return count;
    }

    void unreadCh(char) override {
        if (offset_ > 0)
            --offset_;
    }

private:
    struct OutOfTime : std::runtime_error {
        OutOfTime() : std::runtime_error("out of time reading the file") {}
    };

    qpdf_offset_t size() const { return qpdf_offset_t(bytes_.size()); }

    // The library reads a few hundred bytes at a time at most, so a clock read on every call costs
    // little beside its own work.
    void checkTime() {
        if (!outOfTime_ && deadline_.hasExpired())
            outOfTime_ = true;
        if (outOfTime_)
            throw OutOfTime();
    }

    const QByteArray bytes_;
    const QDeadlineTimer deadline_;
    const std::string name_ = "moltra";
    qpdf_offset_t offset_ = 0;
    bool outOfTime_ = false;
};

} // namespace moltra
