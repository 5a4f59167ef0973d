#include "update/file_answer_framing.h"

FileAnswerFraming::FileAnswerFraming(qint64 fileSize)
    : m_fileSize(fileSize)
{
}

// Each request's answer is framed afresh: one that held the whole file but
// was cut before it proved a file says nothing of the next.
void FileAnswerFraming::StartAnswerAt(qint64 offset)
{
    m_answerStart = offset;
    m_length = 0;
    m_marker.clear();
    m_answerFrom = AnswerFrom::Offset;
}

void FileAnswerFraming::AskFrom(qint64 offset)
{
    StartAnswerAt(offset);
    m_askedOffset = offset;
    m_stretchEnd.reset();
}

void FileAnswerFraming::AskStretch(qint64 length)
{
    StartAnswerAt(fileLength());
    m_askedOffset = m_answerStart;
    m_stretchEnd = m_answerStart + length;
}

FileAnswerFraming::Verdict FileAnswerFraming::Begin(const std::optional<QByteArray>& offsetHeader,
                                                    const std::optional<QByteArray>& lengthHeader)
{
    if (!m_askedOffset || m_verdict != Verdict::Framed)
        return m_verdict;
    const qint64 asked = *m_askedOffset;
    m_askedOffset.reset();
    if (m_stretchEnd) {
        // A stretch's answer names both, or it answers another request.
        bool isNumber = false;
        const qint64 length = lengthHeader ? lengthHeader->trimmed().toLongLong(&isNumber) : -1;
        if (!offsetHeader || !isNumber || length != *m_stretchEnd - asked)
            return m_verdict = Verdict::NotAFile;
    }
    if (!offsetHeader) {
        // The whole file again, once the answer proves to be a file: an
        // error page has no offset header either.
        m_answerFrom = AnswerFrom::Beginning;
        return m_verdict;
    }
    bool isNumber = false;
    const qint64 offset = offsetHeader->trimmed().toLongLong(&isNumber);
    if (!isNumber || offset != asked)
        m_verdict = Verdict::OtherOffset;
    return m_verdict;
}

void FileAnswerFraming::BeginRaw()
{
    m_askedOffset.reset();
    m_answerFrom = AnswerFrom::Offset;
    m_marker = kFileAnswerMarker;
    m_length = kFileAnswerMarkerLength;
}

FileAnswerFraming::Piece FileAnswerFraming::Take(const char* data, qsizetype size)
{
    Piece piece;
    piece.verdict = m_verdict;
    if (m_verdict != Verdict::Framed)
        return piece;
    m_askedOffset.reset();
    m_length += size;
    if (m_marker.size() < kFileAnswerMarkerLength) {
        const qsizetype taken = qMin(size, kFileAnswerMarkerLength - m_marker.size());
        m_marker.append(data, taken);
        data += taken;
        size -= taken;
    }
    // The length is judged before the marker: an answer too short to hold a
    // file is told as such, whatever its first bytes.
    if (m_length < kShortestFileAnswer)
        return piece;
    if (m_marker != kFileAnswerMarker) {
        piece.verdict = m_verdict = Verdict::NotAFile;
        return piece;
    }
    piece.place = m_length - size == kFileAnswerMarkerLength ? Place::AnswerOpens : Place::Next;
    if (m_answerFrom == AnswerFrom::Beginning) {
        m_answerFrom = AnswerFrom::Offset;
        m_answerStart = 0;
        piece.place = Place::FileStartsAgain;
    }
    piece.data = data;
    piece.size = size;
    if (size == 0)
        return piece;
    // Bytes past the listed size can only make a file that the list does not
    // describe; nor can a stretch hold more than was asked.
    if (fileLength() > m_fileSize)
        piece.verdict = m_verdict = Verdict::PastTheFile;
    else if (m_stretchEnd && fileLength() > *m_stretchEnd)
        piece.verdict = m_verdict = Verdict::NotAFile;
    return piece;
}

FileAnswerFraming::Verdict FileAnswerFraming::TakeFromCard(qint64 size)
{
    if (m_verdict != Verdict::Framed)
        return m_verdict;
    StartAnswerAt(fileLength());
    m_askedOffset.reset();
    m_stretchEnd.reset();
    if (fileLength() + size > m_fileSize)
        return m_verdict = Verdict::PastTheFile;
    m_answerStart += size;
    return m_verdict;
}
