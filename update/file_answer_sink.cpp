#include "update/file_answer_sink.h"

#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "card/card_space.h"
#include "card/path_directories.h"

#include <QFile>
#include <QFileInfo>

namespace {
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

FileAnswerSink::FileAnswerSink(const QString& cardPath, Replace replace, Listed listed)
    : m_cardPath(cardPath)
    , m_destination(CardFilePath(cardPath))
    , m_replace(replace)
    , m_listed(std::move(listed))
    , m_framing(m_listed.size)
{
}

void FileAnswerSink::BeginAnswer(const std::optional<QByteArray>& offsetHeader,
                                 const std::optional<QByteArray>& lengthHeader)
{
    if (m_state == State::Receiving)
        StillFramed(m_framing.Begin(offsetHeader, lengthHeader));
}

bool FileAnswerSink::StillFramed(FileAnswerFraming::Verdict verdict)
{
    switch (verdict) {
    case FileAnswerFraming::Verdict::Framed:
        return true;
    case FileAnswerFraming::Verdict::NotAFile:
        m_state = State::NotAFile;
        break;
    case FileAnswerFraming::Verdict::OtherOffset:
        m_state = State::OtherOffset;
        break;
    case FileAnswerFraming::Verdict::PastTheFile:
        m_state = State::NotAsListed;
        break;
    }
    return false;
}

void FileAnswerSink::BeginRawAnswer()
{
    m_framing.BeginRaw();
}

// An answer that holds the whole file: what was received of it goes.
void FileAnswerSink::StartAgainFromBeginning()
{
    DropFile();
    if (m_mode == Mode::KeptPart)
        m_mode = Mode::NewPart;
}

bool FileAnswerSink::SupplyFromCard(const char* data, qsizetype size)
{
    if (m_state != State::Receiving || !StillFramed(m_framing.TakeFromCard(size)))
        return false;
    return WriteFileBytes(data, size);
}

void FileAnswerSink::PrepareStretch(qint64 length)
{
    m_framing.AskStretch(length);
}

std::optional<qint64> FileAnswerSink::PrepareResume()
{
    if (m_state != State::Receiving || !m_file)
        return std::nullopt;
    // A part is recorded while the retry waits: a kill then costs nothing of it.
    if (!m_file->Flush() || (ReceivesPart() && !RecordPart(RecordMoment::AtTheEnd))) {
        m_state = FailureOfWrite();
        return std::nullopt;
    }
    m_framing.AskFrom(m_file->Written());
    return m_file->Written();
}

FileAnswerSink::~FileAnswerSink()
{
    if (!ReceivesPart() || !m_file)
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
    m_record = record;
    m_mode = Mode::NewPart;
    if (keptLength <= 0 || !IsWritableCardPath(m_cardPath))
        return std::nullopt;
    m_file = NewFile(ResumePartPath());
    if (!m_file->OpenKept(keptLength, record.readBack)) {
        m_file.reset();
        DiscardResumePart();
        return std::nullopt;
    }
    m_mode = Mode::KeptPart;
    m_framing.AskFrom(keptLength);
    return keptLength;
}

void FileAnswerSink::DropFile()
{
    if (m_file && ReceivesPart()) {
        m_file->Discard();
        DiscardResumePart();
    }
    m_file.reset();
}

bool FileAnswerSink::RecordPart(RecordMoment moment)
{
    if (!m_file->Sync())
        return false;
    m_record.bytes = m_file->Written();
    m_record.readBack = moment == RecordMoment::AtTheEnd ? m_file->CaughtUp() : m_file->ReadSoFar();
    return WriteResumeRecord(m_record);
}

bool FileAnswerSink::Receive(const char* data, qsizetype size)
{
    if (m_state != State::Receiving)
        return false;
    const FileAnswerFraming::Piece piece = m_framing.Take(data, size);
    if (piece.place == FileAnswerFraming::Place::FileStartsAgain)
        StartAgainFromBeginning();
    if (!StillFramed(piece.verdict))
        return false;
    if (piece.size == 0)
        return true;
    // A kept part was opened before its answer came: its first bytes after
    // the marker prove it.
    if (m_mode == Mode::KeptPart && piece.place == FileAnswerFraming::Place::AnswerOpens)
        RemoveOldFirst();
    return WriteFileBytes(piece.data, piece.size);
}

bool FileAnswerSink::WriteFileBytes(const char* data, qsizetype size)
{
    if (!m_file && !OpenFile())
        return false;
    if (!m_file->Write(data, size)) {
        m_state = FailureOfWrite();
        return false;
    }
    if (ReceivesPart() && m_file->Written() - m_record.bytes >= kPartRecordInterval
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
    const ReadBackWith digests = m_listed.sha256.isEmpty() ? ReadBackWith::Md5 : ReadBackWith::Md5AndSha256;
    return std::make_unique<VerifiedCardFile>(m_destination, temporary, digests);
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
    if (!IsWritableCardPath(m_cardPath)) {
        m_state = State::FolderFailed;
        return false;
    }
    RemoveOldFirst();
    if (ReceivesPart()) {
        // A record left of another part must never describe this one.
        RemoveResumeRecord();
        m_record.bytes = 0;
        m_record.readBack = {};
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
        if (!ReceivesPart())
            m_file.reset();
        m_state = State::Incomplete;
        return false;
    }
    switch (m_file->Verify()) {
    case CardVerdict::Kept:
        break;
    case CardVerdict::WriteFailed:
        m_state = FailureOfWrite();
        return false;
    case CardVerdict::NotKept:
        DropFile();
        m_state = State::CardDidNotKeep;
        return false;
    case CardVerdict::Unreadable:
        // Not proven other: a part stays for a later run to read again.
        if (!ReceivesPart())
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
    if (ReceivesPart())
        RemoveResumeRecord();
    m_mode = Mode::Committed;
    return true;
}
