#pragma once

#include <QString>

#include <functional>

// What a failing card does to a file that is read back: once the stretch that
// holds byte `at` has reached the card, that byte reads as '?'; a byte just
// past the file's end is added there. Meant for SetCardSyncedHookForTesting;
// changes one file once, and names it in *changed when that is given.
std::function<void(const QString& path, qint64 from, qint64 to)> ChangedByteOnCard(qint64 at,
                                                                                    QString* changed = nullptr);
