// A one-page PDF written by Qt's own PDF writer, four lines of text; the first save of
// revisions.pdf (make-fixtures.sh builds and runs it).
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Moltra fixtures"));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    const char* lines[] = {"Quarterly report draft", "Budget line one: 1200", "Secret line two: do not share",
                           "Closing line three"};
    for (int i = 0; i < 4; ++i)
        painter.drawText(40, 60 + 20 * i, QString::fromLatin1(lines[i]));
    return 0;
}
