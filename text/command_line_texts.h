#pragma once

#include <QString>

// The command line's own texts (its help, options and exit codes) are
// written in English where they are used; this gives each its Japanese twin
// in a Japanese interface. A text without a twin stays English.
QString CommandLineText(const char* english);
