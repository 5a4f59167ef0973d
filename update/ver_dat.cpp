/*
 * Reads ver.dat into file entries and writes them back, as fixed-size records with nothing between
 * them.
 */
#include "update/ver_dat.h"

#include "card/card_root.h"
#include "card/card_safe_file.h"

#include <QFile>

std::optional<std::vector<FileEntry>> ReadVerDat()
{
    QFile file(CardFilePath(QLatin1String(kVerDatName)));
    // A file that cannot be opened gives nullopt, while an empty one gives an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseVerDat(file.readAll());
}

std::vector<FileEntry> ParseVerDat(const QByteArray& bytes)
{
    std::vector<FileEntry> records;
    records.reserve(bytes.size() / kFileEntrySize);
    // A partial record at the end is dropped: two and a half records give two.
    for (qsizetype at = 0; at + kFileEntrySize <= bytes.size(); at += kFileEntrySize)
        records.push_back(FileEntryFromVerDat(bytes.constData() + at));
    return records;
}

int WriteVerDat(const std::vector<FileEntry>& entries)
{
    // The early returns skip Commit, so a partly written list never takes the name ver.dat.
    CardSafeFile file(CardFilePath(QLatin1String(kVerDatName)));
    if (!file.Open())
        return -1;
    for (const FileEntry& entry : entries) {
        if (!file.Write(FileEntryToVerDat(entry)))
            return -1;
    }
    return file.Commit() ? 0 : -1;
}
