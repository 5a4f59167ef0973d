#pragma once

#include <QString>

// Where the save dialog starts: the owner's Documents folder, else their
// Downloads folder, else their home folder; never the card the program
// runs from.
QString SaveDialogFolder();
