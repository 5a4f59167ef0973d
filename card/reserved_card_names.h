#pragma once

#include <QString>

// Whether the file list may never write a file at relativePath, a path
// below the card's root with "/" between names: one of the root's own files
// (the updater's names, ver.dat, pass.ini), a name with the suffix of a
// temporary file, or a name below a folder that the device fills itself (its
// logs), compared as the card's file system compares names (FatComparedName),
// short aliases of the root's own long names included. The names come from
// res/reserved-card-names.txt, which the reference server reads too.
bool IsReservedCardName(const QString& relativePath);
