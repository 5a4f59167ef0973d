#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QPoint>
#include <QSize>
#include <QStringList>

// An X server without a screen (Xvfb) on a display number that it picks
// itself, so that tests running side by side never share one; its windows
// are found and answered with xdotool.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Start();
    // The environment with the program's windows on this display.
    QProcessEnvironment Show(QProcessEnvironment environment) const;

    // Ids of the mapped windows of a process, oldest first.
    QStringList VisibleWindows(qint64 pid) const;
    // Presses key (xdotool's name, Return by default) in a message box of the
    // process until it has closed.
    bool Answer(qint64 pid, const QString& window, int timeoutMs, const QString& key = QStringLiteral("Return")) const;
    // The title of a window.
    QString WindowName(const QString& window) const;
    // Presses key in window once.
    bool Press(const QString& window, const QString& key) const;
    // Clicks the left button at a point of a window, in its pixels.
    bool Click(const QString& window, const QPoint& point) const;
    // The window's size, or an empty one when it has none.
    QSize WindowSize(const QString& window) const;
    // The display's name (":N"), for a program that reads it.
    QString Name() const { return m_display; }

private:
    bool RunTool(const QStringList& arguments, QByteArray* output = nullptr) const;

    QProcess m_server;
    QString m_display;
};
