#include "console/new_updater_start.h"

#include "card/card_root.h"
#include "update/self_replacement.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

NewUpdaterRun ContinueInNewUpdater(const ConsoleOptions& options, const QString& typedPassword)
{
    if (!typedPassword.isEmpty() && ::setenv("QTR5800_PASSWORD", typedPassword.toLocal8Bit().constData(), 1) != 0)
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
    const QByteArray program = QFile::encodeName(CardFilePath(QLatin1String(kNewUpdaterName)));
    std::vector<QByteArray> arguments = {program};
    for (const QString& argument : RestartArguments(options))
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.constData(), argv.data());
    return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
}
