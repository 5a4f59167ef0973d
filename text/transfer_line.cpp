/*
 * Builds the one-line text of a file under way and shortens it to a given room. TransferLineText
 * picks the notice by which figures are known; FittedTransferLine calls it again with ever shorter
 * names until the caller's measure accepts the line.
 */
#include "text/transfer_line.h"

#include "text/amounts.h"
#include "text/notices.h"

#include <QList>

namespace {

constexpr char kCut[] = "...";

// The name without its middle, keeping `keep` characters (code points).
QString CutMiddle(const QList<uint>& name, qsizetype keep)
{
    // The head gets the odd character: keeping 5 of 10 leaves 3 in front and 2 at the end; keeping
    // 0 leaves only the dots.
    const qsizetype head = (keep + 1) / 2;
    const qsizetype tail = keep - head;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(name.constData()), head) + QLatin1String(kCut)
           + QString::fromUcs4(reinterpret_cast<const char32_t*>(name.constData() + name.size() - tail), tail);
}

} // namespace

QString TransferLineText(const TransferFigures& figures)
{
    QString line;
    // The unknown size is tested first, because the other two texts show it. Filling all places in
    // one arg call leaves a "%2" inside a file name untouched.
    if (figures.size < 0)
        line = NoticeText(Notice::TransferUnsized).arg(figures.name, DataAmount(figures.done));
    else if (figures.bytesPerSecond <= 0 || figures.secondsLeft < 0)
        line = NoticeText(Notice::TransferStarting).arg(figures.name, DataAmount(figures.done), DataAmount(figures.size));
    else
        line = NoticeText(Notice::TransferUnderWay)
                   .arg(figures.name, DataAmount(figures.done), DataAmount(figures.size),
                        DataRate(figures.bytesPerSecond), Duration(figures.secondsLeft));
    if (figures.checking)
        return NoticeText(Notice::Checking).arg(line);
    if (figures.fromCard > 0)
        return NoticeText(Notice::TransferSources).arg(line, DataAmount(figures.fromCard), DataAmount(figures.fetched));
    return line;
}

QString FittedTransferLine(TransferFigures figures, int room, const std::function<int(const QString&)>& measure)
{
    QString line = TransferLineText(figures);
    if (measure(line) <= room)
        return line;
    const QList<uint> name = figures.name.toUcs4();
    // Counting down finds the longest name that fits. An empty name skips the loop.
    for (qsizetype keep = name.size() - 1; keep >= 0; --keep) {
        figures.name = CutMiddle(name, keep);
        line = TransferLineText(figures);
        if (measure(line) <= room)
            return line;
    }
    while (!line.isEmpty() && measure(line) > room)
        line.chop(line.size() >= 2 && line.at(line.size() - 1).isLowSurrogate() ? 2 : 1);
    return line;
}
