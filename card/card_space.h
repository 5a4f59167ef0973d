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

// The card's free room; nothing when the file system does not tell (it
// reports no size at all, as some FUSE and network file systems do). One
// implementation per platform (card_free_space_posix.cpp, and its Windows twin).
std::optional<CardSpace> CardFreeSpace();

// Whether the card's file system takes no writes: a card with its lock
// switch set, or one mounted read-only.
bool CardIsWriteProtected();

// size rounded up to whole blocks: what a file of that size takes.
qint64 SpaceTaken(qint64 size, qint64 blockSize);

// One file that a pass will write, in the order of the pass: size bytes at
// path, received into a temporary copy that then replaces what path holds.
// mayRemoveFirst: the old file may go before its replacement is received,
// when there is room for the new file but not for both.
// onCard: bytes of it that the card holds already (a part kept for
// resuming), which take no new room.
struct PlannedCardWrite {
    QString path;
    qint64 size = 0;
    bool mayRemoveFirst = false;
    qint64 onCard = 0;
};

// How many bytes the card lacks at the fullest moment of the writes, taken
// in order and counted in the card's blocks; 0 when they fit. Nothing when
// the card does not tell its free room.
std::optional<qint64> MissingCardSpace(const std::vector<PlannedCardWrite>& writes);

// Whether the old file at path must go before a new one of size bytes is
// received: the card has room for the new file only once the old one is gone.
bool MustRemoveBeforeReceiving(const QString& path, qint64 size);
