#pragma once

#include <cstdio>

// The width in columns of the terminal that stream writes to, read afresh
// on each call so that a resized window counts; 80 when it cannot be told.
int TerminalColumns(std::FILE* stream);
