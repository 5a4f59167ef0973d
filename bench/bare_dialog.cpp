// The yardstick for start-up: the least a Qt program does to show a dialog.
// With --text the dialog holds one line of text, so that the fonts are set
// up as in any window that shows words. It stays open until it is closed,
// so that bench/compare can see it.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("bare dialog"));
    if (app.arguments().contains(QStringLiteral("--text")))
        (new QVBoxLayout(&dialog))->addWidget(new QLabel(QStringLiteral("One line of text"), &dialog));
    dialog.show();
    return app.exec();
}
