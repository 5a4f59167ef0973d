/*
 * Keeps the record of a partly fetched file and decides whether a later pass can go on with the
 * part. WriteResumeRecord notes the part's size and time along with the record, and CheckKeptPart
 * compares them with the part it finds. The record has two halves: the entry and byte count,
 * without which it is refused, and the read-back digests, which can be dropped alone at the cost
 * of reading the part again. A part that cannot be used is removed with its record.
 */
#include "update/resume_part.h"

#include "card/card_root.h"
#include "card/card_safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>

namespace {

// The record is a few lines of text: a first line that names its format,
// then "key=value" lines, names and bytes in hexadecimal.
constexpr char kRecordFormat[] = "qtr5800 resume part 1";
// A record is far smaller; anything larger is not one.
constexpr qint64 kLargestRecord = 4096;

QString RecordPath()
{
    return CardFilePath(QLatin1String(kResumeRecordName));
}

QByteArray Bytes(const void* data, int size)
{
    return QByteArray(static_cast<const char*>(data), size);
}

qint64 ModifiedMilliseconds(const QFileInfo& file)
{
    return file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
}

// Whether the part is as its record left it.
bool PartUnchangedSince(const ResumeRecord& record, const QFileInfo& part)
{
    // A partSize of -1 means that no size was noted, and matches no part.
    return record.partSize >= 0 && part.size() == record.partSize && ModifiedMilliseconds(part) == record.partModified;
}

} // namespace

QString ResumePartPath()
{
    return CardFilePath(QLatin1String(kResumePartName));
}

ResumeRecord ResumeRecordFor(const FileEntry& entry)
{
    ResumeRecord record;
    record.name = FileEntryName(entry);
    record.size = entry.size;
    record.version = Bytes(entry.version, kFileEntryVersionSize);
    record.digest = Bytes(entry.digest, kFileDigestSize);
    record.begun = QDateTime::currentDateTimeUtc();
    return record;
}

bool DescribesEntry(const ResumeRecord& record, const FileEntry& entry)
{
    // begun and bytes are left out, as they tell of the part and not of the entry.
    return record.name == FileEntryName(entry) && record.size == entry.size
           && record.version == Bytes(entry.version, kFileEntryVersionSize)
           && record.digest == Bytes(entry.digest, kFileDigestSize);
}

std::optional<ResumeRecord> ReadResumeRecord()
{
    QFile file(RecordPath());
    // A link in the record's place is not followed, and the size is tested before readAll so that
    // a large file is not drawn into memory.
    if (QFileInfo(file).isSymLink() || !file.open(QIODevice::ReadOnly) || file.size() > kLargestRecord)
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.value(0) != kRecordFormat)
        return std::nullopt;
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf('=');
        // Skips lines without "=" or with nothing before it; of a repeated key the last value
        // stays, since insert replaces.
        if (equals > 0)
            fields.insert(line.left(equals), line.mid(equals + 1));
    }
    // A missing line yields an empty value, which fails to convert, so these flags catch absent
    // numbers as well as bad ones.
    bool sizeRead = false;
    bool bytesRead = false;
    bool begunRead = false;
    ResumeRecord record;
    record.name = QByteArray::fromHex(fields.value("name"));
    record.size = fields.value("size").toUInt(&sizeRead);
    record.version = QByteArray::fromHex(fields.value("version"));
    record.digest = QByteArray::fromHex(fields.value("digest"));
    record.begun = QDateTime::fromSecsSinceEpoch(fields.value("begun").toLongLong(&begunRead), Qt::UTC);
    record.bytes = fields.value("bytes").toLongLong(&bytesRead);
    // bytes may equal size, as a part can hold the whole file.
    if (!sizeRead || !bytesRead || !begunRead || record.name.isEmpty() || record.version.size() != kFileEntryVersionSize
        || record.digest.size() != kFileDigestSize || record.bytes < 0 || record.bytes > qint64(record.size))
        return std::nullopt;
    // Without its read-back fields, or with ones that do not hold, the part
    // is read back again from its start.
    bool readBackRead = false;
    bool partSizeRead = false;
    bool partModifiedRead = false;
    const qint64 readBack = fields.value("readback").toLongLong(&readBackRead);
    const qint64 partSize = fields.value("partsize").toLongLong(&partSizeRead);
    const qint64 partModified = fields.value("partmodified").toLongLong(&partModifiedRead);
    // With 1000 bytes recorded, a readback of 400 is taken and one of 1200 is not; the record
    // itself stays good either way, with partSize left at -1.
    if (readBackRead && partSizeRead && partModifiedRead && readBack > 0 && readBack <= record.bytes) {
        record.readBack = {readBack, QByteArray::fromHex(fields.value("md5state")),
                           QByteArray::fromHex(fields.value("sha256state"))};
        record.partSize = partSize;
        record.partModified = partModified;
    }
    return record;
}

bool WriteResumeRecord(ResumeRecord record)
{
    const QFileInfo part(ResumePartPath());
    // record is the function's own copy, so the values noted here do not reach the caller's
    // record.
    record.partSize = part.exists() ? part.size() : -1;
    record.partModified = part.exists() ? ModifiedMilliseconds(part) : -1;
    QByteArray text = QByteArray(kRecordFormat) + "\nname=" + record.name.toHex() + "\nsize="
                      + QByteArray::number(record.size) + "\nversion=" + record.version.toHex() + "\ndigest="
                      + record.digest.toHex() + "\nbegun=" + QByteArray::number(record.begun.toSecsSinceEpoch())
                      + "\nbytes=" + QByteArray::number(record.bytes) + "\n";
    // Without digests or without a part these lines stay out, and ReadResumeRecord then returns a
    // record with nothing read back.
    if (record.readBack.bytes > 0 && record.partSize >= 0)
        text += "readback=" + QByteArray::number(record.readBack.bytes) + "\nmd5state="
                + record.readBack.md5State.toHex() + "\nsha256state=" + record.readBack.sha256State.toHex()
                + "\npartsize=" + QByteArray::number(record.partSize) + "\npartmodified="
                + QByteArray::number(record.partModified) + "\n";
    CardSafeFile file(RecordPath());
    // A failed write stops the chain before Commit, so an incomplete text does not take the
    // record's name.
    return file.Open() && file.Write(text) && file.Commit();
}

void DiscardResumePart()
{
    // If the run ends between the two steps, a record without its part remains, which the next
    // CheckKeptPart turns down and removes.
    RemoveCardLeftover(ResumePartPath());
    RemoveResumeRecord();
}

void RemoveResumeRecord()
{
    RemoveCardLeftover(RecordPath());
    RemoveStaleCardTemporary(RecordPath());
}

std::optional<KeptPart> CheckKeptPart(const std::vector<FileEntry>& entries, const std::function<bool(int)>& wanted,
                                      const QDateTime& now)
{
    std::optional<ResumeRecord> record = ReadResumeRecord();
    const QFileInfo part(ResumePartPath());
    // The part may be longer than recorded: with 1000 bytes recorded and 1500 present, KeptPart
    // keeps 1000, as only those are known to be on the card. daysTo counts changes of date, so a
    // part begun on 1 June is last accepted on 30 June.
    if (record && record->bytes > 0 && record->begun.daysTo(now) < kResumePartLifeDays && part.isFile()
        && !part.isSymLink() && part.size() >= record->bytes) {
        // Only the digests are given up here; the recorded bytes still count as kept.
        if (!PartUnchangedSince(*record, part))
            record->readBack = {};
        for (int i = 0; i < int(entries.size()); ++i) {
            // wanted is asked only about entries that match the record, and the first one it
            // accepts is taken.
            if (DescribesEntry(*record, entries[std::size_t(i)]) && wanted(i))
                return KeptPart{i, record->bytes, *record};
        }
    }
    // Reached also when the record is unreadable or absent, so a part without a usable record does
    // not stay on the card.
    DiscardResumePart();
    return std::nullopt;
}
