#pragma once

#include <QString>
#include <QStringList>

// The root folders of the mounted volumes that may be a card: on Linux the
// mount points below /media/USER, /run/media/USER and /mnt (and /mnt
// itself), where the desktop and the owner mount removable media.
QStringList RemovableVolumes();

// Of the given mount points, those that RemovableVolumes keeps for the user.
QStringList RemovableVolumesAmong(const QStringList& mountPoints, const QString& userName);
