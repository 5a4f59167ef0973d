#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The suffix of the temporary files that card-safe writes fill; one left
// behind by a crash is recognised by it.
inline constexpr char kCardTemporarySuffix[] = ".qtrtmp";

// Writes a card file so that its name never holds a half-written file: the
// bytes go to a temporary file on the same card ("<destination>.qtrtmp"
// beside it unless another is named), which replaces the destination only on
// Commit. Without a successful Commit the temporary file is removed and the
// destination keeps its old contents. Writes are streamed, never held whole
// in memory.
class CardSafeFile {
public:
    explicit CardSafeFile(const QString& destination);
    CardSafeFile(const QString& destination, const QString& temporary);
    ~CardSafeFile();
    CardSafeFile(const CardSafeFile&) = delete;
    CardSafeFile& operator=(const CardSafeFile&) = delete;

    // Removes whatever a crash left under the temporary name, without
    // following it, then creates the temporary file anew; a name that is
    // taken again meanwhile, a link included, is never opened.
    bool Open();
    // Opens the temporary file that an earlier run kept (it must be a plain
    // file, never a link), cut back to length bytes and written on from
    // there. Only for a kept part whose record was checked under the card's
    // lock: the one place where a temporary file is opened by its name.
    bool OpenKept(qint64 length);
    // The temporary file stays on the card when the write is not committed:
    // a part kept for resuming. A failed write still removes it.
    void KeepUncommitted() { m_keepUncommitted = true; }
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes);
    // Flushes the bytes to the card, drops them from the system's cache
    // where it can, gives the file the mode of the one it replaces, and
    // closes the temporary file. False when any write or this step failed.
    bool Complete();
    // Flushes the bytes written so far to the card, keeping the file open.
    bool Sync();
    // Removes the temporary file, kept or not.
    void Discard() { Abandon(); }
    // Completes the file when that is not yet done, renames it over the
    // destination and flushes the folder. False when anything failed; the
    // destination is then untouched.
    bool Commit();

    QString TemporaryPath() const { return m_temporary.fileName(); }
    // The temporary file's handle while it is open, for reading it back; -1
    // otherwise. The file is never opened again by its name.
    int Handle() const { return m_temporary.handle(); }
    // Whether a write or the flush failed because the card is full.
    bool FailedForSpace() const { return m_failedForSpace; }

private:
    void NoteFailure();

    void Abandon();

    QString m_destination;
    QFile m_temporary;
    bool m_created = false;
    bool m_failed = false;
    bool m_complete = false;
    bool m_failedForSpace = false;
    bool m_keepUncommitted = false;
};

// Removes what lies at path without following it: a file, a link, or a
// folder with everything in it. True when nothing is left there.
bool RemoveCardLeftover(const QString& path);

// Removes "<path>.qtrtmp", of whatever kind, when a crash left it behind.
void RemoveStaleCardTemporary(const QString& path);
