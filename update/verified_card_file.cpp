/*
 * Writes a card file in large blocks and lets it be committed only after its bytes were read back.
 * Write gathers data into a block, WriteBlock passes each one to the file and then to the
 * read-back, and Verify compares before Commit may succeed. A failed block makes later writes fail
 * until the file is opened again.
 */
#include "update/verified_card_file.h"

#include <cstring>

namespace {
// Cards write whole erase blocks best; libcurl hands over whatever one read
// of the socket brought, often far less.
constexpr qsizetype kCardWriteBlock = 1 << 20;
} // namespace

VerifiedCardFile::VerifiedCardFile(const QString& destination)
    : m_file(destination)
{
}

VerifiedCardFile::VerifiedCardFile(const QString& destination, const QString& temporary, ReadBackWith digests)
    : m_file(destination, temporary)
    , m_digests(digests)
{
}

bool VerifiedCardFile::Open()
{
    if (!m_file.Open())
        return false;
    StartReadBack();
    return true;
}

void VerifiedCardFile::StartReadBack()
{
    m_readBack = std::make_unique<CardReadBack>(m_file.Handle(), m_file.TemporaryPath(), m_digests);
    m_block.resize(kCardWriteBlock);
    m_blockFilled = 0;
    m_failed = false;
}

bool VerifiedCardFile::OpenKept(qint64 length, const ReadBackDigests& readBefore)
{
    m_file.KeepUncommitted();
    if (!m_file.OpenKept(length))
        return false;
    StartReadBack();
    // The bytes already on the card never pass through Write, so the read-back is told of them and
    // their digests here.
    m_readBack->KeptOnCard(length, readBefore);
    return true;
}

void VerifiedCardFile::Discard()
{
    // The read-back was given the file's handle, so it goes before the file does.
    m_readBack.reset();
    m_file.Discard();
    m_failed = true;
}

bool VerifiedCardFile::Sync()
{
    return Flush() && m_file.Sync();
}

bool VerifiedCardFile::Write(const char* data, qsizetype size)
{
    if (!m_readBack || m_failed)
        return false;
    while (size > 0) {
        // Takes no more than the block has room for; the loop carries the rest into the next one.
        const qsizetype taken = qMin(size, qsizetype(m_block.size()) - m_blockFilled);
        std::memcpy(m_block.data() + m_blockFilled, data, size_t(taken));
        m_blockFilled += taken;
        data += taken;
        size -= taken;
        if (m_blockFilled == qsizetype(m_block.size()) && !WriteBlock())
            return false;
    }
    return true;
}

bool VerifiedCardFile::Flush()
{
    if (!m_readBack || m_failed)
        return false;
    return m_blockFilled == 0 || WriteBlock();
}

bool VerifiedCardFile::WriteBlock()
{
    m_failed = !m_file.Write(m_block.data(), m_blockFilled);
    // Reported only once the file has accepted the block.
    if (!m_failed)
        m_readBack->Written(m_block.data(), m_blockFilled);
    m_blockFilled = 0;
    return !m_failed;
}

CardVerdict VerifiedCardFile::Verify()
{
    // The last, partly filled block goes out here: of 2.5 MiB, Write sends two blocks and this the
    // remaining half.
    if (!m_readBack || m_failed || (m_blockFilled > 0 && !WriteBlock()) || !m_file.Complete())
        return CardVerdict::WriteFailed;
    const CardReadBack::Result onCard = m_readBack->Finish();
    if (onCard.verdict == CardVerdict::Kept) {
        m_digest = onCard.digest;
        m_sha256 = onCard.sha256;
    }
    return onCard.verdict;
}

bool VerifiedCardFile::Commit()
{
    // The digest is filled in only by a Kept verdict, so Commit refuses before one.
    return !m_digest.isEmpty() && m_file.Commit();
}
