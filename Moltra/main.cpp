#include "Moltra/App/BuildConfiguration.h"
#include "Moltra/App/UpdateController.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Moltra"));
    QApplication::setApplicationVersion(moltra::BuildConfiguration::version());
    // Made at launch, before any window: a build with an updater starts it here.
    moltra::UpdateController::shared();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Moltra"));
    window.resize(1180, 760);
    window.setMinimumSize(900, 560);
    window.show();
    return QApplication::exec();
}
