#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>

namespace moltra {

// Camera RAW files are read and shown, never rewritten. One that no reader can open (a damaged
// file, or one whose structure LibRaw's reader could not be trusted with) has nothing to show and
// nothing to skip: its load and its clean fail with this error.
class CameraFile {
public:
    struct UnreadableCase {
        struct Unreadable : NoPayload {};
    };
    class UnreadableError : public ErrorCases<UnreadableError, UnreadableCase::Unreadable>, public UnreadableCase {
    public:
        enum class Kind { unreadable };
        using ErrorCases::ErrorCases;
        QString localizedDescription() const override;
    };

    // Throws UnreadableError when the image reader cannot open the camera file `bytes`. Only asked
    // of a file whose pixel size could not be read: every camera file the reader opens has one.
    static void requireReadable(const QByteArray& bytes);
};

} // namespace moltra
