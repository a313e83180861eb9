/*
 * Hands out a requester that reports itself unavailable and ignores requests, so a caller always
 * gets an object, never null.
 */
#include "Moltra/Platform/ReviewRequester.h"

namespace moltra {
namespace {

class UnavailableReviewRequester final : public ReviewRequester {
public:
    bool isAvailable() const override { return false; }
    void requestReview() override {}
};

} // namespace

std::shared_ptr<ReviewRequester> ReviewRequester::makeBuildRequester() {
    return std::make_shared<UnavailableReviewRequester>();
}

} // namespace moltra
