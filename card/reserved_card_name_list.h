#pragma once

#include <span>

// The reserved names as the build read them from res/reserved-card-names.txt:
// the card root's own files, and the suffixes that no name may end with.
std::span<const char* const> ReservedRootNames();
std::span<const char* const> ReservedNameSuffixes();
