#pragma once

#include "card/card_safe_file.h"
#include "update/card_read_back.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// A card-safe file that a download fills: its bytes go to the card in large
// blocks, whatever pieces they arrive in, and are read back from the card
// (CardReadBack), so that the file takes its name only once the card has
// given back what it was given.
class VerifiedCardFile {
public:
    // As CardSafeFile: the temporary file beside the destination, or the one
    // named; digests: what the bytes read back are digested with.
    explicit VerifiedCardFile(const QString& destination);
    VerifiedCardFile(const QString& destination, const QString& temporary, ReadBackWith digests = ReadBackWith::Md5);

    // Creates the temporary file (CardSafeFile::Open).
    bool Open();
    // Goes on with a part that an earlier run kept in the temporary file:
    // cut back to length bytes, which are read back from the card with the
    // rest (CardReadBack::KeptOnCard, from where readBefore says an earlier
    // run got to), and kept on the card when the file is not committed
    // (CardSafeFile::OpenKept). False when the part cannot be opened.
    bool OpenKept(qint64 length, const ReadBackDigests& readBefore = {});
    // A file that Open created stays on the card uncommitted, as a part.
    void KeepUncommitted() { m_file.KeepUncommitted(); }
    // Removes the temporary file.
    void Discard();
    // False once a write to the card has failed.
    bool Write(const char* data, qsizetype size);
    // Writes the bytes still held for a whole block, so that Written()
    // counts every byte given to Write. False when that write failed.
    bool Flush();
    // Flush, and the bytes written are on the card.
    bool Sync();
    // Writes what is left, syncs the file and reads the rest of it back.
    CardVerdict Verify();
    // Gives the verified file its name. False when that failed; the
    // destination is then untouched.
    bool Commit();

    QString TemporaryPath() const { return m_file.TemporaryPath(); }
    // Whether the card was too full to take the file.
    bool FailedForSpace() const { return m_file.FailedForSpace(); }
    // The bytes written so far.
    qint64 Written() const { return m_readBack ? m_readBack->length() : 0; }
    // How far the card has given them back so far; CaughtUp once it has
    // given back every whole stretch written (CardReadBack).
    ReadBackDigests ReadSoFar() const { return m_readBack ? m_readBack->ReadSoFar() : ReadBackDigests(); }
    ReadBackDigests CaughtUp() { return m_readBack ? m_readBack->CaughtUp() : ReadBackDigests(); }
    // The digest of the file as read back from the card, once it was kept.
    QByteArray digest() const { return m_digest; }
    // Their SHA-256, when asked for and kept.
    QByteArray sha256() const { return m_sha256; }

private:
    void StartReadBack();
    bool WriteBlock();

    CardSafeFile m_file;
    // After m_file: it stops reading before the file is gone.
    std::unique_ptr<CardReadBack> m_readBack;
    std::vector<char> m_block;
    qsizetype m_blockFilled = 0;
    bool m_failed = false;
    QByteArray m_digest;
    QByteArray m_sha256;
    ReadBackWith m_digests = ReadBackWith::Md5;
};
