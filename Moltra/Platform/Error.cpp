/*
 * Builds the what() text on first call, since the virtual localizedDescription() cannot run from
 * the base constructor; copies share it.
 */
#include "Moltra/Platform/Error.h"

namespace moltra {

Error::Error() : whatText_(std::make_shared<WhatText>()) {}

const char* Error::what() const noexcept {
    try {
        std::call_once(whatText_->once, [this] { whatText_->text = localizedDescription().toUtf8(); });
    } catch (...) {
        return "moltra::Error";
    }
    return whatText_->text.constData();
}

} // namespace moltra
