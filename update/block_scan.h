#pragma once

#include "update/block_index.h"
#include "update/block_matching.h"
#include "update/delta_stream.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct rs_signature;

// Finds the blocks of a new file that an old file holds, at any offset, so
// that the new file can be built while the old one is still being read. The
// old file is read once, in order, in stretches; librsync matches each
// stretch on its own (overlapping the next by a block), so what a stretch
// holds is known once it is read. A block that the old file has not shown is
// taken for missing once the reading is a look-ahead past the block's own
// place: 16 MiB, more when the old file shows content that moved further.
class BlockScan {
public:
    enum class State {
        Scanning,
        Ended,     // the whole old file was searched
        GaveUp,    // its first 16 MiB and first eighth hold no block: another file
        Failed,    // it could not be read on, or librsync failed
        Cancelled, // the run's transfers were cancelled, or the scan stopped
    };

    // What may be relied on from a block on: blocks [from, endBlock) are
    // decided, each found on the old file or to be fetched.
    struct Decided {
        qint64 endBlock = 0;
        State state = State::Scanning;
        qint64 scanned = 0; // bytes of the old file searched
    };

    BlockScan(const BlockIndex& index, const QString& oldPath);
    ~BlockScan();
    BlockScan(const BlockScan&) = delete;
    BlockScan& operator=(const BlockScan&) = delete;

    // Opens the old file and loads the index; false when either fails.
    bool Open();
    // Searches the old file on a thread of its own.
    void Start();
    // Searches it in the calling thread, to its end or until it gives up.
    State Run();

    // Waits until block `from` is decided and copies the sources of the
    // decided blocks from it on into `sources` (one for each block of the
    // index). onWait hears the bytes searched while it waits.
    Decided WaitFor(qint64 from, BlockSources& sources, const std::function<void(qint64)>& onWait = {});

    // Every block's source as found so far.
    BlockSources Sources() const;

private:
    struct SignatureFree {
        void operator()(rs_signature* signature) const;
    };

    bool SearchStretch(const char* data, qint64 size, qint64 base, std::vector<DeltaStreamReader::Copy>& copies);
    bool Found(const std::vector<DeltaStreamReader::Copy>& copies, qint64 scanned);
    void Finish(State state);
    bool IsDecided(qint64 block) const;
    void LinkTwins();

    const BlockIndex& m_index;
    QFile m_file;
    qint64 m_oldSize = 0;
    std::unique_ptr<rs_signature, SignatureFree> m_signature;
    std::vector<qint32> m_nextTwin; // a ring of the blocks that share their sums
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    BlockSources m_sources;
    State m_state = State::Scanning;
    qint64 m_scanned = 0;
    qint64 m_lookAhead = 0;
    bool m_foundAny = false;
};
