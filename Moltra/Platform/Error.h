#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>

namespace moltra {

// Base of every error a Moltra operation throws. Each layer derives one class holding
// its case and payload; callers catch by reference and show localizedDescription().
class Error : public std::exception {
public:
    Error();
    ~Error() override = default;
    virtual QString localizedDescription() const = 0;
    // The description in UTF-8, made once per error and its copies; safe from any thread.
    const char* what() const noexcept override;

private:
    struct WhatText {
        std::once_flag once;
        QByteArray text;
    };
    std::shared_ptr<WhatText> whatText_;
};

// A case without payload derives from this: all its values are equal.
struct NoPayload {
    bool operator==(const NoPayload&) const = default;
};

// An error enumeration with payloads: one payload struct per case, in the order of the
// deriving class's `enum class Kind`, so that kind() is the index of the held payload. The
// payload structs sit in a holder that the error also derives from, so that they read as
// `Failure::OutOfBounds` (they cannot be nested in the error itself, which is not yet complete
// where its base names them).
//
//   struct FailureCase {
//       struct OutOfBounds { qint64 needed; bool operator==(const OutOfBounds&) const = default; };
//       struct InvalidSeek : NoPayload {};
//   };
//   class Failure : public ErrorCases<Failure, FailureCase::OutOfBounds, FailureCase::InvalidSeek>,
//                   public FailureCase {
//   public:
//       enum class Kind { outOfBounds, invalidSeek };
//       using ErrorCases::ErrorCases;
//       static Failure outOfBounds(qint64 needed) { return OutOfBounds{needed}; }
//       QString localizedDescription() const override;   // std::visit over payload()
//   };
//
// Two errors are equal when they hold the same case with equal payloads.
template <typename Self, typename... Cases>
class ErrorCases : public Error {
public:
    using Payload = std::variant<Cases...>;

    template <typename Case>
    requires(std::is_same_v<std::remove_cvref_t<Case>, Cases> || ...) ErrorCases(Case&& payload)
        : payload_(std::forward<Case>(payload)) {}

    auto kind() const { return static_cast<typename Self::Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    // The payload when the error holds that case, else null.
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&payload_);
    }

    bool operator==(const ErrorCases& other) const { return payload_ == other.payload_; }

private:
    Payload payload_;
};

// A visitor from lambdas, for std::visit over an error's payload.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace moltra
