#include "ui/new_updater_start.h"

#include "card/card_lock.h"
#include "card/card_root.h"
#include "update/self_replacement.h"

#include <QDir>
#include <QProcess>

void StartNewUpdater()
{
    if (HandOnCardLock())
        QProcess::startDetached(CardFilePath(QLatin1String(kNewUpdaterName)), {QStringLiteral("/e")},
                                QDir::currentPath());
}
