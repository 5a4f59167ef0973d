// Saves the picture of an X window (a Windows program's window under Wine)
// as PNG: screen_grab WINDOW_ID FILE. Run with DISPLAY set; the test program
// itself works offscreen and cannot see that display.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    bool valid = false;
    const WId window = arguments[1].toULongLong(&valid, 0);
    if (!valid)
        return 2;
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    return !picture.isNull() && picture.save(arguments[2], "PNG") ? 0 : 1;
}
