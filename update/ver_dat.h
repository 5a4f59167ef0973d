#pragma once

#include "update/file_entry.h"

#include <optional>
#include <vector>

// ver.dat in the card's root: FileEntry records with no header, sizes least
// significant byte first. Read up to its last whole record; nothing when
// it cannot be opened.
std::optional<std::vector<FileEntry>> ReadVerDat();

// The records of ver.dat's bytes, up to the last whole one.
std::vector<FileEntry> ParseVerDat(const QByteArray& bytes);

// Replaces ver.dat with the records, card-safe. 0 when written, -1 when not
// (the old file then stays).
int WriteVerDat(const std::vector<FileEntry>& entries);

inline constexpr char kVerDatName[] = "ver.dat";
