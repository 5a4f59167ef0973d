#pragma once

#include "update/card_read_back.h"
#include "update/file_entry.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// A file cut short keeps what the card received of it as a part at the
// card's root, with a record beside it, so that a later run asks the
// server only for the rest. One part at most: both names are the card's
// own (res/reserved-card-names.txt), and the clean-up of crash leftovers
// (*.qtrtmp) leaves them.
inline constexpr char kResumePartName[] = "resume.qtrpart";
inline constexpr char kResumeRecordName[] = "resume.qtrrec";

// A part lives at the most this long after its first byte.
inline constexpr qint64 kResumePartLifeDays = 30;

// The part's path on the card.
QString ResumePartPath();

// What the record says: the list entry the part is of, when it was begun,
// and how many of its bytes are surely on the card; how far the card gave
// them back, with the digests of what it gave; and the part's size and
// modification time when the record was written, which tell whether those
// digests still hold.
struct ResumeRecord {
    QByteArray name;
    quint32 size = 0;
    QByteArray version; // the entry's 15 version bytes
    QByteArray digest;  // the entry's 16 digest bytes
    QDateTime begun;
    qint64 bytes = 0;
    ReadBackDigests readBack;
    qint64 partSize = -1;
    qint64 partModified = -1; // milliseconds since the epoch
};

// A record for the part of entry, begun now with nothing yet on the card.
ResumeRecord ResumeRecordFor(const FileEntry& entry);
bool DescribesEntry(const ResumeRecord& record, const FileEntry& entry);

// The record on the card; nothing when there is none or it cannot be read.
std::optional<ResumeRecord> ReadResumeRecord();
// Replaces the record in one rename. Only once the bytes it counts are
// flushed to the card; the part's size and modification time are noted as
// they are then.
bool WriteResumeRecord(ResumeRecord record);
// Removes the part and its record.
void DiscardResumePart();
// Removes the record alone, once its part has taken its file's name.
void RemoveResumeRecord();

// A part that the pass goes on with: the entry it is of and the bytes to
// keep of it. Its record's read-back digests are empty unless the part is
// as the record left it.
struct KeptPart {
    int index = -1;
    qint64 length = 0;
    ResumeRecord record;
};

// Under the card's lock, before the pass judges the card's room: the part
// that entry index `index` of the list can go on with, when its record is
// readable, younger than 30 days, of an entry that the pass will download
// (wanted) with the same name, size, digest and version, and the part holds
// at least the bytes recorded. Any other part and record are removed. The
// record's read-back digests are kept only when the part's size and
// modification time are those recorded: a part changed since is read back
// again whole.
std::optional<KeptPart> CheckKeptPart(const std::vector<FileEntry>& entries, const std::function<bool(int)>& wanted,
                                      const QDateTime& now);
