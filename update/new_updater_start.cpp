/*
 * Locates the new updater on the card and starts it detached; if the lock cannot be handed on,
 * nothing is started.
 */
#include "update/new_updater_start.h"

#include "card/card_lock.h"
#include "card/card_root.h"
#include "update/self_replacement.h"

#include <QDir>
#include <QProcess>

QString NewUpdaterPath()
{
    return CardFilePath(QLatin1String(kNewUpdaterName));
}

void StartNewUpdater()
{
    if (HandOnCardLock())
        QProcess::startDetached(NewUpdaterPath(), {QStringLiteral("/e")}, QDir::currentPath());
}
