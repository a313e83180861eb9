/*
 * Checks the risk, lossless and verification badges, both as plain values and as live widgets. The
 * static look functions are compared with tables of title, symbol and colour, which needs no
 * widget; other tests build a badge and read it back through its accessible interface, tooltip or
 * children. Verification badges are built from a report and a flag, true for one row per check and
 * false for the folded form. Their children are found by object name, so renaming those objects in
 * the badge breaks these tests.
 */
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/VerificationBadge.h"
#include "Moltra/App/Components/WrappedText.h"

#include <QAccessible>
#include <QLabel>
#include <gtest/gtest.h>

using namespace moltra;
using Color = Theme::Color;

// Runs each listed risk through both forms. Only the rows of the table are visited, so a new risk
// goes unchecked until it gets a row here.
TEST(RiskBadge, LookPerRiskAndForm) {
    const std::tuple<PrivacyRisk, const char*, const char*, Color> risks[] = {
        {PrivacyRisk::none, "Clean", "checkmark.seal.fill", Color::secondary},
        {PrivacyRisk::low, "Minor", "info.circle.fill", Color::lowRisk},
        {PrivacyRisk::medium, "Revealing", "eye.fill", Color::orange},
        {PrivacyRisk::high, "Identifying", "exclamationmark.triangle.fill", Color::red},
    };
    for (const auto& [risk, title, symbol, color] : risks) {
        // The second argument picks the form: false gives the one with a title, true the compact
        // one.
        const CapsuleLabel::Look full = RiskBadge::look(risk, false);
        EXPECT_EQ(full.title, QLatin1StringView(title));
        EXPECT_EQ(full.symbol, QLatin1StringView(symbol));
        EXPECT_EQ(full.color, color);
        // The spoken text is the title followed by "metadata", so medium, titled "Revealing",
        // reads "Revealing metadata".
        EXPECT_EQ(RiskBadge::accessibleText(risk), QStringLiteral("%1 metadata").arg(QLatin1StringView(title)));
        const CapsuleLabel::Look compact = RiskBadge::look(risk, true);
        // The compact form drops the title and keeps symbol and colour, which are then all that
        // tells one risk from another by sight.
        EXPECT_TRUE(compact.title.isEmpty());
        EXPECT_EQ(compact.symbol, full.symbol);
        EXPECT_EQ(compact.color, full.color);
    }
    // Font and padding are compared on one risk, low, since the table above holds just what
    // differs between risks.
    const CapsuleLabel::Look full = RiskBadge::look(PrivacyRisk::low, false);
    const CapsuleLabel::Look compact = RiskBadge::look(PrivacyRisk::low, true);
    // Tuples compare four values in one expectation, in the order style, weight, horizontal
    // padding, vertical padding; both sides must keep that order.
    EXPECT_EQ(std::tuple(full.style, full.weight, full.horizontalPadding, full.verticalPadding),
              std::tuple(TextStyle::caption, QFont::DemiBold, 8, 4));
    EXPECT_EQ(std::tuple(compact.style, compact.weight, compact.horizontalPadding, compact.verticalPadding),
              std::tuple(TextStyle::caption2, QFont::DemiBold, 5, 3));
}

// With no title on screen, the accessible name and the tooltip are what still say the risk in
// words.
TEST(RiskBadge, TheCompactFormStillNamesTheRisk) {
    RiskBadge compact(PrivacyRisk::medium, true);
    RiskBadge full(PrivacyRisk::medium, false);
    EXPECT_TRUE(compact.currentLook().title.isEmpty());
    // The widths are compared with each other rather than with a pixel count, so the result does
    // not hang on the font of the machine.
    EXPECT_LT(compact.sizeHint().width(), full.sizeHint().width());
    EXPECT_EQ(compact.accessibleName(), QStringLiteral("Revealing metadata"));
    EXPECT_EQ(compact.toolTip(), QStringLiteral("Revealing metadata"));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&compact);
    // The query can return null, so the test stops here rather than read through a null pointer.
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::StaticText);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Revealing metadata"));
}

TEST(LosslessBadge, LookPerCapability) {
    using R = RemovalCapability;
    // Symbol and colour are shared: rebuilt looks like lossless, and unsupported like re-encoded.
    // The title is what separates the two in each pair, so it must stay distinct.
    const std::tuple<R, const char*, const char*, Color> capabilities[] = {
        {R::lossless, "Lossless", "checkmark.shield.fill", Color::green},
        {R::reencodeOnly, "Re-encoded", "arrow.triangle.2.circlepath", Color::orange},
        {R::rebuilt, "Rebuilt", "checkmark.shield.fill", Color::green},
        {R::protectedFormat, "Protected", "lock.fill", Color::orange},
        {R::unsupported, "Unsupported", "arrow.triangle.2.circlepath", Color::orange},
    };
    for (const auto& [capability, title, symbol, color] : capabilities) {
        const CapsuleLabel::Look look = LosslessBadge::look(capability);
        EXPECT_EQ(look.title, QLatin1StringView(title));
        EXPECT_EQ(look.symbol, QLatin1StringView(symbol));
        EXPECT_EQ(look.color, color);
        // The padding is that of the full risk badge, 8 by 4, but the weight is Medium where the
        // risk badge has DemiBold.
        EXPECT_EQ(std::tuple(look.style, look.weight, look.horizontalPadding, look.verticalPadding),
                  std::tuple(TextStyle::caption, QFont::Medium, 8, 4));
    }
}

// One element for assistive technology: the title as its name, the explanation as its
// description and tooltip. The re-encoding text no longer promises a size comparison that
// nothing shows before a run.
TEST(LosslessBadge, IsOneAccessibleElement) {
    LosslessBadge badge(RemovalCapability::reencodeOnly);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&badge);
    ASSERT_TRUE(reader);
    // No children means that a reader is not offered the symbol and the title as separate stops.
    EXPECT_EQ(reader->childCount(), 0);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Re-encoded"));
    const QString explanation =
        QStringLiteral("This format has to be re-compressed to remove metadata, which changes the image data.");
    EXPECT_EQ(reader->text(QAccessible::Description), explanation);
    // A phrase is looked for instead of the whole text, so the tooltip may wrap the explanation in
    // something more.
    EXPECT_TRUE(badge.toolTip().contains(QStringLiteral("re-compressed")));
}

namespace {

using Check = VerificationReport::Check;

// Gives the outcome of each check row as its icon tells it, "Passed" or "Failed", in the order the
// icons are found. The list is empty when the badge shows no rows, as in the folded form.
QStringList iconNames(const VerificationBadge& badge) {
    QStringList names;
    for (const SymbolView* icon : badge.findChildren<SymbolView*>(QStringLiteral("verification-check-icon")))
        names.append(icon->accessibleName());
    return names;
}

} // namespace

TEST(VerificationBadge, AnEmptyReportIsVerified) {
    // A report without checks has none that failed, so it counts as verified, and the expanded
    // badge has no rows to show.
    VerificationBadge badge(VerificationReport{}, true);
    EXPECT_EQ(badge.tint(), Color::green);
    EXPECT_EQ(VerificationBadge::look(VerificationReport{}).title, QStringLiteral("Verified"));
    EXPECT_TRUE(iconNames(badge).isEmpty());
    EXPECT_EQ(badge.accessibleDescription(), QStringLiteral("Verified: 0 checks passed."));
}

TEST(VerificationBadge, OnlyTheFailedRowIsMarkedFailed) {
    // The one failure sits between two passes, so an outcome put on the wrong row would show up in
    // the list of icon names.
    const VerificationReport report{{{QStringLiteral("Image decodes"), true, QStringLiteral("Fine.")},
                                     {QStringLiteral("Metadata removed"), false, QStringLiteral("GPS left.")},
                                     {QStringLiteral("System parser agrees"), true, QStringLiteral("Fine.")}}};
    VerificationBadge expanded(report, true);
    // One failed check of three is enough to turn the whole badge red, while the icons of the
    // passed rows stay green.
    EXPECT_EQ(expanded.tint(), Color::red);
    EXPECT_EQ(VerificationBadge::look(report),
              (VerificationBadge::Look{QStringLiteral("Verification failed"), QStringLiteral("xmark.seal.fill"),
                                       Color::red}));
    EXPECT_EQ(iconNames(expanded),
              (QStringList{QStringLiteral("Passed"), QStringLiteral("Failed"), QStringLiteral("Passed")}));
    const auto icons = expanded.findChildren<SymbolView*>(QStringLiteral("verification-check-icon"));
    EXPECT_EQ(icons[1]->color(), Color::red);
    EXPECT_EQ(icons[0]->color(), Color::green);
    // The summary label belongs to the folded form; the expanded one shows the rows in its place.
    EXPECT_FALSE(expanded.findChild<QLabel*>(QStringLiteral("verification-badge-summary")));

    VerificationBadge folded(report, false);
    auto* summary = folded.findChild<QLabel*>(QStringLiteral("verification-badge-summary"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), report.summary());
    // Folded, the badge has the summary and no check icons, and the same summary serves as its
    // accessible description.
    EXPECT_TRUE(iconNames(folded).isEmpty());
    EXPECT_EQ(folded.accessibleDescription(), report.summary());
}

TEST(VerificationBadge, ShowsCheckTextLiterally) {
    // The text is both bold markup and an image tag, so any reading of it as rich text would lose
    // the characters looked for below.
    const QString html = QStringLiteral("<b>x</b><img src=\"photo.png\">");
    VerificationBadge badge(VerificationReport{{{QStringLiteral("Metadata removed"), false, html}}}, true);
    // WrappedText draws its text as it is: no markup.
    auto* detail = badge.findChild<WrappedText*>(QStringLiteral("verification-check-detail"));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->text().contains(html));
}
