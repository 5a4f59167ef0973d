/*
 * Starts an Xvfb process and runs xdotool once for each query, key press or click on its display.
 * Start has to succeed first, because it fills m_display, which Show hands to the program under
 * test and RunTool to the tool. Windows are named by the decimal ids that xdotool prints, passed
 * on as strings from VisibleWindows to the methods that take a window.
 */
#include "virtual_display.h"

#include "wait_until.h"

#include <algorithm>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kToolTimeoutMs = 10000;
constexpr int kKeyRepeatMs = 500;
constexpr int kPollMs = 50;

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Asked to end first, so that the server can remove its lock file and socket; killed only when
    // it has not ended after 5 seconds.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool VirtualDisplay::Start()
{
    // With -displayfd the server takes the first free display number and
    // writes it once it accepts clients.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1024x768x24")});
    if (!m_server.waitForStarted(kStartTimeoutMs))
        return false;
    QByteArray output;
    // The number may arrive in pieces, so reading goes on up to the newline: "99\n" becomes ":99".
    // The time limit holds for each wait, not for the whole loop.
    while (!output.contains('\n')) {
        if (!m_server.waitForReadyRead(kStartTimeoutMs))
            return false;
        output += m_server.readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(output.trimmed());
    return true;
}

QProcessEnvironment VirtualDisplay::Show(QProcessEnvironment environment) const
{
    // A platform named here, such as offscreen, would keep Qt from opening its windows on the X
    // display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}

QStringList VirtualDisplay::VisibleWindows(qint64 pid) const
{
    QByteArray found;
    RunTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
            &found);
    // A search that failed or found nothing gives an empty list. The ids are compared as numbers,
    // since as text "10485763" would sort before "8388611".
    QStringList windows = QString::fromLatin1(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // X hands out a client's window ids in increasing order.
    std::sort(windows.begin(), windows.end(),
              [](const QString& a, const QString& b) { return a.toULongLong() < b.toULongLong(); });
    return windows;
}

bool VirtualDisplay::Answer(qint64 pid, const QString& window, int timeoutMs, const QString& key) const
{
    // A key that reaches a box before it takes keys is lost, so the key is
    // pressed again until the box has gone. The tool reports an error when
    // the box went before the key's release reached it; the press counts.
    return WaitUntil([&] {
        // One press, then up to 500 ms of looking every 50 ms for the window to go. This inner
        // wait sets the pace, so the outer one polls with no pause of its own.
        Press(window, key);
        return WaitUntil([&] { return !VisibleWindows(pid).contains(window); }, kKeyRepeatMs, kPollMs);
    }, timeoutMs, 0);
}

QString VirtualDisplay::WindowName(const QString& window) const
{
    QByteArray name;
    RunTool({QStringLiteral("getwindowname"), window}, &name);
    return QString::fromUtf8(name).trimmed();
}

bool VirtualDisplay::Press(const QString& window, const QString& key) const
{
    return RunTool({QStringLiteral("key"), QStringLiteral("--window"), window, key});
}

bool VirtualDisplay::Click(const QString& window, const QPoint& point) const
{
    // Both steps go in one call, so the pointer is already at the point when button 1 is clicked.
    return RunTool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QSize VirtualDisplay::WindowSize(const QString& window) const
{
    QByteArray shell;
    if (!RunTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &shell))
        return {};
    // Starts as -1 by -1, so a side that the output does not give leaves the size empty. From
    // "WIDTH=640", mid(6) keeps "640".
    QSize size;
    for (const QByteArray& line : shell.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

bool VirtualDisplay::RunTool(const QStringList& arguments, QByteArray* output) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(environment);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral("xdotool"), arguments);
    // Also false when the tool could not be started, and output is then left as it was. The tool's
    // exit code is not looked at, so true means only that it ended.
    if (!tool.waitForFinished(kToolTimeoutMs))
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}
