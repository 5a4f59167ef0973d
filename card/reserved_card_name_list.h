#pragma once

#include <span>

// The reserved names as the build read them from res/reserved-card-names.txt:
// the card root's own files, the suffixes that no name may end with, and the
// root's folders that the device fills itself.
std::span<const char* const> ReservedRootNames();
std::span<const char* const> ReservedNameSuffixes();
std::span<const char* const> ReservedRootFolders();
