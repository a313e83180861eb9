// Screen states of the settings page, with and without a support address, in the dialog the shell
// puts it in.

#include "Moltra/App/AppModel.h"
#include "Moltra/App/SettingsView.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "Screens/ScreenStates.h"

#include <QDateTime>
#include <QDialog>
#include <QVBoxLayout>

namespace moltra::screens {
namespace {

// The page over a model of its own, which goes with it.
QWidget* settings(const QString& supportAddress) {
    auto* dialog = new QDialog;
    auto* model = new AppModel(std::make_unique<ReviewPrompter>(std::make_shared<InMemoryUserDefaults>(),
                                                                [] { return QDateTime::currentDateTimeUtc(); }));
    auto* view = new SettingsView(*model, supportAddress);
    model->setParent(view);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return dialog;
}

const QStringList kKeys = {QStringLiteral("settings-allow-reencoding"), QStringLiteral("settings-how-detail-3"),
                           QStringLiteral("settings-done")};

// The window's size, and the smallest the settings dialog may be.
const bool registered = registerStates({
    {QStringLiteral("settings"),
     {520, 560},
     [] { return settings(QStringLiteral("support@example.org")); },
     kKeys + QStringList{QStringLiteral("settings-support-link"), QStringLiteral("settings-version")}},
    {QStringLiteral("settings-no-support"),
     {520, 460},
     [] { return settings(QString()); },
     kKeys + QStringList{QStringLiteral("settings-version")}},
});

} // namespace
} // namespace moltra::screens
