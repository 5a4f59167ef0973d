#include "update/card_read_back.h"

#include "card/card_file_system.h"

#include <QtGlobal>

#include <system_error>

namespace {

// The reading thread takes the file in stretches of this size as they reach
// the card; a file shorter than one is read back whole at the end.
constexpr qint64 kStretch = 4 << 20;

std::function<void(const QString&, qint64, qint64)>& CardSyncedHook()
{
    static std::function<void(const QString&, qint64, qint64)> hook;
    return hook;
}

} // namespace

CardReadBack::CardReadBack(int handle, const QString& path, ReadBackWith digests)
    : m_path(path)
    , m_handle(DuplicateCardFileHandle(handle))
{
    if (digests == ReadBackWith::Md5AndSha256)
        m_readSha256.emplace();
    // Where stretches do not reach the card as they are written out, the
    // file is read back once it is complete and flushed.
    m_readAtEnd = !CardFileStretchesReachTheCard(m_handle);
}

CardReadBack::~CardReadBack()
{
    if (m_reader.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_one();
        m_reader.join();
    }
    CloseCardFileHandle(m_handle);
}

void CardReadBack::KeptOnCard(qint64 length, const ReadBackDigests& readBefore)
{
    m_kept = length;
    m_length = length;
    if (readBefore.bytes > 0 && readBefore.bytes <= length && !TakeUp(readBefore)) {
        m_read = Md5Stream();
        if (m_readSha256)
            m_readSha256.emplace();
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_available = length;
    }
    if (!CardStretchesCanBeAwaited() || length - m_readUpTo < kStretch)
        return;
    try {
        m_reader = std::thread([this] { ReadWhileWritten(); });
    } catch (const std::system_error&) {
        m_readAtEnd = true;
    }
}

// Goes on from the digests of an earlier read-back; false when one of them
// cannot be taken up.
bool CardReadBack::TakeUp(const ReadBackDigests& readBefore)
{
    if (!m_read.Restore(readBefore.md5State, readBefore.bytes))
        return false;
    if (m_readSha256 && !m_readSha256->Restore(readBefore.sha256State, readBefore.bytes))
        return false;
    m_readUpTo = readBefore.bytes;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_readSoFar = readBefore;
    return true;
}

ReadBackDigests CardReadBack::ReadSoFar() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_readSoFar;
}

ReadBackDigests CardReadBack::CaughtUp()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_reader.joinable())
        m_readerProgressed.wait(lock, [this] { return m_readerEnded || m_available - m_readSoFar.bytes < kStretch; });
    return m_readSoFar;
}

void CardReadBack::Written(const char* data, qint64 size)
{
    m_written.Add(data, size);
    m_length += size;
    if (!CardStretchesCanBeAwaited() || m_readAtEnd || m_length < kStretch)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_available = m_length;
    }
    if (m_reader.joinable()) {
        m_changed.notify_one();
        return;
    }
    try {
        m_reader = std::thread([this] { ReadWhileWritten(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the file is read back once complete.
        m_readAtEnd = true;
    }
}

CardReadBack::Result CardReadBack::Finish()
{
    if (m_reader.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_complete = true;
        }
        m_changed.notify_one();
        m_reader.join();
    }
    // The file is synced and out of the cache now; what the thread has not
    // read is read here.
    if (!m_readFailed && m_readUpTo < m_length && !ReadBack(m_readUpTo, m_length))
        m_readFailed = true;
    const std::optional<QByteArray> written = m_written.Finish();
    if (!written)
        return {CardVerdict::Unreadable, {}, {}};
    Result result = Judge(*written);
    // Some FUSE file systems give nothing, or zeros, through a handle that was
    // opened while the file was empty: the card is asked once more, through
    // a handle opened afresh, before it is taken for failing.
    if (result.verdict != CardVerdict::Kept && !m_stopped) {
        const int fresh = ReopenCardFileForReading(m_handle);
        CloseCardFileHandle(m_handle);
        m_handle = fresh;
        m_read = Md5Stream();
        if (m_readSha256)
            m_readSha256.emplace();
        m_readOfWritten = Md5Stream();
        m_readUpTo = 0;
        m_readFailed = fresh < 0 || !ReadBack(0, m_length);
        result = Judge(*written);
    }
    return result;
}

// What the card gave back, against the digest of what was written.
CardReadBack::Result CardReadBack::Judge(const QByteArray& written)
{
    if (m_readFailed)
        return {CardVerdict::Unreadable, {}, {}};
    // Bytes that the card holds beyond those written count as other bytes.
    // They are looked for by reading: a FUSE file system may tell an open
    // file's length only once it is closed.
    char beyond = 0;
    const std::optional<QByteArray> onCard = m_read.Finish();
    const std::optional<QByteArray> ofWritten = m_kept > 0 ? m_readOfWritten.Finish() : onCard;
    if (ReadCardFileAt(m_handle, &beyond, 1, m_length) != 0 || !onCard || !ofWritten || *ofWritten != written)
        return {CardVerdict::NotKept, {}, {}};
    if (!m_readSha256)
        return {CardVerdict::Kept, *onCard, {}};
    const std::optional<QByteArray> sha256 = m_readSha256->Finish();
    if (!sha256)
        return {CardVerdict::Unreadable, {}, {}};
    return {CardVerdict::Kept, *onCard, *sha256};
}

// Reads whole stretches as they reach the card, until the file is complete
// or a stretch cannot be waited for; Finish reads the rest.
void CardReadBack::ReadWhileWritten()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopped || m_complete || m_available - m_readUpTo >= kStretch; });
        if (m_stopped || m_complete)
            break;
        const qint64 to = m_available - (m_available - m_readUpTo) % kStretch;
        lock.unlock();
        const bool onCard = AwaitCardFileStretch(m_handle, m_readUpTo, to);
        const bool read = onCard && ReadBack(m_readUpTo, to);
        if (onCard && !read)
            m_readFailed = true;
        lock.lock();
        if (!read)
            break;
        m_readSoFar = {to, m_read.SavedState(), m_readSha256 ? m_readSha256->SavedState() : QByteArray()};
        m_readerProgressed.notify_all();
    }
    m_readerEnded = true;
    m_readerProgressed.notify_all();
}

// Reads [from, to), which is on the card and out of the cache, into the
// digest of what the card holds.
bool CardReadBack::ReadBack(qint64 from, qint64 to)
{
    if (m_handle < 0)
        return false;
    if (const auto& hook = CardSyncedHook())
        hook(m_path, from, to);
    m_block.resize(std::size_t(qMin(kCardReadBlock, qMax<qint64>(to - from, 1))));
    while (from < to) {
        if (m_stopped)
            return false;
        const qint64 n = ReadCardFileAt(m_handle, m_block.data(), qMin(qint64(m_block.size()), to - from), from);
        if (n <= 0)
            return false;
        m_read.Add(m_block.data(), n);
        if (m_readSha256)
            m_readSha256->Add(m_block.data(), n);
        if (from + n > m_kept && m_kept > 0) {
            const qint64 skipped = qMax<qint64>(0, m_kept - from);
            m_readOfWritten.Add(m_block.data() + skipped, n - skipped);
        }
        from += n;
    }
    m_readUpTo = to;
    return true;
}

void SetCardSyncedHookForTesting(std::function<void(const QString& path, qint64 from, qint64 to)> hook)
{
    CardSyncedHook() = std::move(hook);
}
