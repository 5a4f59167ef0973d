// ver.dat as the card holds it: whole records only, each written back byte
// for byte as it was read.

#include "fuzz_input.h"

#include "update/file_entry.h"
#include "update/ver_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const std::vector<FileEntry> records = ParseVerDat(bytes);
    FuzzCheck(qsizetype(records.size()) == bytes.size() / kFileEntrySize, "every whole record is read");
    for (size_t i = 0; i < records.size(); ++i) {
        const FileEntry& record = records[i];
        FuzzCheck(FileEntryToVerDat(record) == bytes.mid(qsizetype(i) * kFileEntrySize, kFileEntrySize),
                  "a record is written back as it was read");
        FuzzCheck(FileEntryName(record).endsWith(FileEntryBaseName(record)), "a base name ends its name");
        FuzzCheck(FileEntryCardPath(record).size() <= kMaxEntryPathLength, "a card path is cut to its limit");
    }
    return 0;
}
