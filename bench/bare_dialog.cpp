// The yardstick for start-up: the least a Qt program does to show a dialog.
// It stays open until it is closed, so that bench/compare can see it.
#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("bare dialog"));
    dialog.show();
    return app.exec();
}
