#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// What the owner sees of one file under way: its name, the bytes done of
// its size, the rate and the time left.
struct TransferFigures {
    QString name;
    qint64 done = 0;
    qint64 size = -1;         // -1 when not known
    double bytesPerSecond = 0; // 0 until a rate can be told
    qint64 secondsLeft = -1;  // -1 until it can be told
    bool checking = false;    // a file on the card being checked, not received
    // A file built from the blocks the card holds: the bytes taken from the
    // card and those fetched; both 0 for a file fetched whole.
    qint64 fromCard = 0;
    qint64 fetched = 0;
};

// "sys\firmware.bin — 312.4 MB of 1.0 GB, 41.7 MB/s, 0:17 left" in the
// interface language, "Checking …" for a file being checked; a file built
// from the card's blocks adds "(250.1 MB from the card, 2.7 MB fetched)".
QString TransferLineText(const TransferFigures& figures);

// The line cut from the middle of the name ("sys\fi...re.bin") until
// measure says that it takes no more than room; when even an empty name
// does not fit, the line cut at its end.
QString FittedTransferLine(TransferFigures figures, int room, const std::function<int(const QString&)>& measure);
