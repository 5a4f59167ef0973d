#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The suffix of the temporary file that a card-safe write fills beside its
// destination; one left behind by a crash is recognised by it.
inline constexpr char kCardTemporarySuffix[] = ".qtrtmp";

// Writes a card file so that its name never holds a half-written file: the
// bytes go to "<destination>.qtrtmp" beside it on the same card, which
// replaces the destination only on Commit. Without a successful Commit the
// temporary file is removed and the destination keeps its old contents.
// Writes are streamed, never held whole in memory.
class CardSafeFile {
public:
    explicit CardSafeFile(const QString& destination);
    ~CardSafeFile();
    CardSafeFile(const CardSafeFile&) = delete;
    CardSafeFile& operator=(const CardSafeFile&) = delete;

    // Creates the temporary file, replacing a stale one of the same name.
    bool Open();
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes);
    // Flushes the bytes to the card and renames the temporary file over the
    // destination. False when any write or this step failed; the
    // destination is then untouched.
    bool Commit();

    QString TemporaryPath() const { return m_temporary.fileName(); }

private:
    void Abandon();

    QString m_destination;
    QFile m_temporary;
    bool m_failed = false;
};

// Removes "<path>.qtrtmp" when a crash left it behind.
void RemoveStaleCardTemporary(const QString& path);
