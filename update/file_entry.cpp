/*
 * Turns the 284-byte records of the server's list and of ver.dat into FileEntry and back, and
 * takes names and digests out of it. The struct has the record's own layout, so whole records are
 * copied and only the size changes its byte order.
 */
#include "update/file_entry.h"

#include <QtEndian>
#include <cstring>

namespace {

FileEntry FromRecord(const char* record, quint32 (*order)(const void*))
{
    FileEntry entry;
    std::memcpy(&entry, record, kFileEntrySize);
    // The copy above left the size in the record's order. Its bytes 00 00 01 00 are 256 in the
    // list but 65536 in ver.dat.
    entry.size = order(record + offsetof(FileEntry, size));
    return entry;
}

quint32 BigEndian(const void* p) { return qFromBigEndian<quint32>(p); }
quint32 LittleEndian(const void* p) { return qFromLittleEndian<quint32>(p); }

} // namespace

FileEntry FileEntryFromList(const char* record)
{
    return FromRecord(record, &BigEndian);
}

FileEntry FileEntryFromVerDat(const char* record)
{
    return FromRecord(record, &LittleEndian);
}

QByteArray FileEntryToVerDat(const FileEntry& entry)
{
    QByteArray record(reinterpret_cast<const char*>(&entry), kFileEntrySize);
    qToLittleEndian<quint32>(entry.size, record.data() + offsetof(FileEntry, size));
    return record;
}

QByteArray FileEntryName(const FileEntry& entry)
{
    return QByteArray(entry.name, static_cast<qsizetype>(strnlen(entry.name, kFileEntryNameSize)));
}

QByteArray FileEntryBaseName(const FileEntry& entry)
{
    const QByteArray name = FileEntryName(entry);
    // Without a "\" lastIndexOf gives -1, so mid starts at 0 and the whole name is returned.
    return name.mid(name.lastIndexOf('\\') + 1);
}

QString FileEntryCardPath(const FileEntry& entry)
{
    return QString::fromUtf8(FileEntryName(entry)).left(kMaxEntryPathLength);
}

QByteArray FileEntryDigest(const FileEntry& entry)
{
    return QByteArray(reinterpret_cast<const char*>(entry.digest), kFileDigestSize);
}

void SetFileEntryDigest(FileEntry& entry, const QByteArray& digest)
{
    std::memcpy(entry.digest, digest.constData(), size_t(qMin<qsizetype>(digest.size(), kFileDigestSize)));
}
