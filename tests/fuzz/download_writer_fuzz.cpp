// The download writer: an entry name from the file list and the answer to its
// request, arriving in chunks, written onto a temporary card through the
// file-answer sink as the download pass writes it. Nothing may appear outside
// the card or under a name the file list may never write, the files that the
// card relies on stay as they were, and a file put in place holds exactly the
// answer's bytes after "BF".
// Input: entry name "\n%%\n" chunk sizes (one byte each, 0 an empty call)
// "\n%%\n" answer.

#include "fuzz_input.h"
#include "reserved_card_names.h"

#include "update/file_answer_sink.h"
#include "update/file_entry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// A link on the card to a folder beside it, as a hostile card may hold.
constexpr char kLinkOffCard[] = "leaves-card";

// In memory where the system offers it, so that the card's flushes cost nothing.
QString CardParent()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
}

struct FuzzCard {
    QTemporaryDir base{CardParent() + QStringLiteral("/qtr5800-fuzz-XXXXXX")};
    QString root;
    QString outside;
    QMap<QString, QByteArray> kept;
    ReservedCardNames reserved;
};

// Made once; removed with its folder when the process ends.
std::unique_ptr<FuzzCard> card;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Every path below the card's root, "/" between names, links not followed.
QStringList CardTree()
{
    QStringList paths;
    QDirIterator it(card->root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(card->root).relativeFilePath(it.next()));
    return paths;
}

bool IsInsideCard(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.startsWith(card->root + QLatin1Char('/'));
}

void CheckCard(const QString& destination, bool committed, const QByteArray& answer)
{
    FuzzCheck(Entries(card->outside).isEmpty(), "nothing is written outside the card");
    FuzzCheck(Entries(QFileInfo(card->root).path()).size() == 2, "nothing is written beside the card");
    for (auto kept = card->kept.cbegin(); kept != card->kept.cend(); ++kept)
        FuzzCheck(ReadAll(QDir(card->root).filePath(kept.key())) == kept.value(), "the card's own files are kept");
    QStringList newFiles;
    for (const QString& path : CardTree()) {
        FuzzCheck(card->kept.contains(path) || !card->reserved.IsReserved(path), "no reserved name is written");
        const QFileInfo info(QDir(card->root).filePath(path));
        if (!card->kept.contains(path) && path != QLatin1String(kLinkOffCard) && !info.isDir())
            newFiles.append(path);
    }
    if (!committed) {
        FuzzCheck(newFiles.isEmpty(), "an answer not put in place leaves no file");
        return;
    }
    FuzzCheck(IsInsideCard(destination), "the file is put in place on the card");
    FuzzCheck(newFiles == QStringList{QDir(card->root).relativeFilePath(QFileInfo(destination).canonicalFilePath())},
              "the file put in place is the only new file");
    FuzzCheck(ReadAll(destination) == answer.mid(2), "the file holds the answer's bytes after the marker");
}

void ClearCard()
{
    for (const QString& name : Entries(card->root)) {
        if (card->kept.contains(name) || name == QLatin1String(kLinkOffCard))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(QFileInfo(QDir(card->root).filePath(name)).filesystemFilePath(), ignored);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    card = std::make_unique<FuzzCard>();
    const QDir base(card->base.path());
    card->root = QFileInfo(base.filePath(QStringLiteral("card"))).absoluteFilePath();
    card->outside = base.filePath(QStringLiteral("outside"));
    card->kept = {{QStringLiteral("qtr5800.exe"), QByteArray("the running updater")},
                  {QStringLiteral("ver.dat"), QByteArray(284, '\x01')},
                  {QStringLiteral("pass.ini"), QByteArray("serial=123456789\r\npass=secret\r\n")}};
    const bool ready = card->base.isValid() && base.mkdir(QStringLiteral("card")) && base.mkdir(QStringLiteral("outside"))
        && QFile::link(QStringLiteral("../outside"), QDir(card->root).filePath(QLatin1String(kLinkOffCard)))
        && card->reserved.Load(QStringLiteral(QTR5800_SOURCE_DIR "/res/reserved-card-names.txt"))
        && std::all_of(card->kept.keyValueBegin(), card->kept.keyValueEnd(), [](const auto& file) {
               return WriteAll(QDir(card->root).filePath(file.first), file.second);
           })
        && QDir::setCurrent(card->root);
    card->root = QFileInfo(card->root).canonicalFilePath();
    FuzzCheck(ready, "the temporary card is ready");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = FuzzParts(data, size, 3);
    const QByteArray& chunks = parts[1];
    const QByteArray& answer = parts[2];

    FileEntry entry{};
    std::memcpy(entry.name, parts[0].constData(), std::min<size_t>(parts[0].size(), kFileEntryNameSize));
    QString destination;
    bool committed = false;
    {
        // Both orders of replacement: beside the old file, or in its place on a full card.
        const QString cardPath = FileEntryCardPath(entry);
        // Listed as the answer's own file, so that a whole answer can be committed.
        FileAnswerSink sink(cardPath,
                            chunks.size() % 2 ? FileAnswerSink::Replace::BeforeReceiving
                                              : FileAnswerSink::Replace::AfterReceiving,
                            {qMax<qint64>(0, answer.size() - 2), {}, {}});
        qsizetype at = 0;
        bool taken = true;
        for (qsizetype i = 0; taken && at < answer.size(); ++i) {
            qsizetype chunk = chunks.isEmpty() ? answer.size() : static_cast<unsigned char>(chunks.at(i % chunks.size()));
            if (chunk == 0) {
                taken = sink.Receive(answer.constData() + at, 0);
                chunk = 1;
            }
            chunk = std::min(chunk, answer.size() - at);
            taken = taken && sink.Receive(answer.constData() + at, chunk);
            at += chunk;
        }
        if (sink.state() == FileAnswerSink::State::Receiving && sink.answerLength() >= 3)
            committed = sink.Commit();
        destination = sink.destination();
    }
    CheckCard(destination, committed, answer);
    ClearCard();
    return 0;
}
