#pragma once

#include <QStringView>

// The columns that text takes on a terminal: two for a wide or full-width
// character (most Japanese), none for a combining mark or a control
// character, one for the rest.
int DisplayColumns(QStringView text);
