/*
 * Builds a callback that overwrites the byte at one offset with "?", a single time, once a
 * reported range reaches it.
 */
#include "card_fault.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

std::function<void(const QString& path, qint64 from, qint64 to)> ChangedByteOnCard(qint64 at, QString* changed)
{
    // Copies of the std::function share this flag.
    auto done = std::make_shared<bool>(false);
    return [at, changed, done](const QString& path, qint64 from, qint64 to) {
        // The range excludes to, except at the file's end, where the write appends a byte.
        const bool reached = (from <= at && at < to) || (at == to && QFileInfo(path).size() == to);
        if (*done || !reached)
            return;
        *done = true;
        if (changed)
            *changed = path;
        QFile onCard(path);
        if (onCard.open(QIODevice::ReadWrite) && onCard.seek(at))
            onCard.write("?");
    };
}
