#pragma once

#include <QString>
#include <exception>

namespace moltra {

// Base of every error a Moltra operation throws. Each layer derives one class holding
// its case and payload; callers catch by reference and show localizedDescription().
class Error : public std::exception {
public:
    ~Error() override = default;
    virtual QString localizedDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray whatText_;
};

} // namespace moltra
