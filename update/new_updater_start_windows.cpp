#include "update/new_updater_start.h"

#include <QDir>
#include <QProcess>
#include <windows.h>

NewUpdaterRun ContinueInNewUpdater(const QStringList& arguments, const QString& typedPassword)
{
    if (!typedPassword.isEmpty()
        && !::SetEnvironmentVariableW(L"QTR5800_PASSWORD", reinterpret_cast<const wchar_t*>(typedPassword.utf16())))
        return {std::nullopt, QStringLiteral("the password cannot be passed on")};
    QProcess updater;
    updater.setProgram(QDir::toNativeSeparators(NewUpdaterPath()));
    updater.setArguments(arguments);
    // The console's own handles: the new updater writes and reads where this one did.
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Started with inheritable handles, among them the card's lock.
    updater.start();
    if (!updater.waitForStarted(-1))
        return {std::nullopt, updater.errorString()};
    updater.waitForFinished(-1);
    // A crash also ends with a code here (the exception's), which the caller passes on.
    return {updater.exitCode(), {}};
}
