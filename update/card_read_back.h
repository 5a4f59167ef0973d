#pragma once

#include "update/file_digest.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// How far a file was read back from the card, and the digests of what the
// card gave back up to there: where a later run goes on reading a kept part.
struct ReadBackDigests {
    qint64 bytes = 0;
    QByteArray md5State;    // DigestStream::SavedState
    QByteArray sha256State; // empty unless the SHA-256 is computed
};

// What the card did with a file written to it.
enum class CardVerdict {
    Kept,        // it gave back every byte written
    WriteFailed, // a write or the sync failed: the writer's verdict, never the read-back's
    NotKept,     // it gave back other bytes, or another length
    Unreadable,  // it could not be read back, also through a new handle
};

// What the bytes read back are digested with.
enum class ReadBackWith { Md5, Md5AndSha256 };

// Proves that the card keeps a file being written to it. The bytes written
// are digested as they pass; each stretch of the file that has reached the
// card is then dropped from the system's cache and read back from the card
// on a thread of its own, while the rest still arrives. The digest that
// counts is the one read back. Where the system cannot wait for a stretch to
// reach the card, the whole file is read back once it is complete. The file
// is read through the handle that created it, never opened by its name.
// Where asked, the SHA-256 of the bytes read back is computed beside their
// MD5, in the same pass.
class CardReadBack {
public:
    // What the card gave back: Kept, NotKept or Unreadable; when kept, the
    // digest of the bytes written (and their SHA-256, when asked for).
    struct Result {
        CardVerdict verdict = CardVerdict::Unreadable;
        QByteArray digest;
        QByteArray sha256;
    };

    // handle: the open file being written, already created (it is
    // duplicated, not taken); path: its name, for the test hook only.
    CardReadBack(int handle, const QString& path, ReadBackWith digests = ReadBackWith::Md5);
    ~CardReadBack();
    CardReadBack(const CardReadBack&) = delete;
    CardReadBack& operator=(const CardReadBack&) = delete;

    // The file's first length bytes were on the card before this run wrote
    // to it (a kept part); only before Written. They are read back with the
    // rest, starting at once while the rest still arrives: the card must
    // give back what this run wrote, and the digest of the whole file as
    // read back is the one that counts. readBefore: how far an earlier run
    // read them back; reading goes on from there when its digests can be
    // taken up (all of them that this read-back computes), else from the
    // start.
    void KeptOnCard(qint64 length, const ReadBackDigests& readBefore = {});
    // How far the file has been read back so far, for a kept part's record.
    ReadBackDigests ReadSoFar() const;
    // As ReadSoFar, once every whole stretch written so far has been read
    // back (or the reading has ended): where a transfer that ends without
    // its file leaves the part's record. At most a stretch or two to wait.
    ReadBackDigests CaughtUp();
    // The next bytes of the file, once they are written to it.
    void Written(const char* data, qint64 size);
    // The file's bytes: those kept on the card before and those written.
    qint64 length() const { return m_length; }
    // Once the file is complete and synced: what the card gives back. A read
    // that fails or differs is tried once more, from the start, through a
    // handle opened afresh: some FUSE file systems refuse reads, or give
    // zeros, through a handle that was opened while the file was empty.
    Result Finish();

private:
    void ReadWhileWritten();
    bool ReadBack(qint64 from, qint64 to);
    bool TakeUp(const ReadBackDigests& readBefore);
    Result Judge(const QByteArray& written);

    Md5Stream m_written;
    // The writer's count of the file's bytes.
    qint64 m_length = 0;
    // The bytes at the start that this run did not write.
    qint64 m_kept = 0;
    bool m_readAtEnd = false;

    // Shared with the reading thread under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Where the read-back stood after its last stretch, and whether the
    // reading thread has ended.
    ReadBackDigests m_readSoFar;
    bool m_readerEnded = false;
    std::condition_variable m_readerProgressed;
    qint64 m_available = 0;
    bool m_complete = false;
    // Also read between blocks, so that an abandoned file stops the reading
    // within one block.
    std::atomic<bool> m_stopped = false;

    // The reading thread's own until it is joined, then Finish's.
    QString m_path;
    int m_handle = -1;
    qint64 m_readUpTo = 0;
    bool m_readFailed = false;
    Md5Stream m_read;
    std::optional<Sha256Stream> m_readSha256;
    // What was read of the bytes that this run wrote, when some were kept.
    Md5Stream m_readOfWritten;
    std::vector<char> m_block;
    std::thread m_reader;
};

// Called with a file's path and a stretch of it, once that stretch is on the
// card and before it is read back: where a test alters what the card holds.
// It may be called on the reading thread.
void SetCardSyncedHookForTesting(std::function<void(const QString& path, qint64 from, qint64 to)> hook);
