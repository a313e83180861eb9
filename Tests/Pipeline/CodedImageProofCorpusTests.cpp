#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/VerificationReportTesting.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/Support.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <iostream>

// The image checks settle a rewrite whose output gives its decoder the original's coded bytes
// without decoding either file. Every image the tests know is cleaned under every preset (and a
// custom plan of every category, so that colour profiles go too) both ways, proof and full
// decode, and must come out alike: the same bytes, strategy and report, or the same error.

using namespace moltra;

namespace {

struct Input {
    QString name;
    QByteArray bytes;
    ContainerKind kind = ContainerKind::unknown;
};

// Image files under `root`, named from `label`. Fuzz inputs count only when they decode: an
// original no decoder reads cannot show what a full decode would have said of its rewrite.
void collect(QList<Input>& inputs, const QString& root, const QString& label, bool onlyDecodable) {
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        const QByteArray bytes = test_support::readFile(path);
        const ContainerKind kind = ContainerKindDetection::detect(bytes, QFileInfo(path).suffix());
        if (!isImageKind(kind) || (onlyDecodable && ImageSource(bytes).image().isNull()))
            continue;
        inputs.append({label + QDir(root).relativeFilePath(path), bytes, kind});
    }
}

struct Outcome {
    std::optional<KelvoEngine::Product> product;
    QString error;
};

Outcome clean(const Input& input, const KelvoPlan& plan, bool proof) {
    VerificationReportTesting::setCodedImageProof(proof);
    Outcome outcome;
    try {
        outcome.product = KelvoEngine::clean(input.bytes, input.kind, plan, {});
    } catch (const KelvoEngine::EngineError& error) {
        outcome.error = error.localizedDescription();
    } catch (const ISOBMFFDocument::HEIFError& error) {
        outcome.error = error.localizedDescription();
    }
    VerificationReportTesting::setCodedImageProof(true);
    return outcome;
}

} // namespace

TEST(CodedImageProofCorpus, GivesTheOutcomesOfAFullDecodeForEveryImageUnderEveryPreset) {
    QList<Input> inputs;
    collect(inputs, QStringLiteral(MOLTRA_FIXTURES_DIR), QStringLiteral("fixtures/"), false);
    const qsizetype fixtures = inputs.size();
    collect(inputs, test_support::corpusDirectory(), QStringLiteral("corpus/"), false);
    if (inputs.size() == fixtures)
        std::cout << "[ NOTE     ] corpus not present: fixtures and fuzz inputs only\n";
    collect(inputs, QStringLiteral(MOLTRA_FUZZ_CORPUS_DIR), QStringLiteral("fuzz/"), true);
    ASSERT_GT(fixtures, 30);

    QList<std::pair<QString, KelvoPlan>> plans;
    for (KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>()) {
        KelvoPlan p = plan(preset);
        if (preset == KelvoPlan::Preset::custom) {
            const QList<MetadataCategory> all = allCases<MetadataCategory>();
            p.categories = QSet<MetadataCategory>(all.cbegin(), all.cend());
        }
        plans.append({rawValue(preset), p});
    }

    int proven = 0;
    for (const Input& input : std::as_const(inputs)) {
        for (const auto& [name, plan] : std::as_const(plans)) {
            SCOPED_TRACE((input.name + u' ' + name).toStdString());
            const Outcome fast = clean(input, plan, true);
            const Outcome decoded = clean(input, plan, false);
            EXPECT_EQ(fast.error, decoded.error);
            ASSERT_EQ(fast.product.has_value(), decoded.product.has_value());
            if (!fast.product)
                continue;
            EXPECT_EQ(fast.product->data, decoded.product->data);
            EXPECT_EQ(fast.product->strategy, decoded.product->strategy);
            EXPECT_EQ(fast.product->verification, decoded.product->verification)
                << fast.product->verification.summary().toStdString() << " / "
                << decoded.product->verification.summary().toStdString();
            // Every rewrite around the coded image is proven so: the speed is not lost quietly.
            if (fast.product->data != input.bytes && fast.product->strategy != KelvoStrategy::reencode) {
                EXPECT_TRUE(sameCodedImage(input.bytes, fast.product->data));
                ++proven;
            }
        }
    }
    EXPECT_GT(proven, 80);
}
