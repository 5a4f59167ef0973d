/*
 * Cuts a fuzz input at its separators, and ends the process when a target's rule is broken.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

QList<QByteArray> FuzzParts(const uint8_t* data, size_t size, int count)
{
    const QByteArray input = FuzzBytes(data, size);
    const QByteArrayView separator(kFuzzPartSeparator);
    QList<QByteArray> parts;
    qsizetype from = 0;
    // Stops one part short, so that the append after the loop takes the rest uncut: with a count
    // of 2, "a\n%%\nb\n%%\nc" gives "a" and "b\n%%\nc".
    while (parts.size() < count - 1) {
        const qsizetype at = input.indexOf(separator, from);
        if (at < 0)
            break;
        parts.append(input.mid(from, at - from));
        from = at + separator.size();
    }
    parts.append(input.mid(from));
    while (parts.size() < count)
        parts.append(QByteArray());
    return parts;
}

void FuzzCheck(bool holds, const char* rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", rule);
    std::abort();
}
