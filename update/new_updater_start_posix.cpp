/*
 * Turns this process into the new updater with execv, after putting a typed password into the
 * environment, which the new program inherits.
 */
#include "update/new_updater_start.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

NewUpdaterRun ContinueInNewUpdater(const QStringList& arguments, const QString& typedPassword)
{
    if (!typedPassword.isEmpty() && ::setenv("QTR5800_PASSWORD", typedPassword.toLocal8Bit().constData(), 1) != 0)
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
    const QByteArray program = QFile::encodeName(NewUpdaterPath());
    std::vector<QByteArray> words = {program};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    // These pointers lead into the arrays in words, so words must be complete before they are
    // taken and unchanged until execv, which needs the null at the end.
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(program.constData(), argv.data());
    return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
}
