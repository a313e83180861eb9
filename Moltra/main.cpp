#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Moltra"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Moltra"));
    window.resize(1180, 760);
    window.setMinimumSize(900, 560);
    window.show();
    return QApplication::exec();
}
