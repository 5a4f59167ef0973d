// The answer to the update check, and for a file list the card path of every
// entry: a path judged safe must stay below the card's root.

#include "fuzz_input.h"

#include "card/card_path_safety.h"
#include "card/card_root.h"
#include "update/file_entry.h"
#include "update/update_check.h"

#include <QDir>

namespace {

// The limits on name and length hold for every entry; the rules about the root apply only to a
// path that IsSafeCardPath accepts.
void CheckEntry(const char* record)
{
    const FileEntry entry = FileEntryFromList(record);
    FuzzCheck(FileEntryName(entry).size() <= kFileEntryNameSize, "an entry name stays within its field");
    const QString cardPath = FileEntryCardPath(entry);
    FuzzCheck(cardPath.size() <= kMaxEntryPathLength, "a card path is cut to its limit");
    if (!IsSafeCardPath(cardPath))
        return;
    const QString root = QDir::cleanPath(CardRoot());
    const QString path = CardFilePath(cardPath);
    // Cleaning would resolve any ".." after a folder name, so an unchanged path makes the prefix
    // test below meaningful: "/card/../x" starts with "/card/" and still lies outside it.
    FuzzCheck(QDir::cleanPath(path) == path, "a safe card path needs no cleaning");
    // The size test demands at least one character after the slash, so the bare root does not
    // pass.
    FuzzCheck(path.startsWith(root + QLatin1Char('/')) && path.size() > root.size() + 1,
              "a safe card path names something below the card's root");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer = FuzzBytes(data, size);
    const UpdateAnswer judged = JudgeUpdateAnswer(answer);
    switch (judged.kind) {
    case UpdateAnswerKind::NewerUpdater:
        FuzzCheck(judged.updaterUrl.startsWith("http://"), "a newer updater is named by an http URL");
        break;
    case UpdateAnswerKind::FileList:
        // Comes before the loop because it aborts on a wrong size: every pointer given to
        // CheckEntry then has a full record behind it. The product is computed as qsizetype, so a
        // large entry count does not overflow an int.
        FuzzCheck(answer.size() == kFileListHeaderSize + qsizetype(kFileEntrySize) * judged.entryCount,
                  "a file list holds exactly its records");
        for (int i = 0; i < judged.entryCount; ++i)
            CheckEntry(answer.constData() + kFileListHeaderSize + qsizetype(i) * kFileEntrySize);
        break;
    default:
        FuzzCheck(judged.updaterUrl.isEmpty() && judged.entryCount == 0, "only a list or an updater carries data");
        break;
    }
    return 0;
}
