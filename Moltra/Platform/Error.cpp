#include "Moltra/Platform/Error.h"

namespace moltra {

const char* Error::what() const noexcept {
    try {
        whatText_ = localizedDescription().toUtf8();
    } catch (...) {
        return "moltra::Error";
    }
    return whatText_.constData();
}

} // namespace moltra
