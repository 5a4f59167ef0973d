#pragma once

#include <QString>
#include <QtGlobal>

// What the card's files need of the operating system below Qt: reading an
// open file at an offset, a second handle to the same file without its name,
// a stretch of a file waited for until it is on the card, a file's mode
// carried over to its replacement, and a folder flushed after a rename. One
// implementation per platform (card_file_system_posix.cpp, and its Windows
// twin).

// A handle of our own to the file open under handle; -1 when none can be made.
int DuplicateCardFileHandle(int handle);
// A new handle for reading the file that handle has open, opened afresh but
// never through its name, which another program could have taken meanwhile;
// -1 when none can be made.
int ReopenCardFileForReading(int handle);
void CloseCardFileHandle(int handle);

// Reads up to size bytes at offset; the count read, 0 at the end, -1 on error.
qint64 ReadCardFileAt(int handle, char* data, qint64 size, qint64 offset);

// Whether the system can wait for a stretch of a file that is being written
// until it is on the card (AwaitCardFileStretch). Only Linux can.
bool CardStretchesCanBeAwaited();
// Whether a stretch of the file open under handle that the system has
// written out is on the card. Not so on a FUSE file system: writing out
// reaches its driver, not the card, and some drivers (fusefat) lose the
// length of a file that is read while it grows. False where no stretch can
// be awaited.
bool CardFileStretchesReachTheCard(int handle);
// Waits until [from, to) of the file open under handle is on the card and
// drops its pages from the system's cache, so that reading it reaches the
// card. False when the system cannot tell.
bool AwaitCardFileStretch(int handle, qint64 from, qint64 to);

// Gives the file open under handle the access mode of the file at path,
// when there is one. True also where the card's file system keeps no modes.
bool KeepCardFileMode(const QString& path, int handle);

// Flushes the folder that holds path, so that a rename in it survives a loss
// of power. A file system that cannot flush a folder is not an error.
void FlushCardFolderOf(const QString& path);

// Whether the last failed write or flush failed for want of space.
bool LastCardWriteFailedForSpace();
