#include "Moltra/App/MoltraApp.h"
#include "Moltra/Platform/SettingsUserDefaults.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!moltra::MoltraApp::reserveThreads())
        return EXIT_FAILURE;
    moltra::MoltraApp::configure();
    // What Qt left of the command line: only files are read from it.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const std::unique_ptr<moltra::MoltraApp> launched =
        moltra::MoltraApp::launch(arguments, std::make_shared<moltra::SettingsUserDefaults>());
    if (!launched)
        return 0;
    return QApplication::exec();
}
