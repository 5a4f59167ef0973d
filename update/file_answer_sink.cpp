#include "update/file_answer_sink.h"

#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "card/path_directories.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {
constexpr char kFileMarker[] = "BF";
constexpr qsizetype kMarkerLength = 2;
// The shortest answer that can hold a file: the marker and one byte.
constexpr qint64 kShortestFileAnswer = 3;
// Cards write whole erase blocks best; libcurl hands over whatever one read
// of the socket brought, often far less.
constexpr qsizetype kCardWriteBlock = 1 << 20;
} // namespace

FileAnswerSink::FileAnswerSink(const QString& cardPath, bool writable, Replace replace)
    : m_cardPath(cardPath)
    , m_destination(CardFilePath(cardPath))
    , m_writable(writable)
    , m_replace(replace)
{
}

bool FileAnswerSink::Receive(const char* data, qsizetype size)
{
    if (m_state != State::Receiving)
        return false;
    m_length += size;
    if (m_marker.size() < kMarkerLength) {
        const qsizetype taken = qMin(size, kMarkerLength - m_marker.size());
        m_marker.append(data, taken);
        data += taken;
        size -= taken;
    }
    // The length is judged before the marker: an answer too short to hold a
    // file is told as such, whatever its first bytes.
    if (m_length < kShortestFileAnswer)
        return true;
    if (m_marker != kFileMarker) {
        m_state = State::NotAFile;
        return false;
    }
    if (size == 0)
        return true;
    if (!m_file && !OpenFile())
        return false;
    while (size > 0) {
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

bool FileAnswerSink::WriteBlock()
{
    const bool written = m_file->Write(m_block.data(), m_blockFilled);
    if (written)
        m_readBack->Written(m_block.data(), m_blockFilled);
    else
        m_state = State::FileFailed;
    m_blockFilled = 0;
    return written;
}

bool FileAnswerSink::OpenFile()
{
    if (!m_writable) {
        m_state = State::FolderFailed;
        return false;
    }
    // A link in the file's place is replaced, not what it leads to.
    const QFileInfo old(m_destination);
    if (m_replace == Replace::BeforeReceiving && old.isFile() && !old.isSymLink())
        QFile::remove(m_destination);
    m_file = std::make_unique<CardSafeFile>(m_destination, CardFilePath(QLatin1String(kReceivingFileName)));
    if (!m_file->Open()) {
        m_state = State::FileFailed;
        return false;
    }
    m_readBack = std::make_unique<CardReadBack>(m_file->TemporaryPath());
    m_block.resize(kCardWriteBlock);
    return true;
}

// The card's copy is read after its pages left the cache, so the digest is
// of what the card holds, not of what was handed to it.
bool FileAnswerSink::ReadBackMatches()
{
    const std::optional<QByteArray> onCard = m_readBack->Finish();
    if (!onCard)
        return false;
    m_digest = *onCard;
    return true;
}

bool FileAnswerSink::Commit()
{
    if (m_state != State::Receiving || !m_file)
        return false;
    if ((m_blockFilled > 0 && !WriteBlock()) || !m_file->Complete()) {
        m_state = State::FileFailed;
        return false;
    }
    if (!ReadBackMatches()) {
        m_file.reset();
        m_state = State::CardDidNotKeep;
        return false;
    }
    QStringList created;
    if (CreatePathDirectories(m_cardPath, &created) != 0 || !IsFolderInsideCardRoot(m_destination)) {
        RemoveCreatedDirectories(created);
        m_state = State::FolderFailed;
        return false;
    }
    if (!m_file->Commit()) {
        RemoveCreatedDirectories(created);
        m_state = State::FileFailed;
        return false;
    }
    return true;
}
