#include "update/finish_self_replacement.h"

#include "card/card_file_system.h"
#include "card/card_lock.h"
#include "card/card_root.h"
#include "update/self_replacement.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <filesystem>
#include <system_error>
#include <thread>

namespace {

// Shorter paths cannot name a program on a card.
constexpr qsizetype kMinPathBytes = 11;
constexpr char kOldNamePrefix[] = "old_";
// The old program has this long to end after starting the new one.
constexpr unsigned long kOldProgramExitMs = 500;
#ifdef Q_OS_WIN
// Then its file is removed within a few seconds, once it has ended.
constexpr int kOldProgramRemovalAttempts = 25;
constexpr unsigned long kOldProgramRemovalPauseMs = 200;
#endif

qsizetype LastSeparator(const QString& path)
{
#ifdef Q_OS_WIN
    return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    return path.lastIndexOf(QLatin1Char('/'));
#endif
}

#ifdef Q_OS_WIN
// QFile::rename never replaces an existing file: a name that is taken makes
// the step fail, and nothing is lost. The folder is flushed, so that the
// card keeps the rename through a loss of power.
bool RenameOnCard(const QString& from, const QString& to)
{
    if (!QFile::rename(CardFilePath(from), CardFilePath(to)))
        return false;
    FlushCardFolderOf(CardFilePath(to));
    return true;
}
#endif

} // namespace

void FinishSelfReplacement()
{
    FinishSelfReplacement(QCoreApplication::applicationFilePath());
}

void FinishSelfReplacement(const QString& executablePath)
{
    if (QFile::encodeName(executablePath).size() < kMinPathBytes)
        return;
    const qsizetype separator = LastSeparator(executablePath);
    if (separator < 0)
        return;
    const QString ownName = executablePath.mid(separator + 1);
    const QString updaterName = QLatin1String(kUpdaterName);
    if (ownName.isEmpty() || ownName == updaterName)
        return;

    // The old updater handed its lock on; without it, another run may be
    // changing the card, and the names stay as they are.
    if (TakeCardLock() != CardLockState::Held)
        return;
    QThread::msleep(kOldProgramExitMs);
#ifdef Q_OS_WIN
    const QString oldName = QLatin1String(kOldNamePrefix) + updaterName;
    if (!RenameOnCard(updaterName, oldName))
        return;
    if (!RenameOnCard(ownName, updaterName)) {
        RenameOnCard(oldName, updaterName);
        return;
    }
    // Windows keeps the file of a running program: the old one goes once its
    // program has ended, which a window does at once. A command-line run
    // waits for this one, so its file stays for the next run to remove.
    std::thread([] {
        for (int attempt = 0; attempt < kOldProgramRemovalAttempts && !RemoveOldUpdater(); ++attempt)
            QThread::msleep(kOldProgramRemovalPauseMs);
    }).detach();
#else
    // Here a program that ran can be replaced by one rename, which a crash
    // cannot cut in two: the card always has an updater under its name.
    const QFileInfo old(CardFilePath(updaterName));
    if (!old.isFile() || old.isSymLink())
        return;
    std::error_code error;
    std::filesystem::rename(QFileInfo(CardFilePath(ownName)).filesystemFilePath(), old.filesystemFilePath(), error);
    if (error)
        return;
    FlushCardFolderOf(CardFilePath(updaterName));
    // Also what an earlier replacement left behind.
    RemoveOldUpdater();
#endif
}

bool RemoveOldUpdater()
{
    const QString old = CardFilePath(QLatin1String(kOldNamePrefix) + QLatin1String(kUpdaterName));
    if (!QFileInfo::exists(old))
        return true;
    if (!QFile::remove(old))
        return false;
    FlushCardFolderOf(old);
    return true;
}
