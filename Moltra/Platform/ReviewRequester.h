#pragma once

#include <memory>

namespace moltra {

// The system's in-app review request: asks the desktop to invite the user to rate the
// application, where the desktop has such an invitation; the system decides whether it shows.
// No Linux desktop has one, so the build's requester is unavailable and asks nothing; tests use
// a fake that records its requests.
class ReviewRequester {
public:
    virtual ~ReviewRequester() = default;

    // Whether a request can reach anyone. A caller asks nothing, and records no request, when it
    // cannot.
    virtual bool isAvailable() const = 0;
    virtual void requestReview() = 0;

    // The build's requester: unavailable.
    static std::shared_ptr<ReviewRequester> makeBuildRequester();
};

} // namespace moltra
