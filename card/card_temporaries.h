#pragma once

#include <QString>

// Removes every temporary file of a card-safe write (a name ending in
// ".qtrtmp") that lies in folder, as a crash can leave them; links are
// removed as links. Only for a run that holds the card's lock: another run's
// temporary files are in use.
void RemoveCardTemporaries(const QString& folder);
