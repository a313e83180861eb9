/*
 * Checks that a living Recorder receives the links given to ExternalLinks::open and decides its
 * answer.
 */
#include "Moltra/Platform/ExternalLinks.h"
#include "Moltra/Platform/ExternalLinksTesting.h"

#include <gtest/gtest.h>

using namespace moltra;

// Later views' tests rely on the recorder launching nothing and answering as told.
TEST(ExternalLinks, ARecorderTakesTheLinksInsteadOfTheDesktop) {
    const QUrl mail(QStringLiteral("mailto:support@example.org"));
    const QUrl place(QStringLiteral("geo:51.5,-0.12"));
    {
        // The braces end this recorder before the refusing one is made, so the two never overlap.
        ExternalLinksTesting::Recorder recorder;
        EXPECT_TRUE(ExternalLinks::open(mail));
        EXPECT_TRUE(ExternalLinks::open(place));
        EXPECT_EQ(recorder.urls(), (QList<QUrl>{mail, place}));
    }
    ExternalLinksTesting::Recorder refusing(false);
    EXPECT_FALSE(ExternalLinks::open(place));
    // A refused link is recorded too.
    EXPECT_EQ(refusing.urls(), QList<QUrl>{place});
}
