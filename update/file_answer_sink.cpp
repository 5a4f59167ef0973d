#include "update/file_answer_sink.h"

#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "card/card_space.h"
#include "card/path_directories.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr char kFileMarker[] = "BF";
constexpr qsizetype kMarkerLength = 2;
// The shortest answer that can hold a file: the marker and one byte.
constexpr qint64 kShortestFileAnswer = 3;
// A part's record follows its bytes onto the card this often: what a kill
// or a pulled card can cost of it.
constexpr qint64 kPartRecordInterval = 8 << 20;

// The verdicts that prove a part's bytes unusable. Any other end of a
// transfer (a cut, a refusal, an answer that is no file, a stop) judges the
// request, not the bytes on the card, and the part stays.
bool JudgesTheBytes(FileAnswerSink::State state)
{
    switch (state) {
    case FileAnswerSink::State::OtherOffset:
    case FileAnswerSink::State::CardDidNotKeep:
    case FileAnswerSink::State::NotAsListed:
    case FileAnswerSink::State::NotSigned:
        return true;
    default:
        return false;
    }
}
} // namespace

FileAnswerSink::FileAnswerSink(const QString& cardPath, bool writable, Replace replace, Listed listed)
    : m_cardPath(cardPath)
    , m_destination(CardFilePath(cardPath))
    , m_writable(writable)
    , m_replace(replace)
    , m_listed(std::move(listed))
{
}

void FileAnswerSink::BeginAnswer(const std::optional<QByteArray>& offsetHeader,
                                 const std::optional<QByteArray>& lengthHeader)
{
    if (!m_askedOffset || m_state != State::Receiving)
        return;
    const qint64 asked = *m_askedOffset;
    m_askedOffset.reset();
    if (m_stretchEnd) {
        // A stretch's answer names both, or it answers another request.
        bool isNumber = false;
        const qint64 length = lengthHeader ? lengthHeader->trimmed().toLongLong(&isNumber) : -1;
        if (!offsetHeader || !isNumber || length != *m_stretchEnd - asked) {
            m_state = State::NotAFile;
            return;
        }
    }
    if (!offsetHeader) {
        // The whole file again, once the answer proves to be a file: an
        // error page has no offset header either.
        m_answerFrom = AnswerFrom::Beginning;
        return;
    }
    bool isNumber = false;
    const qint64 offset = offsetHeader->trimmed().toLongLong(&isNumber);
    if (!isNumber || offset != asked)
        m_state = State::OtherOffset;
}

void FileAnswerSink::BeginRawAnswer()
{
    m_askedOffset.reset();
    m_marker = kFileMarker;
    m_length = kMarkerLength;
}

// An answer that holds the whole file: what was received of it goes.
void FileAnswerSink::StartAgainFromBeginning()
{
    m_answerFrom = AnswerFrom::Offset;
    DropFile();
    m_answerStart = 0;
    m_fromKeptPart = false;
}

void FileAnswerSink::CloseAnswer()
{
    m_answerStart = fileLength();
    m_length = 0;
    m_marker.clear();
}

bool FileAnswerSink::SupplyFromCard(const char* data, qsizetype size)
{
    if (m_state != State::Receiving)
        return false;
    CloseAnswer();
    m_stretchEnd.reset();
    if (fileLength() + size > m_listed.size) {
        m_state = State::NotAsListed;
        return false;
    }
    m_answerStart += size;
    return WriteFileBytes(data, size);
}

void FileAnswerSink::PrepareStretch(qint64 length)
{
    CloseAnswer();
    m_askedOffset = m_answerStart;
    m_stretchEnd = m_answerStart + length;
}

std::optional<qint64> FileAnswerSink::PrepareResume()
{
    if (m_state != State::Receiving || !m_file)
        return std::nullopt;
    // A part is recorded while the retry waits: a kill then costs nothing of it.
    if (!m_file->Flush() || (m_part && !RecordPart(RecordMoment::AtTheEnd))) {
        m_state = FailureOfWrite();
        return std::nullopt;
    }
    m_answerStart = m_file->Written();
    m_length = 0;
    m_marker.clear();
    m_askedOffset = m_answerStart;
    m_stretchEnd.reset();
    return m_answerStart;
}

FileAnswerSink::~FileAnswerSink()
{
    if (!m_part || !m_file || m_committed)
        return;
    if (JudgesTheBytes(m_state)) {
        DropFile();
        return;
    }
    // However the transfer ended, the part keeps what reached the card; when
    // this record cannot be written, the last one still counts bytes that are
    // there.
    RecordPart(RecordMoment::AtTheEnd);
}

std::optional<qint64> FileAnswerSink::ReceiveAsPart(const ResumeRecord& record, qint64 keptLength)
{
    m_part = record;
    if (keptLength <= 0 || !m_writable)
        return std::nullopt;
    m_file = NewFile(ResumePartPath());
    if (!m_file->OpenKept(keptLength, record.readBack)) {
        m_file.reset();
        DiscardResumePart();
        return std::nullopt;
    }
    m_fromKeptPart = true;
    m_answerStart = keptLength;
    m_askedOffset = keptLength;
    return keptLength;
}

void FileAnswerSink::DropFile()
{
    if (m_file && m_part) {
        m_file->Discard();
        DiscardResumePart();
    }
    m_file.reset();
}

bool FileAnswerSink::RecordPart(RecordMoment moment)
{
    if (!m_file->Sync())
        return false;
    m_part->bytes = m_file->Written();
    m_part->readBack = moment == RecordMoment::AtTheEnd ? m_file->CaughtUp() : m_file->ReadSoFar();
    return WriteResumeRecord(*m_part);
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
    if (m_answerFrom == AnswerFrom::Beginning)
        StartAgainFromBeginning();
    if (size == 0)
        return true;
    // Bytes past the listed size can only make a file that the list does not describe.
    if (fileLength() > m_listed.size) {
        m_state = State::NotAsListed;
        return false;
    }
    // Nor can a stretch hold more than was asked.
    if (m_stretchEnd && fileLength() > *m_stretchEnd) {
        m_state = State::NotAFile;
        return false;
    }
    // A kept part was opened before its answer came: its first bytes after
    // the marker prove it.
    if (m_fromKeptPart && m_length - size == kMarkerLength)
        RemoveOldFirst();
    return WriteFileBytes(data, size);
}

bool FileAnswerSink::WriteFileBytes(const char* data, qsizetype size)
{
    if (!m_file && !OpenFile())
        return false;
    if (!m_file->Write(data, size)) {
        m_state = FailureOfWrite();
        return false;
    }
    if (m_part && m_file->Written() - m_part->bytes >= kPartRecordInterval
        && !RecordPart(RecordMoment::WhileReceiving)) {
        m_state = FailureOfWrite();
        return false;
    }
    return true;
}

// A card that does not tell its free room may not tell a full card either
// (FAT through FUSE answers a write on a full card with "not permitted"): a
// write that fails there is taken for want of space.
FileAnswerSink::State FileAnswerSink::FailureOfWrite() const
{
    return m_file->FailedForSpace() || !CardFreeSpace() ? State::CardFull : State::FileFailed;
}

// The file is received into temporary; its bytes read back get their SHA-256
// too when the signed catalogue gives one.
std::unique_ptr<VerifiedCardFile> FileAnswerSink::NewFile(const QString& temporary) const
{
    return std::make_unique<VerifiedCardFile>(m_destination, temporary, !m_listed.sha256.isEmpty());
}

// Once the answer has proved to be a file, on a card with room for it only
// without the old one.
void FileAnswerSink::RemoveOldFirst()
{
    // A link in the file's place is replaced, not what it leads to.
    const QFileInfo old(m_destination);
    if (m_replace == Replace::BeforeReceiving && old.isFile() && !old.isSymLink())
        QFile::remove(m_destination);
}

bool FileAnswerSink::OpenFile()
{
    if (!m_writable) {
        m_state = State::FolderFailed;
        return false;
    }
    RemoveOldFirst();
    if (m_part) {
        // A record left of another part must never describe this one.
        RemoveResumeRecord();
        m_part->bytes = 0;
        m_part->readBack = {};
        m_file = NewFile(ResumePartPath());
        m_file->KeepUncommitted();
    } else {
        m_file = NewFile(CardFilePath(QLatin1String(kReceivingFileName)));
    }
    if (!m_file->Open()) {
        m_state = State::FileFailed;
        return false;
    }
    return true;
}

bool FileAnswerSink::Commit()
{
    if (m_state != State::Receiving || !m_file)
        return false;
    // However the answer was framed, one that ended early is a failed transfer.
    if (fileLength() < m_listed.size) {
        // A part stays for a later try; another file goes.
        if (!m_part)
            m_file.reset();
        m_state = State::Incomplete;
        return false;
    }
    switch (m_file->Verify()) {
    case VerifiedCardFile::Verdict::Kept:
        break;
    case VerifiedCardFile::Verdict::WriteFailed:
        m_state = FailureOfWrite();
        return false;
    case VerifiedCardFile::Verdict::NotKept:
        DropFile();
        m_state = State::CardDidNotKeep;
        return false;
    case VerifiedCardFile::Verdict::Unreadable:
        // Not proven other: a part stays for a later run to read again.
        if (!m_part)
            DropFile();
        m_state = State::CardUnreadable;
        return false;
    }
    if (!m_listed.digest.isEmpty() && m_file->digest() != m_listed.digest) {
        DropFile();
        m_state = State::NotAsListed;
        return false;
    }
    if (!m_listed.sha256.isEmpty() && m_file->sha256() != m_listed.sha256) {
        DropFile();
        m_state = State::NotSigned;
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
        DropFile();
        return false;
    }
    m_committed = true;
    if (m_part)
        RemoveResumeRecord();
    return true;
}
