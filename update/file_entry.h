#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>

inline constexpr int kFileEntrySize = 284;
inline constexpr int kFileEntryNameSize = 248;
inline constexpr int kFileEntryVersionSize = 15;
inline constexpr int kFileDigestSize = 16;

// One software file: in the server's list (size most significant byte
// first) and in ver.dat (size least significant byte first). In memory the
// size is in the host's order.
struct FileEntry {
    char name[kFileEntryNameSize];
    quint32 size;
    quint8 version[kFileEntryVersionSize];
    quint8 versioned;
    quint8 digest[kFileDigestSize];
};
static_assert(sizeof(FileEntry) == kFileEntrySize);
static_assert(offsetof(FileEntry, size) == 248);
static_assert(offsetof(FileEntry, version) == 252);
static_assert(offsetof(FileEntry, versioned) == 267);
static_assert(offsetof(FileEntry, digest) == 268);

FileEntry FileEntryFromList(const char* record);
FileEntry FileEntryFromVerDat(const char* record);
QByteArray FileEntryToVerDat(const FileEntry& entry);

// The name's bytes up to its terminator (all 248 when it has none).
QByteArray FileEntryName(const FileEntry& entry);
// The part of the name after its last "\".
QByteArray FileEntryBaseName(const FileEntry& entry);

// The entry's 16 digest bytes, and the digest set to the first 16 of digest.
QByteArray FileEntryDigest(const FileEntry& entry);
void SetFileEntryDigest(FileEntry& entry, const QByteArray& digest);

// A decoded entry name has at most this many UTF-16 units.
inline constexpr qsizetype kMaxEntryPathLength = 247;

// The card path that the entry names: its name decoded from UTF-8, cut to
// kMaxEntryPathLength units ("\" between folders, not yet judged safe).
QString FileEntryCardPath(const FileEntry& entry);
