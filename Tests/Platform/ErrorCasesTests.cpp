/*
 * Checks an error class built on ErrorCases through a sample with two cases that carry the same
 * field, so only the held case can tell them apart. The sample turns its payload into text with a
 * visitor, and the tests follow a value from its case to kind(), as(), equality and what().
 */
#include "Moltra/Platform/Error.h"

#include <gtest/gtest.h>

#include <thread>

using namespace moltra;

namespace {

// The cases stand in a struct of their own because SampleError's base list names them, where its
// own nested types cannot yet be named.
struct SampleCase {
    struct Near {
        qint64 at;
        bool operator==(const Near&) const = default;
    };
    struct Far {
        qint64 at;
        bool operator==(const Far&) const = default;
    };
};

class SampleError : public ErrorCases<SampleError, SampleCase::Near, SampleCase::Far>, public SampleCase {
public:
    enum class Kind { near, far };
    using ErrorCases::ErrorCases;
    QString localizedDescription() const override {
        return std::visit(Overloaded{
                              [](const Near& c) { return QStringLiteral("near %1").arg(c.at); },
                              [](const Far& c) { return QStringLiteral("far %1").arg(c.at); },
                          },
                          payload());
    }
};

} // namespace

TEST(ErrorCases, KindPayloadAndEqualityFollowTheHeldCase) {
    const SampleError near = SampleError::Near{3};
    const SampleError far = SampleError::Far{3};
    EXPECT_EQ(near.kind(), SampleError::Kind::near);
    EXPECT_EQ(far.kind(), SampleError::Kind::far);
    ASSERT_NE(far.as<SampleError::Far>(), nullptr);
    EXPECT_EQ(far.as<SampleError::Far>()->at, 3);
    EXPECT_EQ(far.as<SampleError::Near>(), nullptr);
    // Same payload values in another case are another error.
    EXPECT_NE(near, far);
    EXPECT_EQ(near, SampleError(SampleError::Near{3}));
    EXPECT_NE(near, SampleError(SampleError::Near{4}));
}

TEST(ErrorCases, WhatIsMadeOnceAndSharedByCopiesAcrossThreads) {
    const SampleError error = SampleError::Far{7};
    const SampleError copy = error;
    const char* seen[2] = {};
    std::thread first([&] { seen[0] = error.what(); });
    std::thread second([&] { seen[1] = copy.what(); });
    first.join();
    second.join();
    EXPECT_STREQ(seen[0], "far 7");
    // On char pointers this compares addresses, so the copy must hand out the same string, not an
    // equal one.
    EXPECT_EQ(seen[0], seen[1]);
}
