#include "update/block_matching.h"

#include "net/http_session.h"
#include "update/file_digest.h"

#include <QFile>

#include <librsync.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// librsync's delta commands (its prototab): literals of 1 to 64 bytes, then
// literals with a length of 1, 2, 4 or 8 bytes, then copies with a position
// and a length of 1, 2, 4 or 8 bytes each, all big-endian.
constexpr unsigned char kEnd = 0x00;
constexpr unsigned char kLastShortLiteral = 0x40;
constexpr unsigned char kFirstLiteralN = 0x41;
constexpr unsigned char kFirstCopy = 0x45;
constexpr unsigned char kLastCopy = 0x54;
constexpr int kParameterBytes[] = {1, 2, 4, 8};

// Reads the delta stream that librsync makes of the old file against the new
// file's signature. A copy command says that the old file's next bytes equal
// the new file's bytes from a position on: those blocks are on the card, at
// the old file's offset where the command stands. A literal is old bytes that
// the new file lacks, skipped.
class DeltaReader {
public:
    DeltaReader(const BlockIndex& index, BlockSources& sources)
        : m_index(index)
        , m_sources(sources)
    {
    }

    // Whether a block of the new file was found in the old one.
    bool FoundAny() const { return m_foundAny; }

    // False once the stream is not one of librsync's.
    bool Read(const unsigned char* data, size_t size)
    {
        for (size_t i = 0; i < size && !m_failed; ++i)
            Take(data[i]);
        return !m_failed;
    }

private:
    void Take(unsigned char byte)
    {
        if (m_magicLeft > 0) {
            m_magic = (m_magic << 8) | byte;
            if (--m_magicLeft == 0 && m_magic != RS_DELTA_MAGIC)
                m_failed = true;
            return;
        }
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (m_parameterLeft > 0) {
            m_parameter = (m_parameter << 8) | byte;
            if (--m_parameterLeft == 0)
                ParameterRead();
            return;
        }
        Command(byte);
    }

    void Command(unsigned char op)
    {
        m_parameters.clear();
        if (m_ended) {
            m_failed = true;
        } else if (op == kEnd) {
            m_ended = true;
        } else if (op <= kLastShortLiteral) {
            Literal(op);
        } else if (op < kFirstCopy) {
            Expect({kParameterBytes[op - kFirstLiteralN]}, Kind::Literal);
        } else if (op <= kLastCopy) {
            const int k = op - kFirstCopy;
            Expect({kParameterBytes[k / 4], kParameterBytes[k % 4]}, Kind::Copy);
        } else {
            m_failed = true;
        }
    }

    enum class Kind { Literal, Copy };

    void Expect(std::vector<int> sizes, Kind kind)
    {
        m_sizes = std::move(sizes);
        m_kind = kind;
        m_parameterLeft = m_sizes[0];
        m_parameter = 0;
    }

    void ParameterRead()
    {
        m_parameters.push_back(m_parameter);
        if (m_parameters.size() < m_sizes.size()) {
            m_parameterLeft = m_sizes[m_parameters.size()];
            m_parameter = 0;
            return;
        }
        if (m_kind == Kind::Literal)
            Literal(m_parameters[0]);
        else
            Copy(m_parameters[0], m_parameters[1]);
    }

    void Literal(quint64 length)
    {
        m_skip = length;
        m_oldOffset += qint64(length);
    }

    void Copy(quint64 position, quint64 length)
    {
        const qint64 start = qint64(position);
        if (start % m_index.blockLength != 0 || start + qint64(length) > m_index.fileSize) {
            m_failed = true;
            return;
        }
        m_foundAny = m_foundAny || length > 0;
        for (qint64 at = start; at < start + qint64(length); at += m_index.blockLength) {
            qint64& source = m_sources[std::size_t(at / m_index.blockLength)];
            if (source == kFetched)
                source = m_oldOffset + (at - start);
        }
        m_oldOffset += qint64(length);
    }

    const BlockIndex& m_index;
    BlockSources& m_sources;
    int m_magicLeft = 4;
    quint32 m_magic = 0;
    quint64 m_skip = 0;
    int m_parameterLeft = 0;
    quint64 m_parameter = 0;
    std::vector<int> m_sizes;
    std::vector<quint64> m_parameters;
    Kind m_kind = Kind::Literal;
    qint64 m_oldOffset = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_foundAny = false;
};

// An old file that shares no block with the new one in its first stretch
// this large, and in its first eighth, is taken for another file: the rest
// of it is not searched, which costs bytes at most (a file whose shared
// blocks all lie further on is fetched whole).
constexpr qint64 kSearchedWithoutFinding = 16 << 20;

struct JobFree {
    void operator()(rs_job_t* job) const { rs_job_free(job); }
};
struct SignatureFree {
    void operator()(rs_signature_t* signature) const { rs_free_sumset(signature); }
};
using Job = std::unique_ptr<rs_job_t, JobFree>;
using Signature = std::unique_ptr<rs_signature_t, SignatureFree>;

Signature LoadSignature(const BlockIndex& index)
{
    rs_signature_t* loaded = nullptr;
    const Job job(rs_loadsig_begin(&loaded));
    // The job makes the signature at once; it is ours to free.
    Signature signature(loaded);
    rs_buffers_t buffers = {};
    buffers.next_in = const_cast<char*>(index.bytes.constData());
    buffers.avail_in = size_t(index.bytes.size());
    buffers.eof_in = 1;
    rs_result result = RS_RUNNING;
    while (result != RS_DONE) {
        result = rs_job_iter(job.get(), &buffers);
        if (result != RS_DONE && result != RS_BLOCKED)
            return nullptr;
        if (result == RS_BLOCKED && buffers.avail_in == 0)
            return nullptr;
    }
    if (!signature || rs_build_hash_table(signature.get()) != RS_DONE)
        return nullptr;
    return signature;
}

// Blocks whose sums repeat in the index are found once, at the first of
// them that the delta names: each takes a source of its twins'.
void FindRepeatedBlocks(const BlockIndex& index, BlockSources& sources)
{
    std::vector<qint64> order(std::size_t(index.BlockCount()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = qint64(i);
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
        return std::memcmp(index.Sums(a).data(), index.Sums(b).data(), std::size_t(index.Sums(a).size())) < 0;
    });
    for (std::size_t first = 0; first < order.size();) {
        std::size_t end = first + 1;
        qint64 found = sources[std::size_t(order[first])];
        while (end < order.size() && index.Sums(order[end]) == index.Sums(order[first])) {
            found = found != kFetched ? found : sources[std::size_t(order[end])];
            ++end;
        }
        // A short last block has sums of its own bytes only: never a twin of a whole one.
        for (std::size_t i = first; i < end && found != kFetched; ++i) {
            qint64& source = sources[std::size_t(order[i])];
            if (source == kFetched && index.BlockSize(order[i]) == index.blockLength)
                source = found;
        }
        first = end;
    }
}

} // namespace

std::optional<BlockSources> MatchBlocks(const BlockIndex& index, const QString& path,
                                        const std::function<void(qint64)>& onRead)
{
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const Signature signature = LoadSignature(index);
    if (!signature)
        return std::nullopt;
    const Job job(rs_delta_begin(signature.get()));
    BlockSources sources(std::size_t(index.BlockCount()), kFetched);
    DeltaReader reader(index, sources);
    std::vector<char> input(static_cast<std::size_t>(kCardReadBlock));
    std::vector<char> output(std::size_t(256 << 10));
    rs_buffers_t buffers = {};
    qint64 read = 0;
    bool outputWasFull = false;
    for (;;) {
        // New input only once librsync took all of the last and has room to
        // give: fed more, it keeps what it cannot pass on and grows.
        if (buffers.avail_in == 0 && !buffers.eof_in && !outputWasFull) {
            if (TransfersCancelled())
                return std::nullopt;
            const qint64 n = old.read(input.data(), qint64(input.size()));
            if (n < 0)
                return std::nullopt;
            buffers.next_in = input.data();
            buffers.avail_in = size_t(n);
            buffers.eof_in = n == 0;
            read += n;
            if (onRead && n > 0)
                onRead(read);
            if (!reader.FoundAny() && read >= kSearchedWithoutFinding && read >= old.size() / 8)
                return std::nullopt;
        }
        buffers.next_out = output.data();
        buffers.avail_out = output.size();
        const rs_result result = rs_job_iter(job.get(), &buffers);
        if (result != RS_DONE && result != RS_BLOCKED)
            return std::nullopt;
        const size_t produced = output.size() - buffers.avail_out;
        outputWasFull = buffers.avail_out == 0;
        if (!reader.Read(reinterpret_cast<const unsigned char*>(output.data()), produced))
            return std::nullopt;
        if (result == RS_DONE)
            break;
    }
    FindRepeatedBlocks(index, sources);
    return sources;
}

std::vector<DeltaRun> PlanDeltaRuns(const BlockIndex& index, const BlockSources& sources, qint64 from)
{
    std::vector<DeltaRun> runs;
    for (qint64 block = from / index.blockLength; block < index.BlockCount(); ++block) {
        const qint64 start = qMax(from, index.BlockStart(block));
        const qint64 length = index.BlockStart(block) + index.BlockSize(block) - start;
        const qint64 source = sources[std::size_t(block)];
        const qint64 oldOffset = source == kFetched ? kFetched : source + (start - index.BlockStart(block));
        if (!runs.empty()) {
            DeltaRun& last = runs.back();
            const bool bothFetched = last.oldOffset == kFetched && oldOffset == kFetched;
            const bool followsOnCard =
                last.oldOffset != kFetched && oldOffset == last.oldOffset + last.length;
            if (bothFetched || followsOnCard) {
                last.length += length;
                continue;
            }
        }
        runs.push_back({start, length, oldOffset});
    }
    return runs;
}
