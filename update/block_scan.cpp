#include "update/block_scan.h"

#include "net/http_session.h"

#include <librsync.h>

#include <algorithm>
#include <cstring>

namespace {

// The old file is searched in stretches of this size, a whole number of
// blocks of any index.
constexpr qint64 kStretch = 4 << 20;
// How far the search must have gone past a block's place before the block
// is taken for missing, when nothing showed content moved further.
constexpr qint64 kLookAhead = 16 << 20;
// An old file that shares no block with the new one in its first stretch
// this large, and in its first eighth, is taken for another file: the rest
// of it is not searched, which costs bytes at most (a file whose shared
// blocks all lie further on is fetched whole).
constexpr qint64 kSearchedWithoutFinding = 16 << 20;
// librsync's delta of one stretch passes through a buffer this large.
constexpr std::size_t kDeltaOutput = 256 << 10;

struct JobFree {
    void operator()(rs_job_t* job) const { rs_job_free(job); }
};
using Job = std::unique_ptr<rs_job_t, JobFree>;

} // namespace

void BlockScan::SignatureFree::operator()(rs_signature* signature) const
{
    rs_free_sumset(signature);
}

BlockScan::BlockScan(const BlockIndex& index, const QString& oldPath)
    : m_index(index)
    , m_file(oldPath)
    , m_lookAhead(kLookAhead)
{
}

BlockScan::~BlockScan()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool BlockScan::Open()
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_oldSize = m_file.size();
    rs_signature_t* loaded = nullptr;
    const Job job(rs_loadsig_begin(&loaded));
    // The job makes the signature at once; it is ours to free.
    m_signature.reset(loaded);
    rs_buffers_t buffers = {};
    buffers.next_in = const_cast<char*>(m_index.bytes.constData());
    buffers.avail_in = std::size_t(m_index.bytes.size());
    buffers.eof_in = 1;
    rs_result result = RS_RUNNING;
    while (result != RS_DONE) {
        result = rs_job_iter(job.get(), &buffers);
        if (result != RS_DONE && (result != RS_BLOCKED || buffers.avail_in == 0))
            return false;
    }
    if (!m_signature || rs_build_hash_table(m_signature.get()) != RS_DONE)
        return false;
    m_sources.assign(std::size_t(m_index.BlockCount()), kFetched);
    LinkTwins();
    return true;
}

// Blocks whose sums repeat in the index are found once, at whichever of them
// librsync names: each is linked in a ring with its twins, which take its
// source. A short last block has sums of its own bytes only: never a twin of
// a whole one.
void BlockScan::LinkTwins()
{
    const qint64 count = m_index.BlockCount();
    m_nextTwin.resize(std::size_t(count));
    std::vector<qint32> order;
    order.reserve(std::size_t(count));
    for (qint64 block = 0; block < count; ++block) {
        m_nextTwin[std::size_t(block)] = qint32(block);
        if (m_index.BlockSize(block) == m_index.blockLength)
            order.push_back(qint32(block));
    }
    const auto sums = [this](qint32 block) { return m_index.Sums(block); };
    std::stable_sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
        return std::memcmp(sums(a).data(), sums(b).data(), std::size_t(sums(a).size())) < 0;
    });
    for (std::size_t first = 0; first < order.size();) {
        std::size_t end = first + 1;
        while (end < order.size() && sums(order[end]) == sums(order[first]))
            ++end;
        for (std::size_t i = first; i + 1 < end; ++i)
            m_nextTwin[std::size_t(order[i])] = order[i + 1];
        m_nextTwin[std::size_t(order[end - 1])] = order[first];
        first = end;
    }
}

void BlockScan::Start()
{
    m_thread = std::thread([this] { Run(); });
}

BlockScan::State BlockScan::Run()
{
    const qint64 overlap = m_index.blockLength - 1;
    std::vector<char> window(std::size_t(kStretch + overlap));
    std::vector<DeltaStreamReader::Copy> copies;
    qint64 base = 0;
    qint64 held = 0;
    bool atEnd = false;
    for (;;) {
        if (m_stop || TransfersCancelled()) {
            Finish(State::Cancelled);
            break;
        }
        while (!atEnd && held < qint64(window.size())) {
            const qint64 n = m_file.read(window.data() + held, qint64(window.size()) - held);
            if (n < 0) {
                Finish(State::Failed);
                return State::Failed;
            }
            atEnd = n == 0;
            held += n;
        }
        copies.clear();
        if (held > 0 && !SearchStretch(window.data(), held, base, copies)) {
            Finish(State::Failed);
            break;
        }
        // Every block that starts in the stretch was looked for; at the end,
        // every one that starts in the old file.
        const qint64 searched = base + (atEnd ? held : kStretch);
        if (!Found(copies, searched))
            break;
        if (atEnd) {
            Finish(State::Ended);
            break;
        }
        std::memmove(window.data(), window.data() + kStretch, std::size_t(held - kStretch));
        held -= kStretch;
        base += kStretch;
    }
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool BlockScan::SearchStretch(const char* data, qint64 size, qint64 base,
                              std::vector<DeltaStreamReader::Copy>& copies)
{
    const Job job(rs_delta_begin(m_signature.get()));
    DeltaStreamReader reader(base, [&copies](const DeltaStreamReader::Copy& copy) { copies.push_back(copy); });
    std::vector<char> output(kDeltaOutput);
    rs_buffers_t buffers = {};
    // All of the stretch at once: librsync keeps none of it, and gives its
    // delta as the output has room.
    buffers.next_in = const_cast<char*>(data);
    buffers.avail_in = std::size_t(size);
    buffers.eof_in = 1;
    for (;;) {
        buffers.next_out = output.data();
        buffers.avail_out = output.size();
        const std::size_t before = buffers.avail_in;
        const rs_result result = rs_job_iter(job.get(), &buffers);
        if (result != RS_DONE && result != RS_BLOCKED)
            return false;
        const std::size_t produced = output.size() - buffers.avail_out;
        if (!reader.Read(reinterpret_cast<const unsigned char*>(output.data()), produced))
            return false;
        if (result == RS_DONE)
            return true;
        if (produced == 0 && buffers.avail_in == before)
            return false;
    }
}

bool BlockScan::Found(const std::vector<DeltaStreamReader::Copy>& copies, qint64 scanned)
{
    const qint64 length = m_index.blockLength;
    std::lock_guard lock(m_mutex);
    for (const DeltaStreamReader::Copy& copy : copies) {
        if (copy.newOffset % length != 0 || copy.length <= 0 || copy.newOffset + copy.length > m_index.fileSize
            || copy.oldOffset + copy.length > m_oldSize) {
            m_state = State::Failed;
            m_changed.notify_all();
            return false;
        }
        for (qint64 at = copy.newOffset; at < copy.newOffset + copy.length; at += length) {
            const qint64 source = copy.oldOffset + (at - copy.newOffset);
            const qint32 block = qint32(at / length);
            qint32 twin = block;
            do {
                qint64& known = m_sources[std::size_t(twin)];
                if (known == kFetched)
                    known = source;
                twin = m_nextTwin[std::size_t(twin)];
            } while (twin != block);
        }
        // A run of blocks found further on than their place shows content
        // that moved: blocks of the new file may lie that much further on
        // too. A single block may be a repeat, and shows nothing.
        if (copy.length >= 2 * length)
            m_lookAhead = qMax(m_lookAhead, kLookAhead + copy.oldOffset - copy.newOffset);
        m_foundAny = true;
    }
    m_scanned = scanned;
    if (!m_foundAny && scanned >= kSearchedWithoutFinding && scanned >= m_oldSize / 8)
        m_state = State::GaveUp;
    m_changed.notify_all();
    return m_state == State::Scanning;
}

void BlockScan::Finish(State state)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Scanning)
        m_state = state;
    m_changed.notify_all();
}

bool BlockScan::IsDecided(qint64 block) const
{
    if (m_sources[std::size_t(block)] != kFetched || m_state != State::Scanning)
        return true;
    return m_foundAny && m_scanned >= m_index.BlockStart(block) + m_index.BlockSize(block) + m_lookAhead;
}

BlockScan::Decided BlockScan::WaitFor(qint64 from, BlockSources& sources, const std::function<void(qint64)>& onWait)
{
    std::unique_lock lock(m_mutex);
    const qint64 count = m_index.BlockCount();
    while (from < count && !IsDecided(from)) {
        m_changed.wait(lock);
        if (onWait) {
            const qint64 scanned = m_scanned;
            lock.unlock();
            onWait(scanned);
            lock.lock();
        }
    }
    qint64 end = from;
    for (; end < count && IsDecided(end); ++end)
        sources[std::size_t(end)] = m_sources[std::size_t(end)];
    return {end, m_state, m_scanned};
}

BlockSources BlockScan::Sources() const
{
    std::lock_guard lock(m_mutex);
    return m_sources;
}
