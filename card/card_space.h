#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The free room of the card's file system, as much as this user may fill.
struct CardSpace {
    qint64 blockSize = 0;
    qint64 bytesFree = 0;
};

// The card's free room; nothing when the file system does not tell.
std::optional<CardSpace> CardFreeSpace();

// Whether the card's file system takes no writes: a card with its lock
// switch set, or one mounted read-only.
bool CardIsWriteProtected();

// size rounded up to whole blocks: what a file of that size takes.
qint64 SpaceTaken(qint64 size, qint64 blockSize);

// One file that a pass will write: size bytes at path, in place of what
// path now holds. An empty path names a file that replaces nothing, such as
// a temporary copy.
struct PlannedCardWrite {
    QString path;
    qint64 size = 0;
};

// How many bytes the card lacks for the files written, each counted in
// whole blocks less the file it replaces; 0 when they fit, or when the card
// does not tell its free room.
qint64 MissingCardSpace(const std::vector<PlannedCardWrite>& writes);
