#include "update/file_answer_sink.h"

#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "card/path_directories.h"

namespace {
constexpr char kFileMarker[] = "BF";
constexpr qsizetype kMarkerLength = 2;
} // namespace

FileAnswerSink::FileAnswerSink(const QString& cardPath)
    : m_cardPath(cardPath)
    , m_destination(CardFilePath(cardPath))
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
        if (m_marker.size() == kMarkerLength && m_marker != kFileMarker) {
            m_state = State::NotAFile;
            return false;
        }
    }
    if (size == 0)
        return true;
    if (!m_file && !OpenFile())
        return false;
    if (!m_file->Write(data, size)) {
        m_state = State::FileFailed;
        return false;
    }
    return true;
}

bool FileAnswerSink::OpenFile()
{
    if (!IsSafeCardPath(m_cardPath) || CreatePathDirectories(m_cardPath) != 0
        || !IsFolderInsideCardRoot(m_destination)) {
        m_state = State::FolderFailed;
        return false;
    }
    m_file = std::make_unique<CardSafeFile>(m_destination);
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
    if (!m_file->Commit()) {
        m_state = State::FileFailed;
        return false;
    }
    return true;
}
